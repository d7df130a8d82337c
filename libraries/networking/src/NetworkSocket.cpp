#include "NetworkSocket.h"

#include "NetworkLogging.h"
#include "udt/PlatformSocketOptions.h"

namespace {
void notRecognized(SocketType socketType, const char* where) {
    qCCritical(networking) << "Socket type" << socketTypeToString(socketType) << "not recognized in" << where;
}
const int socketTypeMetaTypeId = qRegisterMetaType<SocketType>("SocketType");
} // namespace

NetworkSocket::NetworkSocket(QObject* parent)
    : QObject(parent), _parent(parent), _udpSocket(this), _webrtcSocket(this) {
    connect(&_udpSocket, &QUdpSocket::readyRead, this, &NetworkSocket::readyRead);
    connect(&_udpSocket, &QAbstractSocket::stateChanged, this, &NetworkSocket::onUDPStateChanged);
    connect(&_udpSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
            SLOT(onUDPSocketError(QAbstractSocket::SocketError)));
    connect(&_webrtcSocket, &WebRTCSocket::readyRead, this, &NetworkSocket::readyRead);
    connect(&_webrtcSocket, &WebRTCSocket::stateChanged, this, &NetworkSocket::onWebRTCStateChanged);
}

void NetworkSocket::setSocketOption(SocketType socketType, QAbstractSocket::SocketOption option,
                                    const QVariant& value) {
    switch (socketType) {
    case SocketType::UDP:
        _udpSocket.setSocketOption(option, value);
        return;
    case SocketType::WebRTC:
        _webrtcSocket.setSocketOption(option, value);
        return;
    default:
        notRecognized(socketType, "setSocketOption()");
    }
}

QVariant NetworkSocket::socketOption(SocketType socketType, QAbstractSocket::SocketOption option) {
    switch (socketType) {
    case SocketType::UDP:
        return _udpSocket.socketOption(option);
    case SocketType::WebRTC:
        return _webrtcSocket.getSocketOption(option);
    default:
        notRecognized(socketType, "socketOption()");
        return QVariant(QString());
    }
}

void NetworkSocket::bind(SocketType socketType, const QHostAddress& address, quint16 port) {
    switch (socketType) {
    case SocketType::UDP:
        _udpSocket.bind(address, port);
        return;
    case SocketType::WebRTC:
        _webrtcSocket.bind(address, port);
        return;
    default:
        notRecognized(socketType, "bind()");
    }
}

void NetworkSocket::abort(SocketType socketType) {
    switch (socketType) {
    case SocketType::UDP: {
        std::lock_guard<std::mutex> locker(_writeLock);
        _udpSocket.abort();
        return;
    }
    case SocketType::WebRTC:
        _webrtcSocket.abort();
        return;
    default:
        notRecognized(socketType, "abort()");
    }
}

quint16 NetworkSocket::localPort(SocketType socketType) const {
    switch (socketType) {
    case SocketType::UDP:
        return _udpSocket.localPort();
    case SocketType::WebRTC:
        return 0;
    default:
        notRecognized(socketType, "localPort()");
        return 0;
    }
}

qintptr NetworkSocket::socketDescriptor(SocketType socketType) const {
    switch (socketType) {
    case SocketType::UDP:
        return _udpSocket.socketDescriptor();
    case SocketType::WebRTC:
        return -1;
    default:
        notRecognized(socketType, "socketDescriptor()");
        return 0;
    }
}

qint64 NetworkSocket::writeDatagram(const QByteArray& datagram, const SockAddr& sockAddr) {
    return writeDatagram(datagram.constData(), datagram.size(), sockAddr);
}

qint64 NetworkSocket::writeDatagram(const char* data, qint64 size, const SockAddr& sockAddr) {
    switch (sockAddr.getType()) {
    case SocketType::UDP: {
        std::lock_guard<std::mutex> locker(_writeLock);
        return _udpSocket.writeDatagram(data, size, sockAddr.getAddress(), sockAddr.getPort());
    }
    case SocketType::WebRTC: {
        std::lock_guard<std::mutex> locker(_writeLock);
        return _webrtcSocket.writeDatagram(QByteArray(data, static_cast<int>(size)), sockAddr);
    }
    default:
        notRecognized(sockAddr.getType(), "writeDatagram() address");
        return 0;
    }
}

