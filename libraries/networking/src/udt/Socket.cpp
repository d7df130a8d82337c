#include "Socket.h"

#include <atomic>
#include <cstring>

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#include <LogHandler.h>
#include <ThreadHelpers.h>

#include "../NetworkLogging.h"
#include "BasePacket.h"
#include "ControlPacket.h"
#include "PlatformSocketOptions.h"
#include "SendQueue.h"

using namespace udt;
using namespace std::chrono;

namespace {

constexpr int READ_TIMEBOX_MS = 100;
constexpr int READY_READ_BACKUP_INTERVAL_MS = 2000;

// The last error code each reporter logged, so a repeat goes to the repeated-message summary.
std::atomic<int> lastWriteErrorCode{0};
std::atomic<int> lastHandledErrorCode{0};

void logRepeatable(int messageId, const char* function, const QString& text, bool repeated) {
    if (!repeated) {
        qCDebug(networking).noquote() << text;
        return;
    }
    QMessageLogContext context("libraries/networking/src/udt/Socket", 0, function, networking().categoryName());
    LogHandler::instance().printRepeatedMessage(messageId, QtDebugMsg, context, text);
}

} // namespace

Socket::Socket(QObject* parent, bool shouldChangeSocketOptions)
    : QObject(parent), _networkSocket(this), _shouldChangeSocketOptions(shouldChangeSocketOptions) {
    connect(&_networkSocket, &NetworkSocket::readyRead, this, &Socket::readPendingDatagrams);
    connect(&_networkSocket, &NetworkSocket::socketError, this, &Socket::handleSocketError);
    connect(&_networkSocket, &NetworkSocket::stateChanged, this, &Socket::handleStateChanged);

    _readyReadBackupTimer = new QTimer(this);
    connect(_readyReadBackupTimer, &QTimer::timeout, this, &Socket::checkForReadyReadBackup);
    _readyReadBackupTimer->start(READY_READ_BACKUP_INTERVAL_MS);
}

Socket::~Socket() {
    std::lock_guard<std::mutex> locker(_connectionsHashMutex);
    _connectionsHash.clear();
}

void Socket::bind(SocketType socketType, const QHostAddress& address, quint16 port) {
    _bindAddresses[socketType] = address;
    _networkSocket.bind(socketType, address, port);
    if (!_shouldChangeSocketOptions) {
        return;
    }
    setSystemBufferSizes(socketType);
    if (socketType != SocketType::WebRTC) {
        int errorCode = 0;
        if (!allowFragmentation(_networkSocket.socketDescriptor(socketType), &errorCode)) {
            qCWarning(networking) << "Socket::bind Cannot setsockopt IP_DONTFRAGMENT" << errorCode;
        }
    }
}

void Socket::rebind(SocketType socketType) {
    rebind(socketType, _networkSocket.localPort(socketType));
}

void Socket::rebind(SocketType socketType, quint16 localPort) {
    _networkSocket.abort(socketType);
    const auto bound = _bindAddresses.find(socketType);
    bind(socketType, bound != _bindAddresses.end() ? bound->second : QHostAddress(QHostAddress::AnyIPv4), localPort);
}

void Socket::setSystemBufferSizes(SocketType socketType) {
    for (int i = 0; i < 2; ++i) {
        const bool isSend = i == 0;
        const auto option =
            isSend ? QAbstractSocket::SendBufferSizeSocketOption : QAbstractSocket::ReceiveBufferSizeSocketOption;
        const int desired = isSend ? UDT_SEND_BUFFER_SIZE : UDT_RECEIVE_BUFFER_SIZE;
        const char* bufferName = isSend ? "send" : "receive";
        const int oldBufferSize = _networkSocket.socketOption(socketType, option).toInt();
        if (oldBufferSize < desired) {
            _networkSocket.setSocketOption(socketType, option, QVariant(desired));
            const int newBufferSize = _networkSocket.socketOption(socketType, option).toInt();
            qCDebug(networking) << "Changed socket" << bufferName << "buffer size from" << oldBufferSize << "to"
                                << newBufferSize << "bytes";
        } else {
            qCDebug(networking) << "Did not change socket" << bufferName << "buffer size from" << oldBufferSize
                                << "since it is larger than desired size of" << desired;
        }
    }
}

