#pragma once

// The table of a domain's nodes by UUID and local ID, the own identity and rights in the domain,
// the record of connection steps, and the removal of nodes that fall silent.

#include <functional>
#include <limits>
#include <map>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include "DependencyManager.h"
#include "NLPacket.h"
#include "Node.h"
#include "NodePermissions.h"
#include "NodeType.h"
#include "SockAddr.h"

class PacketReceiver;
namespace udt {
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

    explicit LimitedNodeList(QObject* parent = nullptr);
    ~LimitedNodeList() override;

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

    void setConnectionStepTimingEnabled(bool enabled) { _connectionStepTimingEnabled = enabled; }
    void flagTimeForConnectionStep(ConnectionStep connectionStep);
    std::map<quint64, ConnectionStep> getConnectionTimes() const;

    ConnectReason getConnectReason() const { return _connectReason; }
    void setConnectReason(ConnectReason reason) { _connectReason = reason; }
    quint64 getLastKillTime() const { return _lastKillTime; }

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

Q_SIGNALS:
    void packetVersionMismatch(PacketType type, const SockAddr& senderSockAddr, const QUuid& senderUUID);
    void uuidChanged(const QUuid& ownerUUID, const QUuid& oldUUID);
    void nodeAdded(SharedNodePointer node);
    void nodeSocketUpdated(SharedNodePointer node);
    void nodeKilled(SharedNodePointer node);
    void nodeActivated(SharedNodePointer node);
    void clientConnectionToNodeReset(SharedNodePointer node);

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

private:
    const QSet<NodeType_t> _soloNodeTypes;
    QHash<QUuid, SharedNodePointer> _nodesByUUID;
    QHash<NLPacket::LocalID, SharedNodePointer> _nodesByLocalID;
    mutable QReadWriteLock _nodeTableLock{QReadWriteLock::Recursive};
    udt::Socket* _nodeSocket;
    PacketReceiver* _packetReceiver;
    bool _hmacEnabled{true};
    NodePermissions _permissions;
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
    Clock _clock;
};

Q_DECLARE_METATYPE(LimitedNodeList::ConnectionStep)
