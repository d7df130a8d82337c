#pragma once

// The table of a domain's nodes by UUID and local ID, the own identity and rights in the domain,
// the socket and every send to a node or address, public and local address discovery, the record
// of connection steps, and the removal of nodes that fall silent.

#include <functional>
#include <limits>
#include <map>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include "DependencyManager.h"
#include "NLPacket.h"
#include "Node.h"
#include "NodePermissions.h"
#include "NodeType.h"
#include "SockAddr.h"

class HMACAuth;
class NLPacketList;
class PacketReceiver;
class QTimer;
class QUdpSocket;
class ReceivedMessage;
namespace udt {
class BasePacket;
class Packet;
class Socket;
} // namespace udt

using ConnectionID = qint64;

// One node addition held back by the agent rate limit.
struct PendingNodeInfo {
    NodeType_t type{NodeType::Unassigned};
    QUuid uuid;
    SockAddr publicSocket;
    SockAddr localSocket;
    NodePermissions permissions;
    bool isReplicated{false};
    NLPacket::LocalID sessionLocalID{0};
    QUuid connectionSecretUUID;
};

class LimitedNodeList : public QObject, public Dependency {
    Q_OBJECT
public:
    enum ConnectionStep {
        LookupAddress = 1,
        HandleAddress,
        SendSTUNRequest,
        SetPublicSocketFromSTUN,
        SetICEServerHostname,
        SetICEServerSocket,
        SendICEServerQuery,
        ReceiveDSPeerInformation,
        SendPingsToDS,
        SetDomainHostname,
        SetDomainSocket,
        SendDSCheckIn,
        ReceiveDSList,
        AddedAudioMixer,
        SendAudioPing,
        SetAudioMixerSocket,
        SendAudioPacket,
        ReceiveFirstAudioPacket
    };
    Q_ENUM(ConnectionStep)

    enum ConnectReason { Connect = 0, SilentDomainDisconnect, Awake };
    Q_ENUM(ConnectReason)

    static constexpr quint64 NODE_SILENCE_THRESHOLD_USECS = 10 * 1000 * 1000;

    // Microseconds of a clock that never steps back; tests drive their own.
    using Clock = std::function<quint64()>;

    enum PingType : quint8 { Agnostic = 0, Local, Public, Symmetric };

    static constexpr int STUN_INITIAL_UPDATE_INTERVAL_MSECS = 250;
    static constexpr int STUN_STEADY_UPDATE_INTERVAL_MSECS = 10 * 1000;
    static constexpr int STUN_LOOKUP_TIMEOUT_MSECS = 10 * 1000;
    static constexpr int MAX_INITIAL_STUN_REQUESTS = 10;
    static constexpr int LOCAL_SOCKET_UPDATE_INTERVAL_MSECS = 5 * 1000;
    static constexpr int NODE_SILENCE_CHECK_MSECS = 10 * 1000;
    static constexpr int CONNECTION_STATS_SAMPLE_MSECS = 1000;
    static constexpr int DELAYED_ADDS_INTERVAL_MSECS = 1000;
    static constexpr quint32 STUN_MAGIC_COOKIE = 0x2112A442;
    static constexpr int STUN_HEADER_SIZE = 20;
    static constexpr int STUN_TRANSACTION_ID_SIZE = 12;
    static constexpr int PING_PAYLOAD_SIZE = 17;

    // The UDP and DTLS ports asked for; -1 takes the saved port (UDP) or no socket (DTLS).
    explicit LimitedNodeList(int socketListenPort = -1, int dtlsListenPort = -1, QObject* parent = nullptr);
    ~LimitedNodeList() override;

    // The interface the node socket binds to; any IPv4 interface unless set before construction.
    static void setBindAddress(const QHostAddress& address);
    static QHostAddress bindAddress();

    virtual bool actsAsDomainServer() const { return true; }
    virtual QUuid currentDomainID() const { return QUuid(); }
    virtual NLPacket::LocalID currentDomainLocalID() const { return 0; }
    virtual SockAddr currentDomainSockAddr() const { return SockAddr(); }