qint64 Socket::writeBasePacket(const BasePacket& packet, const SockAddr& sockAddr) {
    return writeDatagram(packet.getData(), packet.getDataSize(), sockAddr);
}

qint64 Socket::writePacket(const Packet& packet, const SockAddr& sockAddr) {
    Q_ASSERT_X(!packet.isReliable(), "Socket::writePacket", "Cannot send a reliable packet unreliably");
    SequenceNumber sequenceNumber;
    {
        std::lock_guard<std::mutex> locker(_unreliableSequenceNumbersMutex);
        sequenceNumber = ++_unreliableSequenceNumbers[sockAddr];
    }
    if (auto* connection = findOrCreateConnection(sockAddr, true)) {
        connection->recordSentUnreliablePackets(static_cast<int>(packet.getWireSize()),
                                                static_cast<int>(packet.getPayloadSize()));
    }
    packet.writeSequenceNumber(sequenceNumber);
    return writeDatagram(packet.getData(), packet.getDataSize(), sockAddr);
}

qint64 Socket::writePacket(std::unique_ptr<Packet> packet, const SockAddr& sockAddr) {
    if (packet->isReliable()) {
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(this, "writeReliablePacket", Qt::QueuedConnection,
                                      Q_ARG(Packet*, packet.release()), Q_ARG(SockAddr, sockAddr));
        } else {
            findOrCreateConnection(sockAddr)->sendReliablePacket(std::move(packet));
        }
        return 0;
    }
    return writePacket(*packet, sockAddr);
}

qint64 Socket::writePacketList(std::unique_ptr<PacketList> packetList, const SockAddr& sockAddr) {
    if (packetList->getNumPackets() == 0) {
        qCWarning(networking) << "Trying to send packet list with 0 packets, bailing.";
        return 0;
    }
    if (packetList->isReliable()) {
        if (QThread::currentThread() != thread()) {
            auto* list = packetList.release();
            QMetaObject::invokeMethod(this, "writeReliablePacketList", Qt::AutoConnection, Q_ARG(PacketList*, list),
                                      Q_ARG(SockAddr, sockAddr));
        } else {
            findOrCreateConnection(sockAddr)->sendReliablePacketList(std::move(packetList));
        }
        return 0;
    }
    qint64 totalBytesSent = 0;
    while (!packetList->packets().empty()) {
        totalBytesSent += writePacket(packetList->takeFront(), sockAddr);
    }
    return totalBytesSent;
}

void Socket::writeReliablePacket(Packet* packet, SockAddr sockAddr) {
    findOrCreateConnection(sockAddr)->sendReliablePacket(std::unique_ptr<Packet>(packet));
}

void Socket::writeReliablePacketList(PacketList* packetList, SockAddr sockAddr) {
    findOrCreateConnection(sockAddr)->sendReliablePacketList(std::unique_ptr<PacketList>(packetList));
}

qint64 Socket::writeDatagram(const QByteArray& datagram, const SockAddr& sockAddr) {
    return writeDatagram(datagram.constData(), datagram.size(), sockAddr);
}

void Socket::setDatagramHook(DatagramHook hook) {
    std::lock_guard<std::mutex> locker(_hookMutex);
    _datagramHook = hook;
    _hasDatagramHook = static_cast<bool>(hook);
}

void Socket::releaseHeldDatagrams(bool reverseOrder) {
    std::vector<std::pair<QByteArray, SockAddr>> held;
    {
        std::lock_guard<std::mutex> locker(_hookMutex);
        held.swap(_heldDatagrams);
    }
    if (reverseOrder) {
        std::reverse(held.begin(), held.end());
    }
    for (const auto& datagram : held) {
        _networkSocket.writeDatagram(datagram.first, datagram.second);
    }
}

