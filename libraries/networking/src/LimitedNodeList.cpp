// Node table upkeep: adding, replacing, killing and timing out nodes, and the connection-step record.

#include "LimitedNodeList.h"

#include <algorithm>

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QUdpSocket>

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtCore/QWeakPointer>

#include "Clock.h"
#include "HMACAuth.h"
#include "LocalServerPort.h"
#include "NLPacketList.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "PacketReceiver.h"
#include "SettingHandle.h"
#include "SettingManager.h"
#include "VariantConversions.h"
#include "udt/Socket.h"

namespace {
const QString LOCAL_PORT_SETTING = QStringLiteral("LimitedNodeList.LocalPort");
constexpr quint64 USECS_PER_SECOND = 1000 * 1000;

QHostAddress& bindAddressStorage() {
    static QHostAddress address(QHostAddress::AnyIPv4);
    return address;
}
} // namespace

void LimitedNodeList::setBindAddress(const QHostAddress& address) {
    bindAddressStorage() = address;
}

QHostAddress LimitedNodeList::bindAddress() {
    return bindAddressStorage();
}

LimitedNodeList::LimitedNodeList(int socketListenPort, int dtlsListenPort, QObject* parent)
    : QObject(parent), _soloNodeTypes{NodeType::AvatarMixer,  NodeType::AudioMixer,    NodeType::AssetServer,
                                      NodeType::EntityServer, NodeType::MessagesMixer, NodeType::EntityScriptServer},
      _nodeSocket(new udt::Socket(this)), _packetReceiver(new PacketReceiver(this)), _clock(&monotonicMicroseconds) {
    const auto stun = NetworkingConstants::stunServer();
    _stunHostname = stun.host;
    if (stun.isSet()) {
        _stunSockAddr = SockAddr(SocketType::UDP, stun.host, stun.port);
    }
    qRegisterMetaType<ConnectionStep>("ConnectionStep");
    _packetReceiver->setNodeLookup([this](NLPacket::LocalID localID) { return nodeWithLocalID(localID); });

    quint16 udpPort = quint16(std::max(socketListenPort, 0));
    if (socketListenPort == -1 && DependencyManager::isSet<Setting::Manager>()) {
        udpPort = Setting::Handle<quint16>(LOCAL_PORT_SETTING, 0).get();
    }
    _nodeSocket->bind(SocketType::UDP, bindAddress(), udpPort);
    const quint16 boundPort = _nodeSocket->localPort(SocketType::UDP);
    if (socketListenPort > 0 && boundPort != socketListenPort) {
        qCCritical(networking) << "PAGE: NodeList is unable to assign requested UDP port of" << socketListenPort;
    }
    qCDebug(networking) << "NodeList UDP socket is listening on" << boundPort;

    if (dtlsListenPort != -1) {
        _dtlsSocket = new QUdpSocket(this);
        _dtlsSocket->bind(bindAddress(), quint16(dtlsListenPort));
        if (dtlsListenPort > 0 && _dtlsSocket->localPort() != dtlsListenPort) {
            qCDebug(networking) << "NodeList is unable to assign requested DTLS port of" << dtlsListenPort;
        }
        qCDebug(networking) << "NodeList DTLS socket is listening on" << _dtlsSocket->localPort();
    }
    _nodeSocket->bind(SocketType::WebRTC, bindAddress(), 0);

    auto startTimer = [this](int interval, void (LimitedNodeList::*slot)()) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, slot);
        timer->start(interval);
    };
    startTimer(LOCAL_SOCKET_UPDATE_INTERVAL_MSECS, &LimitedNodeList::updateLocalSocket);
    startTimer(NODE_SILENCE_CHECK_MSECS, &LimitedNodeList::removeSilentNodes);
    startTimer(CONNECTION_STATS_SAMPLE_MSECS, &LimitedNodeList::sampleConnectionStats);
    startTimer(DELAYED_ADDS_INTERVAL_MSECS, &LimitedNodeList::processDelayedAdds);
    updateLocalSocket();

    PacketReceiver* receiver = _packetReceiver;
    _nodeSocket->setPacketHandler(
        [receiver](std::unique_ptr<udt::Packet> packet) { receiver->receivePacket(std::move(packet)); });
    _nodeSocket->setMessageHandler(
        [receiver](std::unique_ptr<udt::Packet> packet) { receiver->receiveMessagePart(std::move(packet)); });
    _nodeSocket->setMessageFailureHandler([receiver](SockAddr sender, udt::Packet::MessageNumber messageNumber) {
        receiver->failPendingMessage(sender, messageNumber);
    });
    _nodeSocket->setPacketFilterOperator([this](const udt::Packet& packet) { return verifyIncomingPacket(packet); });
    _nodeSocket->setConnectionCreationFilterOperator(
        [this](const SockAddr& sockAddr) { return isKnownNodeAddress(sockAddr); });
    connect(_nodeSocket, &udt::Socket::clientHandshakeRequestComplete, this,
            &LimitedNodeList::clientConnectionToSockAddrReset);

    if (_stunSockAddr.getAddress().isNull()) {
        connect(&_stunSockAddr, &SockAddr::lookupCompleted, this, &LimitedNodeList::addSTUNHandlerToUnfiltered);
    } else {
        addSTUNHandlerToUnfiltered();
    }
}