qint64 NetworkSocket::bytesToWrite(SocketType socketType, const SockAddr& address) const {
    switch (socketType) {
    case SocketType::UDP: {
        std::lock_guard<std::mutex> locker(_writeLock);
        return _udpSocket.bytesToWrite();
    }
    case SocketType::WebRTC:
        return _webrtcSocket.bytesToWrite(address);
    default:
        notRecognized(socketType, "bytesToWrite()");
        return 0;
    }
}

bool NetworkSocket::hasPendingDatagrams() const {
    return _webrtcSocket.hasPendingDatagrams() || _udpSocket.hasPendingDatagrams();
}

qint64 NetworkSocket::pendingDatagramSize() {
    if (_lastSocketTypeRead == SocketType::UDP) {
        _pendingDatagramSizeSocketType = _webrtcSocket.hasPendingDatagrams() ? SocketType::WebRTC : SocketType::UDP;
    } else {
        _pendingDatagramSizeSocketType = _udpSocket.hasPendingDatagrams() ? SocketType::UDP : SocketType::WebRTC;
    }
    return _pendingDatagramSizeSocketType == SocketType::UDP ? _udpSocket.pendingDatagramSize()
                                                             : _webrtcSocket.pendingDatagramSize();
}

qint64 NetworkSocket::readDatagram(char* data, qint64 maxSize, SockAddr* sockAddr) {
    const bool readUDP =
        _pendingDatagramSizeSocketType == SocketType::UDP ||
        (_pendingDatagramSizeSocketType == SocketType::Unknown && _lastSocketTypeRead == SocketType::WebRTC);
    _pendingDatagramSizeSocketType = SocketType::Unknown;
    QHostAddress address;
    quint16 port = 0;
    qint64 result;
    if (readUDP) {
        _lastSocketTypeRead = SocketType::UDP;
        result = _udpSocket.readDatagram(data, maxSize, sockAddr ? &address : nullptr, sockAddr ? &port : nullptr);
    } else {
        _lastSocketTypeRead = SocketType::WebRTC;
        result = _webrtcSocket.readDatagram(data, maxSize, sockAddr ? &address : nullptr, sockAddr ? &port : nullptr);
    }
    if (sockAddr) {
        sockAddr->setType(_lastSocketTypeRead);
        sockAddr->setAddress(address);
        sockAddr->setPort(port);
    }
    return result;
}

QAbstractSocket::SocketState NetworkSocket::state(SocketType socketType) const {
    switch (socketType) {
    case SocketType::UDP:
        return _udpSocket.state();
    case SocketType::WebRTC:
        return _webrtcSocket.state();
    default:
        notRecognized(socketType, "state()");
        return QAbstractSocket::UnconnectedState;
    }
}

QAbstractSocket::SocketError NetworkSocket::error(SocketType socketType) const {
    switch (socketType) {
    case SocketType::UDP:
        return _udpSocket.error();
    case SocketType::WebRTC:
        return _webrtcSocket.error();
    default:
        notRecognized(socketType, "error()");
        return QAbstractSocket::UnknownSocketError;
    }
}

QString NetworkSocket::errorString(SocketType socketType) const {
    switch (socketType) {
    case SocketType::UDP:
        return _udpSocket.errorString();
    case SocketType::WebRTC:
        return _webrtcSocket.errorString();
    default:
        notRecognized(socketType, "errorString()");
        return QString();
    }
}

void NetworkSocket::onUDPStateChanged(QAbstractSocket::SocketState socketState) {
    Q_EMIT stateChanged(SocketType::UDP, socketState);
}

void NetworkSocket::onWebRTCStateChanged(QAbstractSocket::SocketState socketState) {
    Q_EMIT stateChanged(SocketType::WebRTC, socketState);
}

void NetworkSocket::onUDPSocketError(QAbstractSocket::SocketError error) {
    Q_EMIT socketError(SocketType::UDP, error);
}

void NetworkSocket::onWebRTCSocketError(QAbstractSocket::SocketError error) {
    Q_EMIT socketError(SocketType::WebRTC, error);
}
