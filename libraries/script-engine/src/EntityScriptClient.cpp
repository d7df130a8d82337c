// Asks the domain's entity-script server about entities' server scripts, reloads them, and
// carries method calls to entity scripts on the server.

#include "EntityScriptClient.h"

#include <QtCore/QDataStream>
#include <QtCore/QThread>

#include <LimitedNodeList.h>
#include <NLPacket.h>
#include <NLPacketList.h>
#include <NodeList.h>
#include <NodeType.h>
#include <PacketReceiver.h>
#include <ReceivedMessage.h>

#include "ScriptEngineLogging.h"

namespace {

void writeString(QDataStream& stream, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    stream << static_cast<quint32>(utf8.size());
    stream.writeRawData(utf8.constData(), utf8.size());
}

// The node list as the client's transport; its listener and signals arrive on the client's thread.
class NodeListTransport : public EntityScriptTransport {
public:
    QUuid entityScriptServer() override {
        QSharedPointer<NodeList> nodes = DependencyManager::get<NodeList>();
        SharedNodePointer server = nodes ? nodes->soloNodeOfType(NodeType::EntityScriptServer) : SharedNodePointer();
        return server ? server->getUUID() : QUuid();
    }
    bool hasNode(const QUuid& node) override {
        QSharedPointer<NodeList> nodes = DependencyManager::get<NodeList>();
        return nodes && nodes->nodeWithUUID(node);
    }
    bool ownNodeIsEntityScriptServer() override {
        QSharedPointer<NodeList> nodes = DependencyManager::get<NodeList>();
        return nodes && nodes->getOwnerType() == NodeType::EntityScriptServer;
    }
    bool send(const QUuid& nodeID, Kind kind, const QByteArray& payload) override {
        QSharedPointer<NodeList> nodes = DependencyManager::get<NodeList>();
        SharedNodePointer node = nodes ? nodes->nodeWithUUID(nodeID) : SharedNodePointer();
        if (!node) {
            return false;
        }
        if (kind == Reload) {
            auto packet = NLPacket::create(PacketType::ReloadEntityServerScript, payload.size(), true);
            packet->write(payload);
            return nodes->sendPacket(std::move(packet), *node) != -1;
        }
        auto list = NLPacketList::create(static_cast<PacketType>(kind), QByteArray(), true, true);
        list->write(payload);
        return nodes->sendPacketList(std::move(list), *node) != -1;
    }
};

} // namespace

void GetScriptStatusRequest::start() {
    QSharedPointer<EntityScriptClient> client = DependencyManager::get<EntityScriptClient>();
    auto report = [this](bool responseReceived, bool isRunning, EntityScriptStatus status, const QString& errorInfo) {
        _responseReceived = responseReceived;
        _isRunning = isRunning;
        _status = status;
        _errorInfo = errorInfo;
        Q_EMIT finished(this);
    };
    if (!client) {
        report(false, false, EntityScriptStatus::ERROR_LOADING_SCRIPT, QString());
        return;
    }
    client->getEntityServerScriptStatus(_entityID, report);
}

EntityScriptClient::EntityScriptClient(std::shared_ptr<EntityScriptTransport> transport)
    : _transport(std::move(transport)) {
    if (_transport) {
        return;
    }
    _transport = std::make_shared<NodeListTransport>();
    if (QSharedPointer<NodeList> nodes = DependencyManager::get<NodeList>()) {
        nodes->getPacketReceiver().registerListener(PacketType::EntityScriptGetStatusReply,
                                                    PacketReceiver::makeSourcedListenerReference<EntityScriptClient>(
                                                        this, &EntityScriptClient::handleGetScriptStatusReplyMessage));
        auto gone = [this](SharedNodePointer node) {
            if (node) {
                handleNodeGone(node->getUUID(), node->getType());
            }
        };
        connect(nodes.data(), &LimitedNodeList::nodeKilled, this, gone);
        connect(nodes.data(), &LimitedNodeList::clientConnectionToNodeReset, this, gone);
    }
}

void EntityScriptClient::handleGetScriptStatusReplyMessage(QSharedPointer<ReceivedMessage> message,
                                                           SharedNodePointer senderNode) {
    if (message && senderNode) {
        handleGetScriptStatusReply(message->getMessage(), senderNode->getUUID());
    }
}

GetScriptStatusRequest* EntityScriptClient::createScriptStatusRequest(const QUuid& entityID) {
    auto* request = new GetScriptStatusRequest(entityID);
    request->moveToThread(thread());
    return request;
}

