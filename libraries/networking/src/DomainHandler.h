#pragma once

// The state of the connection to one domain server: its address and ID, the ICE route to it, the
// connection token, the connected and error states, its settings and the refusals it sent.

#include <atomic>
#include <map>

#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include "DomainConnectionLinks.h"
#include "NLPacket.h"
#include "NetworkPeer.h"
#include "SockAddr.h"

class LimitedNodeList;
class QHostInfo;
class ReceivedMessage;

class DomainHandler : public QObject {
    Q_OBJECT
public:
    enum ConnectionRefusedReason : int {
        Unknown = 0,
        ProtocolMismatch,
        LoginErrorMetaverse,
        NotAuthorizedMetaverse,
        TooManyUsers,
        TimedOut,
        LoginErrorDomain,
        NotAuthorizedDomain
    };

    static constexpr int MAX_SILENT_DOMAIN_SERVER_CHECK_INS = 5;
    static constexpr int SETTINGS_REQUEST_INTERVAL_MSECS = 5000;
    static constexpr int API_REFRESH_INTERVAL_MSECS = 2500;
    static constexpr int DENIALS_BEFORE_KEYPAIR_REGENERATION = 3;

    DomainHandler(LimitedNodeList* nodeList, QObject* parent = nullptr);

    static bool isHardRefusal(int reasonCode);

    void setAccountLinks(const AccountLink& account, const DomainAccountLink& domainAccount,
                         const AddressLink& address);
    const AccountLink& accountLink() const { return _account; }
    const DomainAccountLink& domainAccountLink() const { return _domainAccount; }
    const AddressLink& addressLink() const { return _address; }

    void disconnect(QString reason);
    void softReset(QString reason);
    void hardReset(QString reason);

    const QUuid& getUUID() const { return _uuid; }
    void setDomainID(const QUuid& uuid);
    NLPacket::LocalID getLocalID() const { return _localID; }
    void setLocalID(NLPacket::LocalID localID) { _localID = localID; }

    QUrl getURL() const { return _domainURL; }
    QString getHostname() const { return _domainURL.host(); }
    QHostAddress getIP() const { return _sockAddr.getAddress(); }
    const SockAddr& getSockAddr() const { return _sockAddr; }
    quint16 getPort() const { return _sockAddr.getPort(); }
    void setPort(quint16 port) { _sockAddr.setPort(port); }
    // Whether a packet from this address comes from the domain server: address and port must match.
    bool isDomainServerAddress(const SockAddr& sender) const;

    const QUuid& getAssignmentUUID() const { return _assignmentUUID; }
    void setAssignmentUUID(const QUuid& uuid) { _assignmentUUID = uuid; }
    const QUuid& getConnectionToken() const { return _connectionToken; }
    void setConnectionToken(const QUuid& token) { _connectionToken = token; }
    const QUuid& getPendingDomainID() const { return _pendingDomainID; }
    const QUuid& getICEClientID() const { return _iceClientID; }
    const SockAddr& getICEServerSockAddr() const { return _iceServerSockAddr; }
    NetworkPeer& getICEPeer() { return _icePeer; }
    bool requiresICE() const { return !_iceServerSockAddr.getAddress().isNull() || _iceServerSockAddr.getPort() != 0; }
    bool isServerless() const;

    bool isConnected() const { return _isConnected; }
    void setConnected(bool connected);
    void connectToServerless(std::map<QString, QString> namedPaths);
    QString viewpointForNamedPath(const QString& path) const;

    const QJsonObject& getSettingsObject() const { return _settingsObject; }
    void requestDomainSettings();

    QString getPendingPath() const { return _pendingPath; }
    void setPendingPath(const QString& path) { _pendingPath = path; }
    void clearPendingPath() { _pendingPath.clear(); }

    QUrl getErrorDomainURL() const;
    void setErrorDomainURL(const QUrl& url);
    int getLastDomainConnectionError() const { return _lastDomainConnectionError; }

