// Splitting, merging and selecting item lists.

#include "FilterTask.h"

#include <algorithm>

#include "Scene.h"

namespace render {

uint32_t sceneItemKey(const RenderContextPointer& renderContext, ItemID id) {
    return renderContext->_scene->getItem(id).getKey();
}

void FilterLayeredItems::run(const RenderContextPointer& renderContext, const ItemBounds& inItems, Outputs& outItems) {
    const auto& scene = *renderContext->_scene;
    auto& kept = outItems.edit<0>();
    auto& others = outItems.edit<1>();
    kept.clear();
    others.clear();
    for (const auto& itemBound : inItems) {
        const auto layer = scene.getItem(itemBound.id).getKey().getLayer();
        (layer == _keepLayer ? kept : others).push_back(itemBound);
    }
}

void MergeItems::run(const RenderContextPointer&, const Inputs& inputs, ItemBounds& outItems) {
    const auto& first = inputs.get<0>();
    const auto& second = inputs.get<1>();
    outItems.clear();
    outItems.reserve(first.size() + second.size());
    outItems.insert(outItems.end(), first.begin(), first.end());
    outItems.insert(outItems.end(), second.begin(), second.end());
}

void IDsToBounds::run(const RenderContextPointer& renderContext, const ItemIDs& inItems, ItemBounds& outItems) {
    const auto& scene = *renderContext->_scene;
    outItems.clear();
    for (const auto id : inItems) {
        if (_disableAABBs) {
            outItems.emplace_back(id);
            continue;
        }
        const auto& item = scene.getItemSafe(id);
        if (item.exist()) {
            outItems.emplace_back(id, item.getBound(renderContext->args));
        }
    }
}

void MetaToSubItems::run(const RenderContextPointer& renderContext, const ItemBounds& inItems, ItemIDs& outItems) {
    const auto& scene = *renderContext->_scene;
    outItems.clear();
    for (const auto& itemBound : inItems) {
        const auto& item = scene.getItemSafe(itemBound.id);
        if (item.exist()) {
            item.fetchMetaSubItems(outItems);
        }
    }
}

void SelectItems::run(const RenderContextPointer& renderContext, const Inputs& inputs, ItemBounds& outItems) {
    const auto& toTest = inputs.get<0>();
    const auto& toKeep = inputs.get<1>();
    const auto& override = inputs.get<2>();
    const std::string& name = !override.empty() ? override : (_name.empty() ? _jobName : _name);
    const auto selection = renderContext->_scene->getSelection(name);
    outItems = toKeep;
    if (selection.isEmpty()) {
        return;
    }
    outItems.reserve(outItems.size() + selection.getItems().size());
    for (const auto& itemBound : toTest) {
        if (selection.contains(itemBound.id)) {
            outItems.push_back(itemBound);
        }
    }
}

void SelectSortItems::run(const RenderContextPointer& renderContext, const ItemBounds& inItems, ItemBounds& outItems) {
    outItems.clear();
    const auto selection = renderContext->_scene->getSelection(_name.empty() ? _jobName : _name);
    if (selection.isEmpty()) {
        return;
    }
    const auto& selected = selection.getItems();
    std::vector<std::pair<size_t, size_t>> found;
    found.reserve(selected.size());
    for (size_t i = 0; i < inItems.size() && found.size() < selected.size(); ++i) {
        const int position = selection.find(inItems[i].id);
        if (position >= 0) {
            found.emplace_back(i, size_t(position));
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    outItems.reserve(found.size());
    for (const auto& pair : found) {
        outItems.push_back(inItems[pair.first]);
    }
}

void PerformSceneTransaction::run(const RenderContextPointer& renderContext) {
    if (renderContext->_scene) {
        renderContext->_scene->processTransactionQueue();
    }
}

} // namespace render
