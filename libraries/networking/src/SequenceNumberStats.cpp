// Early, late, lost and re-synchronised: the arithmetic works on 16-bit numbers that wrap.

#include "SequenceNumberStats.h"

#include <cstdlib>

#include <QtCore/QDebug>

#include "NetworkLogging.h"

namespace {
constexpr int SEQUENCE_RANGE = 65536;
}

SequenceNumberStats::SequenceNumberStats(int statsHistoryLength)
    : _historyLength(statsHistoryLength), _history(size_t(statsHistoryLength + 1)) {}

void SequenceNumberStats::reset() {
    _missingSet.clear();
    _stats = SequenceCounters();
    _lastSenderID = 0;
    _historyCount = 0;
    _lastUnreasonableSequence = 0;
    _consecutiveUnreasonable = 0;
}

SequenceNumberStats::ArrivalResult SequenceNumberStats::sequenceNumberReceived(uint16_t incoming, uint16_t senderID,
                                                                               bool wantExtraDebugging) {
    ArrivalResult result;

    if (senderID != _lastSenderID) {
        if (_stats.received != 0) {
            qCDebug(networking) << "sequence number stats was reset due to new sender node";
            qCDebug(networking) << "previous:" << _lastSenderID << "current:" << senderID;
            reset();
        }
        _lastSenderID = senderID;
    }

    if (_stats.received == 0) {
        _stats.received = 1;
        _lastReceivedSequence = incoming;
        ++_stats.expectedReceived;
        _consecutiveUnreasonable = 0;
        return result;
    }

    ++_stats.received;
    const uint16_t expected = uint16_t(_lastReceivedSequence + 1);
    if (incoming == expected) {
        _lastReceivedSequence = incoming;
        ++_stats.expectedReceived;
        _consecutiveUnreasonable = 0;
        return result;
    }

    if (wantExtraDebugging) {
        qCDebug(networking) << "out of order... got:" << incoming << "expected:" << expected;
    }
    const int gap = std::abs(int(incoming) - int(expected));
    int incomingInt = incoming;
    int expectedInt = expected;
    if (gap < SEQUENCE_RANGE - MAX_REASONABLE_SEQUENCE_GAP) {
        if (gap > MAX_REASONABLE_SEQUENCE_GAP) {
            qCDebug(networking) << "unreasonable sequence number:" << incoming << "previous:" << _lastReceivedSequence;
            return handleUnreasonable(result, incoming);
        }
    } else if (expected < incoming) {
        incomingInt -= SEQUENCE_RANGE;
    } else {
        expectedInt -= SEQUENCE_RANGE;
    }
    result.difference = incomingInt - expectedInt;

    if (incomingInt > expectedInt) {
        result.status = Early;
        if (wantExtraDebugging) {
            qCDebug(networking) << "this packet is earlier than expected...";
            qCDebug(networking) << ">>>>>>>> missing gap=" << result.difference;
        }
        ++_stats.early;
        _stats.lost += uint32_t(result.difference);
        _stats.expectedReceived += uint32_t(result.difference + 1);
        _lastReceivedSequence = incoming;
        for (int missing = expectedInt; missing < incomingInt; ++missing) {
            _missingSet.insert(uint16_t(missing));
        }
        if (_missingSet.size() > size_t(MAX_REASONABLE_SEQUENCE_GAP)) {
            pruneMissingSet(wantExtraDebugging);
        }
        _consecutiveUnreasonable = 0;
        return result;
    }

    if (wantExtraDebugging) {
        qCDebug(networking) << "this packet is later than expected...";
    }
    ++_stats.late;
    auto found = _missingSet.find(incoming);
    if (found != _missingSet.end()) {
        _missingSet.erase(found);
        result.status = Recovered;
        if (wantExtraDebugging) {
            qCDebug(networking) << "found it in _missingSet";
        }
        if (_stats.lost > 0) {
            --_stats.lost;
            ++_stats.recovered;
        }
        _consecutiveUnreasonable = 0;
        return result;
    }
    qCDebug(networking) << "unreasonable sequence number:" << incoming << "(possible duplicate)";
    return handleUnreasonable(result, incoming);
}

SequenceNumberStats::ArrivalResult SequenceNumberStats::handleUnreasonable(ArrivalResult result, uint16_t incoming) {
    result.status = Unreasonable;
    ++_stats.unreasonable;
    if (_consecutiveUnreasonable <= 0 || incoming == uint16_t(_lastUnreasonableSequence + 1)) {
        ++_consecutiveUnreasonable;
        _lastUnreasonableSequence = incoming;
        if (_consecutiveUnreasonable >= UNREASONABLE_RUN_TO_RESYNC) {
            // The sender restarted its numbering: follow it rather than count everything as lost.
            _lastReceivedSequence = incoming;
            _missingSet.clear();
            _stats = SequenceCounters();
            _stats.received = UNREASONABLE_RUN_TO_RESYNC;
            _stats.expectedReceived = UNREASONABLE_RUN_TO_RESYNC;
            _historyCount = 0;
            _consecutiveUnreasonable = 0;
            qCDebug(networking) << "re-synced with sequence number sender";
        }
    } else {
        _consecutiveUnreasonable = 0;
    }
    return result;
}

void SequenceNumberStats::pruneMissingSet(bool wantExtraDebugging) {
    if (wantExtraDebugging) {
        qCDebug(networking) << "pruning _missingSet! size:" << _missingSet.size();
    }
    const uint16_t cutoff = uint16_t(_lastReceivedSequence - MAX_REASONABLE_SEQUENCE_GAP);
    for (auto it = _missingSet.begin(); it != _missingSet.end();) {
        const uint16_t missing = *it;
        if (wantExtraDebugging) {
            qCDebug(networking) << "checking item:" << missing << "is it in need of pruning?";
            qCDebug(networking) << "old age cutoff:" << cutoff;
        }
        bool prune;
        if (_lastReceivedSequence < MAX_REASONABLE_SEQUENCE_GAP) {
            prune = missing > _lastReceivedSequence && missing < cutoff;
        } else {
            prune = missing > _lastReceivedSequence || missing < cutoff;
        }
        if (prune) {
            if (wantExtraDebugging) {
                qCDebug(networking) << "pruning really old missing sequence:" << missing;
            }
            it = _missingSet.erase(it);
        } else {
            ++it;
        }
    }
}

void SequenceNumberStats::pushStatsToHistory() {
    const int capacity = _historyLength + 1;
    _historyNewest = (_historyNewest + 1) % capacity;
    _history[size_t(_historyNewest)] = _stats;
    if (_historyCount < _historyLength) {
        ++_historyCount;
    }
}

SequenceCounters SequenceNumberStats::getStatsForHistoryWindow() const {
    SequenceCounters window;
    if (_historyCount <= 1) {
        return window;
    }
    const int capacity = _historyLength + 1;
    int oldestIndex = _historyNewest - _historyCount + 1;
    if (oldestIndex < 0) {
        oldestIndex += capacity;
    }
    const SequenceCounters& newest = _history[size_t(_historyNewest)];
    const SequenceCounters& oldest = _history[size_t(oldestIndex)];
    window.received = newest.received - oldest.received;
    window.unreasonable = newest.unreasonable - oldest.unreasonable;
    window.early = newest.early - oldest.early;
    window.late = newest.late - oldest.late;
    window.lost = newest.lost - oldest.lost;
    window.recovered = newest.recovered - oldest.recovered;
    window.expectedReceived = newest.expectedReceived - oldest.expectedReceived;
    return window;
}