LimitedNodeList::~LimitedNodeList() = default;

void LimitedNodeList::stampPacketHeader(NLPacket& packet, HMACAuth* hmacAuth) {
    const PacketType type = packet.getType();
    if (!unsourcedPacketTypes().contains(type)) {
        packet.writeSourceID(getSessionLocalID());
    }
    if (_hmacEnabled && hmacAuth && !unsourcedPacketTypes().contains(type) && !unverifiedPacketTypes().contains(type)) {
        packet.writeVerificationHash(*hmacAuth);
    }
}

qint64 LimitedNodeList::sendUnreliablePacket(const NLPacket& packet, const SockAddr& sockAddr, HMACAuth* hmacAuth) {
    Q_ASSERT(!packet.isPartOfMessage());
    if (_squelchNodeTraffic && isKnownNodeAddress(sockAddr)) {
        return -1;
    }
    stampPacketHeader(const_cast<NLPacket&>(packet), hmacAuth);
    return _nodeSocket->writePacket(packet, sockAddr);
}

qint64 LimitedNodeList::sendUnreliablePacket(const NLPacket& packet, const Node& destinationNode) {
    const SockAddr* active = destinationNode.getActiveSocket();
    if (!active) {
        return 0;
    }
    return sendUnreliablePacket(packet, *active, destinationNode.getAuthenticateHash());
}

qint64 LimitedNodeList::sendPacket(std::unique_ptr<NLPacket> packet, const SockAddr& sockAddr, HMACAuth* hmacAuth) {
    if (packet->isReliable()) {
        stampPacketHeader(*packet, hmacAuth);
        const qint64 size = packet->getDataSize();
        _nodeSocket->writePacket(std::move(packet), sockAddr);
        return size;
    }
    const qint64 result = sendUnreliablePacket(*packet, sockAddr, hmacAuth);
    if (result < 0) {
        const quint64 now = microsecondsSinceEpoch();
        if (now - _lastStatsDumpTime > USECS_PER_SECOND) {
            _lastStatsDumpTime = now;
            logAllNodeStats(now);
        }
    }
    return result;
}

qint64 LimitedNodeList::sendPacket(std::unique_ptr<NLPacket> packet, const Node& destinationNode) {
    if (const SockAddr* active = destinationNode.getActiveSocket()) {
        return sendPacket(std::move(packet), *active, destinationNode.getAuthenticateHash());
    }
    qCDebug(networking) << "LimitedNodeList::sendPacket called without active socket for node" << destinationNode
                        << "- not sending";
    return -1;
}

qint64 LimitedNodeList::sendPacket(std::unique_ptr<NLPacket> packet, const Node& destinationNode,
                                   const SockAddr& overrideSockAddr) {
    const SockAddr* active = destinationNode.getActiveSocket();
    if (overrideSockAddr.isNull() && !active) {
        qCDebug(networking) << "LimitedNodeList::sendPacket called without active socket for node"
                            << destinationNode.getUUID() << ". Not sending.";
        return -1;
    }
    const SockAddr& destination = overrideSockAddr.isNull() ? *active : overrideSockAddr;
    return sendPacket(std::move(packet), destination, destinationNode.getAuthenticateHash());
}

