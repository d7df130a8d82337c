// Node secrets, clock skew and traffic rates.

#include "Node.h"

#include <QtCore/QDebug>

#include "HMACAuth.h"
#include "NodeData.h"

namespace {
const int nodePointerMetaType = qRegisterMetaType<Node*>("Node*");
const int sharedNodeMetaType = qRegisterMetaType<SharedNodePointer>("SharedNodePointer");
} // namespace

Node::Node(const QUuid& uuid, NodeType_t type, const SockAddr& publicSocket, const SockAddr& localSocket,
           QObject* parent)
    : NetworkPeer(uuid, publicSocket, localSocket, parent), _type(type) {
    const QString& name = NodeType::nodeTypeName(type);
    _publicSocket.setObjectName(name);
    _localSocket.setObjectName(name);
    _symmetricSocket.setObjectName(name);
}

Node::~Node() = default;

void Node::setConnectionSecret(const QUuid& connectionSecret) {
    if (_connectionSecret == connectionSecret) {
        return;
    }
    if (!_authenticateHash) {
        _authenticateHash = std::make_unique<HMACAuth>(HMACAuth::Method::MD5);
    }
    _connectionSecret = connectionSecret;
    _authenticateHash->setKeyFromUuid(connectionSecret);
}

void Node::setLinkedData(std::unique_ptr<NodeData> linkedData) {
    _linkedData = std::move(linkedData);
}

void Node::updateClockSkewUsec(qint64 clockSkewSample) {
    _clockSkewEstimator.updatePercentile(clockSkewSample);
    _clockSkewUsec = _clockSkewEstimator.getValueAtPercentile();
}

namespace {
double windowUsecs(const udt::ConnectionStats::Stats& stats) {
    return double(stats.endTime - stats.startTime);
}
} // namespace

float Node::getInboundKbps() const {
    const double window = windowUsecs(_stats);
    if (window <= 0.0) {
        return 0.0f;
    }
    return float(double(_stats.receivedBytes + _stats.receivedUnreliableBytes) * 8.0 * 1000000.0 / window / 1000.0);
}

float Node::getOutboundKbps() const {
    const double window = windowUsecs(_stats);
    if (window <= 0.0) {
        return 0.0f;
    }
    return float(double(_stats.sentBytes + _stats.sentUnreliableBytes) * 8.0 * 1000000.0 / window / 1000.0);
}

int Node::getInboundPPS() const {
    const double window = windowUsecs(_stats);
    if (window <= 0.0) {
        return 0;
    }
    return int(double(_stats.receivedPackets + _stats.receivedUnreliablePackets) * 1000000.0 / window);
}

int Node::getOutboundPPS() const {
    const double window = windowUsecs(_stats);
    if (window <= 0.0) {
        return 0;
    }
    return int(double(_stats.sentPackets + _stats.sentUnreliablePackets) * 1000000.0 / window);
}

QDebug operator<<(QDebug debug, const Node& node) {
    debug.nospace();
    debug << NodeType::nodeTypeName(node.getType());
    if (node.getType() == NodeType::Unassigned) {
        debug << " (1)";
    } else {
        debug << " (" << char(node.getType()) << ")";
    }
    debug << " " << node.getUUID().toString().toUtf8().constData() << "(" << node.getLocalID() << ") ";
    debug << node.getPublicSocket() << "/" << node.getLocalSocket();
    debug.nospace();
    return debug;
}
