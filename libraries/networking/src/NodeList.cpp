// Construction and wiring of the client's node list, its reset, the check-in and the domain list.

#include "NodeList.h"

#include <chrono>

#include <QtCore/QDataStream>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaEnum>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkInterface>

#include "Clock.h"
#include "DomainServerPackets.h"
#include "FingerprintUtils.h"
#include "LogHandler.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "PacketReceiver.h"
#include "SystemInformation.h"
#include "ThreadHelpers.h"
#include "VariantConversions.h"
#include "udt/Socket.h"

namespace {
// The check-in's current time: the system clock without the process's clock offset.
qint64 systemClockMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void writeSockAddrWithType(QDataStream& stream, const SockAddr& sockAddr) {
    stream << qint8(sockAddr.getType()) << sockAddr;
}

QString hardwareAddressFor(const QHostAddress& localAddress) {
    QString result; // null: no interface has the address
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            if (entry.ip() == localAddress) {
                if (!networkInterface.hardwareAddress().isEmpty()) {
                    return networkInterface.hardwareAddress();
                }
                result = QStringLiteral("");
            }
        }
    }
    return result;
}
} // namespace

NodeList::NodeList(char ownerType, int socketListenPort, int dtlsListenPort, QObject* parent)
    : LimitedNodeList(socketListenPort, dtlsListenPort, parent), _ownerType(NodeType_t(ownerType)),
      _domainHandler(this, this), _keepAlivePingTimer(this), _systemInfoSource(&collectSystemInformation) {
    setDeleter([](Dependency* dependency) { static_cast<NodeList*>(dependency)->deleteLater(); });

    connect(&_domainHandler, &DomainHandler::connectedToDomain, this, &NodeList::sendPendingDSPathQuery);
    connect(&_domainHandler, &DomainHandler::completedSocketDiscovery, this, &NodeList::sendDomainServerCheckIn);
    connect(this, &LimitedNodeList::publicSockAddrChanged, this, &NodeList::sendDomainServerCheckIn);
    connect(&_domainHandler, &DomainHandler::disconnectedFromDomain, this, &NodeList::resetFromDomainHandler);
    connect(&_domainHandler, &DomainHandler::iceSocketAndIDReceived, this,
            &NodeList::handleICEConnectionToDomainServer);
    connect(&_domainHandler.getICEPeer(), &NetworkPeer::pingTimerTimeout, this, &NodeList::pingPunchForDomainServer);
    connect(&_domainHandler, &DomainHandler::icePeerSocketsReceived, this, &NodeList::pingPunchForDomainServer);

    connect(this, &LimitedNodeList::nodeAdded, this, &NodeList::startNodeHolePunch);
    connect(this, &LimitedNodeList::nodeSocketUpdated, this, &NodeList::startNodeHolePunch);
    connect(this, &LimitedNodeList::nodeActivated, this, &NodeList::maybeSendIgnoreSetToNode);

    _keepAlivePingTimer.setInterval(KEEPALIVE_PING_INTERVAL_MSECS);
    connect(&_keepAlivePingTimer, &QTimer::timeout, this, &NodeList::sendKeepAlivePings);
    connect(&_domainHandler, &DomainHandler::connectedToDomain, &_keepAlivePingTimer, qOverload<>(&QTimer::start));
    connect(&_domainHandler, &DomainHandler::disconnectedFromDomain, &_keepAlivePingTimer, &QTimer::stop);
    connect(&_domainHandler, &DomainHandler::limitOfSilentDomainCheckInsReached, this, [this] {
        if (getConnectReason() != Awake) {
            setConnectReason(SilentDomainDisconnect);
        }
    });

    getNodeSocket().setConnectionCreationFilterOperator(
        [this](const SockAddr& sockAddr) { return isDomainOrNodeAddress(sockAddr); });

    startSTUNPublicSocketUpdate();

    PacketReceiver& receiver = getPacketReceiver();
    auto unsourced = [this](auto method) {
        return PacketReceiver::makeUnsourcedListenerReference<NodeList>(this, method);
    };
    auto handler = [this](auto method) {
        return PacketReceiver::makeUnsourcedListenerReference<DomainHandler>(&_domainHandler, method);
    };
    receiver.registerListener(PacketType::DomainList, unsourced(&NodeList::processDomainList));
    receiver.registerListener(
        PacketType::Ping, PacketReceiver::makeSourcedListenerReference<NodeList>(this, &NodeList::processPingPacket));
    receiver.registerListener(PacketType::PingReply, PacketReceiver::makeSourcedListenerReference<NodeList>(
                                                         this, &NodeList::processPingReplyPacket));
    receiver.registerListener(PacketType::ICEPing, unsourced(&NodeList::processICEPingPacket));
    receiver.registerListener(PacketType::DomainServerAddedNode, unsourced(&NodeList::processDomainServerAddedNode));
    receiver.registerListener(PacketType::DomainServerConnectionToken,
                              unsourced(&NodeList::processDomainServerConnectionTokenPacket));
    receiver.registerListener(PacketType::DomainServerPathResponse,
                              unsourced(&NodeList::processDomainServerPathResponse));
    receiver.registerListener(PacketType::DomainServerRemovedNode,
                              unsourced(&NodeList::processDomainServerRemovedNode));
    receiver.registerListener(PacketType::UsernameFromIDReply, unsourced(&NodeList::processUsernameFromIDReply));
    receiver.registerListener(PacketType::DomainConnectionDenied,
                              handler(&DomainHandler::processDomainServerConnectionDeniedPacket));
    receiver.registerListener(PacketType::DomainSettings, handler(&DomainHandler::processSettingsPacketList));
    receiver.registerListener(PacketType::ICEServerPeerInformation, handler(&DomainHandler::processICEResponsePacket));
    receiver.registerListener(PacketType::DomainServerRequireDTLS,
                              handler(&DomainHandler::processDTLSRequirementPacket));
    receiver.registerListener(PacketType::ICEPingReply, handler(&DomainHandler::processICEPingReplyPacket));
}

