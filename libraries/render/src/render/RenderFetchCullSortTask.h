#pragma once

// The front end of every render view: fetch, cull, filter and sort the scene into twelve buckets.

#include <array>

#include "CullTask.h"
#include "Engine.h"

namespace render {

class RenderFetchCullSortTask {
public:
    enum Buckets {
        OPAQUE_SHAPE = 0,
        TRANSPARENT_SHAPE,
        LIGHT,
        META,
        MIRROR,
        SIMULATE,
        OUTLINE,
        LAYER_FRONT_OPAQUE_SHAPE,
        LAYER_FRONT_TRANSPARENT_SHAPE,
        LAYER_HUD_OPAQUE_SHAPE,
        LAYER_HUD_TRANSPARENT_SHAPE,
        LAYER_BACKGROUND,
        NUM_BUCKETS
    };
    using BucketList = task::VaryingArray<ItemBounds, NUM_BUCKETS>;
    using Output = task::VaryingSet2<BucketList, ItemSpatialTree::ItemSelection>;
    using JobModel = Task::TaskModel<RenderFetchCullSortTask, task::JobConfig, task::JobNoIO, Output>;

    void build(JobModel& task, const task::Varying& inputs, task::Varying& outputs, CullFunctor cullFunctor = nullptr,
               uint8_t tagBits = 0, uint8_t tagMask = 0);
};

} // namespace render