qint64 Socket::writeDatagram(const char* data, qint64 size, const SockAddr& sockAddr) {
    const SocketType socketType = sockAddr.getType();
    if (_networkSocket.state(socketType) != QAbstractSocket::BoundState) {
        qCDebug(networking) << "Attempt to writeDatagram when in unbound state to" << sockAddr;
        return -1;
    }
    if (_hasDatagramHook) {
        std::lock_guard<std::mutex> locker(_hookMutex);
        if (_datagramHook) {
            switch (_datagramHook(data, size, sockAddr)) {
            case HookVerdict::Drop:
                return size;
            case HookVerdict::Hold:
                _heldDatagrams.emplace_back(QByteArray(data, static_cast<int>(size)), sockAddr);
                return size;
            case HookVerdict::Send:
                break;
            }
        }
    }

    const qint64 bytesWritten = _networkSocket.writeDatagram(data, size, sockAddr);
    const qint64 pending = bytesWritten < 0 ? _networkSocket.bytesToWrite(socketType, sockAddr) : 0;
    if (bytesWritten < 0 || pending > 0) {
        const int errorCode = lastSocketErrorCode();
        QString text;
        QDebug(&text) << "udt::writeDatagram (" << _networkSocket.state(socketType) << sockAddr << ") error - "
                      << errorCode << _networkSocket.error(socketType) << "(" << _networkSocket.errorString(socketType)
                      << ")" << (pending ? "pending bytes:" : "pending:") << pending;
        const int previousCode = lastWriteErrorCode.exchange(errorCode);
        static const int repeatedMessageId = LogHandler::instance().newRepeatedMessageId();
        if (previousCode != errorCode) {
            logRepeatable(repeatedMessageId, "writeDatagram", text, false);
            qCDebug(networking) << "Networking queue size - " << pendingEventCount(thread()) << "writing datagram to"
                                << sockAddr;
        } else {
            logRepeatable(repeatedMessageId, "writeDatagram", text, true);
        }
    }
    return bytesWritten;
}

Connection* Socket::findOrCreateConnection(const SockAddr& sockAddr, bool filterCreation) {
    std::lock_guard<std::mutex> locker(_connectionsHashMutex);
    auto it = _connectionsHash.find(sockAddr);
    if (it != _connectionsHash.end()) {
        return it->second.get();
    }
    if (filterCreation && _connectionCreationFilterOperator && !_connectionCreationFilterOperator(sockAddr)) {
        return nullptr;
    }
    auto congestionControl = _ccFactory->create();
    congestionControl->setBandwidthLimit(_maxBandwidth);
    auto connection = std::make_unique<Connection>(this, sockAddr, std::move(congestionControl));
    if (QThread::currentThread() != thread()) {
        qCDebug(networking) << "Moving new Connection to NodeList thread";
        connection->moveToThread(thread());
    }
    QObject::connect(connection.get(), &Connection::receiverHandshakeRequestComplete, this,
                     &Socket::clientHandshakeRequestComplete);
    qCDebug(networking) << "Creating new Connection class for" << sockAddr;
    auto* result = connection.get();
    _connectionsHash.emplace(sockAddr, std::move(connection));
    return result;
}

bool Socket::hasConnection(const SockAddr& sockAddr) {
    std::lock_guard<std::mutex> locker(_connectionsHashMutex);
    return _connectionsHash.count(sockAddr) > 0;
}

void Socket::cleanupConnection(SockAddr sockAddr) {
    std::unique_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> locker(_connectionsHashMutex);
        auto it = _connectionsHash.find(sockAddr);
        if (it == _connectionsHash.end()) {
            return;
        }
        connection = std::move(it->second);
        _connectionsHash.erase(it);
    }
    // Destroyed outside the lock: it waits for its send queue's thread.
    connection.reset();
}

void Socket::clearConnections() {
    if (QThread::currentThread() != thread()) {
        blockingInvokeMethod("udt::Socket::clearConnections", this, [this] { clearConnections(); });
        return;
    }
    std::unordered_map<SockAddr, std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> locker(_connectionsHashMutex);
        connections.swap(_connectionsHash);
    }
    if (!connections.empty()) {
        qCDebug(networking) << "Clearing all remaining connections in Socket.";
    }
    connections.clear();
}