NodeList::~NodeList() = default;

void NodeList::startThread() {
    moveToNewNamedThread(this, "NodeList Thread", QThread::TimeCriticalPriority);
}

void NodeList::setLinks(const AccountLink& account, const DomainAccountLink& domainAccount,
                        const AddressLink& address) {
    _domainHandler.setAccountLinks(account, domainAccount, address);
}

void NodeList::addNodeTypesOfInterest(const QSet<NodeType_t>& setOfNodeTypes) {
    _nodeTypesOfInterest.unite(setOfNodeTypes);
}

bool NodeList::isDomainOrNodeAddress(const SockAddr& sockAddr) const {
    const SockAddr& domain = _domainHandler.getSockAddr();
    if (sockAddr.getType() == domain.getType() && sockAddr == domain) {
        return true;
    }
    return isKnownNodeAddress(sockAddr);
}

void NodeList::noteMalformed(PacketType type) {
    ++_malformedPackets;
    static const int repeatedMessageID = LogHandler::instance().newRepeatedMessageId();
    if (networking().isDebugEnabled()) {
        QMessageLogContext context("libraries/networking/src/NodeList", 0, "noteMalformed",
                                   networking().categoryName());
        LogHandler::instance().printRepeatedMessage(repeatedMessageID, QtDebugMsg, context,
                                                    QString("Dropping a malformed packet of type %1").arg(int(type)));
    }
}

void NodeList::reset(QString reason, bool skipDomainHandlerReset) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "reset", Q_ARG(QString, reason), Q_ARG(bool, skipDomainHandlerReset));
        return;
    }
    LimitedNodeList::reset(reason);
    {
        QWriteLocker locker(&_ignoredSetLock);
        _ignoredNodeIDs.clear();
    }
    {
        QWriteLocker locker(&_personalMutedSetLock);
        _personalMutedNodeIDs.clear();
    }
    {
        QWriteLocker locker(&_avatarGainMapLock);
        _avatarGainMap.clear();
    }
    if (!skipDomainHandlerReset) {
        _domainHandler.softReset(reason);
    }
    setSessionUUID(QUuid());
    setSessionLocalID(0);
}

QByteArray NodeList::compressedSystemInfo() const {
    if (!_systemInfoSource) {
        return QByteArray();
    }
    const QByteArray json = QJsonDocument(_systemInfoSource()).toJson(QJsonDocument::Compact);
    QByteArray compressed = qCompress(json);
    if (compressed.size() > MAX_SYSTEM_INFO_SIZE) {
        return QByteArray();
    }
    return compressed;
}

