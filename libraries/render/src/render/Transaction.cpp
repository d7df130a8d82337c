// Recording and merging scene edits.

#include "Transaction.h"

#include "Logging.h"

namespace render {

namespace {

template <class List>
void appendMoved(List& into, List& from) {
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

} // namespace

void Transaction::resetItem(ItemID id, const Item::PayloadPointer& payload) {
    if (payload) {
        _resetItems.emplace_back(id, payload);
    } else {
        qCDebug(renderlogging) << "WARNING: Transaction::resetItem with a null payload!";
        removeItem(id);
    }
}

#define TRANSACTION_LISTS(X)                                                                                           \
    X(_resetItems)                                                                                                     \
    X(_removedItems)                                                                                                   \
    X(_updatedItems)                                                                                                   \
    X(_resetTransitions)                                                                                               \
    X(_removeTransitions)                                                                                              \
    X(_transitionFinishedOperators)                                                                                    \
    X(_queriedTransitions)                                                                                             \
    X(_resetSelections)                                                                                                \
    X(_highlightResets)                                                                                                \
    X(_highlightRemoves)                                                                                               \
    X(_highlightQueries)

void Transaction::reserve(const std::vector<Transaction>& transactions) {
#define SUM_AND_RESERVE(list)                                                                                          \
    {                                                                                                                  \
        size_t total = list.size();                                                                                    \
        for (const auto& transaction : transactions) {                                                                 \
            total += transaction.list.size();                                                                          \
        }                                                                                                              \
        list.reserve(total);                                                                                           \
    }
    TRANSACTION_LISTS(SUM_AND_RESERVE)
#undef SUM_AND_RESERVE
}

void Transaction::merge(Transaction&& other) {
#define APPEND(list) appendMoved(list, other.list);
    TRANSACTION_LISTS(APPEND)
#undef APPEND
}

bool Transaction::isEmpty() const {
    bool empty = true;
#define CHECK(list) empty = empty && list.empty();
    TRANSACTION_LISTS(CHECK)
#undef CHECK
    return empty;
}

} // namespace render
