#pragma once

// The asset client's node layer in the program: the domain's asset-server node from the node list,
// requests as reliable node-layer packets, and the four replies and the node's death handed back
// to the asset client on its thread.

#include <memory>

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include "AssetClient.h"
#include "AssetServerLink.h"
#include "Node.h"

class AssetClient;
class LimitedNodeList;
class ReceivedMessage;

class NodeListAssetServerLink : public QObject, public AssetServerLink {
    Q_OBJECT
public:
    // Registers the reply listeners and node signals; install it with `AssetClient::setServerLink`.
    static std::shared_ptr<NodeListAssetServerLink> install(LimitedNodeList* nodeList, AssetClient* client);

    AssetNodePointer soloAssetServer() override;
    bool isAssetServer(const AssetNodePointer& node) const override;
    qint64 sendPacket(AssetPacketType::Type type, const QByteArray& payload, const AssetNodePointer& node) override;
    qint64 sendPacketList(AssetPacketType::Type type, const QByteArray& payload, const AssetNodePointer& node) override;

public Q_SLOTS:
    void handleAssetReply(QSharedPointer<ReceivedMessage> message, SharedNodePointer senderNode);

private:
    NodeListAssetServerLink(LimitedNodeList* nodeList, AssetClient* client);
    static Node* assetNode(const AssetNodePointer& node);
    static AssetMessagePointer toAssetMessage(const QSharedPointer<ReceivedMessage>& message);

    QPointer<LimitedNodeList> _nodeList;
    QPointer<AssetClient> _client;
};
