#pragma once

// The datagram socket under the transport: a UDP socket and a WebRTC socket behind one
// interface, chosen by socket type; reads alternate fairly between the two.

#include <mutex>

#include <QtCore/QObject>
#include <QtNetwork/QUdpSocket>

#include "SockAddr.h"
#include "webrtc/WebRTCSocket.h"

class NetworkSocket : public QObject {
    Q_OBJECT
public:
    NetworkSocket(QObject* parent);

    void setSocketOption(SocketType socketType, QAbstractSocket::SocketOption option, const QVariant& value);
    QVariant socketOption(SocketType socketType, QAbstractSocket::SocketOption option);

    void bind(SocketType socketType, const QHostAddress& address, quint16 port = 0);
    void abort(SocketType socketType);

    quint16 localPort(SocketType socketType) const;
    qintptr socketDescriptor(SocketType socketType) const;

    // Safe from any thread: writes are serialised.
    qint64 writeDatagram(const QByteArray& datagram, const SockAddr& sockAddr);
    qint64 writeDatagram(const char* data, qint64 size, const SockAddr& sockAddr);
    qint64 bytesToWrite(SocketType socketType, const SockAddr& address = SockAddr()) const;

    bool hasPendingDatagrams() const;
    qint64 pendingDatagramSize();
    qint64 readDatagram(char* data, qint64 maxSize, SockAddr* sockAddr = nullptr);

    QAbstractSocket::SocketState state(SocketType socketType) const;
    QAbstractSocket::SocketError error(SocketType socketType) const;
    QString errorString(SocketType socketType) const;

    WebRTCSocket* getWebRTCSocket() { return &_webrtcSocket; }

Q_SIGNALS:
    void readyRead();
    void stateChanged(SocketType socketType, QAbstractSocket::SocketState socketState);
    void socketError(SocketType socketType, QAbstractSocket::SocketError socketError);

private Q_SLOTS:
    void onUDPStateChanged(QAbstractSocket::SocketState socketState);
    void onWebRTCStateChanged(QAbstractSocket::SocketState socketState);
    void onUDPSocketError(QAbstractSocket::SocketError socketError);
    void onWebRTCSocketError(QAbstractSocket::SocketError socketError);

private:
    QObject* _parent;
    QUdpSocket _udpSocket;
    WebRTCSocket _webrtcSocket;
    mutable std::mutex _writeLock;

    SocketType _pendingDatagramSizeSocketType{SocketType::Unknown};
    SocketType _lastSocketTypeRead{SocketType::Unknown};
};
