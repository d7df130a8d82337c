// A listening WebSocket server that hands each accepted connection to its script.

#include "WebSocketServerClass.h"

#include <QtWebSockets/QWebSocket>

#include "WebSocketClass.h"

WebSocketServerClass::WebSocketServerClass(ScriptEngine* engine, const QString& serverName, const QHostAddress& address,
                                           quint16 port)
    : _server(serverName, QWebSocketServer::NonSecureMode), _engine(engine) {
    if (_server.listen(address, port)) {
        connect(&_server, &QWebSocketServer::newConnection, this, &WebSocketServerClass::onNewConnection);
    }
}

WebSocketServerClass::~WebSocketServerClass() {
    if (_server.isListening()) {
        close();
    }
}

void WebSocketServerClass::onNewConnection() {
    QWebSocket* socket = _server.nextPendingConnection();
    if (!socket) {
        return;
    }
    // The client owns its socket from now on: it may outlive the server.
    socket->setParent(nullptr);
    auto* client = new WebSocketClass(_engine, socket);
    _clients << client;
    const QPointer<WebSocketClass> guard(client);
    connect(
        socket, &QWebSocket::disconnected, this,
        [this, guard] {
            const int index = _clients.indexOf(guard);
            if (index >= 0) {
                _clients.removeAt(index);
            }
        },
        Qt::DirectConnection);
    Q_EMIT newConnection(client);
}

void WebSocketServerClass::close() {
    const QList<QPointer<WebSocketClass>> clients = _clients;
    for (const QPointer<WebSocketClass>& client : clients) {
        if (client && client->getWebSocket()->state() != QAbstractSocket::UnconnectedState) {
            client->close(quint16(QWebSocketProtocol::CloseCodeGoingAway), "Server closing.");
        }
    }
    _server.close();
}
