// How the node list learns its public address (STUN binding requests) and its local address (a
// guess, confirmed by a TCP probe when one is configured), and the ping and ICE packets.

#include <QtCore/QDataStream>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpSocket>

#include "Clock.h"
#include "LimitedNodeList.h"
#include "LocalAddress.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "ReceivedMessage.h"
#include "VariantConversions.h"
#include "udt/BasePacket.h"
#include "udt/Socket.h"

namespace {
constexpr quint16 STUN_BINDING_REQUEST = 0x0001;
constexpr quint16 STUN_BINDING_SUCCESS = 0x0101;
constexpr quint16 STUN_XOR_MAPPED_ADDRESS = 0x0020;
constexpr quint8 STUN_FAMILY_IPV4 = 0x01;
// Requests go out every 250 ms; a reply may still be on its way after a few more were sent.
constexpr size_t REMEMBERED_STUN_REQUESTS = 16;
} // namespace

void LimitedNodeList::addSTUNHandlerToUnfiltered() {
    _nodeSocket->addUnfilteredHandler(
        _stunSockAddr, [this](std::unique_ptr<udt::BasePacket> packet) { readSTUNResponse(std::move(packet)); });
}

void LimitedNodeList::startSTUNPublicSocketUpdate() {
    if (_initialSTUNTimer) {
        return;
    }
    _initialSTUNTimer = new QTimer(this);
    connect(_initialSTUNTimer, &QTimer::timeout, this, &LimitedNodeList::sendSTUNRequest);
    _initialSTUNTimer->setInterval(STUN_INITIAL_UPDATE_INTERVAL_MSECS);

    if (_stunHostname.isEmpty()) {
        // No STUN server configured: the same end as a name that can't be resolved.
        STUNAddressLookupFailed();
        return;
    }
    if (_stunSockAddr.getAddress().isNull()) {
        connect(&_stunSockAddr, &SockAddr::lookupFailed, this, &LimitedNodeList::STUNAddressLookupFailed);
        connect(&_stunSockAddr, &SockAddr::lookupCompleted, this, &LimitedNodeList::sendSTUNRequest);
        connect(&_stunSockAddr, &SockAddr::lookupCompleted, _initialSTUNTimer.data(), qOverload<>(&QTimer::start));
        auto* timeout = new QTimer(this);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, this, [this, timeout] {
            STUNAddressLookupTimeout();
            timeout->deleteLater();
        });
        timeout->start(STUN_LOOKUP_TIMEOUT_MSECS);
    } else {
        _initialSTUNTimer->start();
        sendSTUNRequest();
    }
}

void LimitedNodeList::STUNAddressLookupFailed() {
    // A failure reported before the time-out must not run the failure path again when it fires.
    if (!_stunSockAddr.getAddress().isNull() || _hasCompletedInitialSTUN) {
        return;
    }
    qCCritical(networking) << "PAGE: Failed to lookup address of STUN server" << _stunHostname;
    endInitialSTUN(false);
}

void LimitedNodeList::STUNAddressLookupTimeout() {
    if (!_stunSockAddr.getAddress().isNull() || _hasCompletedInitialSTUN) {
        return;
    }
    qCCritical(networking) << "PAGE: Address lookup of STUN server" << _stunHostname << "timed out";
    endInitialSTUN(false);
}

void LimitedNodeList::sendSTUNRequest() {
    if (_stunSockAddr.getAddress().isNull()) {
        return;
    }
    if (!_hasCompletedInitialSTUN) {
        qCDebug(networking) << "Sending initial stun request to" << _stunHostname;
        if (_numInitialSTUNRequests > MAX_INITIAL_STUN_REQUESTS) {
            endInitialSTUN(false);
        }
        ++_numInitialSTUNRequests;
    }

    QByteArray request(STUN_HEADER_SIZE, '\0');
    qToBigEndian<quint16>(STUN_BINDING_REQUEST, request.data());
    qToBigEndian<quint16>(0, request.data() + 2);
    qToBigEndian<quint32>(STUN_MAGIC_COOKIE, request.data() + 4);
    const QByteArray transactionID = QUuid::createUuid().toRfc4122().left(STUN_TRANSACTION_ID_SIZE);
    memcpy(request.data() + 8, transactionID.constData(), STUN_TRANSACTION_ID_SIZE);
    _stunTransactionIDs.push_back(transactionID);
    if (_stunTransactionIDs.size() > REMEMBERED_STUN_REQUESTS) {
        _stunTransactionIDs.erase(_stunTransactionIDs.begin());
    }

    flagTimeForConnectionStep(SendSTUNRequest);
    _nodeSocket->writeDatagram(request, _stunSockAddr);
}

