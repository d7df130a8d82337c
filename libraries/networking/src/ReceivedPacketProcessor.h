#pragma once

// Received messages queued with their sending node and processed in batches on a worker's own thread.

#include <functional>

#include <QtCore/QHash>
#include <QtCore/QSharedPointer>
#include <QtCore/QWaitCondition>

#include "GenericThread.h"
#include "MovingAverageRate.h"
#include "Node.h"

class ReceivedMessage;

class ReceivedPacketProcessor : public GenericThread {
    Q_OBJECT
public:
    using Clock = std::function<quint64()>;

    ReceivedPacketProcessor();

    void enqueueMessage(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    bool hasPacketsToProcess() const { return !_packets.isEmpty(); }
    int packetsToProcessCount() const { return _packets.size(); }
    int nodeQueuedCount(const QUuid& nodeUUID);
    float getIncomingPPS() const { return _incomingPPS.getAverage(); }
    float getProcessedPPS() const { return _processedPPS.getAverage(); }
    // Microseconds since 1970 for the rate windows; tests drive their own.
    void setClock(Clock clock) {
        _clock = std::move(clock);
        _lastWindowAt = _clock();
    }

    void aboutToTerminate() override;
    bool process() override;

public Q_SLOTS:
    void nodeKilled(SharedNodePointer node);

protected:
    virtual void processMessage(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) = 0;
    virtual unsigned long maxWaitMs() const { return 100; }
    virtual void beforeBatch() {}
    virtual void afterEachMessage() {}
    virtual void afterBatch() {}

private:
    using Pair = std::pair<SharedNodePointer, QSharedPointer<ReceivedMessage>>;
    QList<Pair> _packets;
    QHash<QUuid, int> _nodePacketCounter;
    QWaitCondition _hasPackets;
    QMutex _waitingOnPacketsMutex;
    Clock _clock;
    quint64 _lastWindowAt;
    int _lastWindowIncomingPackets{0};
    int _lastWindowProcessedPackets{0};
    MovingAverageRate _incomingPPS{100};
    MovingAverageRate _processedPPS{100};
};