    bool canConnectWithoutAvatarEntities();
    void setCanConnectWithoutAvatarEntities(bool canConnect);
    void clearConnectWithoutAvatarEntitiesAsked() { _haveAskedConnectWithoutAvatarEntities = false; }

    bool getInterstitialModeEnabled() const { return _interstitialModeEnabled; }
    void setInterstitialModeEnabled(bool enabled);

    int getCheckInPacketsSinceLastReply() const { return _checkInPacketsSinceLastReply; }
    void clearPendingCheckins() { _checkInPacketsSinceLastReply = 0; }
    // Counts a check-in about to go out; true when the limit is reached and it must not.
    bool countSilentCheckIn();

    bool isSettingsTimerActive() const { return _settingsTimer.isActive(); }
    bool isAPIRefreshTimerActive() const { return _apiRefreshTimer.isActive(); }

public Q_SLOTS:
    void setURLAndID(QUrl domainURL, QUuid domainID);
    void setIceServerHostnameAndID(const QString& iceServerHostname, const QUuid& id);

    void processSettingsPacketList(QSharedPointer<ReceivedMessage> packetList);
    void processICEPingReplyPacket(QSharedPointer<ReceivedMessage> message);
    void processDTLSRequirementPacket(QSharedPointer<ReceivedMessage> dtlsRequirementPacket);
    void processICEResponsePacket(QSharedPointer<ReceivedMessage> icePacket);
    void processDomainServerConnectionDeniedPacket(QSharedPointer<ReceivedMessage> message);

    void setRedirectErrorState(QUrl errorUrl, QString reasonMessage = "", int reasonCode = -1,
                               const QString& extraInfo = "");
    bool isInErrorState() const { return _isInErrorState; }

    void completedHostnameLookup(const QHostInfo& hostInfo);
    void completedIceServerHostnameLookup();

Q_SIGNALS:
    void domainURLChanged(QUrl domainURL);
    void completedSocketDiscovery();
    void resetting();
    void confirmConnectWithoutAvatarEntities();
    void connectedToDomain(QUrl domainURL);
    void disconnectedFromDomain();
    void iceSocketAndIDReceived();
    void icePeerSocketsReceived();
    void settingsReceived(const QJsonObject& domainSettingsObject);
    void settingsReceiveFail();
    void domainConnectionRefused(QString reasonMessage, int reasonCode, const QString& extraInfo);
    void redirectToErrorDomainURL(QUrl errorDomainURL);
    void redirectErrorStateChanged(bool isInErrorState);
    void limitOfSilentDomainCheckInsReached();

private:
    bool isFromDomainServer(const ReceivedMessage& message) const;
    void sendDisconnectPacket();

    LimitedNodeList* _nodeList;
    AccountLink _account;
    DomainAccountLink _domainAccount;
    AddressLink _address;
    QUuid _uuid;
    NLPacket::LocalID _localID{0};
    QUrl _domainURL;
    mutable QMutex _errorDomainURLMutex;
    QUrl _errorDomainURL;
    SockAddr _sockAddr;
    QUuid _assignmentUUID;
    QUuid _connectionToken;
    QUuid _pendingDomainID;
    QUuid _iceClientID;
    SockAddr _iceServerSockAddr;
    NetworkPeer _icePeer;
    std::atomic<bool> _isConnected{false};
    std::atomic<bool> _haveAskedConnectWithoutAvatarEntities{false};
    std::atomic<bool> _canConnectWithoutAvatarEntities{false};
    std::atomic<bool> _isInErrorState{false};
    QJsonObject _settingsObject;
    QString _pendingPath;
    QTimer _settingsTimer;
    std::atomic<bool> _interstitialModeEnabled{false};
    QSet<QString> _domainConnectionRefusals;
    bool _hasCheckedForAccessToken{false};
    bool _hasCheckedForDomainAccessToken{false};
    int _connectionDenialsSinceKeypairRegen{0};
    int _checkInPacketsSinceLastReply{0};
    QTimer _apiRefreshTimer;
    std::map<QString, QString> _namedPaths;
    std::atomic<int> _lastDomainConnectionError{-1};
};