QByteArray NodeList::buildCheckInPayload(bool connectRequest, const QUuid& connectUUID, const QByteArray& systemInfo,
                                         const QByteArray& usernameSignature) const {
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    if (connectRequest) {
        stream << connectUUID;
        stream << protocolVersionsSignature();
        stream << hardwareAddressFor(getLocalSockAddr().getAddress());
        stream << FingerprintUtils::getMachineFingerprint();
        stream << systemInfo;
        stream << qint32(getConnectReason());
        const qint64 lastKill = qint64(getLastKillTime());
        const qint64 connectStart = qint64(getConnectStartTime());
        stream << (connectStart == 0 ? qint64(0) : lastKill - connectStart);
    }
    stream << systemClockMicroseconds();
    stream << qint8(_ownerType);
    writeSockAddrWithType(stream, getPublicSockAddr());
    writeSockAddrWithType(stream, getLocalSockAddr());
    stream << qint32(_nodeTypesOfInterest.size());
    for (NodeType_t type : _nodeTypesOfInterest) {
        stream << qint8(type);
    }
    const auto& address = _domainHandler.addressLink();
    stream << (address.placeName ? address.placeName() : QString());
    if (connectRequest) {
        const auto& account = _domainHandler.accountLink();
        stream << (account.username ? account.username() : QString());
        if (!usernameSignature.isEmpty()) {
            stream << usernameSignature;
        } else {
            stream << QString("");
        }
        const auto& domainAccount = _domainHandler.domainAccountLink();
        const QString domainUsername = domainAccount.username ? domainAccount.username() : QString();
        const QString accessToken = domainAccount.accessToken ? domainAccount.accessToken() : QString();
        if (!domainUsername.isEmpty() && !accessToken.isEmpty()) {
            // The access token only: a refresh token never travels in a datagram.
            stream << domainUsername << accessToken;
        }
    }
    return payload;
}

void NodeList::sendDomainServerCheckIn() {
    if (!_checkInEnabled) {
        static const int repeatedMessageID = LogHandler::instance().newRepeatedMessageId();
        QMessageLogContext context("libraries/networking/src/NodeList", 0, "sendDomainServerCheckIn",
                                   iceLogCategory().categoryName());
        LogHandler::instance().printRepeatedMessage(repeatedMessageID, QtDebugMsg, context,
                                                    "Refusing to send a keephall check in while it is disabled.");
        return;
    }
    if (_isShuttingDown) {
        qCDebug(iceLogCategory) << "Refusing to send a keephall check in while shutting down.";
        return;
    }
    if (getPublicSockAddr().isNull()) {
        qCDebug(iceLogCategory) << "Waiting for initial public socket from STUN. Will not send keephall check in.";
        return;
    }
    if (_domainHandler.getIP().isNull()) {
        if (_domainHandler.requiresICE()) {
            qCDebug(iceLogCategory) << "Waiting for ICE discovered keephall socket. Will not send keephall check in.";
            handleICEConnectionToDomainServer();
        }
        return;
    }
    if (_domainHandler.countSilentCheckIn()) {
        return;
    }

    const bool isConnected = _domainHandler.isConnected();
    const PacketType type = isConnected ? PacketType::DomainListRequest : PacketType::DomainConnectRequest;
    QUuid connectUUID;
    QByteArray usernameSignature;
    if (!isConnected) {
        qCDebug(iceLogCategory) << "Sending connect request ( REASON:"
                                << QMetaEnum::fromType<ConnectReason>().valueToKey(getConnectReason())
                                << ") to keephall at" << _domainHandler.getHostname();
        const SockAddr& domain = _domainHandler.getSockAddr();
        if ((domain.getAddress() == QHostAddress::LocalHost || _domainHandler.getHostname() == "localhost") &&
            _domainPortAutoDiscovery) {
            quint16 domainPort = NetworkingConstants::defaultDomainServerPort();
            readLocalServerPort(NetworkingConstants::DOMAIN_SERVER_LOCAL_PORT_SMEM_KEY, domainPort);
            qCDebug(iceLogCategory) << "Local keephall port read from shared memory (or default) is" << domainPort;
            _domainHandler.setPort(domainPort);
        }

        const AccountLink& account = _domainHandler.accountLink();
        if (!_domainHandler.getConnectionToken().isNull()) {
            if (!account.hasPrivateKey || !account.hasPrivateKey()) {
                qCWarning(iceLogCategory) << "A keypair is required to present a username signature to the keephall"
                                          << "but no keypair is present. Waiting for keypair generation to complete.";
                if (account.generateNewKeypair) {
                    account.generateNewKeypair();
                }
                return;
            }
            usernameSignature = account.usernameSignature
                                    ? account.usernameSignature(_domainHandler.getConnectionToken())
                                    : QByteArray();
        }
        connectUUID = _domainHandler.getAssignmentUUID();
        if (connectUUID.isNull() && _domainHandler.requiresICE()) {
            connectUUID = _domainHandler.getICEClientID();
        }
        if (getLastKillTime() < getConnectStartTime()) {
            setLastKillTime(microsecondsSinceEpoch());
        }
    }

    const int capacity = NLPacket::maxPayloadSize(type);
    QByteArray payload = buildCheckInPayload(!isConnected, connectUUID,
                                             isConnected ? QByteArray() : compressedSystemInfo(), usernameSignature);
    if (payload.size() > capacity && !isConnected) {
        // The system information is the one optional field: leave it out before giving up.
        payload = buildCheckInPayload(true, connectUUID, QByteArray(), usernameSignature);
    }
    if (payload.size() > capacity) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            qCWarning(networking) << "A keephall check in of" << payload.size() << "bytes does not fit a packet of"
                                  << capacity << "bytes; not sending it.";
        }
        return;
    }

    auto packet = NLPacket::create(type, payload.size());
    packet->write(payload);
    flagTimeForConnectionStep(SendDSCheckIn);

    const int silent = _domainHandler.getCheckInPacketsSinceLastReply();
    const SockAddr domainSockAddr = _domainHandler.getSockAddr();
    if (silent > 1) {
        const int copies = std::min(1 << std::min(silent - 2, 5), MAX_CHECK_IN_BURST) - 1;
        for (int i = 0; i < copies; ++i) {
            sendPacket(NLPacket::createCopy(*packet), domainSockAddr);
        }
    }
    sendPacket(std::move(packet), domainSockAddr);
}

