#pragma once

// The sender of one reliable connection, on a thread of its own: handshakes, numbers, paces and
// sends the queued packets within the flow window, keeps them until acknowledged and sends lost
// ones again before anything new.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>

#include "../SockAddr.h"
#include "LossList.h"
#include "PacketQueue.h"

namespace udt {

class Socket;

class SendQueue : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Running, Stopped };

    // Packets in flight with nothing acknowledged wait at least this long, and at most the cap.
    static constexpr int MINIMUM_ESTIMATED_TIMEOUT = 10000;
    static constexpr int MAXIMUM_ESTIMATED_TIMEOUT = 5000000;
    static constexpr int MAX_SLEEP_MICROSECONDS = 2000000;
    static constexpr int HANDSHAKE_RESEND_INTERVAL_MS = 100;
    static constexpr int IDLE_TIMEOUT_SECONDS = 5;

    static std::unique_ptr<SendQueue> create(Socket* socket, SockAddr destination, SequenceNumber currentSequenceNumber,
                                             PacketQueue::MessageNumber currentMessageNumber,
                                             bool hasReceivedHandshakeACK);
    ~SendQueue() override;

    void queuePacket(std::unique_ptr<Packet> packet);
    void queuePacketList(std::unique_ptr<PacketList> packetList);

    SequenceNumber getCurrentSequenceNumber() const { return SequenceNumber(_atomicCurrentSequenceNumber.load()); }
    PacketQueue::MessageNumber getCurrentMessageNumber() const { return _packets.getCurrentMessageNumber(); }
    SequenceNumber getLastACK() const { return SequenceNumber(_lastACKSequenceNumber.load()); }
    State getState() const { return static_cast<State>(_state.load()); }

    void setFlowWindowSize(int flowWindowSize) { _flowWindowSize = flowWindowSize; }
    int getPacketSendPeriod() const { return _packetSendPeriod; }
    void setPacketSendPeriod(int newPeriod) { _packetSendPeriod = newPeriod; }
    void setEstimatedTimeout(int estimatedTimeout) { _estimatedTimeout = estimatedTimeout; }

Q_SIGNALS:
    void packetSent(int wireSize, int payloadSize, SequenceNumber seqNum,
                    std::chrono::steady_clock::time_point timePoint);
    void packetRetransmitted(int wireSize, int payloadSize, SequenceNumber seqNum,
                             std::chrono::steady_clock::time_point timePoint);
    void queueInactive();
    void timeout();

public Q_SLOTS:
    void stop();
    void ack(SequenceNumber ack);
    void fastRetransmit(SequenceNumber ack);
    void handshakeACK();
    void updateDestinationAddress(SockAddr newAddress);
    void run();

private:
    // The packet-queue mutex and the NAK mutex as one lock, for the waits that need both.
    class DoubleLock {
    public:
        DoubleLock(std::recursive_mutex& first, std::mutex& second) : _first(first), _second(second) {}
        void lock() { std::lock(_first, _second); }
        bool try_lock() { return std::try_lock(_first, _second) == -1; }
        void unlock() {
            _second.unlock();
            _first.unlock();
        }

    private:
        std::recursive_mutex& _first;
        std::mutex& _second;
    };

    SendQueue(Socket* socket, SockAddr dest, SequenceNumber currentSequenceNumber,
              PacketQueue::MessageNumber currentMessageNumber, bool hasReceivedHandshakeACK);

    void sendHandshake();
    int sendPacket(const Packet& packet);
    bool sendNewPacketAndAddToSentList(std::unique_ptr<Packet> newPacket, SequenceNumber sequenceNumber);
    bool maybeResendPacket();
    bool isInactive(bool attemptedToSendPacket);
    bool isFlowWindowFull() const;
    void deactivate();

    PacketQueue _packets;
    Socket* _socket;
    SockAddr _destination;

    std::atomic<SequenceNumber::UType> _lastACKSequenceNumber{0};
    SequenceNumber _currentSequenceNumber;
    std::atomic<SequenceNumber::UType> _atomicCurrentSequenceNumber{0};
    std::atomic<int> _packetSendPeriod{0};
    std::atomic<int> _state{static_cast<int>(State::NotStarted)};
    std::atomic<int> _estimatedTimeout{0};
    std::atomic<int> _flowWindowSize{0};

    std::mutex _naksLock;
    LossList _naks;

    QReadWriteLock _sentLock;
    std::unordered_map<SequenceNumber::UType, std::pair<uint8_t, std::unique_ptr<Packet>>> _sentPackets;

    std::mutex _handshakeMutex;
    std::atomic<bool> _hasReceivedHandshakeACK{false};
    std::condition_variable _handshakeACKCondition;

    std::condition_variable_any _emptyCondition;
    std::chrono::steady_clock::time_point _lastPacketSentAt;
};

} // namespace udt
