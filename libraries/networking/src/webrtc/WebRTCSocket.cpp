#include "WebRTCSocket.h"

#include <QtCore/QMetaEnum>

#include "../NetworkLogging.h"

static constexpr int SOCKET_BUFFER_SIZE = 1048576;

WebRTCSocket::WebRTCSocket(QObject* parent) : QObject(parent), _dataChannels(this) {
    connect(this, &WebRTCSocket::onSignalingMessage, &_dataChannels, &WebRTCDataChannels::onSignalingMessage);
    connect(&_dataChannels, &WebRTCDataChannels::signalingMessage, this, &WebRTCSocket::sendSignalingMessage);
    connect(&_dataChannels, &WebRTCDataChannels::dataMessage, this, &WebRTCSocket::onDataChannelReceivedMessage);
}

void WebRTCSocket::clearError() {
    std::lock_guard<std::mutex> locker(_errorLock);
    _lastErrorType = static_cast<QAbstractSocket::SocketError>(0);
    _lastErrorString.clear();
}

void WebRTCSocket::setError(QAbstractSocket::SocketError errorType, const QString& errorString) {
    std::lock_guard<std::mutex> locker(_errorLock);
    _lastErrorType = errorType;
    _lastErrorString = errorString;
}

void WebRTCSocket::setSocketOption(QAbstractSocket::SocketOption option, const QVariant& value) {
    clearError();
    if (option == QAbstractSocket::SendBufferSizeSocketOption ||
        option == QAbstractSocket::ReceiveBufferSizeSocketOption) {
        return;
    }
    setError(QAbstractSocket::UnsupportedSocketOperationError, "Failed to set socket option");
    qCCritical(networking_webrtc) << "WebRTCSocket::setSocketOption() not implemented for option:"
                                  << QMetaEnum::fromType<QAbstractSocket::SocketOption>().valueToKey(option);
}

QVariant WebRTCSocket::getSocketOption(QAbstractSocket::SocketOption option) {
    clearError();
    if (option == QAbstractSocket::SendBufferSizeSocketOption ||
        option == QAbstractSocket::ReceiveBufferSizeSocketOption) {
        return SOCKET_BUFFER_SIZE;
    }
    setError(QAbstractSocket::UnsupportedSocketOperationError, "Failed to get socket option");
    qCCritical(networking_webrtc) << "WebRTCSocket::getSocketOption() not implemented for option:"
                                  << QMetaEnum::fromType<QAbstractSocket::SocketOption>().valueToKey(option);
    return QVariant();
}

bool WebRTCSocket::bind(const QHostAddress& address, quint16 port) {
    if (!_isBound) {
        _isBound = true;
        Q_EMIT stateChanged(QAbstractSocket::BoundState);
    }
    return true;
}

void WebRTCSocket::abort() {
    _dataChannels.reset();
}

QAbstractSocket::SocketState WebRTCSocket::state() const {
    return _isBound ? QAbstractSocket::BoundState : QAbstractSocket::UnconnectedState;
}

QAbstractSocket::SocketError WebRTCSocket::error() const {
    std::lock_guard<std::mutex> locker(_errorLock);
    return _lastErrorType;
}

QString WebRTCSocket::errorString() const {
    std::lock_guard<std::mutex> locker(_errorLock);
    return _lastErrorString;
}

qint64 WebRTCSocket::bytesToWrite(const SockAddr& address) const {
    return _dataChannels.getBufferedAmount(address);
}

bool WebRTCSocket::hasPendingDatagrams() const {
    return !_receivedQueue.isEmpty();
}

qint64 WebRTCSocket::pendingDatagramSize() const {
    return _receivedQueue.isEmpty() ? -1 : _receivedQueue.head().second.length();
}

qint64 WebRTCSocket::readDatagram(char* data, qint64 maxSize, QHostAddress* address, quint16* port) {
    clearError();
    if (_receivedQueue.isEmpty()) {
        setError(QAbstractSocket::UnknownSocketError, "Failed to read datagram");
        return -1;
    }
    const auto datagram = _receivedQueue.dequeue();
    const qint64 length = std::min<qint64>(datagram.second.length(), std::max<qint64>(maxSize, 0));
    if (data && length > 0) {
        memcpy(data, datagram.second.constData(), length);
    }
    if (address) {
        *address = datagram.first.getAddress();
    }
    if (port) {
        *port = datagram.first.getPort();
    }
    return length;
}

qint64 WebRTCSocket::writeDatagram(const QByteArray& datagram, const SockAddr& destination) {
    clearError();
    if (_dataChannels.sendDataMessage(destination, datagram)) {
        return datagram.length();
    }
    setError(QAbstractSocket::UnknownSocketError, "Failed to write datagram");
    return -1;
}

void WebRTCSocket::onDataChannelReceivedMessage(const SockAddr& source, const QByteArray& message) {
    _receivedQueue.enqueue(QPair<SockAddr, QByteArray>(source, message));
    Q_EMIT readyRead();
}
