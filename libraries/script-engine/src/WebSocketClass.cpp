// The browser-shaped WebSocket client scripts make with `new WebSocket(url)`.

#include "WebSocketClass.h"

#include <QtWebSockets/QWebSocket>

#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineCast.h"
#include "ScriptEngineLogging.h"
#include "ScriptManager.h"

namespace {

ScriptValue webSocketToScriptValue(ScriptEngine* engine, WebSocketClass* const& socket) {
    return engine->newQObject(socket, ScriptEngine::ScriptOwnership);
}

bool webSocketFromScriptValue(const ScriptValue& value, WebSocketClass*& socket) {
    socket = qobject_cast<WebSocketClass*>(value.toQObject());
    return socket != nullptr;
}

ScriptValue closeCodeToScriptValue(ScriptEngine* engine, const QWebSocketProtocol::CloseCode& code) {
    return engine->newValue(int(code));
}

bool closeCodeFromScriptValue(const ScriptValue& value, QWebSocketProtocol::CloseCode& code) {
    code = QWebSocketProtocol::CloseCode(value.toUInt16());
    return true;
}

ScriptValue readyStateToScriptValue(ScriptEngine* engine, const WebSocketClass::ReadyState& state) {
    return engine->newValue(int(state));
}

bool readyStateFromScriptValue(const ScriptValue& value, WebSocketClass::ReadyState& state) {
    state = WebSocketClass::ReadyState(value.toUInt16());
    return true;
}

ScriptManager::InitializerNode typesNode{
    [](ScriptManager* manager) { WebSocketClass::registerTypes(manager->engine().get()); }, nullptr};
const bool typesRegistered = [] {
    ScriptManager::registerTypeInitializer(&typesNode);
    return true;
}();

} // namespace

WebSocketClass::WebSocketClass(ScriptEngine* engine, const QString& url)
    : _webSocket(new QWebSocket(QString(), QWebSocketProtocol::Version13)), _engine(engine) {
    initialize();
    _webSocket->open(QUrl(url, QUrl::TolerantMode));
}

WebSocketClass::WebSocketClass(ScriptEngine* engine, QWebSocket* socket) : _webSocket(socket), _engine(engine) {
    initialize();
}

WebSocketClass::~WebSocketClass() {
    _webSocket->disconnect(this);
    _webSocket->deleteLater();
}

void WebSocketClass::initialize() {
    // Queued: a failed connection reports its disconnection before its error, and scripts expect
    // onerror before onclose.
    connect(_webSocket, &QWebSocket::disconnected, this, &WebSocketClass::handleOnClose, Qt::QueuedConnection);
    connect(_webSocket, &QWebSocket::textMessageReceived, this, &WebSocketClass::handleOnMessage);
    connect(_webSocket, &QWebSocket::binaryMessageReceived, this, &WebSocketClass::handleOnBinaryMessage);
    connect(_webSocket, &QWebSocket::connected, this, &WebSocketClass::handleOnOpen);
    connect(_webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &WebSocketClass::handleOnError);
    _binaryType = QStringLiteral("arraybuffer");
}

ScriptValue WebSocketClass::constructor(ScriptContext* context, ScriptEngine* engine) {
    const QString url = context->argumentCount() > 0 ? context->argument(0).toString() : QString();
    return engine->newQObject(new WebSocketClass(engine, url), ScriptEngine::ScriptOwnership);
}

void WebSocketClass::registerTypes(ScriptEngine* engine) {
    scriptRegisterMetaType<WebSocketClass*, webSocketToScriptValue, webSocketFromScriptValue>(engine,
                                                                                              "WebSocketClass*");
    scriptRegisterMetaType<QWebSocketProtocol::CloseCode, closeCodeToScriptValue, closeCodeFromScriptValue>(
        engine, "QWebSocketProtocol::CloseCode");
    scriptRegisterMetaType<WebSocketClass::ReadyState, readyStateToScriptValue, readyStateFromScriptValue>(
        engine, "WebSocketClass::ReadyState");
}

int WebSocketClass::getReadyState() const {
    switch (_webSocket->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return CONNECTING;
    case QAbstractSocket::ConnectedState:
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
        return OPEN;
    case QAbstractSocket::ClosingState:
        return CLOSING;
    case QAbstractSocket::UnconnectedState:
    default:
        return CLOSED;
    }
}

QString WebSocketClass::getURL() const {
    return _webSocket->requestUrl().toDisplayString();
}

void WebSocketClass::send(const ScriptValue& message) {
    if (message.isObject()) {
        _webSocket->sendBinaryMessage(_engine->convert(message, QMetaType::QByteArray).toByteArray());
    } else {
        _webSocket->sendTextMessage(message.toString());
    }
}

void WebSocketClass::close() {
    close(quint16(QWebSocketProtocol::CloseCodeNormal));
}

void WebSocketClass::close(quint16 closeCode) {
    close(closeCode, QString());
}

void WebSocketClass::close(quint16 closeCode, const QString& reason) {
    _webSocket->close(QWebSocketProtocol::CloseCode(closeCode), reason);
}

void WebSocketClass::handleOnOpen() {
    if (_onOpenEvent.isFunction()) {
        _onOpenEvent.call();
    }
}

void WebSocketClass::handleOnMessage(const QString& message) {
    const auto hold = _engine->hold();
    if (_onMessageEvent.isFunction()) {
        ScriptValue event = _engine->newObject();
        event.setProperty("data", _engine->newValue(message));
        _onMessageEvent.call(ScriptValue(), ScriptValueList{event});
    }
}

void WebSocketClass::handleOnBinaryMessage(const QByteArray& message) {
    const auto hold = _engine->hold();
    if (_onMessageEvent.isFunction()) {
        ScriptValue event = _engine->newObject();
        ScriptValue data = _engine->newArrayBuffer(message);
        if (data.isUndefined()) {
            qCWarning(scriptengine) << "WebSocketClass::handleOnBinaryMessage !ArrayBuffer";
        }
        event.setProperty("data", data);
        _onMessageEvent.call(ScriptValue(), ScriptValueList{event});
    }
}

void WebSocketClass::handleOnClose() {
    if (_onCloseEvent.isFunction()) {
        const bool wasClean = _webSocket->error() == QAbstractSocket::UnknownSocketError;
        ScriptValue event = _engine->newObject();
        event.setProperty("code",
                          _engine->newValue(int(wasClean ? _webSocket->closeCode()
                                                         : QWebSocketProtocol::CloseCodeAbnormalDisconnection)));
        event.setProperty("reason", _engine->newValue(_webSocket->closeReason()));
        event.setProperty("wasClean", _engine->newValue(wasClean));
        _onCloseEvent.call(ScriptValue(), ScriptValueList{event});
    }
}

void WebSocketClass::handleOnError(QAbstractSocket::SocketError) {
    if (_onErrorEvent.isFunction()) {
        _onErrorEvent.call();
    }
}
