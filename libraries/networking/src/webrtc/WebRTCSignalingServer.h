#pragma once

// Carries WebRTC signaling JSON between this process and web-socket clients, each named by its
// peer address and port, which becomes the "from" of its messages and its data channel ID.

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

class QWebSocket;
class QWebSocketServer;

class WebRTCSignalingServer : public QObject {
    Q_OBJECT
public:
    // Clients served at once; later ones are turned away.
    static constexpr int MAX_CLIENTS = 256;

    // Listens in plain (not TLS) mode on the address and port; port 0 picks a free one.
    WebRTCSignalingServer(const QHostAddress& address, quint16 port, QObject* parent = nullptr);

    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const { return _webSockets.size(); }

Q_SIGNALS:
    void messageReceived(const QJsonObject& message);

public Q_SLOTS:
    void sendMessage(const QJsonObject& message);

private Q_SLOTS:
    void newWebSocketConnection();
    void webSocketTextMessageReceived(const QString& message);
    void webSocketDisconnected();

private:
    static QString clientKey(const QWebSocket* webSocket);

    QWebSocketServer* _webSocketServer;
    QHash<QString, QWebSocket*> _webSockets;
};
