#include "NodeListAssetServerLink.h"

#include "AssetClient.h"
#include "AssetMessage.h"
#include "LimitedNodeList.h"
#include "NLPacket.h"
#include "NLPacketList.h"
#include "NodeType.h"
#include "PacketReceiver.h"
#include "ReceivedMessage.h"

static_assert(int(PacketType::AssetGet) == AssetPacketType::AssetGet &&
                  int(PacketType::AssetGetReply) == AssetPacketType::AssetGetReply &&
                  int(PacketType::AssetUpload) == AssetPacketType::AssetUpload &&
                  int(PacketType::AssetUploadReply) == AssetPacketType::AssetUploadReply &&
                  int(PacketType::AssetGetInfo) == AssetPacketType::AssetGetInfo &&
                  int(PacketType::AssetGetInfoReply) == AssetPacketType::AssetGetInfoReply &&
                  int(PacketType::AssetMappingOperation) == AssetPacketType::AssetMappingOperation &&
                  int(PacketType::AssetMappingOperationReply) == AssetPacketType::AssetMappingOperationReply,
              "the asset client's packet numbers are the packet table's");

namespace {
// The asset client keys nodes as QObjects; the node list's pointers convert without a copy.
AssetNodePointer asAssetNode(const SharedNodePointer& node) {
    return node.staticCast<QObject>();
}
} // namespace

std::shared_ptr<NodeListAssetServerLink> NodeListAssetServerLink::install(LimitedNodeList* nodeList,
                                                                          AssetClient* client) {
    std::shared_ptr<NodeListAssetServerLink> link(new NodeListAssetServerLink(nodeList, client));
    PacketReceiver& receiver = nodeList->getPacketReceiver();
    const auto listener = PacketReceiver::makeSourcedListenerReference<NodeListAssetServerLink>(
        link.get(), &NodeListAssetServerLink::handleAssetReply);
    for (PacketType type :
         {PacketType::AssetGetInfoReply, PacketType::AssetUploadReply, PacketType::AssetMappingOperationReply}) {
        receiver.registerListener(type, listener);
    }
    // Downloads are handed over on their first packet, so progress is reported while the rest streams in.
    receiver.registerListener(PacketType::AssetGetReply, listener, true);
    // Queued, so the client's tables change on its own thread.
    QObject::connect(
        nodeList, &LimitedNodeList::nodeKilled, client,
        [client](SharedNodePointer node) { client->handleNodeKilled(asAssetNode(node)); }, Qt::QueuedConnection);
    QObject::connect(
        nodeList, &LimitedNodeList::clientConnectionToNodeReset, client,
        [client](SharedNodePointer node) { client->handleNodeClientConnectionReset(asAssetNode(node)); },
        Qt::QueuedConnection);
    client->setServerLink(link);
    return link;
}

NodeListAssetServerLink::NodeListAssetServerLink(LimitedNodeList* nodeList, AssetClient* client)
    : _nodeList(nodeList), _client(client) {}

AssetMessagePointer NodeListAssetServerLink::toAssetMessage(const QSharedPointer<ReceivedMessage>& message) {
    if (message->isComplete()) {
        auto reply = AssetMessagePointer::create(message->getMessage(), true);
        if (message->isFailed()) {
            reply->setFailed();
        }
        return reply;
    }
    // While packets are still being appended only the first packet's copy may be read; the rest is
    // taken once, after the message has completed.
    const QByteArray head = message->readHead(ReceivedMessage::HEAD_DATA_SIZE);
    auto reply = AssetMessagePointer::create(head, false);
    QWeakPointer<AssetMessage> weakReply = reply;
    connect(message.data(), &ReceivedMessage::progress, reply.data(), &AssetMessage::reportArrived,
            Qt::QueuedConnection);
    auto finish = [message, weakReply, headSize = head.size()] {
        if (auto held = weakReply.toStrongRef()) {
            if (message->isFailed()) {
                held->setFailed();
            } else {
                held->appendData(message->getMessage().mid(headSize), true);
            }
        }
    };
    connect(message.data(), &ReceivedMessage::completed, reply.data(), finish, Qt::QueuedConnection);
    // It may have completed before the connection was made; a second finish does nothing.
    if (message->isComplete()) {
        QMetaObject::invokeMethod(reply.data(), finish, Qt::QueuedConnection);
    }
    return reply;
}

Node* NodeListAssetServerLink::assetNode(const AssetNodePointer& node) {
    return qobject_cast<Node*>(node.data());
}

AssetNodePointer NodeListAssetServerLink::soloAssetServer() {
    return _nodeList ? asAssetNode(_nodeList->soloNodeOfType(NodeType::AssetServer)) : AssetNodePointer();
}

bool NodeListAssetServerLink::isAssetServer(const AssetNodePointer& node) const {
    const Node* peer = assetNode(node);
    return peer && peer->getType() == NodeType::AssetServer;
}

qint64 NodeListAssetServerLink::sendPacket(AssetPacketType::Type type, const QByteArray& payload,
                                           const AssetNodePointer& node) {
    Node* destination = assetNode(node);
    if (!_nodeList || !destination) {
        return -1;
    }
    auto packet = NLPacket::create(static_cast<PacketType>(type), payload.size(), true);
    packet->write(payload);
    return _nodeList->sendPacket(std::move(packet), *destination);
}

qint64 NodeListAssetServerLink::sendPacketList(AssetPacketType::Type type, const QByteArray& payload,
                                               const AssetNodePointer& node) {
    Node* destination = assetNode(node);
    if (!_nodeList || !destination) {
        return -1;
    }
    auto list = NLPacketList::create(static_cast<PacketType>(type), QByteArray(), true, true);
    list->write(payload);
    return _nodeList->sendPacketList(std::move(list), *destination);
}

void NodeListAssetServerLink::handleAssetReply(QSharedPointer<ReceivedMessage> message, SharedNodePointer senderNode) {
    if (!_client || !message) {
        return;
    }
    const AssetMessagePointer reply = toAssetMessage(message);
    const AssetNodePointer sender = asAssetNode(senderNode);
    const auto client = _client;
    switch (static_cast<int>(message->getType())) {
    case AssetPacketType::AssetGetReply:
        QMetaObject::invokeMethod(client, [client, reply, sender] { client->handleAssetGetReply(reply, sender); });
        break;
    case AssetPacketType::AssetGetInfoReply:
        QMetaObject::invokeMethod(client, [client, reply, sender] { client->handleAssetGetInfoReply(reply, sender); });
        break;
    case AssetPacketType::AssetUploadReply:
        QMetaObject::invokeMethod(client, [client, reply, sender] { client->handleAssetUploadReply(reply, sender); });
        break;
    case AssetPacketType::AssetMappingOperationReply:
        QMetaObject::invokeMethod(client,
                                  [client, reply, sender] { client->handleAssetMappingOperationReply(reply, sender); });
        break;
    default:
        break;
    }
}