    PacketReceiver& getPacketReceiver() { return *_packetReceiver; }
    udt::Socket& getNodeSocket() { return *_nodeSocket; }

    QUuid getSessionUUID() const;
    void setSessionUUID(const QUuid& sessionUUID);
    NLPacket::LocalID getSessionLocalID() const;
    void setSessionLocalID(NLPacket::LocalID sessionLocalID);

    void applyPermissions(const NodePermissions& newPermissions);
    const NodePermissions& getPermissions() const { return _permissions; }

    SharedNodePointer nodeWithUUID(const QUuid& nodeUUID) const;
    SharedNodePointer nodeWithLocalID(NLPacket::LocalID localID) const;
    SharedNodePointer soloNodeOfType(NodeType_t nodeType) const;
    SharedNodePointer nodeWithSockAddr(const SockAddr& sockAddr) const;
    bool isKnownNodeAddress(const SockAddr& sockAddr) const { return !nodeWithSockAddr(sockAddr).isNull(); }
    int size() const;

    SharedNodePointer insertOrUpdateNode(const QUuid& uuid, NodeType_t nodeType, const SockAddr& publicSocket,
                                         const SockAddr& localSocket, NLPacket::LocalID localID = 0,
                                         bool isReplicated = false, bool isUpstream = false,
                                         const QUuid& connectionSecret = QUuid(),
                                         const NodePermissions& permissions = NodePermissions());

    void addNodeThrottled(const PendingNodeInfo& info);
    void dropDelayedAdd(const QUuid& nodeUUID);
    void setAgentAddLimit(quint64 limit) { _agentAddLimit = limit; }
    int delayedAddCount() const { return int(_delayedAdds.size()); }

    // The connection ID survives a node's removal and advances with each one.
    ConnectionID connectionIDForNode(const QUuid& nodeUUID) const { return _connectionIDs.value(nodeUUID, -1); }

    // Read-locked walks; the visitor must not add or remove nodes.
    void eachNode(const std::function<void(const SharedNodePointer&)>& visitor) const;
    void eachMatchingNode(const std::function<bool(const SharedNodePointer&)>& predicate,
                          const std::function<void(const SharedNodePointer&)>& visitor) const;

    // Renewed from the same clock that decides about silence.
    void noteHeardFrom(Node& node) const { node.setLastHeardMicrostamp(_clock()); }
    void setClock(Clock clock) { _clock = std::move(clock); }
    quint64 now() const { return _clock(); }

    // The socket's packet filter: version first, then sender and HMAC.
    bool verifyIncomingPacket(const udt::Packet& packet);
    bool packetVersionMatch(const udt::Packet& packet);
    bool packetSourceAndHashMatchAndTrackBandwidth(const udt::Packet& packet);
    void setHMACEnabled(bool enabled) { _hmacEnabled = enabled; }
    bool isHMACEnabled() const { return _hmacEnabled; }

    // Sending. A negative result means nothing was sent; owned packets are consumed in every case.
    qint64 sendPacket(std::unique_ptr<NLPacket> packet, const Node& destinationNode);
    qint64 sendPacket(std::unique_ptr<NLPacket> packet, const Node& destinationNode, const SockAddr& overrideSockAddr);
    qint64 sendPacket(std::unique_ptr<NLPacket> packet, const SockAddr& sockAddr, HMACAuth* hmacAuth = nullptr);
    qint64 sendUnreliablePacket(const NLPacket& packet, const Node& destinationNode);
    qint64 sendUnreliablePacket(const NLPacket& packet, const SockAddr& sockAddr, HMACAuth* hmacAuth = nullptr);
    qint64 sendPacketList(std::unique_ptr<NLPacketList> packetList, const Node& destinationNode);
    qint64 sendPacketList(std::unique_ptr<NLPacketList> packetList, const SockAddr& sockAddr);
    unsigned broadcastToNodes(std::unique_ptr<NLPacket> packet, const QSet<NodeType_t>& destinationNodeTypes);
    void stampPacketHeader(NLPacket& packet, HMACAuth* hmacAuth = nullptr);
    void logAllNodeStats(quint64 now);

