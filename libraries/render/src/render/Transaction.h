#pragma once

// A batch of scene edits recorded on any thread and applied by the scene in a fixed order.

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "HighlightStyle.h"
#include "Item.h"
#include "Selection.h"

namespace render {

class Transition;

class Transaction {
public:
    using TransitionQueryFunc = std::function<void(ItemID, const Transition*)>;
    using TransitionFinishedFunc = std::function<void()>;
    using SelectionHighlightQueryFunc = std::function<void(const HighlightStyle*)>;

    using Reset = std::tuple<ItemID, Item::PayloadPointer>;
    using Remove = ItemID;
    using Update = std::tuple<ItemID, Item::UpdateFunctorPointer>;
    using TransitionReset = std::tuple<ItemID, int32_t, ItemID>;
    using TransitionRemove = ItemID;
    using TransitionFinishedOperator = std::tuple<ItemID, TransitionFinishedFunc>;
    using TransitionQuery = std::tuple<ItemID, TransitionQueryFunc>;
    using SelectionReset = Selection;
    using HighlightReset = std::tuple<std::string, HighlightStyle>;
    using HighlightRemove = std::string;
    using HighlightQuery = std::tuple<std::string, SelectionHighlightQueryFunc>;

    // A transition of this type means none.
    static constexpr int32_t NO_TRANSITION = 7;

    void resetItem(ItemID id, const Item::PayloadPointer& payload);
    void removeItem(ItemID id) { _removedItems.push_back(id); }
    void updateItem(ItemID id, const Item::UpdateFunctorPointer& functor) { _updatedItems.emplace_back(id, functor); }
    template <class T>
    void updateItem(ItemID id, std::function<void(T&)> func) {
        updateItem(id, std::make_shared<UpdateFunctor<T>>(std::move(func)));
    }
    void updateItem(ItemID id) { updateItem(id, Item::UpdateFunctorPointer()); }

    void resetTransitionOnItem(ItemID id, int32_t transition, ItemID boundId = INVALID_ITEM_ID) {
        _resetTransitions.emplace_back(id, transition, boundId);
    }
    void removeTransitionFromItem(ItemID id) { _removeTransitions.push_back(id); }
    void queryTransitionOnItem(ItemID id, const TransitionQueryFunc& func) {
        _queriedTransitions.emplace_back(id, func);
    }
    void addTransitionFinishedCallback(ItemID id, const TransitionFinishedFunc& func) {
        _transitionFinishedOperators.emplace_back(id, func);
    }

    void resetSelection(const Selection& selection) { _resetSelections.push_back(selection); }
    void resetSelectionHighlight(const std::string& selectionName, const HighlightStyle& style = HighlightStyle()) {
        _highlightResets.emplace_back(selectionName, style);
    }
    void removeHighlightFromSelection(const std::string& selectionName) { _highlightRemoves.push_back(selectionName); }
    void querySelectionHighlight(const std::string& selectionName, const SelectionHighlightQueryFunc& func) {
        _highlightQueries.emplace_back(selectionName, func);
    }

    void reserve(const std::vector<Transaction>& transactions);
    void merge(Transaction&& other);
    bool isEmpty() const;

    std::vector<Reset> _resetItems;
    std::vector<Remove> _removedItems;
    std::vector<Update> _updatedItems;
    std::vector<TransitionReset> _resetTransitions;
    std::vector<TransitionRemove> _removeTransitions;
    std::vector<TransitionFinishedOperator> _transitionFinishedOperators;
    std::vector<TransitionQuery> _queriedTransitions;
    std::vector<SelectionReset> _resetSelections;
    std::vector<HighlightReset> _highlightResets;
    std::vector<HighlightRemove> _highlightRemoves;
    std::vector<HighlightQuery> _highlightQueries;
};

using TransactionQueue = std::vector<Transaction>;

} // namespace render
