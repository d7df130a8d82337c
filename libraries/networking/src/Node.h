#pragma once

// A server of the domain as the client knows it: type, local ID, rights, secret and measurements.

#include <memory>

#include <QtCore/QMutex>
#include <QtCore/QSharedPointer>

#include "NetworkPeer.h"
#include "NodePermissions.h"
#include "NodeType.h"
#include "SlidingPercentile.h"
#include "udt/ConnectionStats.h"

class HMACAuth;
class NodeData;

class Node : public NetworkPeer {
    Q_OBJECT
public:
    Node(const QUuid& uuid, NodeType_t type, const SockAddr& publicSocket, const SockAddr& localSocket,
         QObject* parent = nullptr);
    ~Node() override;

    NodeType_t getType() const { return _type; }

    const QUuid& getConnectionSecret() const { return _connectionSecret; }
    void setConnectionSecret(const QUuid& connectionSecret);
    // Null until the first non-null secret.
    HMACAuth* getAuthenticateHash() const { return _authenticateHash.get(); }

    NodeData* getLinkedData() const { return _linkedData.get(); }
    void setLinkedData(std::unique_ptr<NodeData> linkedData);

    bool isReplicated() const { return _isReplicated; }
    void setIsReplicated(bool replicated) { _isReplicated = replicated; }
    bool isUpstream() const { return _isUpstream; }
    void setIsUpstream(bool upstream) { _isUpstream = upstream; }

    int getPingMs() const { return _pingMs; }
    void setPingMs(int pingMs) { _pingMs = pingMs; }
    qint64 getClockSkewUsec() const { return _clockSkewUsec; }
    void updateClockSkewUsec(qint64 clockSkewSample);

    const NodePermissions& getPermissions() const { return _permissions; }
    void setPermissions(const NodePermissions& permissions) { _permissions = permissions; }

    QMutex& getMutex() { return _mutex; }

    void updateStats(const udt::ConnectionStats::Stats& stats) { _stats = stats; }
    const udt::ConnectionStats::Stats& getConnectionStats() const { return _stats; }
    // Zero until a sample with a non-empty window has arrived.
    float getInboundKbps() const;
    float getOutboundKbps() const;
    int getInboundPPS() const;
    int getOutboundPPS() const;

    friend QDebug operator<<(QDebug debug, const Node& node);

private:
    NodeType_t _type;
    QUuid _connectionSecret;
    std::unique_ptr<HMACAuth> _authenticateHash;
    std::unique_ptr<NodeData> _linkedData;
    bool _isReplicated{false};
    int _pingMs{-1};
    qint64 _clockSkewUsec{0};
    QMutex _mutex;
    SlidingPercentile _clockSkewEstimator{30, 0.8f};
    NodePermissions _permissions;
    bool _isUpstream{false};
    udt::ConnectionStats::Stats _stats;
};

using SharedNodePointer = QSharedPointer<Node>;

Q_DECLARE_METATYPE(Node*)
Q_DECLARE_METATYPE(SharedNodePointer)
