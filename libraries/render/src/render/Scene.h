#pragma once

// The store of everything the renderer draws: items edited only through transactions, applied once
// per frame; the spatial tree and the set of items kept out of it; selections and stages by name.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Item.h"
#include "Octree.h"
#include "Selection.h"
#include "Stage.h"
#include "Transaction.h"

namespace render {

class Scene {
public:
    using Items = std::vector<Item>;
    // Items the array grows by beyond the allocator's snapshot.
    static constexpr uint32_t ITEM_ARRAY_MARGIN = 100;

    Scene(const glm::vec3& origin = glm::vec3(-16384.0f), float size = 32768.0f);
    ~Scene();

    // Any thread.
    ItemID allocateID();
    bool isAllocatedID(ItemID id) const;
    void enqueueTransaction(const Transaction& transaction);
    void enqueueTransaction(Transaction&& transaction);

    // Main thread, once per update: merges the queue into one frame; returns the frame count.
    uint32_t enqueueFrame();
    // The thread that applies frames (render thread, or main thread while nothing renders).
    void processTransactionQueue();

    // Render-side access, without locks, between frame applications.
    const Item& getItem(ItemID id) const { return _items[id]; }
    // An empty item for IDs the array does not hold.
    const Item& getItemSafe(ItemID id) const;
    size_t getItemArraySize() const { return _items.size(); }
    const ItemSpatialTree& getSpatialTree() const { return _masterSpatialTree; }
    const std::set<ItemID>& getNonspatialSet() const { return _masterNonspatialSet; }
    uint32_t getFrameCount() const { return _transactionFrameCount; }

    void addItemToSelection(const std::string& name, ItemID id);
    Selection getSelection(const std::string& name) const;
    bool isSelectionEmpty(const std::string& name) const;
    void removeSelection(const std::string& name);

    StagePointer getStage(const std::string& name) const;
    template <class T>
    std::shared_ptr<T> getStage(const std::string& name) const {
        return std::static_pointer_cast<T>(getStage(name));
    }
    void resetStage(const std::string& name, const StagePointer& stage);

    // Lets tests reach the item array's growth limits without allocating 2^32 IDs.
    void setIDAllocatorForTesting(ItemID next) { _IDAllocator = next; }

private:
    void processTransactionFrame(const Transaction& transaction);
    void resetItems(const std::vector<Transaction::Reset>& resets);
    void removeItems(const std::vector<Transaction::Remove>& removals);
    void updateItems(const std::vector<Transaction::Update>& updates);
    void resetTransitionItems(const std::vector<Transaction::TransitionReset>& resets);
    void removeTransitionItems(const std::vector<Transaction::TransitionRemove>& removals);
    void queryTransitionItems(const std::vector<Transaction::TransitionQuery>& queries);
    void resetTransitionFinishedOperator(const std::vector<Transaction::TransitionFinishedOperator>& operators);
    void resetSelections(const std::vector<Transaction::SelectionReset>& selections);
    void resetHighlights(const std::vector<Transaction::HighlightReset>& resets);
    void removeHighlights(const std::vector<Transaction::HighlightRemove>& removals);
    void queryHighlights(const std::vector<Transaction::HighlightQuery>& queries);

    bool checkID(ItemID id) const;
    void placeInTree(ItemID id, Item& item, int32_t oldCell, const ItemKey& oldKey);
    void setItemTransition(ItemID id, int32_t transitionId);
    void removeItemTransition(ItemID id);
    void collectSubItems(ItemID parentId, ItemIDs& subItems) const;

    std::atomic<uint32_t> _IDAllocator{1};
    std::atomic<uint32_t> _numAllocatedItems{1};

    std::mutex _transactionQueueMutex;
    TransactionQueue _transactionQueue;
    std::mutex _transactionFramesMutex;
    std::vector<Transaction> _transactionFrames;
    std::vector<Transaction> _processingFrames;
    uint32_t _transactionFrameCount{0};

    std::mutex _itemsMutex;
    Items _items;
    ItemSpatialTree _masterSpatialTree;
    std::set<ItemID> _masterNonspatialSet;

    mutable std::mutex _selectionsMutex;
    std::unordered_map<std::string, Selection> _selections;

    std::unordered_map<int32_t, std::vector<Transaction::TransitionFinishedFunc>> _transitionFinishedOperatorMap;

    mutable std::mutex _stagesMutex;
    std::map<std::string, StagePointer> _stages;
};

} // namespace render
