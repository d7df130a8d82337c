#include "WebRTCSignalingServer.h"

#include <QtCore/QJsonDocument>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include "../NetworkLogging.h"

WebRTCSignalingServer::WebRTCSignalingServer(const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent),
      _webSocketServer(new QWebSocketServer("WebRTC signaling", QWebSocketServer::NonSecureMode, this)) {
    if (!_webSocketServer->listen(address, port)) {
        qCWarning(networking_webrtc) << "WebRTC signaling server could not listen on" << address.toString() << port
                                     << "-" << _webSocketServer->errorString();
    }
    connect(_webSocketServer, &QWebSocketServer::newConnection, this, &WebRTCSignalingServer::newWebSocketConnection);
}

bool WebRTCSignalingServer::isListening() const {
    return _webSocketServer->isListening();
}

quint16 WebRTCSignalingServer::serverPort() const {
    return _webSocketServer->serverPort();
}

QString WebRTCSignalingServer::clientKey(const QWebSocket* webSocket) {
    return webSocket->peerAddress().toString() + ":" + QString::number(webSocket->peerPort());
}

void WebRTCSignalingServer::newWebSocketConnection() {
    while (QWebSocket* webSocket = _webSocketServer->nextPendingConnection()) {
        // Owned here, so none outlives the server, closed or not.
        webSocket->setParent(this);
        const QString key = clientKey(webSocket);
        if (_webSockets.size() >= MAX_CLIENTS && !_webSockets.contains(key)) {
            qCWarning(networking_webrtc) << "Refusing WebRTC signaling client" << key << "- already" << MAX_CLIENTS
                                         << "clients";
            webSocket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            webSocket->deleteLater();
            continue;
        }
        connect(webSocket, &QWebSocket::textMessageReceived, this,
                &WebRTCSignalingServer::webSocketTextMessageReceived);
        connect(webSocket, &QWebSocket::disconnected, this, &WebRTCSignalingServer::webSocketDisconnected);
        if (QWebSocket* previous = _webSockets.value(key, nullptr)) {
            previous->disconnect(this);
            previous->deleteLater();
        }
        _webSockets.insert(key, webSocket);
    }
}

void WebRTCSignalingServer::webSocketTextMessageReceived(const QString& message) {
    auto* source = qobject_cast<QWebSocket*>(sender());
    if (!source) {
        qCWarning(networking_webrtc) << "Failed to find WebSocket for incoming WebRTC signaling message.";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject()) {
        // Nothing downstream can use it; say so here rather than pass on an empty object.
        qCWarning(networking_webrtc) << "Refusing WebRTC signaling message that is not a JSON object from"
                                     << clientKey(source);
        return;
    }
    QJsonObject json = document.object();
    if (json.keys().contains("echo") && json.value("to").toString() == "D") {
        json.remove("to");
        json.insert("from", "D");
        source->sendTextMessage(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)));
        return;
    }
    json.insert("from", clientKey(source));
    Q_EMIT messageReceived(json);
}

void WebRTCSignalingServer::sendMessage(const QJsonObject& message) {
    QWebSocket* destination = _webSockets.value(message.value("to").toString(), nullptr);
    if (!destination) {
        qCWarning(networking_webrtc) << "Failed to find WebSocket for outgoing WebRTC signaling message.";
        return;
    }
    destination->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Indented)));
}

void WebRTCSignalingServer::webSocketDisconnected() {
    auto* source = qobject_cast<QWebSocket*>(sender());
    if (!source) {
        return;
    }
    const QString key = clientKey(source);
    if (_webSockets.value(key) == source) {
        _webSockets.remove(key);
    }
    source->deleteLater();
}
