// Domain address changes, resets, refusals, settings and the ICE route to the domain server.

#include "DomainHandler.h"

#include <QtCore/QDataStream>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>
#include <QtNetwork/QHostInfo>

#include "DependencyManager.h"
#include "LimitedNodeList.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "PathUtils.h"
#include "ReceivedMessage.h"
#include "SettingHandle.h"
#include "SettingManager.h"
#include "ThreadHelpers.h"
#include "VariantConversions.h"

namespace {
const QString INTERSTITIAL_SETTING = QStringLiteral("enableInterstitialMode");

bool sameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::TolerantConversion);
}
} // namespace

DomainHandler::DomainHandler(LimitedNodeList* nodeList, QObject* parent)
    : QObject(parent), _nodeList(nodeList),
      _sockAddr(SocketType::UDP, QHostAddress(), NetworkingConstants::defaultDomainServerPort()),
      _iceServerSockAddr(SocketType::UDP, QHostAddress(), 0), _settingsTimer(this), _apiRefreshTimer(this) {
    _sockAddr.setObjectName("DomainServer");
    _iceServerSockAddr.setObjectName("IceServer");
    if (DependencyManager::isSet<Setting::Manager>()) {
        _interstitialModeEnabled = Setting::Handle<bool>(INTERSTITIAL_SETTING, false).get();
    }
    connect(this, &DomainHandler::completedSocketDiscovery, &_icePeer, &NetworkPeer::stopPingTimer);

    _settingsTimer.setInterval(SETTINGS_REQUEST_INTERVAL_MSECS);
    connect(&_settingsTimer, &QTimer::timeout, this, &DomainHandler::settingsReceiveFail);

    _apiRefreshTimer.setInterval(API_REFRESH_INTERVAL_MSECS);
    connect(&_apiRefreshTimer, &QTimer::timeout, this, [this] {
        if (_address.refreshPreviousLookup) {
            _address.refreshPreviousLookup();
        }
    });
    connect(this, &DomainHandler::connectedToDomain, &_apiRefreshTimer, &QTimer::stop);
    connect(this, &DomainHandler::redirectToErrorDomainURL, &_apiRefreshTimer, &QTimer::stop);
}

bool DomainHandler::isHardRefusal(int reasonCode) {
    return reasonCode == ProtocolMismatch || reasonCode == NotAuthorizedMetaverse || reasonCode == TooManyUsers ||
           reasonCode == TimedOut || reasonCode == NotAuthorizedDomain;
}

void DomainHandler::setAccountLinks(const AccountLink& account, const DomainAccountLink& domainAccount,
                                    const AddressLink& address) {
    _account = account;
    _domainAccount = domainAccount;
    _address = address;
}

bool DomainHandler::isServerless() const {
    return _domainURL.scheme() != NetworkingConstants::SCHEME_ZORB;
}

bool DomainHandler::isDomainServerAddress(const SockAddr& sender) const {
    return sameHost(sender.getAddress(), _sockAddr.getAddress()) && sender.getPort() == _sockAddr.getPort();
}

bool DomainHandler::isFromDomainServer(const ReceivedMessage& message) const {
    return isDomainServerAddress(message.getSenderSockAddr());
}

void DomainHandler::setDomainID(const QUuid& uuid) {
    if (uuid != _uuid) {
        _uuid = uuid;
        qCDebug(networking) << "Domain ID changed to" << uuidStringWithoutCurlyBraces(_uuid);
    }
}

void DomainHandler::setConnected(bool connected) {
    if (_isConnected == connected) {
        return;
    }
    _isConnected = connected;
    if (connected) {
        _lastDomainConnectionError = -1;
        Q_EMIT connectedToDomain(_domainURL);
    } else {
        Q_EMIT disconnectedFromDomain();
    }
}

void DomainHandler::sendDisconnectPacket() {
    static auto disconnectPacket = NLPacket::create(PacketType::DomainDisconnectRequest, 0);
    _nodeList->sendUnreliablePacket(*disconnectPacket, _sockAddr);
}