    bool isSquelchingNodeTraffic() const { return _squelchNodeTraffic; }
    void setSquelchNodeTraffic(bool squelch) { _squelchNodeTraffic = squelch; }

    // Addresses: the public one from STUN, the local one guessed or confirmed by a TCP probe.
    const SockAddr& getPublicSockAddr() const { return _publicSockAddr; }
    const SockAddr& getLocalSockAddr() const { return _localSockAddr; }
    const SockAddr& getSTUNSockAddr() const { return _stunSockAddr; }
    bool hasCompletedInitialSTUN() const { return _hasCompletedInitialSTUN; }
    // Datagrams from the STUN server's address that answered none of our requests.
    quint64 refusedSTUNResponseCount() const { return _refusedSTUNResponses; }
    void setLocalSockAddr(const SockAddr& sockAddr);
    // The raw handler for datagrams from the STUN server's address.
    void readSTUNResponse(std::unique_ptr<udt::BasePacket> packet);
    // Whether a datagram is the answer to one of our recent binding requests; writes the mapped address.
    bool parseSTUNResponse(const char* data, qint64 size, QHostAddress& address, quint16& port) const;
    static bool parseSTUNResponse(const char* data, qint64 size, const std::vector<QByteArray>& transactionIDs,
                                  QHostAddress& address, quint16& port);

    std::unique_ptr<NLPacket> makePingPacket(const QUuid& nodeUUID, PingType pingType = Agnostic);
    std::unique_ptr<NLPacket> makePingReplyPacket(ReceivedMessage& message);
    static std::unique_ptr<NLPacket> makeICEPingPacket(PingType pingType, const QUuid& iceID);
    static std::unique_ptr<NLPacket> makeICEPingReplyPacket(ReceivedMessage& message, const QUuid& headerID);
    void sendICEPeerQuery(const SockAddr& iceServerSockAddr, const QUuid& clientID, const QUuid& peerID);

    // The port a domain server on this machine publishes for this user; false when none can be read.
    bool readLocalServerPort(const QString& key, quint16& port);
    Q_INVOKABLE void setSocketLocalPort(SocketType socketType, ushort socketLocalPort);

    int getInboundPPS() const { return _inboundPPS; }
    int getOutboundPPS() const { return _outboundPPS; }
    float getInboundKbps() const { return _inboundKbps; }
    float getOutboundKbps() const { return _outboundKbps; }

    void setConnectionStepTimingEnabled(bool enabled) { _connectionStepTimingEnabled = enabled; }
    void flagTimeForConnectionStep(ConnectionStep connectionStep);
    std::map<quint64, ConnectionStep> getConnectionTimes() const;

    ConnectReason getConnectReason() const { return _connectReason; }
    void setConnectReason(ConnectReason reason) { _connectReason = reason; }
    quint64 getLastKillTime() const { return _lastKillTime; }
    quint64 getConnectStartTime() const { return _connectStartTime; }

public Q_SLOTS:
    void reset(QString reason);
    void eraseAllNodes(QString reason);
    void removeSilentNodes();
    bool killNodeWithUUID(const QUuid& nodeUUID, ConnectionID newConnectionID);
    bool killNodeWithUUID(const QUuid& nodeUUID) { return killNodeWithUUID(nodeUUID, -1); }
    void noteAwakening() { _connectReason = Awake; }
    void clientConnectionToSockAddrReset(const SockAddr& sockAddr);
    void processDelayedAdds();
    void flagTimeForConnectionStep(LimitedNodeList::ConnectionStep connectionStep, qulonglong timestamp);
    void sampleConnectionStats();

