#pragma once

// WebRTC data channels in the shape of a datagram socket: a peer is a SockAddr of type WebRTC
// whose address and port are its data channel ID.

#include <mutex>

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtNetwork/QAbstractSocket>

#include "../SockAddr.h"
#include "WebRTCDataChannels.h"

class WebRTCSocket : public QObject {
    Q_OBJECT
public:
    WebRTCSocket(QObject* parent);

    void setSocketOption(QAbstractSocket::SocketOption option, const QVariant& value);
    QVariant getSocketOption(QAbstractSocket::SocketOption option);

    bool bind(const QHostAddress& address, quint16 port = 0);
    void abort();

    QAbstractSocket::SocketState state() const;
    QAbstractSocket::SocketError error() const;
    QString errorString() const;

    qint64 bytesToWrite(const SockAddr& address = SockAddr()) const;
    bool hasPendingDatagrams() const;
    qint64 pendingDatagramSize() const;
    qint64 readDatagram(char* data, qint64 maxSize, QHostAddress* address = nullptr, quint16* port = nullptr);
    qint64 writeDatagram(const QByteArray& datagram, const SockAddr& destination);

    WebRTCDataChannels& dataChannels() { return _dataChannels; }

Q_SIGNALS:
    void stateChanged(QAbstractSocket::SocketState socketState);
    void readyRead();
    // Emitted by the owner to hand in a signaling message that arrived for the data channels.
    void onSignalingMessage(const QJsonObject& json);
    // A signaling message for a peer, for the owner's signaling transport.
    void sendSignalingMessage(const QJsonObject& message);

public Q_SLOTS:
    void onDataChannelReceivedMessage(const SockAddr& source, const QByteArray& message);

private:
    void clearError();
    void setError(QAbstractSocket::SocketError errorType, const QString& errorString);

    WebRTCDataChannels _dataChannels;
    bool _isBound{false};
    QQueue<QPair<SockAddr, QByteArray>> _receivedQueue;
    // Writes come from the transport's sending threads as well.
    mutable std::mutex _errorLock;
    QAbstractSocket::SocketError _lastErrorType{QAbstractSocket::UnknownSocketError};
    QString _lastErrorString;
};
