#pragma once

// The client's node list: joins a domain through check-ins, keeps the nodes the domain list names,
// finds a working address for each by pings and hole punching, and carries the user's requests
// about other people to the servers that act on them.

#include <atomic>

#include <QtCore/QJsonObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include "DomainConnectionLinks.h"
#include "DomainHandler.h"
#include "LimitedNodeList.h"

struct NodeRecord;

class NodeList : public LimitedNodeList {
    Q_OBJECT
public:
    // Check-in bursts never exceed this many packets.
    static constexpr int MAX_CHECK_IN_BURST = 20;
    static constexpr int KEEPALIVE_PING_INTERVAL_MSECS = 1000;
    static constexpr int ICE_PING_ATTEMPTS_BEFORE_REQUERY = 8;
    // The connect request's system information is sent only up to this compressed size.
    static constexpr int MAX_SYSTEM_INFO_SIZE = 1000;

    NodeList(char ownerType, int socketListenPort = -1, int dtlsListenPort = -1, QObject* parent = nullptr);
    ~NodeList() override;

    void startThread();

    bool actsAsDomainServer() const override { return false; }
    QUuid currentDomainID() const override { return _domainHandler.getUUID(); }
    NLPacket::LocalID currentDomainLocalID() const override { return _domainHandler.getLocalID(); }
    SockAddr currentDomainSockAddr() const override { return _domainHandler.getSockAddr(); }

    DomainHandler& getDomainHandler() { return _domainHandler; }
    NodeType_t getOwnerType() const { return _ownerType; }
    const QSet<NodeType_t>& getNodeInterestSet() const { return _nodeTypesOfInterest; }
    void addNodeTypesOfInterest(const QSet<NodeType_t>& setOfNodeTypes);
    bool isDomainOrNodeAddress(const SockAddr& sockAddr) const;

    // The account, domain-account and address services, installed by the application.
    void setLinks(const AccountLink& account, const DomainAccountLink& domainAccount, const AddressLink& address);
    // The platform's hardware profile for the connect request; a test can give a fixed one.
    void setSystemInfoSource(std::function<QJsonObject()> source) { _systemInfoSource = std::move(source); }

    void setIsShuttingDown(bool shuttingDown) { _isShuttingDown = shuttingDown; }
    void setCheckInEnabled(bool enabled) { _checkInEnabled = enabled; }
    void setDomainPortAutoDiscovery(bool enabled) { _domainPortAutoDiscovery = enabled; }

    // Malformed domain-server packets refused since construction.
    quint64 malformedPacketCount() const { return _malformedPackets; }

    void pingInactiveNode(const SharedNodePointer& node);
    QByteArray buildCheckInPayload(bool connectRequest, const QUuid& connectUUID, const QByteArray& systemInfo,
                                   const QByteArray& usernameSignature) const;
    // The compressed system information for the connect request, or a null array beyond the cap.
    QByteArray compressedSystemInfo() const;

    // Requests about other people and the session.
    void ignoreNodeBySessionID(const QUuid& nodeID, bool ignoreEnabled);
    bool isIgnoringNode(const QUuid& nodeID) const;
    void personalMuteNodeBySessionID(const QUuid& nodeID, bool muteEnabled);
    bool isPersonalMutingNode(const QUuid& nodeID) const;
    void forgetIgnoredAndMuted(const QUuid& nodeID);
    void kickNodeBySessionID(const QUuid& nodeID, unsigned int banFlags);
    void muteNodeBySessionID(const QUuid& nodeID);
    void setAvatarGain(const QUuid& nodeID, float gain);
    float getAvatarGain(const QUuid& nodeID);
    void setInjectorGain(float gain);
    float getInjectorGain() const { return _injectorGain; }
    void setIgnoreRadiusEnabled(bool enabled);
    bool getIgnoreRadiusEnabled() const;
    void setRequestsDomainListData(bool requested);
    bool getRequestsDomainListData() const { return _requestsDomainListData; }
    qint64 requestUsernameFromSessionID(const QUuid& nodeID);
    void sendPathQuery(const QString& newPath);
    // One byte for a gain in dB: a fast power of two, then two steps per dB with 0 dB at 195.
    static quint8 encodeGain(float gainInDB);

    Q_INVOKABLE qlonglong sendStats(QJsonObject statsObject, SockAddr destination);
    Q_INVOKABLE qlonglong sendStatsToDomainServer(QJsonObject statsObject);

public Q_SLOTS:
    void reset(QString reason, bool skipDomainHandlerReset);
    void reset(QString reason) { reset(reason, false); }
    void resetFromDomainHandler() { reset("Reset from Domain Handler", true); }

    void sendDomainServerCheckIn();
    void handleDSPathQuery(const QString& newPath);

    void processDomainList(QSharedPointer<ReceivedMessage> message);
    void processDomainServerAddedNode(QSharedPointer<ReceivedMessage> message);
    void processDomainServerRemovedNode(QSharedPointer<ReceivedMessage> message);
    void processDomainServerPathResponse(QSharedPointer<ReceivedMessage> message);
    void processDomainServerConnectionTokenPacket(QSharedPointer<ReceivedMessage> message);
    void processPingPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void processPingReplyPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void processICEPingPacket(QSharedPointer<ReceivedMessage> message);
    void processUsernameFromIDReply(QSharedPointer<ReceivedMessage> message);

    void stopKeepalivePingTimer();
    void sendPendingDSPathQuery();
    void handleICEConnectionToDomainServer();
    void startNodeHolePunch(const SharedNodePointer& node);
    void handleNodePingTimeout();
    void pingPunchForDomainServer();
    void sendKeepAlivePings();
    void maybeSendIgnoreSetToNode(SharedNodePointer node);

Q_SIGNALS:
    void receivedDomainServerList();
    void ignoredNode(const QUuid& nodeID, bool enabled);
    void ignoreRadiusEnabledChanged(bool isIgnored);
    void usernameFromIDReply(const QString& nodeID, const QString& username, const QString& machineFingerprint,
                             bool isAdmin);

private:
    void addNodeFromRecord(const NodeRecord& record);
    void sendIgnoreRadiusState(const SharedNodePointer& destinationNode);
    void noteMalformed(PacketType type);

    NodeType_t _ownerType;
    QSet<NodeType_t> _nodeTypesOfInterest;
    DomainHandler _domainHandler;
    std::atomic<bool> _isShuttingDown{false};
    QTimer _keepAlivePingTimer;
    std::atomic<bool> _requestsDomainListData{false};
    std::atomic<bool> _checkInEnabled{true};
    bool _domainPortAutoDiscovery{true};

    mutable QReadWriteLock _ignoredSetLock;
    QSet<QUuid> _ignoredNodeIDs;
    mutable QReadWriteLock _personalMutedSetLock;
    QSet<QUuid> _personalMutedNodeIDs;
    mutable QReadWriteLock _avatarGainMapLock;
    QHash<QUuid, float> _avatarGainMap;
    std::atomic<float> _avatarGain{0.0f};
    std::atomic<float> _injectorGain{0.0f};
    std::atomic<bool> _ignoreRadiusEnabled{false};

    std::function<QJsonObject()> _systemInfoSource;
    quint64 _malformedPackets{0};
};
