// Socket changes and activation of a peer, and its ping timer.

#include "NetworkPeer.h"

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QTimer>

#include "Clock.h"
#include "NetworkLogging.h"
#include "VariantConversions.h"

NetworkPeer::NetworkPeer(QObject* parent) : NetworkPeer(QUuid(), SockAddr(), SockAddr(), parent) {}

NetworkPeer::NetworkPeer(const QUuid& uuid, const SockAddr& publicSocket, const SockAddr& localSocket, QObject* parent)
    : QObject(parent), _uuid(uuid), _publicSocket(publicSocket), _localSocket(localSocket),
      _wakeTimestamp(uint64_t(QDateTime::currentMSecsSinceEpoch())), _lastHeardMicrostamp(monotonicMicroseconds()) {}

void NetworkPeer::setSocket(SockAddr& socket, const SockAddr& value, const char* changeMessage) {
    if (socket == value) {
        return;
    }
    if (_activeSocket == &socket) {
        _activeSocket = nullptr;
    }
    const bool wasNull = socket.isNull();
    const SockAddr previous = socket;
    const QString label = socket.objectName();
    socket = value;
    socket.setObjectName(label);
    if (!wasNull) {
        qCDebug(networking) << changeMessage << *this << "; previously" << previous;
        Q_EMIT socketUpdated(previous, socket);
    }
}

void NetworkPeer::setPublicSocket(const SockAddr& publicSocket) {
    setSocket(_publicSocket, publicSocket, "Public socket change for node");
}

void NetworkPeer::setLocalSocket(const SockAddr& localSocket) {
    setSocket(_localSocket, localSocket, "Local socket change for node");
}

void NetworkPeer::setSymmetricSocket(const SockAddr& symmetricSocket) {
    setSocket(_symmetricSocket, symmetricSocket, "Symmetric socket change for node");
}

void NetworkPeer::activateSocket(SockAddr* socket) {
    _activeSocket = socket;
    stopPingTimer();
    _connectionAttempts = 0;
    Q_EMIT socketActivated(*_activeSocket);
}

void NetworkPeer::activatePublicSocket() {
    if (_activeSocket == &_publicSocket) {
        return;
    }
    qCDebug(networking) << "Activating public socket for network peer with ID" << uuidStringWithoutCurlyBraces(_uuid);
    activateSocket(&_publicSocket);
}

void NetworkPeer::activateLocalSocket() {
    if (_activeSocket == &_localSocket) {
        return;
    }
    qCDebug(networking) << "Activating local socket for network peer with ID" << uuidStringWithoutCurlyBraces(_uuid);
    activateSocket(&_localSocket);
}

void NetworkPeer::activateSymmetricSocket() {
    if (_activeSocket == &_symmetricSocket) {
        return;
    }
    qCDebug(networking) << "Activating symmetric socket (" << _symmetricSocket << ") for network peer with ID"
                        << uuidStringWithoutCurlyBraces(_uuid);
    activateSocket(&_symmetricSocket);
}

void NetworkPeer::softReset() {
    qCDebug(networking) << "Soft reset ";
    _localSocket.clear();
    _publicSocket.clear();
    _symmetricSocket.clear();
    _activeSocket = nullptr;
    stopPingTimer();
    _connectionAttempts = 0;
}

void NetworkPeer::reset() {
    softReset();
    _uuid = QUuid();
    _wakeTimestamp = uint64_t(QDateTime::currentMSecsSinceEpoch());
    _lastHeardMicrostamp.store(monotonicMicroseconds());
}

void NetworkPeer::startPingTimer() {
    if (_pingTimer) {
        return;
    }
    _pingTimer = new QTimer(this);
    connect(_pingTimer, &QTimer::timeout, this, &NetworkPeer::pingTimerTimeout);
    _pingTimer->start(PING_INTERVAL_MSECS);
}

void NetworkPeer::stopPingTimer() {
    if (!_pingTimer) {
        return;
    }
    _pingTimer->stop();
    _pingTimer->deleteLater();
    _pingTimer = nullptr;
}

QDataStream& operator>>(QDataStream& in, NetworkPeer& peer) {
    in >> peer._uuid;
    in >> peer._publicSocket;
    in >> peer._localSocket;
    return in;
}

QDebug operator<<(QDebug debug, const NetworkPeer& peer) {
    debug << uuidStringWithoutCurlyBraces(peer._uuid) << "- public:" << peer._publicSocket
          << "- local:" << peer._localSocket;
    return debug;
}
