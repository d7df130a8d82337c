#pragma once

// The per-peer state of the reliable protocol: handshakes, acknowledgements, duplicate drop and
// message reassembly on the receiving side; the send queue and congestion control on the sending.

#include <chrono>
#include <list>
#include <map>
#include <memory>

#include <QtCore/QObject>

#include "../SockAddr.h"
#include "ConnectionStats.h"
#include "LossList.h"
#include "Packet.h"
#include "PacketList.h"

namespace udt {

class CongestionControl;
class ControlPacket;
class SendQueue;
class Socket;

class PendingReceivedMessage {
public:
    void enqueuePacket(std::unique_ptr<Packet> packet);
    bool hasAvailablePackets() const;
    std::unique_ptr<Packet> removeNextPacket();

    std::list<std::unique_ptr<Packet>> _packets;
    Packet::MessagePartNumber _nextPartNumber{0};
    // Payload bytes held, and when a part last arrived, for the per-peer limits.
    qint64 _bytes{0};
    std::chrono::steady_clock::time_point _lastActivity;
};

class Connection : public QObject {
    Q_OBJECT
public:
    using ControlPacketPointer = std::unique_ptr<ControlPacket>;

    // What one peer may keep half-received: messages, their bytes, and how long one may sit
    // without a new part.
    struct ReassemblyLimits {
        int maxMessages{1024};
        qint64 maxBytes{64 * 1024 * 1024};
        std::chrono::milliseconds maxIdle{30000};
    };
    static void setReassemblyLimits(const ReassemblyLimits& limits);
    static ReassemblyLimits reassemblyLimits();

    Connection(Socket* parentSocket, SockAddr destination, std::unique_ptr<CongestionControl> congestionControl);
    ~Connection() override;

    void sendReliablePacket(std::unique_ptr<Packet> packet);
    void sendReliablePacketList(std::unique_ptr<PacketList> packet);

    // True when the packet is new and should be delivered.
    bool processReceivedSequenceNumber(SequenceNumber sequenceNumber, int packetSize, int payloadSize);
    void processControl(ControlPacketPointer controlPacket);

    void queueReceivedMessagePacket(std::unique_ptr<Packet> packet);

    ConnectionStats::Stats sampleStats() { return _stats.sample(); }
    const ConnectionStats::Stats& currentStats() const { return _stats.get(); }

    bool hasReceivedHandshake() const { return _hasReceivedHandshake; }
    bool hasReceivedHandshakeACK() const { return _hasReceivedHandshakeACK; }
    SequenceNumber getInitialSequenceNumber() const { return _initialSequenceNumber; }
    size_t pendingMessageCount() const { return _pendingReceivedMessages.size(); }

    void recordSentUnreliablePackets(int wireSize, int payloadSize);
    void recordReceivedUnreliablePackets(int wireSize, int payloadSize);
    void recordMalformedPacket() { _stats.recordMalformedPacket(); }
    void setMaxBandwidth(int maxBandwidth);

    SockAddr getDestination() const { return _destination; }
    void setDestinationAddress(const SockAddr& destination);

    SendQueue& getSendQueue();

Q_SIGNALS:
    void packetSent();
    void receiverHandshakeRequestComplete(const SockAddr& sockAddr);
    void destinationAddressChange(SockAddr currentAddress);

private Q_SLOTS:
    void recordSentPackets(int wireSize, int payloadSize, SequenceNumber seqNum,
                           std::chrono::steady_clock::time_point timePoint);
    void recordRetransmission(int wireSize, int payloadSize, SequenceNumber sequenceNumber,
                              std::chrono::steady_clock::time_point timePoint);
    void queueInactive();
    void queueTimeout();

private:
    void sendACK();
    void processACK(ControlPacketPointer controlPacket);
    void processHandshake(ControlPacketPointer controlPacket);
    void processHandshakeACK(ControlPacketPointer controlPacket);
    void resetReceiveState();
    void stopSendQueue();
    void updateCongestionControlAndSendQueue(const std::function<void()>& congestionCallback);
    void enforceReassemblyLimits(Packet::MessageNumber keep);
    void failPendingMessage(Packet::MessageNumber messageNumber);

    bool _hasReceivedHandshake{false};
    bool _hasReceivedHandshakeACK{false};
    bool _didRequestHandshake{false};

    SequenceNumber _initialSequenceNumber;
    SequenceNumber _initialReceiveSequenceNumber;
    Packet::MessageNumber _lastMessageNumber{0};

    LossList _lossList;
    SequenceNumber _lastReceivedSequenceNumber;
    SequenceNumber _lastReceivedACK;

    Socket* _parentSocket{nullptr};
    SockAddr _destination;

    std::unique_ptr<CongestionControl> _congestionControl;
    std::unique_ptr<SendQueue> _sendQueue;

    std::map<Packet::MessageNumber, PendingReceivedMessage> _pendingReceivedMessages;
    qint64 _pendingReceivedBytes{0};

    std::unique_ptr<ControlPacket> _ackPacket;
    std::unique_ptr<ControlPacket> _handshakeACK;

    ConnectionStats _stats;
};

} // namespace udt
