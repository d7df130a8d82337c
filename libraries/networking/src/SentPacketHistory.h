#pragma once

// Copies of the last node packets sent to one peer, by their 16-bit per-peer sequence numbers,
// so that the ones the peer reports missing can be sent again.

#include <cstdint>
#include <memory>
#include <vector>

#include <QtCore/QReadWriteLock>

#include "NLPacket.h"

class SentPacketHistory {
public:
    SentPacketHistory(int size = MAX_REASONABLE_SEQUENCE_GAP);

    void packetSent(uint16_t sequenceNumber, const NLPacket& packet);
    // Only the check and the newest number, for packets that are not kept.
    void packetSent(uint16_t sequenceNumber);
    // Null when the number is unknown or too old.
    const NLPacket* getPacket(uint16_t sequenceNumber) const;

    static constexpr int MAX_REASONABLE_SEQUENCE_GAP = 1000;

private:
    void checkSequenceNumber(uint16_t sequenceNumber);

    mutable QReadWriteLock _packetsLock{QReadWriteLock::Recursive};
    std::vector<std::unique_ptr<NLPacket>> _sentPackets;
    int _size;
    int _newestPacketAt{0};
    int _numExistingPackets{0};
    uint16_t _newestSequenceNumber{0xFFFF};
};