MessageID EntityScriptClient::getEntityServerScriptStatus(const QUuid& entityID, GetScriptStatusCallback callback) {
    const QUuid server = _transport->entityScriptServer();
    if (!server.isNull()) {
        const MessageID messageID = ++_nextMessageID;
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setByteOrder(QDataStream::LittleEndian);
        stream << messageID;
        payload.append(entityID.toRfc4122());
        {
            // Stored before sending: the reply may arrive on another thread before send returns.
            std::lock_guard<std::mutex> lock(_pendingLock);
            _pendingEntityScriptStatusRequests[server].insert(messageID, callback);
        }
        if (_transport->send(server, EntityScriptTransport::GetStatus, payload)) {
            return messageID;
        }
        std::lock_guard<std::mutex> lock(_pendingLock);
        if (!_pendingEntityScriptStatusRequests[server].remove(messageID)) {
            // Already answered or failed by a sweep: its callback has run.
            return 0;
        }
    }
    callback(false, false, EntityScriptStatus::ERROR_LOADING_SCRIPT, QString());
    return 0;
}

void EntityScriptClient::handleGetScriptStatusReply(const QByteArray& payload, const QUuid& sender) {
    QDataStream stream(payload);
    stream.setByteOrder(QDataStream::LittleEndian);
    MessageID messageID = 0;
    quint8 known = 0;
    qint32 status = EntityScriptStatus::ERROR_LOADING_SCRIPT;
    QString errorInfo;
    stream >> messageID >> known;
    if (known) {
        quint32 length = 0;
        stream >> status >> length;
        if (stream.status() == QDataStream::Ok && length <= static_cast<quint32>(payload.size())) {
            QByteArray text(static_cast<int>(length), Qt::Uninitialized);
            if (stream.readRawData(text.data(), text.size()) != text.size()) {
                stream.setStatus(QDataStream::ReadPastEnd);
            }
            errorInfo = QString::fromUtf8(text);
        } else {
            stream.setStatus(QDataStream::ReadPastEnd);
        }
    }
    if (stream.status() != QDataStream::Ok) {
        qCWarning(scriptengine) << "EntityScriptClient: truncated status reply of" << payload.size() << "bytes dropped";
        return;
    }
    if (status < EntityScriptStatus::PENDING || status > EntityScriptStatus::UNLOADED) {
        qCWarning(scriptengine) << "EntityScriptClient: status reply with unknown status" << status << "dropped";
        return;
    }
    GetScriptStatusCallback callback;
    {
        std::lock_guard<std::mutex> lock(_pendingLock);
        auto node = _pendingEntityScriptStatusRequests.find(sender);
        if (node == _pendingEntityScriptStatusRequests.end()) {
            return;
        }
        callback = node->take(messageID);
    }
    if (callback) {
        callback(true, known != 0, static_cast<EntityScriptStatus>(status), errorInfo);
    }
}

void EntityScriptClient::handleNodeGone(const QUuid& node, quint8 nodeType) {
    if (nodeType != NodeType::EntityScriptServer) {
        return;
    }
    QHash<MessageID, GetScriptStatusCallback> waiting;
    {
        std::lock_guard<std::mutex> lock(_pendingLock);
        auto found = _pendingEntityScriptStatusRequests.find(node);
        if (found == _pendingEntityScriptStatusRequests.end()) {
            return;
        }
        waiting.swap(*found);
    }
    for (const GetScriptStatusCallback& callback : waiting) {
        callback(false, false, EntityScriptStatus::ERROR_LOADING_SCRIPT, QString());
    }
}

bool EntityScriptClient::sendReloadServerScripts(const QUuid& entityID) {
    const QUuid server = _transport->entityScriptServer();
    return !server.isNull() && _transport->send(server, EntityScriptTransport::Reload, entityID.toRfc4122());
}

QByteArray EntityScriptClient::methodCallPayload(const QUuid& entityID, const QString& method,
                                                 const QStringList& params) {
    QByteArray payload = entityID.toRfc4122();
    QDataStream stream(&payload, QIODevice::Append);
    stream.setByteOrder(QDataStream::LittleEndian);
    writeString(stream, method);
    stream << static_cast<quint16>(params.size());
    for (const QString& param : params) {
        writeString(stream, param);
    }
    return payload;
}

void EntityScriptClient::sendEntityServerMethodCall(const QUuid& entityID, const QString& method,
                                                    const QStringList& params) {
    const QUuid server = _transport->entityScriptServer();
    if (!server.isNull()) {
        _transport->send(server, EntityScriptTransport::CallMethod, methodCallPayload(entityID, method, params));
    }
}

void EntityScriptClient::sendEntityClientMethodCall(const QUuid& clientSessionID, const QUuid& entityID,
                                                    const QString& method, const QStringList& params) {
    if (_transport->ownNodeIsEntityScriptServer() && _transport->hasNode(clientSessionID)) {
        _transport->send(clientSessionID, EntityScriptTransport::CallMethod,
                         methodCallPayload(entityID, method, params));
    }
}