bool LimitedNodeList::parseSTUNResponse(const char* data, qint64 size, const std::vector<QByteArray>& transactionIDs,
                                        QHostAddress& address, quint16& port) {
    if (!data || size < STUN_HEADER_SIZE) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    if (qFromBigEndian<quint16>(bytes) != STUN_BINDING_SUCCESS ||
        qFromBigEndian<quint32>(bytes + 4) != STUN_MAGIC_COOKIE ||
        qint64(qFromBigEndian<quint16>(bytes + 2)) + STUN_HEADER_SIZE != size) {
        return false;
    }
    const QByteArray transactionID(data + 8, STUN_TRANSACTION_ID_SIZE);
    if (std::find(transactionIDs.begin(), transactionIDs.end(), transactionID) == transactionIDs.end()) {
        return false;
    }
    qint64 offset = STUN_HEADER_SIZE;
    while (offset + 4 <= size) {
        const quint16 attributeType = qFromBigEndian<quint16>(bytes + offset);
        const qint64 attributeLength = qFromBigEndian<quint16>(bytes + offset + 2);
        const qint64 valueOffset = offset + 4;
        if (valueOffset + attributeLength > size) {
            return false;
        }
        if (attributeType == STUN_XOR_MAPPED_ADDRESS && attributeLength >= 8 &&
            bytes[valueOffset + 1] == STUN_FAMILY_IPV4) {
            port = qFromBigEndian<quint16>(bytes + valueOffset + 2) ^ quint16(STUN_MAGIC_COOKIE >> 16);
            address = QHostAddress(qFromBigEndian<quint32>(bytes + valueOffset + 4) ^ STUN_MAGIC_COOKIE);
            return true;
        }
        offset = valueOffset + ((attributeLength + 3) & ~qint64(3));
    }
    return false;
}

bool LimitedNodeList::parseSTUNResponse(const char* data, qint64 size, QHostAddress& address, quint16& port) const {
    return parseSTUNResponse(data, size, _stunTransactionIDs, address, port);
}

void LimitedNodeList::readSTUNResponse(std::unique_ptr<udt::BasePacket> packet) {
    QHostAddress address;
    quint16 port = 0;
    if (!parseSTUNResponse(packet->getData(), packet->getDataSize(), address, port)) {
        ++_refusedSTUNResponses;
        return;
    }
    if (address == _publicSockAddr.getAddress() && port == _publicSockAddr.getPort()) {
        return;
    }
    qCDebug(networking, "New public socket received from STUN server is %s:%hu (was %s:%hu)",
            qPrintable(address.toString()), port, qPrintable(_publicSockAddr.getAddress().toString()),
            _publicSockAddr.getPort());
    _publicSockAddr = SockAddr(SocketType::UDP, address, port);
    if (!_hasCompletedInitialSTUN) {
        endInitialSTUN(true);
    }
    Q_EMIT publicSockAddrChanged(_publicSockAddr);
    flagTimeForConnectionStep(SetPublicSocketFromSTUN);
}

void LimitedNodeList::endInitialSTUN(bool success) {
    if (_hasCompletedInitialSTUN) {
        return;
    }
    _hasCompletedInitialSTUN = true;
    if (!success) {
        qCWarning(networking,
                  "PAGE: Failed to lookup public address via STUN server at %s:%hu (likely a critical error for "
                  "auto-networking).",
                  qPrintable(_stunHostname), _stunSockAddr.getPort());
        qCDebug(networking) << "LimitedNodeList public socket will be set with local port and null QHostAddress.";
        _publicSockAddr = SockAddr(SocketType::UDP, QHostAddress(), _nodeSocket->localPort(SocketType::UDP));
        Q_EMIT publicSockAddrChanged(_publicSockAddr);
        flagTimeForConnectionStep(SetPublicSocketFromSTUN);
    }
    if (_initialSTUNTimer) {
        _initialSTUNTimer->stop();
        _initialSTUNTimer->deleteLater();
    }
    auto* steady = new QTimer(this);
    connect(steady, &QTimer::timeout, this, &LimitedNodeList::sendSTUNRequest);
    steady->start(STUN_STEADY_UPDATE_INTERVAL_MSECS);
}

void LimitedNodeList::updateLocalSocket() {
    if (_localSockAddr.isNull()) {
        setLocalSockAddr(SockAddr(SocketType::UDP, guessLocalAddress(), _nodeSocket->localPort(SocketType::UDP)));
    }
    const auto probe = NetworkingConstants::localAddressProbe();
    if (!probe.isSet()) {
        return;
    }
    auto* socket = new QTcpSocket();
    connect(socket, &QTcpSocket::connected, this, &LimitedNodeList::connectedForLocalSocketTest);
    connect(socket, &QTcpSocket::errorOccurred, this, &LimitedNodeList::errorTestingLocalSocket);
    socket->connectToHost(probe.host, probe.port, QIODevice::ReadWrite);
}

