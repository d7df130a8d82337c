#pragma once

// The id allocator and transaction queue of the workload space: transactions from any thread are
// queued, merged into one frame per update and applied in frame order on the main thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Transaction.h"

namespace workload {

class Collection {
public:
    static constexpr int32_t MAX_NUM_IDS = 0x40000000;

    virtual ~Collection();
    virtual void clear();
    virtual void processTransactionQueue();
    virtual void processTransactionFrame(const Transaction& transaction);

    // Reuses the last freed id first; -1 once every id was handed out. Main thread only.
    int32_t allocateID();
    bool isAllocatedID(int32_t id) const { return id >= 0 && id < _numAllocatedIDs.load(); }
    int32_t getNumAllocatedIDs() const { return _numAllocatedIDs.load(); }

    // Any thread.
    void enqueueTransaction(const Transaction& transaction);
    void enqueueTransaction(Transaction&& transaction);
    // Merges the queued transactions into one frame (all resets, then removals, then updates) and
    // returns the new frame count.
    uint32_t enqueueFrame();

protected:
    std::vector<int32_t> _freeIDs;
    std::atomic<int32_t> _numAllocatedIDs{0};

    std::mutex _transactionQueueMutex;
    std::vector<Transaction> _transactionQueue;
    std::mutex _transactionFramesMutex;
    std::vector<Transaction> _transactionFrames;
    uint32_t _transactionFrameNumber{0};
};

} // namespace workload
