#pragma once

// Classifies the 16-bit sequence numbers of an unreliable stream and counts losses.

#include <cstdint>
#include <set>
#include <vector>

struct SequenceCounters {
    uint32_t received{0};
    uint32_t unreasonable{0};
    uint32_t early{0};
    uint32_t late{0};
    uint32_t lost{0};
    uint32_t recovered{0};
    uint32_t expectedReceived{0};

    float getLostRate() const { return expectedReceived == 0 ? 0.0f : float(lost) / float(expectedReceived); }
};

class SequenceNumberStats {
public:
    enum ArrivalStatus { OnTime = 0, Unreasonable, Early, Recovered };

    struct ArrivalResult {
        ArrivalStatus status{OnTime};
        int difference{0};
    };

    static constexpr int MAX_REASONABLE_SEQUENCE_GAP = 1000;
    static constexpr int UNREASONABLE_RUN_TO_RESYNC = 8;

    explicit SequenceNumberStats(int statsHistoryLength = 0);

    ArrivalResult sequenceNumberReceived(uint16_t incoming, uint16_t senderID = 0, bool wantExtraDebugging = false);
    void reset();
    void pruneMissingSet(bool wantExtraDebugging = false);
    // Called by the owner once a second.
    void pushStatsToHistory();

    SequenceCounters getStatsForHistoryWindow() const;
    const SequenceCounters& getStats() const { return _stats; }
    int getMissingSetSize() const { return int(_missingSet.size()); }
    const std::set<uint16_t>& getMissingSet() const { return _missingSet; }
    uint16_t getLastReceivedSequence() const { return _lastReceivedSequence; }
    int getHistoryEntryCount() const { return _historyCount; }

private:
    ArrivalResult handleUnreasonable(ArrivalResult result, uint16_t incoming);

    uint16_t _lastReceivedSequence{0};
    std::set<uint16_t> _missingSet;
    SequenceCounters _stats;
    uint16_t _lastSenderID{0};
    int _historyLength;
    std::vector<SequenceCounters> _history;
    int _historyNewest{0};
    int _historyCount{0};
    uint16_t _lastUnreasonableSequence{0};
    int _consecutiveUnreasonable{0};
};