void NodeList::processDomainList(QSharedPointer<ReceivedMessage> message) {
    DomainListHeader header;
    std::vector<NodeRecord> records;
    const qint64 now = systemClockMicroseconds();
    if (!DomainServerPackets::readDomainList(message->getMessage(), header, records)) {
        noteMalformed(PacketType::DomainList);
        return;
    }
    if (!_domainHandler.getSockAddr().isNull() && !_domainHandler.isDomainServerAddress(message->getSenderSockAddr())) {
        return;
    }
    // The rights are the server's: none is added here, whatever the settings' version.
    NodePermissions permissions;
    permissions.setFlags(header.permissions);

    if (header.newConnection) {
        setConnectStartTime(microsecondsSinceEpoch());
        setConnectReason(Connect);
    }
    const qint64 pingLag = (now - qint64(header.connectRequestTimestamp)) / 1000;
    const qint64 requestLag =
        (qint64(header.domainServerPingSendTime) - qint64(header.domainServerCheckinProcessingTime) -
         qint64(header.connectRequestTimestamp)) /
        1000;
    const qint64 responseLag = (now - qint64(header.domainServerPingSendTime)) / 1000;
    auto logLags = [&](bool warn) {
        if (warn) {
            qCWarning(networking) << "DomainList request lag (interface->ds): " << requestLag << "msec";
            qCWarning(networking) << "DomainList server processing time: " << header.domainServerCheckinProcessingTime
                                  << "usec";
            qCWarning(networking) << "DomainList response lag (ds->interface): " << responseLag << "msec";
        } else {
            qCDebug(networking) << "DomainList request lag (interface->ds): " << requestLag << "msec";
            qCDebug(networking) << "DomainList server processing time: " << header.domainServerCheckinProcessingTime
                                << "usec";
            qCDebug(networking) << "DomainList response lag (ds->interface): " << responseLag << "msec";
        }
    };
    if (_domainHandler.getSockAddr().isNull()) {
        qCWarning(networking) << "IGNORING DomainList packet while not connected to a Domain Server: sent " << pingLag
                              << " msec ago.";
        logLags(true);
        return;
    }
    if (pingLag > 1000) {
        qCDebug(networking) << "DomainList ping is lagging: " << pingLag << "msec";
        logLags(false);
    }

    _domainHandler.clearPendingCheckins();
    setSquelchNodeTraffic(false);
    Q_EMIT receivedDomainServerList();
    flagTimeForConnectionStep(ReceiveDSList);

    if (_domainHandler.isConnected() && _domainHandler.getUUID() != header.domainUUID) {
        qWarning() << "IGNORING DomainList packet from" << header.domainUUID << "while connected to"
                   << _domainHandler.getUUID() << ": sent " << pingLag << " msec ago.";
        logLags(true);
        return;
    }
    if (_domainHandler.isConnected() && ((getSessionLocalID() != 0 && getSessionLocalID() != header.sessionLocalID) ||
                                         (!getSessionUUID().isNull() && getSessionUUID() != header.sessionUUID))) {
        reset("Local ID or Session ID changed while connected to domain - forcing NodeList reset", true);
        _domainHandler.setConnected(false);
        getNodeSocket().clearConnections();
    }
    setSessionLocalID(header.sessionLocalID);
    setSessionUUID(header.sessionUUID);

    if (!_domainHandler.isConnected() && _domainHandler.getURL().scheme() == NetworkingConstants::SCHEME_ZORB &&
        !_domainHandler.getHostname().isEmpty()) {
        _domainHandler.requestDomainSettings();
    }

    const bool settingsKnown = !_domainHandler.getSettingsObject().isEmpty();
    const bool accepted = permissions.can(NodePermissions::Permission::canRezAvatarEntities) ||
                          (settingsKnown && _domainHandler.canConnectWithoutAvatarEntities());
    if (!accepted) {
        return;
    }
    if (!_domainHandler.isConnected()) {
        _domainHandler.setLocalID(header.domainLocalID);
        _domainHandler.setDomainID(header.domainUUID);
        _domainHandler.setConnected(true);
        const auto& address = _domainHandler.addressLink();
        if (address.lookupShareableNameForDomainID) {
            address.lookupShareableNameForDomainID(header.domainUUID);
        }
    }
    applyPermissions(permissions);
    setHMACEnabled(header.authenticatePackets);
    for (const NodeRecord& record : records) {
        addNodeFromRecord(record);
    }
}