qint64 LimitedNodeList::sendPacketList(std::unique_ptr<NLPacketList> packetList, const Node& destinationNode) {
    const SockAddr* active = destinationNode.getActiveSocket();
    if (!active) {
        qCDebug(networking) << "LimitedNodeList::sendPacketList called without active socket for node "
                            << destinationNode.getUUID() << ". Not sending.";
        return -1;
    }
    packetList->closeCurrentPacket();
    for (auto& packet : packetList->packets()) {
        stampPacketHeader(static_cast<NLPacket&>(*packet), destinationNode.getAuthenticateHash());
    }
    return _nodeSocket->writePacketList(std::move(packetList), *active);
}

qint64 LimitedNodeList::sendPacketList(std::unique_ptr<NLPacketList> packetList, const SockAddr& sockAddr) {
    packetList->closeCurrentPacket();
    for (auto& packet : packetList->packets()) {
        stampPacketHeader(static_cast<NLPacket&>(*packet));
    }
    return _nodeSocket->writePacketList(std::move(packetList), sockAddr);
}

unsigned LimitedNodeList::broadcastToNodes(std::unique_ptr<NLPacket> packet,
                                           const QSet<NodeType_t>& destinationNodeTypes) {
    unsigned matched = 0;
    eachNode([&](const SharedNodePointer& node) {
        if (!destinationNodeTypes.contains(node->getType())) {
            return;
        }
        if (packet->isReliable()) {
            sendPacket(NLPacket::createCopy(*packet), *node);
        } else {
            sendUnreliablePacket(*packet, *node);
        }
        ++matched;
    });
    return matched;
}

void LimitedNodeList::logAllNodeStats(quint64 now) {
    eachNode([now](const SharedNodePointer& node) {
        qCDebug(networking) << "Stats for " << node->getPublicSocket();
        qCDebug(networking) << "    Last Heard Microstamp: " << node->getLastHeardMicrostamp() << " ("
                            << qint64(now - node->getLastHeardMicrostamp()) << "usec ago)";
        qCDebug(networking) << "    Outbound Kbps: " << node->getOutboundKbps();
        qCDebug(networking) << "    Inbound Kbps: " << node->getInboundKbps();
        qCDebug(networking) << "    Ping: " << node->getPingMs();
    });
}

void LimitedNodeList::sampleConnectionStats() {
    const auto samples = _nodeSocket->sampleStatsForAllConnections();
    quint64 inboundPackets = 0;
    quint64 outboundPackets = 0;
    quint64 inboundBytes = 0;
    quint64 outboundBytes = 0;
    qint32 durationSum = 0;
    for (const auto& [address, stats] : samples) {
        SharedNodePointer node = nodeWithSockAddr(address);
        if (node && node->getActiveSocket() && *node->getActiveSocket() == address) {
            node->updateStats(stats);
        }
        inboundPackets += quint64(stats.receivedPackets + stats.receivedUnreliablePackets);
        outboundPackets += quint64(stats.sentPackets + stats.sentUnreliablePackets);
        inboundBytes += quint64(stats.receivedBytes + stats.receivedUnreliableBytes);
        outboundBytes += quint64(stats.sentBytes + stats.sentUnreliableBytes);
        durationSum += qint32(stats.endTime - stats.startTime);
    }
    if (samples.empty() || durationSum <= 0) {
        _inboundPPS = _outboundPPS = 0;
        _inboundKbps = _outboundKbps = 0.0f;
        return;
    }
    const float factor = 1000000.0f / (float(durationSum) / float(samples.size()));
    _inboundPPS = int(float(inboundPackets) * factor);
    _outboundPPS = int(float(outboundPackets) * factor);
    _inboundKbps = float(inboundBytes) * 8.0f / 1000.0f * factor;
    _outboundKbps = float(outboundBytes) * 8.0f / 1000.0f * factor;
}

