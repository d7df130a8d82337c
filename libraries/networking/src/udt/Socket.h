#pragma once

// The transport endpoint: reads every datagram, turns it into a transport packet and routes it to
// the peer's connection or the installed handlers; numbers and writes unreliable packets and
// hands reliable ones to the destination's connection.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <QtCore/QObject>

#include "../NetworkSocket.h"
#include "../SockAddr.h"
#include "CongestionControl.h"
#include "Connection.h"
#include "ConnectionStats.h"
#include "Packet.h"
#include "PacketList.h"

class QTimer;

namespace udt {

class BasePacket;
class ControlPacket;

using PacketFilterOperator = std::function<bool(const Packet&)>;
using ConnectionCreationFilterOperator = std::function<bool(const SockAddr&)>;
using BasePacketHandler = std::function<void(std::unique_ptr<BasePacket>)>;
using PacketHandler = std::function<void(std::unique_ptr<Packet>)>;
using MessageHandler = std::function<void(std::unique_ptr<Packet>)>;
using MessageFailureHandler = std::function<void(SockAddr, Packet::MessageNumber)>;

class Socket : public QObject {
    Q_OBJECT
public:
    using StatsVector = std::vector<std::pair<SockAddr, ConnectionStats::Stats>>;

    // What a test's datagram hook does with an outgoing datagram.
    enum class HookVerdict { Send, Drop, Hold };
    using DatagramHook = std::function<HookVerdict(const char* data, qint64 size, const SockAddr& destination)>;

    Socket(QObject* object = nullptr, bool shouldChangeSocketOptions = true);
    ~Socket() override;

    quint16 localPort(SocketType socketType) const { return _networkSocket.localPort(socketType); }

    // Unreliable packets are numbered and written at once; reliable ones go to the connection.
    qint64 writeBasePacket(const BasePacket& packet, const SockAddr& sockAddr);
    qint64 writePacket(const Packet& packet, const SockAddr& sockAddr);
    qint64 writePacket(std::unique_ptr<Packet> packet, const SockAddr& sockAddr);
    qint64 writePacketList(std::unique_ptr<PacketList> packetList, const SockAddr& sockAddr);
    qint64 writeDatagram(const char* data, qint64 size, const SockAddr& sockAddr);
    qint64 writeDatagram(const QByteArray& datagram, const SockAddr& sockAddr);

    void bind(SocketType socketType, const QHostAddress& address, quint16 port = 0);
    void rebind(SocketType socketType, quint16 port);
    void rebind(SocketType socketType);

    void setPacketFilterOperator(PacketFilterOperator filterOperator) { _packetFilterOperator = filterOperator; }
    void setPacketHandler(PacketHandler handler) { _packetHandler = handler; }
    void setMessageHandler(MessageHandler handler) { _messageHandler = handler; }
    void setMessageFailureHandler(MessageFailureHandler handler) { _messageFailureHandler = handler; }
    void setConnectionCreationFilterOperator(ConnectionCreationFilterOperator filterOperator) {
        _connectionCreationFilterOperator = filterOperator;
    }
    void addUnfilteredHandler(const SockAddr& senderSockAddr, BasePacketHandler handler) {
        _unfilteredHandlers[senderSockAddr] = handler;
    }

    void setCongestionControlFactory(std::unique_ptr<CongestionControlVirtualFactory> ccFactory);
    void setConnectionMaxBandwidth(int maxBandwidth);

    void messageReceived(std::unique_ptr<Packet> packet);
    void messageFailed(Connection* connection, Packet::MessageNumber messageNumber);

    StatsVector sampleStatsForAllConnections();
    Connection* findOrCreateConnection(const SockAddr& sockAddr, bool filterCreation = false);
    bool hasConnection(const SockAddr& sockAddr);

    // Datagrams refused before reaching any handler: too short for their header, or malformed.
    quint64 getMalformedDatagramCount() const { return _malformedDatagrams.load(); }

    // Unit tests drop, hold and reorder outgoing datagrams here; held ones go out on release,
    // in the order given.
    void setDatagramHook(DatagramHook hook);
    void releaseHeldDatagrams(bool reverseOrder = false);

    NetworkSocket& networkSocket() { return _networkSocket; }

    Q_INVOKABLE void writeReliablePacket(Packet* packet, SockAddr sockAddr);
    Q_INVOKABLE void writeReliablePacketList(PacketList* packetList, SockAddr sockAddr);

public Q_SLOTS:
    void cleanupConnection(SockAddr sockAddr);
    void clearConnections();
    void handleRemoteAddressChange(SockAddr previousAddress, SockAddr currentAddress);

Q_SIGNALS:
    void clientHandshakeRequestComplete(const SockAddr& sockAddr);

private Q_SLOTS:
    void readPendingDatagrams();
    void checkForReadyReadBackup();
    void handleSocketError(SocketType socketType, QAbstractSocket::SocketError socketError);
    void handleStateChanged(SocketType socketType, QAbstractSocket::SocketState socketState);

private:
    void setSystemBufferSizes(SocketType socketType);
    void countMalformed(const SockAddr& sender);

    NetworkSocket _networkSocket;
    PacketFilterOperator _packetFilterOperator;
    PacketHandler _packetHandler;
    MessageHandler _messageHandler;
    MessageFailureHandler _messageFailureHandler;
    ConnectionCreationFilterOperator _connectionCreationFilterOperator;

    std::mutex _unreliableSequenceNumbersMutex;
    std::mutex _connectionsHashMutex;

    std::unordered_map<SockAddr, BasePacketHandler> _unfilteredHandlers;
    std::unordered_map<SockAddr, SequenceNumber> _unreliableSequenceNumbers;
    std::unordered_map<SockAddr, std::unique_ptr<Connection>> _connectionsHash;

    QTimer* _readyReadBackupTimer{nullptr};

    // Rebinding keeps the interface the socket was first bound to.
    std::map<SocketType, QHostAddress> _bindAddresses;

    std::atomic<int> _maxBandwidth{-1};
    std::unique_ptr<CongestionControlVirtualFactory> _ccFactory{new CongestionControlFactory<TCPVegasCC>()};
    bool _shouldChangeSocketOptions{true};

    int _lastPacketSizeRead{0};
    SequenceNumber _lastReceivedSequenceNumber;
    SockAddr _lastPacketSockAddr;

    std::atomic<quint64> _malformedDatagrams{0};

    std::atomic<bool> _hasDatagramHook{false};
    std::mutex _hookMutex;
    DatagramHook _datagramHook;
    std::vector<std::pair<QByteArray, SockAddr>> _heldDatagrams;

    friend class SocketTests;
};

} // namespace udt