    void updateLocalSocket();
    void startSTUNPublicSocketUpdate();
    virtual void sendSTUNRequest();
    void connectedForLocalSocketTest();
    void errorTestingLocalSocket();
    void STUNAddressLookupTimeout();
    void STUNAddressLookupFailed();
    void addSTUNHandlerToUnfiltered();

Q_SIGNALS:
    void packetVersionMismatch(PacketType type, const SockAddr& senderSockAddr, const QUuid& senderUUID);
    void uuidChanged(const QUuid& ownerUUID, const QUuid& oldUUID);
    void nodeAdded(SharedNodePointer node);
    void nodeSocketUpdated(SharedNodePointer node);
    void nodeKilled(SharedNodePointer node);
    void nodeActivated(SharedNodePointer node);
    void clientConnectionToNodeReset(SharedNodePointer node);
    void localSockAddrChanged(const SockAddr& localSockAddr);
    void publicSockAddrChanged(const SockAddr& publicSockAddr);

    void isAllowedEditorChanged(bool isAllowedEditor);
    void canRezChanged(bool canRez);
    void canRezTmpChanged(bool canRezTmp);
    void canWriteAssetsChanged(bool canWriteAssets);
    void canKickChanged(bool canKick);
    void canReplaceContentChanged(bool canReplaceContent);
    void canGetAndSetPrivateUserDataChanged(bool canGetAndSetPrivateUserData);
    void canRezAvatarEntitiesChanged(bool canRezAvatarEntities);
    void canViewAssetURLsChanged(bool canViewAssetURLs);

protected:
    void finishNodeKill(const SharedNodePointer& node, ConnectionID nextConnectionID = -1);
    // Erases under the write lock, then finishes the kill outside it.
    void eraseNode(const SharedNodePointer& node, ConnectionID nextConnectionID = -1);
    void endInitialSTUN(bool success);
    void setConnectStartTime(quint64 time) { _connectStartTime = time; }
    void setLastKillTime(quint64 time) { _lastKillTime = time; }

private:
    const QSet<NodeType_t> _soloNodeTypes;
    QHash<QUuid, SharedNodePointer> _nodesByUUID;
    QHash<NLPacket::LocalID, SharedNodePointer> _nodesByLocalID;
    mutable QReadWriteLock _nodeTableLock{QReadWriteLock::Recursive};
    udt::Socket* _nodeSocket;
    QUdpSocket* _dtlsSocket{nullptr};
    SockAddr _localSockAddr;
    SockAddr _publicSockAddr;
    SockAddr _stunSockAddr;
    QString _stunHostname;
    bool _hasTCPCheckedLocalSocket{false};
    bool _localProbeFailing{false};
    PacketReceiver* _packetReceiver;
    bool _hmacEnabled{true};
    NodePermissions _permissions;
    QPointer<QTimer> _initialSTUNTimer;
    int _numInitialSTUNRequests{0};
    bool _hasCompletedInitialSTUN{false};
    // Our latest binding requests: a reply must answer one of them.
    std::vector<QByteArray> _stunTransactionIDs;
    quint64 _refusedSTUNResponses{0};
    quint64 _connectStartTime{0};
    quint64 _lastKillTime{0};
    ConnectReason _connectReason{Connect};
    mutable QReadWriteLock _connectionTimesLock;
    std::map<quint64, ConnectionStep> _connectionTimes;
    bool _connectionTimesComplete{false};
    QHash<QUuid, ConnectionID> _connectionIDs;
    mutable QReadWriteLock _ownIdentityLock;
    QUuid _sessionUUID;
    NLPacket::LocalID _sessionLocalID{0};
    bool _connectionStepTimingEnabled{false};
    quint64 _agentAddLimit{std::numeric_limits<quint64>::max()};
    quint64 _agentAddsThisSlice{0};
    std::vector<PendingNodeInfo> _delayedAdds;
    int _inboundPPS{0};
    int _outboundPPS{0};
    float _inboundKbps{0.0f};
    float _outboundKbps{0.0f};
    bool _squelchNodeTraffic{false};
    quint64 _lastStatsDumpTime{0};
    Clock _clock;
};

Q_DECLARE_METATYPE(LimitedNodeList::ConnectionStep)