void LimitedNodeList::setSocketLocalPort(SocketType socketType, ushort socketLocalPort) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "setSocketLocalPort", Qt::QueuedConnection, Q_ARG(SocketType, socketType),
                                  Q_ARG(ushort, socketLocalPort));
        return;
    }
    if (_nodeSocket->localPort(socketType) == socketLocalPort) {
        return;
    }
    _nodeSocket->rebind(socketType, socketLocalPort);
    if (socketType == SocketType::UDP) {
        if (DependencyManager::isSet<Setting::Manager>()) {
            Setting::Handle<quint16>(LOCAL_PORT_SETTING, 0).set(socketLocalPort);
        }
    } else {
        qCWarning(networking_webrtc) << "LIMITED_NODELIST_LOCAL_PORT not set for WebRTC socket";
    }
}

QUuid LimitedNodeList::getSessionUUID() const {
    QReadLocker locker(&_ownIdentityLock);
    return _sessionUUID;
}

void LimitedNodeList::setSessionUUID(const QUuid& sessionUUID) {
    QUuid oldUUID;
    {
        QWriteLocker locker(&_ownIdentityLock);
        oldUUID = _sessionUUID;
        _sessionUUID = sessionUUID;
    }
    if (oldUUID != sessionUUID) {
        qCDebug(networking) << "NodeList UUID changed from" << uuidStringWithoutCurlyBraces(oldUUID) << "to"
                            << uuidStringWithoutCurlyBraces(sessionUUID);
        Q_EMIT uuidChanged(sessionUUID, oldUUID);
    }
}

NLPacket::LocalID LimitedNodeList::getSessionLocalID() const {
    QReadLocker locker(&_ownIdentityLock);
    return _sessionLocalID;
}

void LimitedNodeList::setSessionLocalID(NLPacket::LocalID sessionLocalID) {
    QWriteLocker locker(&_ownIdentityLock);
    _sessionLocalID = sessionLocalID;
}

void LimitedNodeList::applyPermissions(const NodePermissions& newPermissions) {
    const NodePermissions old = _permissions;
    _permissions = newPermissions;
    using P = NodePermissions::Permission;
    using Signal = void (LimitedNodeList::*)(bool);
    static const std::pair<P, Signal> watched[] = {
        {P::canAdjustLocks, &LimitedNodeList::isAllowedEditorChanged},
        {P::canRezPermanentEntities, &LimitedNodeList::canRezChanged},
        {P::canRezTemporaryEntities, &LimitedNodeList::canRezTmpChanged},
        {P::canWriteToAssetServer, &LimitedNodeList::canWriteAssetsChanged},
        {P::canKick, &LimitedNodeList::canKickChanged},
        {P::canReplaceDomainContent, &LimitedNodeList::canReplaceContentChanged},
        {P::canGetAndSetPrivateUserData, &LimitedNodeList::canGetAndSetPrivateUserDataChanged},
        {P::canRezAvatarEntities, &LimitedNodeList::canRezAvatarEntitiesChanged},
        {P::canViewAssetURLs, &LimitedNodeList::canViewAssetURLsChanged},
    };
    for (const auto& [permission, signal] : watched) {
        if (old.can(permission) != newPermissions.can(permission)) {
            Q_EMIT(this->*signal)(newPermissions.can(permission));
        }
    }
}

SharedNodePointer LimitedNodeList::nodeWithUUID(const QUuid& nodeUUID) const {
    QReadLocker locker(&_nodeTableLock);
    return _nodesByUUID.value(nodeUUID);
}

SharedNodePointer LimitedNodeList::nodeWithLocalID(NLPacket::LocalID localID) const {
    QReadLocker locker(&_nodeTableLock);
    return _nodesByLocalID.value(localID);
}

SharedNodePointer LimitedNodeList::soloNodeOfType(NodeType_t nodeType) const {
    QReadLocker locker(&_nodeTableLock);
    for (const auto& node : _nodesByUUID) {
        if (node->getType() == nodeType) {
            return node;
        }
    }
    return SharedNodePointer();
}