void DomainHandler::disconnect(QString reason) {
    if (_isConnected) {
        sendDisconnectPacket();
    }
    _uuid = QUuid();
    _connectionToken = QUuid();
    _icePeer.reset();
    if (requiresICE()) {
        _sockAddr.clear();
    }
    qCDebug(iceLogCategory) << "Disconnecting from domain server.";
    qCDebug(iceLogCategory) << "REASON:" << reason;
    setConnected(false);
}

void DomainHandler::softReset(QString reason) {
    qCDebug(networking) << "Resetting current domain connection information.";
    disconnect(reason);
    _settingsObject = QJsonObject();
    _connectionDenialsSinceKeypairRegen = 0;
    _checkInPacketsSinceLastReply = 0;
    QMetaObject::invokeMethod(&_settingsTimer, "stop");
    if (!_isInErrorState) {
        QMetaObject::invokeMethod(&_apiRefreshTimer, "start");
    }
}

void DomainHandler::hardReset(QString reason) {
    Q_EMIT resetting();
    softReset(reason);
    _haveAskedConnectWithoutAvatarEntities = false;
    _canConnectWithoutAvatarEntities = false;
    _isInErrorState = false;
    Q_EMIT redirectErrorStateChanged(false);
    qCDebug(networking) << "Hard reset in NodeList DomainHandler.";
    _pendingDomainID = QUuid();
    _iceServerSockAddr = SockAddr(SocketType::UDP, QHostAddress(), 0);
    _iceServerSockAddr.setObjectName("IceServer");
    _sockAddr.clear();
    _domainURL = QUrl();
    _domainConnectionRefusals.clear();
    _hasCheckedForAccessToken = false;
    _pendingPath.clear();
}

void DomainHandler::setURLAndID(QUrl domainURL, QUuid domainID) {
    _pendingDomainID = domainID;
    if (domainURL.scheme() != NetworkingConstants::SCHEME_ZORB) {
        _sockAddr.clear();
        if (domainURL.scheme() == NetworkingConstants::SCHEME_FILE) {
            domainURL = PathUtils::expandTildeUrl(domainURL);
        }
    }
    const quint16 domainPort = quint16(domainURL.port(NetworkingConstants::defaultDomainServerPort()));
    const bool retarget =
        _domainURL != domainURL ||
        (_sockAddr.getPort() != domainPort && domainURL.scheme() == NetworkingConstants::SCHEME_ZORB) ||
        isServerless() || _isInErrorState;
    if (!retarget) {
        return;
    }
    hardReset("Changing domain URL");
    const QString previousHost = _domainURL.host();
    _domainURL = domainURL;
    _hasCheckedForDomainAccessToken = false;

    if (previousHost != domainURL.host()) {
        qCDebug(networking) << "Updated domain hostname to" << domainURL.host();
        if (!domainURL.host().isEmpty()) {
            if (domainURL.scheme() == NetworkingConstants::SCHEME_ZORB) {
                qCDebug(networking, "Looking up DS hostname %s.", qPrintable(domainURL.host()));
                QHostInfo::lookupHost(domainURL.host(), this, &DomainHandler::completedHostnameLookup);
            }
            _nodeList->flagTimeForConnectionStep(LimitedNodeList::SetDomainHostname);
        }
    }
    if (_domainAccount.setDomainURL) {
        _domainAccount.setDomainURL(_domainURL);
    }
    Q_EMIT domainURLChanged(_domainURL);
    if (_sockAddr.getPort() != domainPort) {
        qCDebug(networking) << "Updated domain port to" << domainPort;
        _sockAddr.setPort(domainPort);
    }
}

void DomainHandler::completedHostnameLookup(const QHostInfo& hostInfo) {
    for (const QHostAddress& address : hostInfo.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            _sockAddr.setAddress(address);
            _nodeList->flagTimeForConnectionStep(LimitedNodeList::SetDomainSocket);
            qCDebug(networking, "DS at %s is at %s", qPrintable(hostInfo.hostName()), qPrintable(address.toString()));
            Q_EMIT completedSocketDiscovery();
            return;
        }
    }
    qCDebug(networking) << "Failed domain server lookup";
}

