#pragma once

// Asks the domain's entity-script server about entities' server scripts, reloads them, and
// carries method calls to entity scripts on the server.

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <DependencyManager.h>

#include "EntityScriptStatus.h"

class Node;
class ReceivedMessage;
using SharedNodePointer = QSharedPointer<Node>;
using MessageID = quint32;
using GetScriptStatusCallback =
    std::function<void(bool responseReceived, bool isRunning, EntityScriptStatus status, const QString& errorInfo)>;

// What the client needs of the node list; tests put a fake in its place.
class EntityScriptTransport {
public:
    enum Kind { GetStatus = 75, Reload = 77, CallMethod = 92 };
    virtual ~EntityScriptTransport() = default;
    // The domain's entity-script server, or the null ID when there is none.
    virtual QUuid entityScriptServer() = 0;
    virtual bool hasNode(const QUuid& node) = 0;
    virtual bool ownNodeIsEntityScriptServer() = 0;
    // False when the send failed.
    virtual bool send(const QUuid& node, Kind kind, const QByteArray& payload) = 0;
};

class GetScriptStatusRequest : public QObject {
    Q_OBJECT
public:
    explicit GetScriptStatusRequest(const QUuid& entityID) : _entityID(entityID) {}
    Q_INVOKABLE void start();

    QUuid entityID() const { return _entityID; }
    bool responseReceived() const { return _responseReceived; }
    bool isRunning() const { return _isRunning; }
    EntityScriptStatus status() const { return _status; }
    QString errorInfo() const { return _errorInfo; }

Q_SIGNALS:
    void finished(GetScriptStatusRequest* request);

private:
    QUuid _entityID;
    bool _responseReceived{false};
    bool _isRunning{false};
    EntityScriptStatus _status{EntityScriptStatus::ERROR_LOADING_SCRIPT};
    QString _errorInfo;
};

class EntityScriptClient : public QObject, public Dependency {
    Q_OBJECT
public:
    // Without a transport the client reaches the node list.
    explicit EntityScriptClient(std::shared_ptr<EntityScriptTransport> transport = nullptr);

    Q_INVOKABLE GetScriptStatusRequest* createScriptStatusRequest(const QUuid& entityID);
    MessageID getEntityServerScriptStatus(const QUuid& entityID, GetScriptStatusCallback callback);
    bool sendReloadServerScripts(const QUuid& entityID);
    void sendEntityServerMethodCall(const QUuid& entityID, const QString& method, const QStringList& params);
    void sendEntityClientMethodCall(const QUuid& clientSessionID, const QUuid& entityID, const QString& method,
                                    const QStringList& params);

    // A reply's payload from a node; dropped unless complete and from the node that was asked.
    void handleGetScriptStatusReply(const QByteArray& payload, const QUuid& sender);
    // Fails every question still waiting on a lost entity-script server.
    void handleNodeGone(const QUuid& node, quint8 nodeType);

    static QByteArray methodCallPayload(const QUuid& entityID, const QString& method, const QStringList& params);

private:
    void handleGetScriptStatusReplyMessage(QSharedPointer<ReceivedMessage> message, SharedNodePointer senderNode);

    std::shared_ptr<EntityScriptTransport> _transport;
    std::atomic<MessageID> _nextMessageID{0};
    std::mutex _pendingLock;
    QHash<QUuid, QHash<MessageID, GetScriptStatusCallback>> _pendingEntityScriptStatusRequests;
};
