// Depth and pipeline sorting.

#include "SortTask.h"

#include <algorithm>

#include <glm/geometric.hpp>

#include "Scene.h"

namespace render {

void depthSortItems(const RenderContextPointer& renderContext, bool frontToBack, const ItemBounds& inItems,
                    ItemBounds& outItems) {
    const glm::vec3 eye = renderContext->args->getViewFrustum().getPosition();
    outItems.clear();
    outItems.reserve(inItems.size());
    std::vector<ItemBoundSort> sorted;
    sorted.reserve(inItems.size());
    for (const auto& itemBound : inItems) {
        const glm::vec3 offset = itemBound.bound.calcCenter() - eye;
        const float depth = glm::dot(offset, offset);
        sorted.push_back({depth, depth, depth, itemBound.id, itemBound.bound});
    }
    if (frontToBack) {
        std::sort(sorted.begin(), sorted.end(),
                  [](const ItemBoundSort& a, const ItemBoundSort& b) { return a._centerDepth < b._centerDepth; });
    } else {
        std::sort(sorted.begin(), sorted.end(),
                  [](const ItemBoundSort& a, const ItemBoundSort& b) { return a._centerDepth > b._centerDepth; });
    }
    ItemID previous = INVALID_ITEM_ID;
    for (const auto& entry : sorted) {
        if (entry._id != previous) {
            outItems.emplace_back(entry._id, entry._bounds);
            previous = entry._id;
        }
    }
}

void DepthSortShapes::run(const RenderContextPointer& renderContext, const ShapeBounds& inShapes,
                          ShapeBounds& outShapes) {
    outShapes.clear();
    outShapes.reserve(inShapes.size());
    for (const auto& entry : inShapes) {
        depthSortItems(renderContext, _frontToBack, entry.second, outShapes[entry.first]);
    }
}

void PipelineSortShapes::run(const RenderContextPointer& renderContext, const ItemBounds& inItems,
                             ShapeBounds& outShapes) {
    const auto& scene = *renderContext->_scene;
    outShapes.clear();
    for (const auto& itemBound : inItems) {
        auto found = outShapes.find(scene.getItem(itemBound.id).getShapeKey());
        if (found == outShapes.end()) {
            found = outShapes.emplace(scene.getItem(itemBound.id).getShapeKey(), ItemBounds()).first;
            found->second.reserve(inItems.size());
        }
        found->second.push_back(itemBound);
    }
    for (auto& entry : outShapes) {
        entry.second.shrink_to_fit();
    }
}

} // namespace render