SharedNodePointer LimitedNodeList::nodeWithSockAddr(const SockAddr& sockAddr) const {
    QReadLocker locker(&_nodeTableLock);
    for (const auto& node : _nodesByUUID) {
        if (node->getPublicSocket() == sockAddr || node->getLocalSocket() == sockAddr ||
            node->getSymmetricSocket() == sockAddr) {
            return node;
        }
    }
    return SharedNodePointer();
}

int LimitedNodeList::size() const {
    QReadLocker locker(&_nodeTableLock);
    return _nodesByUUID.size();
}

void LimitedNodeList::eachNode(const std::function<void(const SharedNodePointer&)>& visitor) const {
    QReadLocker locker(&_nodeTableLock);
    for (const auto& node : _nodesByUUID) {
        visitor(node);
    }
}

void LimitedNodeList::eachMatchingNode(const std::function<bool(const SharedNodePointer&)>& predicate,
                                       const std::function<void(const SharedNodePointer&)>& visitor) const {
    QReadLocker locker(&_nodeTableLock);
    for (const auto& node : _nodesByUUID) {
        if (predicate(node)) {
            visitor(node);
        }
    }
}

void LimitedNodeList::eraseNode(const SharedNodePointer& node, ConnectionID nextConnectionID) {
    {
        QWriteLocker locker(&_nodeTableLock);
        auto byLocalID = _nodesByLocalID.find(node->getLocalID());
        if (byLocalID != _nodesByLocalID.end() && byLocalID.value() == node) {
            _nodesByLocalID.erase(byLocalID);
        }
        _nodesByUUID.remove(node->getUUID());
    }
    finishNodeKill(node, nextConnectionID);
}

SharedNodePointer LimitedNodeList::insertOrUpdateNode(const QUuid& uuid, NodeType_t nodeType,
                                                      const SockAddr& publicSocket, const SockAddr& localSocket,
                                                      NLPacket::LocalID localID, bool isReplicated, bool isUpstream,
                                                      const QUuid& connectionSecret,
                                                      const NodePermissions& permissions) {
    const bool upstream = isUpstream || NodeType::isUpstreamType(nodeType);
    if (SharedNodePointer existing = nodeWithUUID(uuid)) {
        existing->setPublicSocket(publicSocket);
        existing->setLocalSocket(localSocket);
        existing->setPermissions(permissions);
        existing->setConnectionSecret(connectionSecret);
        existing->setIsReplicated(isReplicated);
        existing->setIsUpstream(upstream);
        existing->setLocalID(localID);
        return existing;
    }

    // A solo role handed to a new process, or a reconnection from the same address, replaces the old node.
    if (_soloNodeTypes.contains(nodeType)) {
        if (SharedNodePointer previous = soloNodeOfType(nodeType)) {
            eraseNode(previous);
        }
    }
    if (SharedNodePointer samePublic = nodeWithSockAddr(publicSocket)) {
        eraseNode(samePublic);
    }
    if (SharedNodePointer sameLocal = nodeWithSockAddr(localSocket)) {
        eraseNode(sameLocal);
    }
    _nodeSocket->cleanupConnection(publicSocket);
    _nodeSocket->cleanupConnection(localSocket);

    if (!_connectionIDs.contains(uuid)) {
        _connectionIDs.insert(uuid, 0);
    }

    auto* newNode = new Node(uuid, nodeType, publicSocket, localSocket);
    newNode->setIsReplicated(isReplicated);
    newNode->setIsUpstream(upstream);
    newNode->setConnectionSecret(connectionSecret);
    newNode->setPermissions(permissions);
    newNode->setLocalID(localID);
    newNode->setLastHeardMicrostamp(_clock());
    newNode->moveToThread(thread());
    if (nodeType == NodeType::AudioMixer) {
        flagTimeForConnectionStep(AddedAudioMixer);
    }

    SharedNodePointer node(newNode, &QObject::deleteLater);
    {
        QWriteLocker locker(&_nodeTableLock);
        _nodesByUUID.insert(uuid, node);
        _nodesByLocalID.insert(localID, node);
    }
    qCDebug(networking) << "Added" << *node;
    Q_EMIT nodeAdded(node);

    const QWeakPointer<Node> weakNode = node;
    if (node->getActiveSocket()) {
        Q_EMIT nodeActivated(node);
    } else {
        connect(node.data(), &NetworkPeer::socketActivated, this, [this, weakNode] {
            if (SharedNodePointer strong = weakNode.toStrongRef()) {
                Q_EMIT nodeActivated(strong);
                disconnect(strong.data(), &NetworkPeer::socketActivated, this, nullptr);
            }
        });
    }
    connect(node.data(), &NetworkPeer::socketUpdated, this, [this, weakNode] {
        if (SharedNodePointer strong = weakNode.toStrongRef()) {
            Q_EMIT nodeSocketUpdated(strong);
        }
    });
    connect(node.data(), &NetworkPeer::socketUpdated, _nodeSocket, &udt::Socket::handleRemoteAddressChange);
    return node;
}