void LimitedNodeList::connectedForLocalSocketTest() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket) {
        return;
    }
    _localProbeFailing = false;
    const QHostAddress localAddress = socket->localAddress();
    if (localAddress.protocol() == QAbstractSocket::IPv4Protocol) {
        setLocalSockAddr(SockAddr(SocketType::UDP, localAddress, _nodeSocket->localPort(SocketType::UDP)));
        _hasTCPCheckedLocalSocket = true;
    }
    socket->deleteLater();
}

void LimitedNodeList::errorTestingLocalSocket() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket) {
        return;
    }
    if (!_hasTCPCheckedLocalSocket) {
        setLocalSockAddr(SockAddr(SocketType::UDP, guessLocalAddress(), _nodeSocket->localPort(SocketType::UDP)));
        // Without a network every probe fails: said once, not every five seconds.
        if (!_localProbeFailing) {
            qCCritical(networking)
                << "PAGE: Can't connect to Google DNS service via TCP, falling back to guessed local address"
                << _localSockAddr;
        }
    }
    _localProbeFailing = true;
    socket->deleteLater();
}

void LimitedNodeList::setLocalSockAddr(const SockAddr& sockAddr) {
    if (sockAddr.getAddress() == _localSockAddr.getAddress()) {
        return;
    }
    if (_localSockAddr.isNull()) {
        qCInfo(networking) << "Local socket is" << sockAddr;
        _localSockAddr = sockAddr;
    } else {
        qCInfo(networking) << "Local socket has changed from" << _localSockAddr << "to" << sockAddr;
        _localSockAddr = sockAddr;
        if (_hasTCPCheckedLocalSocket) {
            // Another network: every peer must be found again from a fresh port.
            reset("local socket change");
            _nodeSocket->rebind(SocketType::UDP, 0);
            _localSockAddr.setPort(_nodeSocket->localPort(SocketType::UDP));
            qCInfo(networking) << "Local port changed to" << _localSockAddr.getPort();
        }
    }
    Q_EMIT localSockAddrChanged(_localSockAddr);
}

std::unique_ptr<NLPacket> LimitedNodeList::makePingPacket(const QUuid& nodeUUID, PingType pingType) {
    auto packet = NLPacket::create(PacketType::Ping, PING_PAYLOAD_SIZE);
    auto it = _connectionIDs.find(nodeUUID);
    if (it == _connectionIDs.end()) {
        it = _connectionIDs.insert(nodeUUID, 0);
    }
    packet->writePrimitive(quint8(pingType));
    packet->writePrimitive(qint64(microsecondsSinceEpoch()));
    packet->writePrimitive(qint64(it.value()));
    return packet;
}

std::unique_ptr<NLPacket> LimitedNodeList::makePingReplyPacket(ReceivedMessage& message) {
    quint8 pingType = 0;
    qint64 timeFromOriginalPing = 0;
    message.readPrimitive(&pingType);
    message.readPrimitive(&timeFromOriginalPing);
    auto reply = NLPacket::create(PacketType::PingReply, PING_PAYLOAD_SIZE);
    reply->writePrimitive(pingType);
    reply->writePrimitive(timeFromOriginalPing);
    reply->writePrimitive(qint64(microsecondsSinceEpoch()));
    return reply;
}

std::unique_ptr<NLPacket> LimitedNodeList::makeICEPingPacket(PingType pingType, const QUuid& iceID) {
    auto packet = NLPacket::create(PacketType::ICEPing, PING_PAYLOAD_SIZE);
    packet->write(iceID.toRfc4122());
    packet->writePrimitive(quint8(pingType));
    return packet;
}

std::unique_ptr<NLPacket> LimitedNodeList::makeICEPingReplyPacket(ReceivedMessage& message, const QUuid& headerID) {
    const QByteArray& payload = message.getMessage();
    // A ping too short to carry its type answers as an agnostic one.
    const quint8 pingType = payload.size() > 16 ? quint8(payload.at(16)) : quint8(Agnostic);
    auto reply = NLPacket::create(PacketType::ICEPingReply, PING_PAYLOAD_SIZE);
    reply->write(headerID.toRfc4122());
    reply->writePrimitive(pingType);
    return reply;
}

void LimitedNodeList::sendICEPeerQuery(const SockAddr& iceServerSockAddr, const QUuid& clientID, const QUuid& peerID) {
    auto query = NLPacket::create(PacketType::ICEServerQuery);
    QDataStream stream(query.get());
    stream << clientID << _publicSockAddr << _localSockAddr << peerID;
    qCDebug(iceLogCategory) << "Sending packet to ICE server to request connection info for peer with ID"
                            << uuidStringWithoutCurlyBraces(peerID);
    sendPacket(std::move(query), iceServerSockAddr);
}