void DomainHandler::setIceServerHostnameAndID(const QString& iceServerHostname, const QUuid& id) {
    const bool newServer = _iceServerSockAddr.getAddress().toString() != iceServerHostname;
    const bool newID = id != _pendingDomainID;
    if (!newServer && !newID && !_isInErrorState) {
        return;
    }
    QString reason;
    if (newServer) {
        reason += "New ICE server;";
    }
    if (newID) {
        reason += "New domain ID;";
    }
    if (_isInErrorState) {
        reason += "Domain in error state;";
    }
    hardReset(reason);
    _iceClientID = QUuid::createUuid();
    _pendingDomainID = id;
    _iceServerSockAddr = SockAddr(SocketType::UDP, iceServerHostname, NetworkingConstants::iceServerPort());
    _iceServerSockAddr.setObjectName("IceServer");
    _nodeList->flagTimeForConnectionStep(LimitedNodeList::SetICEServerHostname);
    if (_iceServerSockAddr.getAddress().isNull()) {
        connect(&_iceServerSockAddr, &SockAddr::lookupCompleted, this,
                &DomainHandler::completedIceServerHostnameLookup);
    } else {
        completedIceServerHostnameLookup();
    }
    qCDebug(iceLogCategory) << "ICE required to connect to domain via ice server at" << iceServerHostname;
}

void DomainHandler::completedIceServerHostnameLookup() {
    qCDebug(iceLogCategory) << "ICE server socket is at" << _iceServerSockAddr;
    _nodeList->flagTimeForConnectionStep(LimitedNodeList::SetICEServerSocket);
    Q_EMIT iceSocketAndIDReceived();
}

bool DomainHandler::countSilentCheckIn() {
    ++_checkInPacketsSinceLastReply;
    if (_checkInPacketsSinceLastReply > 1) {
        qCDebug(iceLogCategory) << "Silent domain checkins:" << _checkInPacketsSinceLastReply;
    }
    if (_checkInPacketsSinceLastReply > 2) {
        qCDebug(iceLogCategory) << _checkInPacketsSinceLastReply
                                << "seconds since last domain list request, squelching traffic";
        _nodeList->setSquelchNodeTraffic(true);
    }
    if (_checkInPacketsSinceLastReply > MAX_SILENT_DOMAIN_SERVER_CHECK_INS) {
        qCDebug(networking) << "Limit of silent domain checkins reached (network qt queue: "
                            << pendingEventCount(_nodeList->thread()) << ")";
        Q_EMIT limitOfSilentDomainCheckInsReached();
        return true;
    }
    return false;
}

void DomainHandler::requestDomainSettings() {
    qCDebug(networking) << "Requesting settings from domain server";
    auto packet = NLPacket::create(PacketType::DomainSettingsRequest, 1, true);
    packet->writePrimitive(quint8(NodeType::assignmentTypeForNodeType(NodeType::Agent)));
    _nodeList->sendPacket(std::move(packet), _sockAddr);
    _settingsTimer.start();
}

void DomainHandler::processSettingsPacketList(QSharedPointer<ReceivedMessage> packetList) {
    if (!isFromDomainServer(*packetList)) {
        return;
    }
    _settingsTimer.stop();
    _settingsObject = QJsonDocument::fromJson(packetList->getMessage()).object();
    if (!_settingsObject.isEmpty()) {
        qCDebug(networking) << "Received domain settings: \n" << _settingsObject;
    }
    Q_EMIT settingsReceived(_settingsObject);
}

void DomainHandler::processDTLSRequirementPacket(QSharedPointer<ReceivedMessage> dtlsRequirementPacket) {
    if (!isFromDomainServer(*dtlsRequirementPacket)) {
        return;
    }
    quint16 dtlsPort = 0;
    if (dtlsRequirementPacket->readPrimitive(&dtlsPort) != qint64(sizeof(dtlsPort))) {
        return;
    }
    qCDebug(networking) << "keephall DTLS port changed to" << dtlsPort << "- Enabling DTLS.";
    _sockAddr.setPort(dtlsPort);
}