void LimitedNodeList::addNodeThrottled(const PendingNodeInfo& info) {
    if (info.type == NodeType::Agent && _agentAddsThisSlice >= _agentAddLimit) {
        _delayedAdds.push_back(info);
        return;
    }
    insertOrUpdateNode(info.uuid, info.type, info.publicSocket, info.localSocket, info.sessionLocalID,
                       info.isReplicated, false, info.connectionSecretUUID, info.permissions);
    ++_agentAddsThisSlice;
}

void LimitedNodeList::processDelayedAdds() {
    _agentAddsThisSlice = 0;
    const size_t taken = size_t(std::min<quint64>(_agentAddLimit, _delayedAdds.size()));
    // Copies: an addition may emit signals whose handlers queue further delayed adds.
    const std::vector<PendingNodeInfo> batch(_delayedAdds.begin(), _delayedAdds.begin() + long(taken));
    _delayedAdds.erase(_delayedAdds.begin(), _delayedAdds.begin() + long(taken));
    for (const auto& info : batch) {
        insertOrUpdateNode(info.uuid, info.type, info.publicSocket, info.localSocket, info.sessionLocalID,
                           info.isReplicated, false, info.connectionSecretUUID, info.permissions);
        ++_agentAddsThisSlice;
    }
}

void LimitedNodeList::dropDelayedAdd(const QUuid& nodeUUID) {
    auto it = std::find_if(_delayedAdds.begin(), _delayedAdds.end(),
                           [&](const PendingNodeInfo& info) { return info.uuid == nodeUUID; });
    if (it != _delayedAdds.end()) {
        _delayedAdds.erase(it);
    }
}

void LimitedNodeList::finishNodeKill(const SharedNodePointer& node, ConnectionID nextConnectionID) {
    _lastKillTime = microsecondsSinceEpoch();
    qCDebug(networking) << "Killed" << *node;
    node->stopPingTimer();
    Q_EMIT nodeKilled(node);
    if (const SockAddr* active = node->getActiveSocket()) {
        _nodeSocket->cleanupConnection(*active);
    }
    auto it = _connectionIDs.find(node->getUUID());
    if (it != _connectionIDs.end()) {
        it.value() = nextConnectionID == -1 ? it.value() + 1 : nextConnectionID;
    }
}

bool LimitedNodeList::killNodeWithUUID(const QUuid& nodeUUID, ConnectionID newConnectionID) {
    SharedNodePointer node = nodeWithUUID(nodeUUID);
    if (!node) {
        return false;
    }
    eraseNode(node, newConnectionID);
    return true;
}

void LimitedNodeList::eraseAllNodes(QString reason) {
    QList<SharedNodePointer> killed;
    {
        QWriteLocker locker(&_nodeTableLock);
        if (!_nodesByUUID.isEmpty()) {
            qCDebug(networking) << "LimitedNodeList::eraseAllNodes() removing all nodes from NodeList:" << reason;
            killed = _nodesByUUID.values();
        }
        _nodesByLocalID.clear();
        _nodesByUUID.clear();
    }
    for (const auto& node : killed) {
        finishNodeKill(node, -1);
    }
    _delayedAdds.clear();
}

void LimitedNodeList::reset(QString reason) {
    eraseAllNodes(reason);
    _nodeSocket->clearConnections();
    _connectionIDs.clear();
}