void NodeList::addNodeFromRecord(const NodeRecord& record) {
    PendingNodeInfo info;
    info.type = record.type;
    info.uuid = record.uuid;
    info.publicSocket = record.publicSocket;
    info.localSocket = record.localSocket;
    if (info.publicSocket.getAddress().isNull()) {
        info.publicSocket.setAddress(_domainHandler.getIP());
    }
    info.permissions.setFlags(record.permissions);
    info.isReplicated = record.isReplicated;
    info.sessionLocalID = record.sessionLocalID;
    info.connectionSecretUUID = record.connectionSecret;
    addNodeThrottled(info);
}

void NodeList::processDomainServerAddedNode(QSharedPointer<ReceivedMessage> message) {
    if (!_domainHandler.isDomainServerAddress(message->getSenderSockAddr())) {
        return;
    }
    DomainStreamReader reader(message->getMessage());
    NodeRecord record;
    if (!DomainServerPackets::readNodeRecord(reader, record)) {
        noteMalformed(PacketType::DomainServerAddedNode);
        return;
    }
    addNodeFromRecord(record);
}

void NodeList::processDomainServerRemovedNode(QSharedPointer<ReceivedMessage> message) {
    if (!_domainHandler.isDomainServerAddress(message->getSenderSockAddr())) {
        return;
    }
    if (message->getSize() < 16) {
        noteMalformed(PacketType::DomainServerRemovedNode);
        return;
    }
    const QUuid nodeUUID = QUuid::fromRfc4122(message->readWithoutCopy(16));
    qCDebug(networking) << "Received packet from keephall to remove node with UUID"
                        << uuidStringWithoutCurlyBraces(nodeUUID);
    killNodeWithUUID(nodeUUID, -1);
    dropDelayedAdd(nodeUUID);
}

void NodeList::processDomainServerConnectionTokenPacket(QSharedPointer<ReceivedMessage> message) {
    if (_domainHandler.getSockAddr().isNull() || !_domainHandler.isDomainServerAddress(message->getSenderSockAddr())) {
        return;
    }
    if (message->getSize() < 16) {
        noteMalformed(PacketType::DomainServerConnectionToken);
        return;
    }
    _domainHandler.setConnectionToken(QUuid::fromRfc4122(message->readWithoutCopy(16)));
    _domainHandler.clearPendingCheckins();
    sendDomainServerCheckIn();
}
