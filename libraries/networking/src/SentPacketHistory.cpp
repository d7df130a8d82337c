#include "SentPacketHistory.h"

#include "NetworkLogging.h"

SentPacketHistory::SentPacketHistory(int size) : _sentPackets(size + 1), _size(size) {}

void SentPacketHistory::checkSequenceNumber(uint16_t sequenceNumber) {
    const uint16_t expected = _newestSequenceNumber + 1;
    if (sequenceNumber != expected) {
        qCDebug(networking) << "Unexpected sequence number passed to SentPacketHistory::packetSent()!"
                            << "Expected:" << expected << "Actual:" << sequenceNumber;
    }
    _newestSequenceNumber = sequenceNumber;
}

void SentPacketHistory::packetSent(uint16_t sequenceNumber) {
    // Under the lock too: readers look at the newest number.
    QWriteLocker locker(&_packetsLock);
    checkSequenceNumber(sequenceNumber);
}

void SentPacketHistory::packetSent(uint16_t sequenceNumber, const NLPacket& packet) {
    QWriteLocker locker(&_packetsLock);
    checkSequenceNumber(sequenceNumber);
    _newestPacketAt = (_newestPacketAt + 1) % static_cast<int>(_sentPackets.size());
    _sentPackets[_newestPacketAt] = NLPacket::createCopy(packet);
    if (_numExistingPackets < _size) {
        ++_numExistingPackets;
    }
}

const NLPacket* SentPacketHistory::getPacket(uint16_t sequenceNumber) const {
    QReadLocker locker(&_packetsLock);
    int age = _newestSequenceNumber - sequenceNumber;
    if (age < 0) {
        age += 1 << 16;
    }
    if (age >= _numExistingPackets) {
        return nullptr;
    }
    int index = _newestPacketAt - age;
    if (index < 0) {
        index += static_cast<int>(_sentPackets.size());
    }
    return _sentPackets[index].get();
}