void DomainHandler::processDomainServerConnectionDeniedPacket(QSharedPointer<ReceivedMessage> message) {
    if (!isFromDomainServer(*message)) {
        return;
    }
    _apiRefreshTimer.stop();
    _checkInPacketsSinceLastReply = 0;

    quint8 reasonCode = 0;
    quint16 reasonSize = 0;
    quint16 extraInfoSize = 0;
    message->readPrimitive(&reasonCode);
    message->readPrimitive(&reasonSize);
    const QString reasonMessage = QString::fromUtf8(message->read(reasonSize));
    message->readPrimitive(&extraInfoSize);
    const QString extraInfo = QString::fromUtf8(message->read(extraInfoSize));

    const QString shownExtraInfo = extraInfo.toLower().startsWith("http") ? QString() : extraInfo;
    qCWarning(networking) << "The keephall denied a connection request: " << reasonMessage
                          << " extraInfo:" << shownExtraInfo;

    if (!_domainConnectionRefusals.contains(reasonMessage)) {
        _domainConnectionRefusals.insert(reasonMessage);
        setRedirectErrorState(getErrorDomainURL(), reasonMessage, reasonCode, extraInfo);
    }

    if (reasonCode == LoginErrorMetaverse || reasonCode == NotAuthorizedMetaverse) {
        qCWarning(networking) << "Make sure you are logged in to the directory server.";
        if (!_hasCheckedForAccessToken) {
            if (_account.checkAndSignalForAccessToken) {
                _account.checkAndSignalForAccessToken();
            }
            _hasCheckedForAccessToken = true;
        }
        if (++_connectionDenialsSinceKeypairRegen >= DENIALS_BEFORE_KEYPAIR_REGENERATION) {
            if (_account.generateNewKeypair) {
                _account.generateNewKeypair();
            }
            _connectionDenialsSinceKeypairRegen = 0;
        }
        if (_domainAccount.setAuthentication) {
            _domainAccount.setAuthentication(QString(), QString());
        }
    } else if (reasonCode == LoginErrorDomain || reasonCode == NotAuthorizedDomain) {
        qCWarning(networking) << "Make sure you are logged in to the domain.";
        QString authURL;
        QString clientID;
        if (!extraInfo.isEmpty()) {
            const QStringList parts = extraInfo.split('|', Qt::KeepEmptyParts);
            authURL = parts.value(0);
            clientID = parts.value(1);
        }
        if (_domainAccount.setAuthentication) {
            _domainAccount.setAuthentication(authURL, clientID);
        }
        if (!_hasCheckedForDomainAccessToken) {
            if (_domainAccount.checkAndSignalForAccessToken) {
                _domainAccount.checkAndSignalForAccessToken();
            }
            _hasCheckedForDomainAccessToken = true;
        }
    }
}

void DomainHandler::setRedirectErrorState(QUrl errorUrl, QString reasonMessage, int reasonCode,
                                          const QString& extraInfo) {
    _lastDomainConnectionError = reasonCode;
    if (getInterstitialModeEnabled() && isHardRefusal(reasonCode)) {
        setErrorDomainURL(errorUrl);
        _isInErrorState = true;
        qCDebug(networking) << "Error connecting to domain: " << reasonMessage;
        Q_EMIT redirectErrorStateChanged(true);
        Q_EMIT redirectToErrorDomainURL(errorUrl);
    } else {
        Q_EMIT domainConnectionRefused(reasonMessage, reasonCode, extraInfo);
    }
}

QUrl DomainHandler::getErrorDomainURL() const {
    QMutexLocker locker(&_errorDomainURLMutex);
    return _errorDomainURL;
}

void DomainHandler::setErrorDomainURL(const QUrl& url) {
    QMutexLocker locker(&_errorDomainURLMutex);
    _errorDomainURL = url;
}

void DomainHandler::setInterstitialModeEnabled(bool enabled) {
    _interstitialModeEnabled = enabled;
    if (DependencyManager::isSet<Setting::Manager>()) {
        Setting::Handle<bool>(INTERSTITIAL_SETTING, false).set(enabled);
    }
}

