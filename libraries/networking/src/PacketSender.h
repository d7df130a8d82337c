#pragma once

// Outgoing packets and packet lists queued per destination node and sent at a target rate, on the
// sender's own thread or driven by its owner at a known interval.

#include <functional>
#include <list>
#include <memory>

#include <QtCore/QWaitCondition>

#include "GenericThread.h"
#include "MovingAverageRate.h"
#include "Node.h"

class LimitedNodeList;
class NLPacket;
class NLPacketList;

class PacketSender : public GenericThread {
    Q_OBJECT
public:
    static constexpr int DEFAULT_PACKETS_PER_SECOND = 30;
    static constexpr int MINIMUM_PACKETS_PER_SECOND = 1;
    static constexpr int MINIMAL_SLEEP_INTERVAL = 200; // microseconds left awake before a send

    using Clock = std::function<quint64()>;

    explicit PacketSender(LimitedNodeList* nodeList, int packetsPerSecond = DEFAULT_PACKETS_PER_SECOND);
    ~PacketSender() override;

    void queuePacketForSending(const SharedNodePointer& destinationNode, std::unique_ptr<NLPacket> packet);
    void queuePacketListForSending(const SharedNodePointer& destinationNode, std::unique_ptr<NLPacketList> packetList);

    void setPacketsPerSecond(int packetsPerSecond);
    int getPacketsPerSecond() const { return _packetsPerSecond; }
    void setProcessCallIntervalHint(int usecsToSleep) { _usecsPerProcessCallHint = usecsToSleep; }
    int getProcessCallIntervalHint() const { return _usecsPerProcessCallHint; }
    bool hasPacketsToSend() const { return !_packets.empty(); }
    int packetsToSendCount() const { return int(_packets.size()); }
    quint64 getTotalPacketsSent() const { return _totalPacketsSent; }
    quint64 getTotalBytesSent() const { return _totalBytesSent; }
    quint64 getTotalPacketsQueued() const { return _totalPacketsQueued; }
    quint64 getTotalBytesQueued() const { return _totalBytesQueued; }
    // Microseconds since 1970; tests drive their own clock.
    void setClock(Clock clock) { _clock = std::move(clock); }

    void aboutToTerminate() override;
    bool process() override;

Q_SIGNALS:
    void packetSent(qulonglong bytes);

protected:
    bool nonThreadedProcess();

private:
    struct Entry {
        SharedNodePointer node;
        std::unique_ptr<NLPacket> packet;
        std::unique_ptr<NLPacketList> packetList;
    };

    LimitedNodeList* _nodeList;
    int _packetsPerSecond;
    int _usecsPerProcessCallHint{0};
    quint64 _lastProcessCallTime{0};
    MovingAverageRate _averageProcessCallTime{10};
    std::list<Entry> _packets;
    quint64 _lastSendTime{0};
    quint64 _lastPPSCheck{0};
    quint64 _packetsOverCheckInterval{0};
    quint64 _started{0};
    quint64 _totalPacketsSent{0};
    quint64 _totalBytesSent{0};
    quint64 _totalPacketsQueued{0};
    quint64 _totalBytesQueued{0};
    QWaitCondition _hasPackets;
    QMutex _waitingOnPacketsMutex;
    Clock _clock;
};
