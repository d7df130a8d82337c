// Applying transaction frames to the items, the spatial tree, the stages and the selections.

#include "Scene.h"

#include <unordered_set>

#include "HighlightStage.h"
#include "Logging.h"
#include "ProfileRange.h"
#include "TraceCategories.h"
#include "TransitionStage.h"

namespace render {

namespace {
constexpr uint32_t PROFILE_COLOR = 0xff0000ff;
}

Scene::Scene(const glm::vec3& origin, float size) : _masterSpatialTree(origin, size) {
    _items.emplace_back();
}

Scene::~Scene() {
    qCDebug(renderlogging) << "Scene::~Scene()";
}

ItemID Scene::allocateID() {
    return _IDAllocator.fetch_add(1);
}

bool Scene::isAllocatedID(ItemID id) const {
    return id != INVALID_ITEM_ID && id < _numAllocatedItems.load();
}

const Item& Scene::getItemSafe(ItemID id) const {
    static const Item empty;
    return id < _items.size() ? _items[id] : empty;
}

void Scene::enqueueTransaction(const Transaction& transaction) {
    std::lock_guard<std::mutex> lock(_transactionQueueMutex);
    _transactionQueue.push_back(transaction);
}

void Scene::enqueueTransaction(Transaction&& transaction) {
    std::lock_guard<std::mutex> lock(_transactionQueueMutex);
    _transactionQueue.push_back(std::move(transaction));
}

uint32_t Scene::enqueueFrame() {
    ProfileRange range(traceRender(), QStringLiteral("render::Scene::enqueueFrame"), PROFILE_COLOR);
    TransactionQueue queued;
    {
        std::lock_guard<std::mutex> lock(_transactionQueueMutex);
        queued.swap(_transactionQueue);
    }
    Transaction frame;
    frame.reserve(queued);
    for (auto& transaction : queued) {
        frame.merge(std::move(transaction));
    }
    {
        std::lock_guard<std::mutex> lock(_transactionFramesMutex);
        _transactionFrames.push_back(std::move(frame));
        return ++_transactionFrameCount;
    }
}

void Scene::processTransactionQueue() {
    ProfileRange range(traceRender(), QStringLiteral("render::Scene::processTransactionQueue"), PROFILE_COLOR);
    {
        std::lock_guard<std::mutex> lock(_transactionFramesMutex);
        _processingFrames.swap(_transactionFrames);
    }
    for (const auto& frame : _processingFrames) {
        processTransactionFrame(frame);
    }
    _processingFrames.clear();
}

void Scene::processTransactionFrame(const Transaction& transaction) {
    ProfileRange range(traceRender(), QStringLiteral("render::Scene::processTransactionFrame"), PROFILE_COLOR);
    {
        std::lock_guard<std::mutex> lock(_itemsMutex);
        const uint32_t snapshot = _IDAllocator.load();
        if (_items.size() < snapshot) {
            _items.resize(size_t(snapshot) + ITEM_ARRAY_MARGIN);
        }
        resetItems(transaction._resetItems);
        _numAllocatedItems.exchange(snapshot);
        updateItems(transaction._updatedItems);
        removeItems(transaction._removedItems);
        resetTransitionItems(transaction._resetTransitions);
        removeTransitionItems(transaction._removeTransitions);
        queryTransitionItems(transaction._queriedTransitions);
        resetTransitionFinishedOperator(transaction._transitionFinishedOperators);
        _numAllocatedItems.exchange(snapshot);
    }
    resetSelections(transaction._resetSelections);
    resetHighlights(transaction._highlightResets);
    removeHighlights(transaction._highlightRemoves);
    queryHighlights(transaction._highlightQueries);
}

bool Scene::checkID(ItemID id) const {
    if (id < _items.size()) {
        return true;
    }
    // Stale or foreign IDs would index past the array.
    qCWarning(renderlogging) << "Scene: ignoring an edit of item" << id << "which this scene never allocated";
    return false;
}

void Scene::placeInTree(ItemID id, Item& item, int32_t oldCell, const ItemKey& oldKey) {
    ItemKey newKey = item.getKey();
    const auto cell = _masterSpatialTree.resetItem(oldCell, oldKey, item.getBound(nullptr), id, newKey);
    item.setCell(cell);
    item.setSmaller(newKey.isSmall());
}

void Scene::resetItems(const std::vector<Transaction::Reset>& resets) {
    for (const auto& reset : resets) {
        const ItemID id = std::get<0>(reset);
        if (!checkID(id)) {
            continue;
        }
        auto& item = _items[id];
        const ItemKey oldKey = item.getKey();
        const int32_t oldCell = item.getCell();
        item.resetPayload(std::get<1>(reset));
        const ItemKey newKey = item.getKey();
        if (!newKey.isSpatial()) {
            // A reset that moves an item out of the tree takes it out, as an update does.
            if (oldCell != INVALID_CELL) {
                _masterSpatialTree.removeItem(oldCell, oldKey, id);
                item.setCell(INVALID_CELL);
            }
            _masterNonspatialSet.insert(id);
        } else {
            if (!oldKey.isSpatial()) {
                _masterNonspatialSet.erase(id);
            }
            placeInTree(id, item, oldKey.isSpatial() ? oldCell : INVALID_CELL, oldKey);
        }
    }
}

void Scene::updateItems(const std::vector<Transaction::Update>& updates) {
    for (const auto& update : updates) {
        const ItemID id = std::get<0>(update);
        if (id == INVALID_ITEM_ID || !checkID(id)) {
            continue;
        }
        auto& item = _items[id];
        if (!item.exist()) {
            continue;
        }
        const int32_t oldCell = item.getCell();
        const ItemKey oldKey = item.getKey();
        item.update(std::get<1>(update));
        const ItemKey newKey = item.getKey();
        if (!oldKey.isSpatial() && newKey.isSpatial()) {
            _masterNonspatialSet.erase(id);
            placeInTree(id, item, oldCell, oldKey);
        } else if (oldKey.isSpatial() && !newKey.isSpatial()) {
            _masterSpatialTree.removeItem(oldCell, oldKey, id);
            item.setCell(INVALID_CELL);
            item.setSmaller(false);
            _masterNonspatialSet.insert(id);
        } else if (newKey.isSpatial()) {
            placeInTree(id, item, oldCell, oldKey);
        }
    }
}

void Scene::removeItems(const std::vector<Transaction::Remove>& removals) {
    for (const auto id : removals) {
        if (!checkID(id)) {
            continue;
        }
        auto& item = _items[id];
        if (!item.getKey().isSpatial()) {
            _masterNonspatialSet.erase(id);
        } else {
            _masterSpatialTree.removeItem(item.getCell(), item.getKey(), id);
        }
        removeItemTransition(id);
        item.kill();
    }
}

void Scene::collectSubItems(ItemID parentId, ItemIDs& subItems) const {
    // Meta items may name each other: each item is collected once.
    std::unordered_set<ItemID> seen{parentId};
    ItemIDs pending{parentId};
    while (!pending.empty()) {
        const ItemID id = pending.back();
        pending.pop_back();
        if (id >= _items.size() || !_items[id].exist()) {
            continue;
        }
        ItemIDs direct;
        _items[id].fetchMetaSubItems(direct);
        for (const auto sub : direct) {
            if (sub < _items.size() && seen.insert(sub).second) {
                subItems.push_back(sub);
                pending.push_back(sub);
            }
        }
    }
}

void Scene::setItemTransition(ItemID id, int32_t transitionId) {
    auto& item = _items[id];
    item.setTransitionId(transitionId);
    if (!item.exist()) {
        return;
    }
    ItemIDs subItems;
    collectSubItems(id, subItems);
    for (const auto sub : subItems) {
        _items[sub].setTransitionId(transitionId);
    }
}

void Scene::removeItemTransition(ItemID id) {
    auto stage = getStage<TransitionStage>(TransitionStage::getName());
    if (!stage) {
        return;
    }
    const auto transitionId = _items[id].getTransitionId();
    if (transitionId == INVALID_INDEX) {
        return;
    }
    if (stage->checkIndex(transitionId) && stage->getTransition(transitionId).itemId == id) {
        auto found = _transitionFinishedOperatorMap.find(transitionId);
        if (found != _transitionFinishedOperatorMap.end()) {
            const auto callbacks = std::move(found->second);
            _transitionFinishedOperatorMap.erase(found);
            for (const auto& callback : callbacks) {
                callback();
            }
        }
        stage->removeTransition(transitionId);
    }
    setItemTransition(id, INVALID_INDEX);
}

void Scene::resetTransitionItems(const std::vector<Transaction::TransitionReset>& resets) {
    auto stage = getStage<TransitionStage>(TransitionStage::getName());
    if (!stage) {
        return;
    }
    for (const auto& reset : resets) {
        const ItemID id = std::get<0>(reset);
        if (!checkID(id)) {
            continue;
        }
        if (_items[id].getTransitionId() != INVALID_INDEX) {
            removeItemTransition(id);
        }
        const int32_t type = std::get<1>(reset);
        if (type != Transaction::NO_TRANSITION) {
            const auto index = stage->addTransition(id, type, std::get<2>(reset));
            if (index != INVALID_INDEX) {
                setItemTransition(id, index);
            }
        }
    }
}

void Scene::removeTransitionItems(const std::vector<Transaction::TransitionRemove>& removals) {
    for (const auto id : removals) {
        if (checkID(id) && _items[id].getTransitionId() != INVALID_INDEX) {
            removeItemTransition(id);
        }
    }
}

void Scene::queryTransitionItems(const std::vector<Transaction::TransitionQuery>& queries) {
    auto stage = getStage<TransitionStage>(TransitionStage::getName());
    if (!stage) {
        return;
    }
    for (const auto& query : queries) {
        const ItemID id = std::get<0>(query);
        const auto& func = std::get<1>(query);
        if (!checkID(id) || !_items[id].exist() || !func) {
            continue;
        }
        const auto transitionId = _items[id].getTransitionId();
        func(id, transitionId == INVALID_INDEX ? nullptr : &stage->getTransition(transitionId));
    }
}

void Scene::resetTransitionFinishedOperator(const std::vector<Transaction::TransitionFinishedOperator>& operators) {
    for (const auto& entry : operators) {
        const ItemID id = std::get<0>(entry);
        const auto& func = std::get<1>(entry);
        if (!checkID(id) || !_items[id].exist() || !func) {
            continue;
        }
        const auto transitionId = _items[id].getTransitionId();
        if (transitionId == INVALID_INDEX) {
            func();
        } else {
            _transitionFinishedOperatorMap[transitionId].push_back(func);
        }
    }
}

void Scene::resetSelections(const std::vector<Transaction::SelectionReset>& selections) {
    std::lock_guard<std::mutex> lock(_selectionsMutex);
    for (const auto& selection : selections) {
        _selections[selection.getName()] = selection;
    }
}

void Scene::resetHighlights(const std::vector<Transaction::HighlightReset>& resets) {
    auto stage = getStage<HighlightStage>(HighlightStage::getName());
    if (!stage) {
        return;
    }
    for (const auto& reset : resets) {
        const auto& name = std::get<0>(reset);
        const auto index = stage->getHighlightIdBySelection(name);
        if (index != INVALID_INDEX) {
            stage->editHighlight(index)._style = std::get<1>(reset);
        } else {
            stage->addHighlight(name, std::get<1>(reset));
        }
    }
}

void Scene::removeHighlights(const std::vector<Transaction::HighlightRemove>& removals) {
    auto stage = getStage<HighlightStage>(HighlightStage::getName());
    if (!stage) {
        return;
    }
    for (const auto& name : removals) {
        const auto index = stage->getHighlightIdBySelection(name);
        if (index != INVALID_INDEX) {
            stage->removeHighlight(index);
        }
    }
}

void Scene::queryHighlights(const std::vector<Transaction::HighlightQuery>& queries) {
    auto stage = getStage<HighlightStage>(HighlightStage::getName());
    if (!stage) {
        return;
    }
    for (const auto& query : queries) {
        const auto& func = std::get<1>(query);
        if (!func) {
            continue;
        }
        const auto index = stage->getHighlightIdBySelection(std::get<0>(query));
        func(index == INVALID_INDEX ? nullptr : &stage->getHighlight(index)._style);
    }
}

void Scene::addItemToSelection(const std::string& name, ItemID id) {
    std::lock_guard<std::mutex> lock(_selectionsMutex);
    auto found = _selections.find(name);
    if (found == _selections.end()) {
        _selections.emplace(name, Selection(name, ItemIDs{id}));
    } else {
        found->second.add(id);
    }
}

Selection Scene::getSelection(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_selectionsMutex);
    auto found = _selections.find(name);
    return found == _selections.end() ? Selection() : found->second;
}

bool Scene::isSelectionEmpty(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_selectionsMutex);
    auto found = _selections.find(name);
    return found == _selections.end() || found->second.isEmpty();
}

void Scene::removeSelection(const std::string& name) {
    std::lock_guard<std::mutex> lock(_selectionsMutex);
    _selections.erase(name);
}

StagePointer Scene::getStage(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_stagesMutex);
    auto found = _stages.find(name);
    return found == _stages.end() ? StagePointer() : found->second;
}

void Scene::resetStage(const std::string& name, const StagePointer& stage) {
    std::lock_guard<std::mutex> lock(_stagesMutex);
    _stages[name] = stage;
}

} // namespace render
