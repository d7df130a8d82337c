// The standard fetch, cull and sort front end.

#include "RenderFetchCullSortTask.h"

#include "FilterTask.h"
#include "SortTask.h"

namespace render {

void RenderFetchCullSortTask::build(JobModel& task, const task::Varying&, task::Varying& output,
                                    CullFunctor cullFunctor, uint8_t tagBits, uint8_t tagMask) {
    if (!cullFunctor) {
        cullFunctor = [](const RenderArgs*, const AABox&) { return true; };
    }
    const uint32_t tagValue = uint32_t(tagBits) << 12;
    const ItemFilter spatialFilter(tagValue, (uint32_t(tagMask) << 12) | 0x00E00120u);
    const ItemFilter layeredFilter(tagValue, (uint32_t(tagMask) << 12) | 0x120u);

    const auto fetchInput = FetchSpatialTree::Inputs(spatialFilter, glm::ivec2(0, 0));
    const auto spatialSelection = task.addJob<FetchSpatialTree>("FetchSceneSelection", task::Varying(fetchInput));
    const auto cullInputs = CullSpatialSelection::Inputs(spatialSelection, spatialFilter);
    const auto culledSpatialSelection = task.addJob<CullSpatialSelection>(
        "CullSceneSelection", task::Varying(cullInputs), cullFunctor, false, int(RenderDetails::ITEM));

    const auto nonspatialSelection =
        task.addJob<FetchNonspatialItems>("FetchLayeredSelection", task::Varying(layeredFilter));

    const MultiFilterItems<7>::ItemFilterArray spatialFilters = {
        ItemFilter(0x1, 0x2000031),       ItemFilter(0x11, 0x31),
        ItemFilter(0x4000000, 0x4000000), ItemFilter(0x2, 0x2),
        ItemFilter(0x8, 0x2000008),       ItemFilter(0x2000000, 0x2000000),
        ItemFilter(0x8000000, 0x8000100)};
    const MultiFilterItems<4>::ItemFilterArray layeredFilters = {ItemFilter(0x1, 0x31), ItemFilter(0x11, 0x31),
                                                                 ItemFilter(0x4000000, 0x4000000),
                                                                 ItemFilter(0xE00020, 0xE00020)};
    const auto filteredSpatial =
        task.addJob<MultiFilterItems<7>>("FilterSceneSelection", culledSpatialSelection, spatialFilters);
    const auto filteredLayered =
        task.addJob<MultiFilterItems<4>>("FilterLayeredSelection", nonspatialSelection, layeredFilters);

    const auto& spatial = filteredSpatial.get<MultiFilterItems<7>::Outputs>();
    const auto& layered = filteredLayered.get<MultiFilterItems<4>::Outputs>();

    const auto opaques = task.addJob<DepthSortItems>("DepthSortOpaque", spatial[0], true);
    const auto transparents = task.addJob<DepthSortItems>("DepthSortTransparent", spatial[1], false);
    const auto mirrors = task.addJob<DepthSortItems>("DepthSortMirrors", spatial[5], true);
    const auto layeredOpaques = task.addJob<DepthSortItems>("DepthSortLayaredOpaque", layered[0], true);
    const auto layeredTransparents = task.addJob<DepthSortItems>("DepthSortLayeredTransparent", layered[1], false);

    const auto filteredLayeredOpaque =
        task.addJob<FilterLayeredItems>("FilterLayeredOpaque", layeredOpaques, uint8_t(1));
    const auto filteredLayeredTransparent =
        task.addJob<FilterLayeredItems>("FilterLayeredTransparent", layeredTransparents, uint8_t(1));

    const auto simulateInputs = MergeItems::Inputs(spatial[2], layered[2]);
    const auto simulates = task.addJob<MergeItems>("MergeSimulateItems", task::Varying(simulateInputs));

    task.addJob<ClearContainingZones>("ClearContainingZones");

    BucketList buckets;
    buckets[OPAQUE_SHAPE] = opaques;
    buckets[TRANSPARENT_SHAPE] = transparents;
    buckets[LIGHT] = spatial[3];
    buckets[META] = spatial[4];
    buckets[MIRROR] = mirrors;
    buckets[SIMULATE] = simulates;
    buckets[OUTLINE] = spatial[6];
    buckets[LAYER_FRONT_OPAQUE_SHAPE] = filteredLayeredOpaque[0];
    buckets[LAYER_FRONT_TRANSPARENT_SHAPE] = filteredLayeredTransparent[0];
    buckets[LAYER_HUD_OPAQUE_SHAPE] = filteredLayeredOpaque[1];
    buckets[LAYER_HUD_TRANSPARENT_SHAPE] = filteredLayeredTransparent[1];
    buckets[LAYER_BACKGROUND] = layered[3];
    output = task::Varying(Output(buckets, spatialSelection));
}

} // namespace render