void Socket::handleRemoteAddressChange(SockAddr previousAddress, SockAddr currentAddress) {
    std::unique_ptr<Connection> replaced;
    {
        std::lock_guard<std::mutex> locker(_connectionsHashMutex);
        auto it = _connectionsHash.find(previousAddress);
        if (it == _connectionsHash.end() || !it->second->hasReceivedHandshake()) {
            return;
        }
        auto connection = std::move(it->second);
        _connectionsHash.erase(it);
        connection->setDestinationAddress(currentAddress);
        auto existing = _connectionsHash.find(currentAddress);
        if (existing != _connectionsHash.end()) {
            replaced = std::move(existing->second);
            existing->second = std::move(connection);
        } else {
            _connectionsHash.emplace(currentAddress, std::move(connection));
        }
    }
    replaced.reset();
    qCDebug(networking) << "Moved Connection class from" << previousAddress << "to" << currentAddress;

    std::lock_guard<std::mutex> locker(_unreliableSequenceNumbersMutex);
    auto it = _unreliableSequenceNumbers.find(previousAddress);
    if (it != _unreliableSequenceNumbers.end()) {
        const SequenceNumber number = it->second;
        _unreliableSequenceNumbers.erase(it);
        _unreliableSequenceNumbers[currentAddress] = number;
    }
}

void Socket::countMalformed(const SockAddr& sender) {
    ++_malformedDatagrams;
    std::lock_guard<std::mutex> locker(_connectionsHashMutex);
    auto it = _connectionsHash.find(sender);
    if (it != _connectionsHash.end()) {
        it->second->recordMalformedPacket();
    }
}

void Socket::messageReceived(std::unique_ptr<Packet> packet) {
    if (_messageHandler) {
        _messageHandler(std::move(packet));
    }
}

void Socket::messageFailed(Connection* connection, Packet::MessageNumber messageNumber) {
    if (_messageFailureHandler) {
        _messageFailureHandler(connection->getDestination(), messageNumber);
    }
}

void Socket::readPendingDatagrams() {
    const auto deadline = steady_clock::now() + milliseconds(READ_TIMEBOX_MS);
    while (_networkSocket.hasPendingDatagrams()) {
        const qint64 packetSizeWithHeader = _networkSocket.pendingDatagramSize();
        if (packetSizeWithHeader == -1) {
            break;
        }
        const auto now = steady_clock::now();
        if (now > deadline) {
            qCDebug(networking) << "Overran timebox by" << duration_cast<milliseconds>(now - deadline).count()
                                << "ms; NodeList thread event queue size =" << pendingEventCount(thread());
            break;
        }
        _readyReadBackupTimer->start();

        const auto receiveTime = now;
        std::unique_ptr<char[]> buffer(new char[std::max<qint64>(packetSizeWithHeader, 1)]);
        SockAddr senderSockAddr;
        const qint64 sizeRead = _networkSocket.readDatagram(buffer.get(), packetSizeWithHeader, &senderSockAddr);
        _lastPacketSizeRead = static_cast<int>(sizeRead);
        _lastPacketSockAddr = senderSockAddr;
        if (sizeRead <= 0) {
            continue;
        }

        auto unfiltered = _unfilteredHandlers.find(senderSockAddr);
        if (unfiltered != _unfilteredHandlers.end()) {
            if (unfiltered->second) {
                auto basePacket = BasePacket::fromReceivedPacket(std::move(buffer), sizeRead, senderSockAddr);
                basePacket->setReceiveTime(receiveTime);
                unfiltered->second(std::move(basePacket));
            }
            continue;
        }

        if (sizeRead < static_cast<qint64>(sizeof(uint32_t))) {
            countMalformed(senderSockAddr);
            continue;
        }
        uint32_t firstWord;
        memcpy(&firstWord, buffer.get(), sizeof(firstWord));
        if (qFromLittleEndian(firstWord) & Packet::CONTROL_BIT_MASK) {
            auto controlPacket = ControlPacket::fromReceivedPacket(std::move(buffer), sizeRead, senderSockAddr);
            controlPacket->setReceiveTime(receiveTime);
            if (auto* connection = findOrCreateConnection(senderSockAddr, true)) {
                connection->processControl(std::move(controlPacket));
            }
            continue;
        }

        auto packet = Packet::fromReceivedPacket(std::move(buffer), sizeRead, senderSockAddr);
        if (!packet) {
            countMalformed(senderSockAddr);
            continue;
        }
        packet->setReceiveTime(receiveTime);
        _lastReceivedSequenceNumber = packet->getSequenceNumber();

        if (_packetFilterOperator && !_packetFilterOperator(*packet)) {
            continue;
        }
        auto* connection = findOrCreateConnection(senderSockAddr, true);
        if (packet->isReliable()) {
            if (!connection || !connection->processReceivedSequenceNumber(packet->getSequenceNumber(),
                                                                          static_cast<int>(packet->getDataSize()),
                                                                          static_cast<int>(packet->getPayloadSize()))) {
                continue;
            }
        } else if (connection) {
            connection->recordReceivedUnreliablePackets(static_cast<int>(packet->getWireSize()),
                                                        static_cast<int>(packet->getPayloadSize()));
        }

        if (packet->isPartOfMessage()) {
            if (auto* messageConnection = findOrCreateConnection(senderSockAddr, true)) {
                messageConnection->queueReceivedMessagePacket(std::move(packet));
            }
        } else if (_packetHandler) {
            _packetHandler(std::move(packet));
        }
    }
}

