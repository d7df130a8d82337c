// Tree fetch and per-item culling.

#include "CullTask.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "PerformanceTimer.h"
#include "Scene.h"

namespace render {

std::unordered_set<uint64_t>& containingZones() {
    static std::unordered_set<uint64_t> zones;
    return zones;
}

std::unordered_set<uint64_t>& previousContainingZones() {
    static std::unordered_set<uint64_t> zones;
    return zones;
}

bool CullTest::frustumTest(const AABox& bound) {
    if (!_args->getViewFrustum().boxIntersects(bound)) {
        ++_details._outOfView;
        return false;
    }
    return true;
}

bool CullTest::antiFrustumTest(const AABox& bound) {
    if (_antiFrustum && _antiFrustum->containsBox(bound)) {
        ++_details._outOfView;
        return false;
    }
    return true;
}

bool CullTest::solidAngleTest(const AABox& bound) {
    if (!_functor(_args, bound)) {
        ++_details._tooSmall;
        return false;
    }
    return true;
}

void FetchSpatialTree::configure(const Config& config) {
    _justFrozeFrustum = _justFrozeFrustum || (config.freezeFrustum && !_freezeFrustum);
    _freezeFrustum = config.freezeFrustum;
}

void FetchSpatialTree::run(const RenderContextPointer& renderContext, const Inputs& inputs, Outputs& outSelection) {
    if (!renderContext) {
        return;
    }
    outSelection.clear();
    const auto& filter = inputs.get<0>();
    const auto& resolution = inputs.get<1>();
    auto* args = renderContext->args;
    if (filter.selectsNothing() || !args || !renderContext->_scene || !args->hasViewFrustum()) {
        return;
    }
    if (_justFrozeFrustum) {
        _justFrozeFrustum = false;
        _frozenFrustum = args->getViewFrustum();
    }
    const ViewFrustum& frustum = _freezeFrustum ? _frozenFrustum : args->getViewFrustum();

    float lodAngle = args->_lodAngle;
    if (frustum.isPerspective()) {
        if (resolution.y > 0) {
            lodAngle = std::max(lodAngle, glm::radians(frustum.getFieldOfView()) / float(resolution.y));
        }
    } else {
        const float width = resolution.x > 0 ? float(resolution.x) : 2048.0f;
        const float height = resolution.x > 0 ? float(resolution.y) : 2048.0f;
        const float levelSize = args->_sizeScale / std::ldexp(1.0f, args->_boundaryLevelAdjust);
        const float pixel = std::min(frustum.getHeight() / height, frustum.getWidth() / width);
        lodAngle = std::max(4.0f / levelSize, pixel);
    }
    renderContext->_scene->getSpatialTree().selectCellItems(outSelection, filter, frustum, lodAngle);
}

namespace {
// How many items the cull loop fetches before it uses them.
constexpr size_t ITEM_BATCH = 64;
} // namespace

void CullSpatialSelection::configure(const Config& config) {
    _justFrozeFrustum = _justFrozeFrustum || (config.freezeFrustum && !_freezeFrustum);
    _freezeFrustum = config.freezeFrustum;
    _configSkipCulling = config.skipCulling;
}

void CullSpatialSelection::run(const RenderContextPointer& renderContext, const Inputs& inputs, Outputs& outItems) {
    auto* args = renderContext->args;
    const auto& scene = *renderContext->_scene;
    const auto& selection = inputs.get<0>();
    const auto& filter = inputs.get<1>();
    auto& details = args->_details.edit(_detailType);
    details._considered += int32_t(selection.numItems());

    bool pushed = false;
    if (_freezeFrustum) {
        if (_justFrozeFrustum) {
            _justFrozeFrustum = false;
            _frozenFrustum = args->getViewFrustum();
        }
        args->pushViewFrustum(_frozenFrustum);
        pushed = true;
    }

    outItems.clear();
    outItems.reserve(selection.numItems());

    if (!filter.selectsNothing()) {
        // Items marked as culled with their meta item never pass on their own.
        const ItemFilter cullFilter(filter._value & ~ItemKey::SUB_META_CULLED_MASK,
                                    filter._mask | ItemKey::SUB_META_CULLED_MASK);
        CullTest test(_cullFunctor, args, details);
        const bool skip = _skipCulling || _configSkipCulling;
        const auto& zones = containingZones();

        auto visit = [&](const ItemIDs& ids, const char* timerName, bool frustum, bool size) {
            PerformanceTimer timer(timerName);
            const size_t count = ids.size();
            for (size_t start = 0; start < count; start += ITEM_BATCH) {
                // The items of a brick lie scattered in the item array and their payloads on the
                // heap: a batch's items are read in a tight loop of independent loads and their
                // payloads asked for, before the loop that uses them waits on any.
                const size_t end = std::min(count, start + ITEM_BATCH);
                for (size_t i = start; i < end; ++i) {
                    __builtin_prefetch(scene.getItem(ids[i]).getPayload().get());
                }
                for (size_t i = start; i < end; ++i) {
                    const auto id = ids[i];
                    if (id == args->_ignoreItem) {
                        continue;
                    }
                    const auto& item = scene.getItem(id);
                    if (!cullFilter.test(item.getKey()) || !item.passesZoneTest(zones)) {
                        continue;
                    }
                    const AABox bound = item.getBound(args);
                    if (!skip && ((frustum && !test.frustumTest(bound)) || (size && !test.solidAngleTest(bound)))) {
                        continue;
                    }
                    outItems.emplace_back(id, bound);
                    if (item.getKey().isMetaCullGroup()) {
                        item.fetchMetaSubItemBounds(outItems, scene, args);
                    }
                }
            }
        };
        visit(selection.insideItems, "insideFitItems", false, false);
        visit(selection.insideSubcellItems, "insideSmallItems", false, true);
        visit(selection.partialItems, "partialFitItems", true, false);
        visit(selection.partialSubcellItems, "partialSmallItems", true, true);
    }

    details._rendered += int32_t(outItems.size());
    if (pushed) {
        args->popViewFrustum();
    }
    static_cast<Config*>(renderContext->jobConfig.get())->numItems = int(outItems.size());
}

void FetchNonspatialItems::run(const RenderContextPointer& renderContext, const ItemFilter& filter,
                               ItemBounds& outItems) {
    const auto& scene = *renderContext->_scene;
    auto* args = renderContext->args;
    const auto& items = scene.getNonspatialSet();
    const ItemID ignored = args ? args->_ignoreItem : INVALID_ITEM_ID;
    outItems.clear();
    outItems.reserve(items.size());
    const auto& zones = containingZones();
    for (const auto id : items) {
        if (id == ignored) {
            continue;
        }
        const auto& item = scene.getItem(id);
        if (filter.test(item.getKey()) && item.passesZoneTest(zones)) {
            outItems.emplace_back(id, item.getBound(args));
        }
    }
}

void ApplyCullFunctorOnItemBounds::run(const RenderContextPointer& renderContext, const Inputs& inputs,
                                       Outputs& outputs) {
    auto* args = renderContext->args;
    const auto& inItems = inputs.get<0>();
    const auto& frustum = inputs.get<1>();
    if (frustum) {
        args->pushViewFrustum(*frustum);
    }
    outputs.clear();
    for (const auto& item : inItems) {
        if (_cullFunctor(args, item.bound)) {
            outputs.push_back(item);
        }
    }
    if (frustum) {
        args->popViewFrustum();
    }
}

void ClearContainingZones::run(const RenderContextPointer&) {
    previousContainingZones() = containingZones();
    containingZones().clear();
}

} // namespace render
