#include "WebRTCDataChannels.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

#include "../NetworkLogging.h"
#include "NodeTypeCodes.h"
#include "WDCPeerConnection.h"

namespace {
const int connectionPointerMetaTypeId = qRegisterMetaType<WDCConnection*>("WDCConnection*");

QByteArray first64Bytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).left(64);
}
} // namespace

WDCConnection::WDCConnection(WebRTCDataChannels* parent, const QString& dataChannelID)
    : _parent(parent), _dataChannelID(dataChannelID) {
    _peerConnection = WDCPeerConnection::create(this, parent->getIceServers());
}

WDCConnection::~WDCConnection() = default;

void WDCConnection::setRemoteDescription(const QJsonObject& description) {
    if (!_peerConnection) {
        return;
    }
    QString error;
    if (!_peerConnection->setRemoteOffer(description.value("sdp").toString(), &error)) {
        qCWarning(networking_webrtc) << "Error creating WebRTC remote description:" << error;
        return;
    }
    _peerConnection->createAnswer();
}

void WDCConnection::addIceCandidate(const QJsonObject& data) {
    if (!_peerConnection) {
        return;
    }
    const QJsonObject candidate = data.value("candidate").toObject();
    QString error;
    if (!_peerConnection->addIceCandidate(candidate.value("candidate").toString(), candidate.value("sdpMid").toString(),
                                          candidate.value("sdpMLineIndex").toInt(0), &error)) {
        qCWarning(networking_webrtc) << "Error adding WebRTC ICE candidate:" << error;
    }
}

bool WDCConnection::sendDataMessage(const QByteArray& message) {
    if (!_peerConnection || !_peerConnection->isDataChannelOpen()) {
        return false;
    }
    if (_peerConnection->bufferedAmount() + message.size() > WebRTCDataChannels::MAX_BUFFERED_AMOUNT) {
        qCDebug(networking_webrtc) << "WebRTC send buffer overflow";
        return false;
    }
    return _peerConnection->send(message);
}

qint64 WDCConnection::getBufferedAmount() const {
    return _peerConnection && _peerConnection->isDataChannelOpen() ? _peerConnection->bufferedAmount() : 0;
}

bool WDCConnection::isDataChannelOpen() const {
    return _peerConnection && _peerConnection->isDataChannelOpen();
}

void WDCConnection::closePeerConnection() {
    if (_peerConnection) {
        _peerConnection->close();
    }
}

void WDCConnection::onAnswerCreated(const QString& sdp) {
    QJsonObject description{{"sdp", sdp}, {"type", "answer"}};
    QJsonObject message{{"from", QString(QChar(_parent->getNodeType()))},
                        {"to", _dataChannelID},
                        {"data", QJsonObject{{"description", description}}}};
    _parent->sendSignalingMessage(message);
}

void WDCConnection::onIceCandidate(const QString& candidate, const QString& sdpMid, int sdpMLineIndex) {
    QJsonObject candidateObject{{"candidate", candidate}, {"sdpMid", sdpMid}, {"sdpMLineIndex", sdpMLineIndex}};
    QJsonObject message{{"from", QString(QChar(_parent->getNodeType()))},
                        {"to", _dataChannelID},
                        {"data", QJsonObject{{"candidate", candidateObject}}}};
    _parent->sendSignalingMessage(message);
}

void WDCConnection::onDataChannelOpened() {
    _parent->onDataChannelOpened(this);
}

void WDCConnection::onDataChannelMessage(const QByteArray& message) {
    if (message.startsWith("echo:")) {
        SockAddr address;
        if (!WebRTCDataChannels::sockAddrFromID(_dataChannelID, address)) {
            qCWarning(networking_webrtc) << "Invalid dataChannelID:" << _dataChannelID;
            return;
        }
        _parent->sendDataMessage(address, message);
        return;
    }
    _parent->emitDataMessage(_dataChannelID, message);
}

void WDCConnection::onDataChannelClosed() {
    _parent->closePeerConnectionSoonFromChannel(this);
}

WebRTCDataChannels::WebRTCDataChannels(QObject* parent)
    : QObject(parent), _parent(parent), _nodeType(NodeTypeCodes::Unassigned) {
    WDCPeerConnection::initialiseLibrary();
    connect(this, &WebRTCDataChannels::closePeerConnectionSoon, this, &WebRTCDataChannels::closePeerConnectionNow,
            Qt::QueuedConnection);
}

WebRTCDataChannels::~WebRTCDataChannels() {
    reset();
}

