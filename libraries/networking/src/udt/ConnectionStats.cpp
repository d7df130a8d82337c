#include "ConnectionStats.h"

#include <Clock.h>

using namespace udt;

ConnectionStats::ConnectionStats() {
    _currentSample.startTime = static_cast<int64_t>(microsecondsSinceEpoch());
}

ConnectionStats::Stats ConnectionStats::sample() {
    Stats sample = _currentSample;
    const auto now = static_cast<int64_t>(microsecondsSinceEpoch());
    sample.endTime = now;
    _currentSample = Stats();
    _currentSample.startTime = now;
    return sample;
}

void ConnectionStats::recordSentACK(int wireSize) {
    ++_currentSample.events[Stats::SentACK];
    ++_currentSample.sentPackets;
    _currentSample.sentBytes += wireSize;
}

void ConnectionStats::recordReceivedACK(int wireSize) {
    ++_currentSample.events[Stats::ReceivedACK];
    ++_currentSample.receivedPackets;
    _currentSample.receivedBytes += wireSize;
}

void ConnectionStats::recordProcessedACK() {
    ++_currentSample.events[Stats::ProcessedACK];
}

void ConnectionStats::recordSentPackets(int payload, int wireSize) {
    ++_currentSample.sentPackets;
    _currentSample.sentUtilBytes += payload;
    _currentSample.sentBytes += wireSize;
}

void ConnectionStats::recordReceivedPackets(int payload, int dataSize) {
    ++_currentSample.receivedPackets;
    _currentSample.receivedUtilBytes += payload;
    _currentSample.receivedBytes += dataSize;
}

void ConnectionStats::recordRetransmission(int payload, int wireSize) {
    ++_currentSample.retransmittedPackets;
    _currentSample.retransmittedUtilBytes += payload;
    _currentSample.retransmittedBytes += wireSize;
}

void ConnectionStats::recordDuplicatePackets(int payload, int dataSize) {
    ++_currentSample.duplicatePackets;
    _currentSample.duplicateUtilBytes += payload;
    _currentSample.duplicateBytes += dataSize;
}

void ConnectionStats::recordUnreliableSentPackets(int payload, int wireSize) {
    ++_currentSample.sentUnreliablePackets;
    _currentSample.sentUnreliableUtilBytes += payload;
    _currentSample.sentUnreliableBytes += wireSize;
}

void ConnectionStats::recordUnreliableReceivedPackets(int payload, int wireSize) {
    ++_currentSample.receivedUnreliablePackets;
    _currentSample.receivedUnreliableUtilBytes += payload;
    _currentSample.receivedUnreliableBytes += wireSize;
}
