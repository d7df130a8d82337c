// Pings to the domain server through the ICE route and to every node, their replies, and the
// keep-alive pings that hold the nodes' addresses open.

#include "Clock.h"
#include "NetworkLogging.h"
#include "NodeList.h"
#include "ReceivedMessage.h"
#include "VariantConversions.h"

void NodeList::handleICEConnectionToDomainServer() {
    NetworkPeer& peer = _domainHandler.getICEPeer();
    if (!peer.getLocalSocket().isNull() && !peer.getPublicSocket().isNull()) {
        return;
    }
    peer.resetConnectionAttempts();
    flagTimeForConnectionStep(SendICEServerQuery);
    sendICEPeerQuery(_domainHandler.getICEServerSockAddr(), _domainHandler.getICEClientID(),
                     _domainHandler.getPendingDomainID());
}

void NodeList::pingPunchForDomainServer() {
    NetworkPeer& peer = _domainHandler.getICEPeer();
    if (!_domainHandler.getIP().isNull() || peer.getLocalSocket().isNull() || peer.getPublicSocket().isNull()) {
        return;
    }
    const int attempts = peer.getConnectionAttempts();
    const QString domainID = uuidStringWithoutCurlyBraces(_domainHandler.getPendingDomainID());
    if (attempts == 0) {
        qCDebug(iceLogCategory) << "Sending ping packets to establish connectivity with keephall with ID" << domainID;
    } else if (attempts % ICE_PING_ATTEMPTS_BEFORE_REQUERY == 0) {
        qCDebug(iceLogCategory) << "No ping replies received from keephall with ID" << domainID << "-"
                                << "re-sending ICE query.";
        peer.softReset();
        handleICEConnectionToDomainServer();
        return;
    }
    flagTimeForConnectionStep(SendPingsToDS);
    const QUuid& clientID = _domainHandler.getICEClientID();
    sendPacket(makeICEPingPacket(Local, clientID), peer.getLocalSocket());
    sendPacket(makeICEPingPacket(Public, clientID), peer.getPublicSocket());
    peer.incrementConnectionAttempts();
}

void NodeList::processICEPingPacket(QSharedPointer<ReceivedMessage> message) {
    if (message->getSize() < 17) {
        noteMalformed(PacketType::ICEPing);
        return;
    }
    sendPacket(makeICEPingReplyPacket(*message, _domainHandler.getICEClientID()), message->getSenderSockAddr());
}

void NodeList::startNodeHolePunch(const SharedNodePointer& node) {
    const NodeType_t type = node->getType();
    if (!NodeType::isDownstreamType(type) && !node->isUpstream()) {
        connect(node.data(), &NetworkPeer::pingTimerTimeout, this, &NodeList::handleNodePingTimeout,
                Qt::UniqueConnection);
        node->startPingTimer();
        pingInactiveNode(node);
    }
    if (type == NodeType::downstreamTypeOf(_ownerType) || type == NodeType::upstreamTypeOf(_ownerType)) {
        noteHeardFrom(*node);
        node->activatePublicSocket();
    }
}

void NodeList::handleNodePingTimeout() {
    auto* senderNode = qobject_cast<Node*>(sender());
    if (!senderNode) {
        return;
    }
    SharedNodePointer node = nodeWithUUID(senderNode->getUUID());
    if (node && !node->getActiveSocket()) {
        pingInactiveNode(node);
    }
}

void NodeList::pingInactiveNode(const SharedNodePointer& node) {
    if (node->getType() == NodeType::AudioMixer) {
        flagTimeForConnectionStep(SendAudioPing);
    }
    const int attempts = node->getConnectionAttempts();
    if (attempts > 0 && attempts % ICE_PING_ATTEMPTS_BEFORE_REQUERY == 0) {
        qCDebug(networking) << "No response to UDP hole punch pings for node" << node->getUUID() << "in last 2 s.";
    }
    sendPacket(makePingPacket(node->getUUID(), Local), *node, node->getLocalSocket());
    sendPacket(makePingPacket(node->getUUID(), Public), *node, node->getPublicSocket());
    if (!node->getSymmetricSocket().isNull()) {
        sendPacket(makePingPacket(node->getUUID(), Symmetric), *node, node->getSymmetricSocket());
    }
    node->incrementConnectionAttempts();
}

void NodeList::processPingPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!sendingNode) {
        return;
    }
    if (message->getSize() < PING_PAYLOAD_SIZE) {
        noteMalformed(PacketType::Ping);
        return;
    }
    const SockAddr sender = message->getSenderSockAddr();
    sendPacket(makePingReplyPacket(*message), *sendingNode, sender);

    if (sendingNode->getSymmetricSocket().isNull() && sender != sendingNode->getLocalSocket() &&
        sender != sendingNode->getPublicSocket()) {
        sendingNode->setSymmetricSocket(sender);
    }

    qint64 receivedConnectionID = 0;
    message->seek(9);
    message->readPrimitive(&receivedConnectionID);
    const ConnectionID stored = connectionIDForNode(sendingNode->getUUID());
    if (stored != -1 && stored < receivedConnectionID) {
        qWarning() << "Received a ping packet with a larger connection id (" << receivedConnectionID << ">" << stored
                   << ") from " << sendingNode->getUUID();
        killNodeWithUUID(sendingNode->getUUID(), receivedConnectionID);
    }
}

void NodeList::processPingReplyPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!sendingNode) {
        return;
    }
    if (message->getSize() < PING_PAYLOAD_SIZE) {
        noteMalformed(PacketType::PingReply);
        return;
    }
    quint8 pingType = 0;
    qint64 ourOriginalTime = 0;
    qint64 othersReplyTime = 0;
    message->seek(0);
    message->readPrimitive(&pingType);
    message->readPrimitive(&ourOriginalTime);
    message->readPrimitive(&othersReplyTime);

    switch (pingType) {
    case Local:
        if (sendingNode->getActiveSocket() != &sendingNode->getLocalSocket()) {
            sendingNode->activateLocalSocket();
        }
        break;
    case Public:
        if (!sendingNode->getActiveSocket()) {
            sendingNode->activatePublicSocket();
        }
        break;
    case Symmetric:
        if (!sendingNode->getActiveSocket()) {
            sendingNode->activateSymmetricSocket();
        }
        break;
    default:
        break;
    }
    if (sendingNode->getType() == NodeType::AudioMixer) {
        flagTimeForConnectionStep(SetAudioMixerSocket);
    }
    const qint64 now = qint64(microsecondsSinceEpoch());
    const qint64 roundTrip = now - ourOriginalTime;
    sendingNode->setPingMs(int(roundTrip / 1000));
    sendingNode->updateClockSkewUsec(othersReplyTime - ourOriginalTime - roundTrip / 2);
}

void NodeList::sendKeepAlivePings() {
    eachMatchingNode(
        [this](const SharedNodePointer& node) {
            return !node->isUpstream() && _nodeTypesOfInterest.contains(node->getType()) &&
                   !NodeType::isDownstreamType(node->getType());
        },
        [this](const SharedNodePointer& node) { sendPacket(makePingPacket(node->getUUID(), Agnostic), *node); });
}

void NodeList::stopKeepalivePingTimer() {
    if (_keepAlivePingTimer.isActive()) {
        _keepAlivePingTimer.stop();
    }
}