bool WebRTCDataChannels::isValidDataChannelID(const QString& dataChannelID) {
    static const QRegularExpression pattern(R"(^[1-9]\d*\.\d+\.\d+\.\d+:\d+$)");
    return pattern.match(dataChannelID).hasMatch();
}

bool WebRTCDataChannels::sockAddrFromID(const QString& dataChannelID, SockAddr& sockAddr) {
    const QStringList parts = dataChannelID.split(':');
    if (parts.length() != 2) {
        return false;
    }
    bool isNumber = false;
    const uint port = parts[1].toUInt(&isNumber);
    if (!isNumber || port > 0xFFFF) {
        return false;
    }
    sockAddr = SockAddr(SocketType::WebRTC, QHostAddress(parts[0]), static_cast<quint16>(port));
    return true;
}

void WebRTCDataChannels::setIceServers(const QStringList& iceServers) {
    std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
    _iceServers = iceServers;
}

QStringList WebRTCDataChannels::getIceServers() const {
    std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
    return _iceServers;
}

int WebRTCDataChannels::connectionCount() const {
    std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
    return _connectionsByID.size();
}

WDCConnection* WebRTCDataChannels::findConnection(const QString& dataChannelID) const {
    std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
    return _connectionsByID.value(dataChannelID, nullptr);
}

void WebRTCDataChannels::onSignalingMessage(const QJsonObject& message) {
    const QJsonObject data = message.value("data").isObject() ? message.value("data").toObject() : QJsonObject();
    const QString from = message.value("from").toString();
    const QString to = message.value("to").toString();
    const uint8_t nodeType = to.isEmpty() ? NodeTypeCodes::Unassigned : NodeTypeCodes::fromChar(to.at(0));

    if (!isValidDataChannelID(from) || nodeType == NodeTypeCodes::Unassigned ||
        !(data.contains("description") || data.contains("candidate"))) {
        qCWarning(networking_webrtc) << "Invalid or unexpected signaling message:" << first64Bytes(message);
        return;
    }
    _nodeType = nodeType;

    WDCConnection* connection = nullptr;
    {
        std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
        connection = _connectionsByID.value(from, nullptr);
        if (!connection) {
            if (_connectionsByID.size() >= MAX_CONNECTIONS) {
                qCWarning(networking_webrtc)
                    << "Refusing WebRTC peer" << from << "- already" << MAX_CONNECTIONS << "peer connections";
                return;
            }
            connection = new WDCConnection(this, from);
            _connectionsByID.insert(from, connection);
        }
    }

    if (data.contains("description")) {
        const QJsonObject description = data.value("description").toObject();
        if (description.value("type").toString() == "offer") {
            connection->setRemoteDescription(description);
        } else {
            qCWarning(networking_webrtc) << "Unexpected signaling description:" << first64Bytes(description);
        }
    }
    if (data.contains("candidate")) {
        connection->addIceCandidate(data);
    }
}

void WebRTCDataChannels::onDataChannelOpened(WDCConnection* connection) {
    std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
    _connectionsByID.insert(connection->getConnectionID(), connection);
}

void WebRTCDataChannels::emitDataMessage(const QString& dataChannelID, const QByteArray& byteArray) {
    SockAddr address;
    if (!sockAddrFromID(dataChannelID, address)) {
        qCWarning(networking_webrtc) << "Invalid dataChannelID:" << dataChannelID;
        return;
    }
    Q_EMIT dataMessage(address, byteArray);
}

void WebRTCDataChannels::closePeerConnectionNow(WDCConnection* connection) {
    {
        std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
        // The connection may be gone already (reset, or a second close report).
        auto it = _connectionsByID.find(connection->getConnectionID());
        if (it == _connectionsByID.end() || it.value() != connection) {
            return;
        }
        _connectionsByID.erase(it);
    }
    connection->closePeerConnection();
    delete connection;
}

bool WebRTCDataChannels::sendDataMessage(const SockAddr& destination, const QByteArray& message) {
    std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
    WDCConnection* connection = _connectionsByID.value(destination.toString(), nullptr);
    if (!connection) {
        qCWarning(networking_webrtc) << "Could not find WebRTC data channel to send message on!";
        return false;
    }
    return connection->sendDataMessage(message);
}

qint64 WebRTCDataChannels::getBufferedAmount(const SockAddr& address) const {
    std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
    WDCConnection* connection = _connectionsByID.value(address.toString(), nullptr);
    return connection ? connection->getBufferedAmount() : 0;
}

void WebRTCDataChannels::reset() {
    QHash<QString, WDCConnection*> connections;
    {
        std::lock_guard<std::recursive_mutex> locker(_connectionsLock);
        connections.swap(_connectionsByID);
    }
    qDeleteAll(connections);
}
