#include "Collection.h"

namespace workload {

Collection::~Collection() = default;

void Collection::clear() {
    {
        std::lock_guard<std::mutex> lock(_transactionQueueMutex);
        _transactionQueue.clear();
    }
    // The frame list is the frame mutex's, whatever else is held.
    std::lock_guard<std::mutex> lock(_transactionFramesMutex);
    _transactionFrames.clear();
}

int32_t Collection::allocateID() {
    if (!_freeIDs.empty()) {
        const auto id = _freeIDs.back();
        _freeIDs.pop_back();
        return id;
    }
    const auto next = _numAllocatedIDs.load();
    if (next >= MAX_NUM_IDS) {
        return -1;
    }
    _numAllocatedIDs.store(next + 1);
    return next;
}

void Collection::enqueueTransaction(const Transaction& transaction) {
    std::lock_guard<std::mutex> lock(_transactionQueueMutex);
    _transactionQueue.push_back(transaction);
}

void Collection::enqueueTransaction(Transaction&& transaction) {
    std::lock_guard<std::mutex> lock(_transactionQueueMutex);
    _transactionQueue.push_back(std::move(transaction));
}

uint32_t Collection::enqueueFrame() {
    std::vector<Transaction> queued;
    {
        std::lock_guard<std::mutex> lock(_transactionQueueMutex);
        queued.swap(_transactionQueue);
    }
    Transaction frame;
    for (auto& transaction : queued) {
        for (auto& reset : transaction._resetItems) {
            frame._resetItems.push_back(std::move(reset));
        }
    }
    for (const auto& transaction : queued) {
        frame.remove(transaction._removedItems);
    }
    for (const auto& transaction : queued) {
        frame.update(transaction._updatedItems);
    }
    std::lock_guard<std::mutex> lock(_transactionFramesMutex);
    _transactionFrames.push_back(std::move(frame));
    return ++_transactionFrameNumber;
}

void Collection::processTransactionQueue() {
    std::vector<Transaction> frames;
    {
        std::lock_guard<std::mutex> lock(_transactionFramesMutex);
        frames.swap(_transactionFrames);
    }
    for (const auto& frame : frames) {
        processTransactionFrame(frame);
    }
}

void Collection::processTransactionFrame(const Transaction&) {}

} // namespace workload
