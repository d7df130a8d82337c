#pragma once

// The browser-shaped WebSocket client scripts make with `new WebSocket(url)`.

#include <QtCore/QObject>
#include <QtNetwork/QAbstractSocket>
#include <QtWebSockets/QWebSocketProtocol>

#include "ScriptValue.h"

class QWebSocket;
class ScriptContext;
class ScriptEngine;

class WebSocketClass : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString binaryType READ getBinaryType WRITE setBinaryType)
    Q_PROPERTY(ulong bufferedAmount READ getBufferedAmount)
    Q_PROPERTY(QString extensions READ getExtensions)
    Q_PROPERTY(ScriptValue onclose READ getOnClose WRITE setOnClose)
    Q_PROPERTY(ScriptValue onerror READ getOnError WRITE setOnError)
    Q_PROPERTY(ScriptValue onmessage READ getOnMessage WRITE setOnMessage)
    Q_PROPERTY(ScriptValue onopen READ getOnOpen WRITE setOnOpen)
    Q_PROPERTY(QString protocol READ getProtocol)
    Q_PROPERTY(int readyState READ getReadyState)
    Q_PROPERTY(QString url READ getURL)
    Q_PROPERTY(int CONNECTING READ getConnecting CONSTANT)
    Q_PROPERTY(int OPEN READ getOpen CONSTANT)
    Q_PROPERTY(int CLOSING READ getClosing CONSTANT)
    Q_PROPERTY(int CLOSED READ getClosed CONSTANT)
public:
    enum ReadyState { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    Q_ENUM(ReadyState)

    WebSocketClass(ScriptEngine* engine, const QString& url);
    // Around a socket a server accepted.
    WebSocketClass(ScriptEngine* engine, QWebSocket* socket);
    ~WebSocketClass() override;

    // What `new WebSocket(url)` calls.
    static ScriptValue constructor(ScriptContext* context, ScriptEngine* engine);
    // The script converters of this class and its enumerations.
    static void registerTypes(ScriptEngine* engine);

    QWebSocket* getWebSocket() const { return _webSocket; }

    QString getBinaryType() const { return _binaryType; }
    void setBinaryType(const QString& binaryType) { _binaryType = binaryType; }
    ulong getBufferedAmount() const { return 0; }
    QString getExtensions() const { return QString(); }
    QString getProtocol() const { return QString(); }
    int getReadyState() const;
    QString getURL() const;
    int getConnecting() const { return CONNECTING; }
    int getOpen() const { return OPEN; }
    int getClosing() const { return CLOSING; }
    int getClosed() const { return CLOSED; }
    ScriptValue getOnClose() const { return _onCloseEvent; }
    void setOnClose(const ScriptValue& function) { _onCloseEvent = function; }
    ScriptValue getOnError() const { return _onErrorEvent; }
    void setOnError(const ScriptValue& function) { _onErrorEvent = function; }
    ScriptValue getOnMessage() const { return _onMessageEvent; }
    void setOnMessage(const ScriptValue& function) { _onMessageEvent = function; }
    ScriptValue getOnOpen() const { return _onOpenEvent; }
    void setOnOpen(const ScriptValue& function) { _onOpenEvent = function; }

public Q_SLOTS:
    void send(const ScriptValue& message);
    void close();
    // Codes as numbers: scripts use the private range 4000-4999, beyond the enumeration's values.
    void close(quint16 closeCode);
    void close(quint16 closeCode, const QString& reason);

private Q_SLOTS:
    void handleOnOpen();
    void handleOnMessage(const QString& message);
    void handleOnBinaryMessage(const QByteArray& message);
    void handleOnClose();
    void handleOnError(QAbstractSocket::SocketError error);

private:
    void initialize();

    QWebSocket* _webSocket;
    ScriptEngine* _engine;
    ScriptValue _onCloseEvent;
    ScriptValue _onErrorEvent;
    ScriptValue _onMessageEvent;
    ScriptValue _onOpenEvent;
    QString _binaryType;
};

Q_DECLARE_METATYPE(WebSocketClass*)
Q_DECLARE_METATYPE(WebSocketClass::ReadyState)
Q_DECLARE_METATYPE(QWebSocketProtocol::CloseCode)
