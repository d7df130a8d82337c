#pragma once

// A listening WebSocket server that hands each accepted connection to its script. Native code
// makes it; scripts have no constructor for it.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWebSockets/QWebSocketServer>

class ScriptEngine;
class WebSocketClass;

class WebSocketServerClass : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ getURL)
    Q_PROPERTY(quint16 port READ getPort)
    Q_PROPERTY(bool listening READ isListening)
public:
    // Listens on the address and port at once; port 0 takes a free one.
    WebSocketServerClass(ScriptEngine* engine, const QString& serverName, const QHostAddress& address, quint16 port);
    ~WebSocketServerClass() override;

    QString getURL() const { return _server.serverUrl().toDisplayString(); }
    quint16 getPort() const { return _server.serverPort(); }
    bool isListening() const { return _server.isListening(); }
    // Scripts may have collected some of them already.
    const QList<QPointer<WebSocketClass>>& clients() const { return _clients; }

public Q_SLOTS:
    void close();

Q_SIGNALS:
    void newConnection(WebSocketClass* client);

private Q_SLOTS:
    void onNewConnection();

private:
    QWebSocketServer _server;
    ScriptEngine* _engine;
    QList<QPointer<WebSocketClass>> _clients;
};
