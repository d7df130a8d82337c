#pragma once

// Depth sorting of item lists and grouping them by shape key.

#include <unordered_map>

#include "Engine.h"
#include "Item.h"
#include "ShapeKey.h"

namespace render {

using ShapeBounds = std::unordered_map<ShapeKey, ItemBounds, ShapeKey::Hash, ShapeKey::KeyEqual>;

struct ItemBoundSort {
    float _centerDepth{0.0f};
    float _nearDepth{0.0f};
    float _farDepth{0.0f};
    ItemID _id{INVALID_ITEM_ID};
    AABox _bounds;
};

// Sorts by squared distance from the current view to each box's centre; an item adjacent to itself
// after sorting is emitted once.
void depthSortItems(const RenderContextPointer& renderContext, bool frontToBack, const ItemBounds& inItems,
                    ItemBounds& outItems);

class DepthSortItems {
public:
    using JobModel = Job::Model<DepthSortItems, task::JobConfig, ItemBounds, ItemBounds>;
    explicit DepthSortItems(bool frontToBack = true) : _frontToBack(frontToBack) {}
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const ItemBounds& inItems, ItemBounds& outItems) {
        depthSortItems(renderContext, _frontToBack, inItems, outItems);
    }

private:
    bool _frontToBack;
};

class DepthSortShapes {
public:
    using JobModel = Job::Model<DepthSortShapes, task::JobConfig, ShapeBounds, ShapeBounds>;
    explicit DepthSortShapes(bool frontToBack = true) : _frontToBack(frontToBack) {}
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const ShapeBounds& inShapes, ShapeBounds& outShapes);

private:
    bool _frontToBack;
};

class PipelineSortShapes {
public:
    using JobModel = Job::Model<PipelineSortShapes, task::JobConfig, ItemBounds, ShapeBounds>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const ItemBounds& inItems, ShapeBounds& outShapes);
};

} // namespace render