bool DomainHandler::canConnectWithoutAvatarEntities() {
    if (_canConnectWithoutAvatarEntities) {
        return true;
    }
    if (_haveAskedConnectWithoutAvatarEntities) {
        return false;
    }
    if (!_isConnected) {
        Q_EMIT confirmConnectWithoutAvatarEntities();
        return _canConnectWithoutAvatarEntities;
    }
    // The right was taken away inside the domain: stay without asking.
    _haveAskedConnectWithoutAvatarEntities = true;
    _canConnectWithoutAvatarEntities = true;
    return true;
}

void DomainHandler::setCanConnectWithoutAvatarEntities(bool canConnect) {
    _canConnectWithoutAvatarEntities = canConnect;
    _haveAskedConnectWithoutAvatarEntities = true;
}

void DomainHandler::connectToServerless(std::map<QString, QString> namedPaths) {
    _namedPaths = std::move(namedPaths);
    setConnected(true);
}

QString DomainHandler::viewpointForNamedPath(const QString& path) const {
    const auto it = _namedPaths.find(path);
    if (it != _namedPaths.end()) {
        return it->second;
    }
    if (path == NetworkingConstants::DEFAULT_NAMED_PATH) {
        return NetworkingConstants::DEFAULT_NAMED_PATH_VIEWPOINT;
    }
    return QString();
}

void DomainHandler::processICEResponsePacket(QSharedPointer<ReceivedMessage> icePacket) {
    if (!sameHost(icePacket->getSenderSockAddr().getAddress(), _iceServerSockAddr.getAddress()) ||
        icePacket->getSenderSockAddr().getPort() != _iceServerSockAddr.getPort()) {
        return;
    }
    if (!_icePeer.getLocalSocket().isNull() && !_icePeer.getPublicSocket().isNull()) {
        qCDebug(iceLogCategory)
            << "Received an ICE peer packet for keephall but we already have sockets. Not processing.";
        return;
    }
    _apiRefreshTimer.start();

    QDataStream stream(icePacket->getMessage());
    NetworkPeer peer;
    stream >> peer;
    if (stream.status() != QDataStream::Ok) {
        qCDebug(iceLogCategory) << "Dropping a malformed ICE peer packet";
        return;
    }
    SockAddr publicSocket = peer.getPublicSocket();
    SockAddr localSocket = peer.getLocalSocket();
    publicSocket.setType(SocketType::UDP);
    localSocket.setType(SocketType::UDP);
    _icePeer.setUUID(peer.getUUID());
    _icePeer.setPublicSocket(publicSocket);
    _icePeer.setLocalSocket(localSocket);
    _nodeList->flagTimeForConnectionStep(LimitedNodeList::ReceiveDSPeerInformation);

    if (_icePeer.getUUID() != _pendingDomainID) {
        qCDebug(iceLogCategory)
            << "Received a network peer with ID that does not match current domain. Will not attempt connection.";
        _icePeer.reset();
        return;
    }
    qCDebug(iceLogCategory) << "Received network peer object for domain -" << _icePeer;
    _icePeer.startPingTimer();
    Q_EMIT icePeerSocketsReceived();
}

void DomainHandler::processICEPingReplyPacket(QSharedPointer<ReceivedMessage> message) {
    const SockAddr& sender = message->getSenderSockAddr();
    qCDebug(iceLogCategory) << "Received reply from keephall on" << sender;
    if (!_sockAddr.getAddress().isNull()) {
        return;
    }
    _apiRefreshTimer.stop();
    if (sender == _icePeer.getLocalSocket()) {
        qCDebug(iceLogCategory) << "Connecting to domain using local socket";
    } else if (sender == _icePeer.getPublicSocket()) {
        qCDebug(iceLogCategory) << "Conecting to domain using public socket";
    } else {
        qCDebug(iceLogCategory) << "Reply does not match either local or public socket for domain. Will not connect.";
        return;
    }
    _nodeList->flagTimeForConnectionStep(LimitedNodeList::SetDomainSocket);
    _sockAddr = sender;
    _sockAddr.setObjectName("DomainServer");
    _domainURL.setScheme(NetworkingConstants::SCHEME_ZORB);
    _domainURL.setHost(_sockAddr.getAddress().toString());
    Q_EMIT domainURLChanged(_domainURL);
    Q_EMIT completedSocketDiscovery();
}