void LimitedNodeList::removeSilentNodes() {
    const quint64 startTime = _clock();
    QList<SharedNodePointer> removed;
    {
        QWriteLocker locker(&_nodeTableLock);
        for (auto it = _nodesByUUID.begin(); it != _nodesByUUID.end();) {
            const SharedNodePointer node = it.value();
            QMutexLocker nodeLocker(&node->getMutex());
            const quint64 now = _clock();
            const quint64 lastHeard = node->getLastHeardMicrostamp();
            // A time ahead of the clock counts as just heard, never as silent.
            const bool silent = now > lastHeard && now - lastHeard > NODE_SILENCE_THRESHOLD_USECS;
            if (node->isForcedNeverSilent() || !silent) {
                ++it;
                continue;
            }
            auto byLocalID = _nodesByLocalID.find(node->getLocalID());
            if (byLocalID != _nodesByLocalID.end() && byLocalID.value() == node) {
                _nodesByLocalID.erase(byLocalID);
            }
            it = _nodesByUUID.erase(it);
            removed.append(node);
        }
    }
    for (const auto& node : removed) {
        const quint64 now = _clock();
        qCDebug(iceLogCategory) << "Removing silent node" << *node;
        qCDebug(iceLogCategory) << "    Now: " << now;
        qCDebug(iceLogCategory) << "    Started at: " << startTime << " (" << now - startTime << "us ago)";
        qCDebug(iceLogCategory) << "    Last Heard Microstamp: " << node->getLastHeardMicrostamp() << " ("
                                << now - node->getLastHeardMicrostamp() << "us ago)";
        qCDebug(iceLogCategory) << "    Forced Never Silent: " << node->isForcedNeverSilent();
        qCDebug(iceLogCategory) << "    Inbound PPS: " << node->getInboundPPS();
        qCDebug(iceLogCategory) << "    Inbound Kbps: " << node->getInboundKbps();
        qCDebug(iceLogCategory) << "    Ping: " << node->getPingMs();
        finishNodeKill(node, -1);
    }
}

void LimitedNodeList::clientConnectionToSockAddrReset(const SockAddr& sockAddr) {
    if (SharedNodePointer node = nodeWithSockAddr(sockAddr)) {
        Q_EMIT clientConnectionToNodeReset(node);
    }
}

void LimitedNodeList::flagTimeForConnectionStep(ConnectionStep connectionStep) {
    QMetaObject::invokeMethod(this, "flagTimeForConnectionStep", Qt::AutoConnection,
                              Q_ARG(LimitedNodeList::ConnectionStep, connectionStep),
                              Q_ARG(qulonglong, qulonglong(microsecondsSinceEpoch())));
}

void LimitedNodeList::flagTimeForConnectionStep(LimitedNodeList::ConnectionStep connectionStep, qulonglong timestamp) {
    if (!_connectionStepTimingEnabled) {
        return;
    }
    QWriteLocker locker(&_connectionTimesLock);
    if (connectionStep == LookupAddress) {
        _connectionTimes.clear();
        _connectionTimesComplete = false;
        _connectionTimes[timestamp] = connectionStep;
        return;
    }
    if (_connectionTimesComplete) {
        return;
    }
    if (connectionStep > SendDSCheckIn) {
        // Steps after the check-in count only for the domain checked in with, not one being left.
        auto checkIn = std::find_if(_connectionTimes.begin(), _connectionTimes.end(),
                                    [](const auto& entry) { return entry.second == SendDSCheckIn; });
        if (checkIn == _connectionTimes.end() || checkIn->first == 0 || checkIn->first >= timestamp) {
            return;
        }
    }
    _connectionTimes[timestamp] = connectionStep;
    if (connectionStep == ReceiveFirstAudioPacket) {
        _connectionTimesComplete = true;
    }
}

std::map<quint64, LimitedNodeList::ConnectionStep> LimitedNodeList::getConnectionTimes() const {
    QReadLocker locker(&_connectionTimesLock);
    return _connectionTimes;
}

bool LimitedNodeList::readLocalServerPort(const QString& key, quint16& port) {
    QString error;
    if (readLocalServerPortSegment(key, port, error)) {
        return true;
    }
    qCWarning(networking) << "Could not attach to shared memory at key" << key << ":" << error;
    return false;
}
