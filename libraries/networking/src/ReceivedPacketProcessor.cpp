// The batch loop of the received-packet worker and its rate windows.

#include "ReceivedPacketProcessor.h"

#include "Clock.h"
#include "ReceivedMessage.h"

ReceivedPacketProcessor::ReceivedPacketProcessor()
    : _clock([] { return quint64(microsecondsSinceEpoch()); }), _lastWindowAt(_clock()) {}

void ReceivedPacketProcessor::enqueueMessage(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    lock();
    _packets.append({sendingNode, message});
    ++_nodePacketCounter[sendingNode ? sendingNode->getUUID() : QUuid()];
    ++_lastWindowIncomingPackets;
    unlock();
    _hasPackets.wakeAll();
}

int ReceivedPacketProcessor::nodeQueuedCount(const QUuid& nodeUUID) {
    lock();
    const int count = _nodePacketCounter.value(nodeUUID, 0);
    unlock();
    return count;
}

void ReceivedPacketProcessor::nodeKilled(SharedNodePointer node) {
    lock();
    _nodePacketCounter.remove(node->getUUID());
    unlock();
}

void ReceivedPacketProcessor::aboutToTerminate() {
    _hasPackets.wakeAll();
}

bool ReceivedPacketProcessor::process() {
    const quint64 now = _clock();
    const quint64 elapsed = now - _lastWindowAt;
    if (elapsed > 1000000) {
        lock();
        const float seconds = float(elapsed / 1000000);
        _incomingPPS.addSample(float(_lastWindowIncomingPackets) / seconds);
        _processedPPS.addSample(float(_lastWindowProcessedPackets) / seconds);
        _lastWindowAt = now;
        _lastWindowIncomingPackets = 0;
        _lastWindowProcessedPackets = 0;
        unlock();
    }

    if (_packets.isEmpty()) {
        _waitingOnPacketsMutex.lock();
        _hasPackets.wait(&_waitingOnPacketsMutex, maxWaitMs());
        _waitingOnPacketsMutex.unlock();
    }

    beforeBatch();
    lock();
    const bool empty = _packets.isEmpty();
    unlock();
    if (empty) {
        return isRunning();
    }

    QList<Pair> batch;
    lock();
    batch.swap(_packets);
    unlock();
    for (const Pair& pair : batch) {
        processMessage(pair.second, pair.first);
        ++_lastWindowProcessedPackets;
        afterEachMessage();
    }
    lock();
    for (const Pair& pair : batch) {
        --_nodePacketCounter[pair.first ? pair.first->getUUID() : QUuid()];
    }
    unlock();
    afterBatch();
    return isRunning();
}