void Socket::checkForReadyReadBackup() {
    if (!_networkSocket.hasPendingDatagrams()) {
        return;
    }
    qCDebug(networking) << "Socket::checkForReadyReadBackup() detected blocked readyRead signal. Flushing pending "
                           "datagrams.";
    qCDebug(networking) << "Socket::checkForReadyReadyBackup() last sequence number"
                        << _lastReceivedSequenceNumber.value() << "from" << _lastPacketSockAddr << "-"
                        << _lastPacketSizeRead << "bytes";
    qCDebug(networking) << "NodeList event queue size:" << pendingEventCount(thread());
    int numFlushed = 0;
    while (_networkSocket.hasPendingDatagrams()) {
        _networkSocket.readDatagram(nullptr, 0, nullptr);
        ++numFlushed;
    }
    qCDebug(networking) << "Flushed" << numFlushed << "Packets";
}

Socket::StatsVector Socket::sampleStatsForAllConnections() {
    std::lock_guard<std::mutex> locker(_connectionsHashMutex);
    StatsVector result;
    result.reserve(_connectionsHash.size());
    for (auto& connectionPair : _connectionsHash) {
        result.emplace_back(connectionPair.first, connectionPair.second->sampleStats());
    }
    return result;
}

void Socket::setCongestionControlFactory(std::unique_ptr<CongestionControlVirtualFactory> ccFactory) {
    std::lock_guard<std::mutex> locker(_connectionsHashMutex);
    _ccFactory = std::move(ccFactory);
}

void Socket::setConnectionMaxBandwidth(int maxBandwidth) {
    _maxBandwidth = maxBandwidth;
    std::lock_guard<std::mutex> locker(_connectionsHashMutex);
    for (auto& pair : _connectionsHash) {
        pair.second->setMaxBandwidth(maxBandwidth);
    }
}

void Socket::handleSocketError(SocketType socketType, QAbstractSocket::SocketError socketError) {
    const int errorCode = lastSocketErrorCode();
    const qint64 pending = _networkSocket.bytesToWrite(socketType);
    QString text;
    QDebug(&text) << "udt::Socket (" << socketTypeToString(socketType) << _networkSocket.state(socketType)
                  << ") error - " << errorCode << socketError << "(" << _networkSocket.errorString(socketType) << ")"
                  << (pending ? "pending bytes:" : "pending:") << pending;
    const int previousCode = lastHandledErrorCode.exchange(errorCode);
    static const int repeatedMessageId = LogHandler::instance().newRepeatedMessageId();
    if (previousCode != errorCode) {
        logRepeatable(repeatedMessageId, "handleSocketError", text, false);
        qCDebug(networking) << "Networking queue size - " << pendingEventCount(thread());
    } else {
        logRepeatable(repeatedMessageId, "handleSocketError", text, true);
    }
}

void Socket::handleStateChanged(SocketType socketType, QAbstractSocket::SocketState socketState) {
    if (socketState != QAbstractSocket::BoundState) {
        qCDebug(networking) << socketTypeToString(socketType) << "socket state changed - state is now" << socketState;
    }
}
