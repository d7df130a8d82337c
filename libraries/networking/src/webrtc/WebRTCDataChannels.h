#pragma once

// One WebRTC peer connection with one data channel per remote peer, named by its data channel ID
// ("address:port" of the peer's signaling connection); signaling JSON in and out, data-channel
// messages turned into datagrams.

#include <atomic>
#include <memory>
#include <mutex>

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include "../SockAddr.h"

class WebRTCDataChannels;
class WDCPeerConnection;

// One remote peer. Its peer connection calls back from WebRTC's own threads.
class WDCConnection {
public:
    WDCConnection(WebRTCDataChannels* parent, const QString& dataChannelID);
    ~WDCConnection();

    QString getConnectionID() const { return _dataChannelID; }

    void setRemoteDescription(const QJsonObject& description);
    void addIceCandidate(const QJsonObject& data);
    bool sendDataMessage(const QByteArray& message);
    qint64 getBufferedAmount() const;
    bool isDataChannelOpen() const;
    void closePeerConnection();

    // Callbacks of the peer connection, on WebRTC's threads.
    void onAnswerCreated(const QString& sdp);
    void onIceCandidate(const QString& candidate, const QString& sdpMid, int sdpMLineIndex);
    void onDataChannelOpened();
    void onDataChannelMessage(const QByteArray& message);
    void onDataChannelClosed();

private:
    WebRTCDataChannels* _parent;
    QString _dataChannelID;
    std::unique_ptr<WDCPeerConnection> _peerConnection;
};

class WebRTCDataChannels : public QObject {
    Q_OBJECT
public:
    // A message is refused when the channel's buffered bytes and the message together exceed this.
    static constexpr qint64 MAX_BUFFERED_AMOUNT = 16 * 1024 * 1024;
    // Peers this side keeps at once; offers beyond it are refused.
    static constexpr int MAX_CONNECTIONS = 256;

    WebRTCDataChannels(QObject* parent);
    ~WebRTCDataChannels() override;

    static bool isValidDataChannelID(const QString& dataChannelID);
    // False when the ID does not split into address and port.
    static bool sockAddrFromID(const QString& dataChannelID, SockAddr& sockAddr);

    uint8_t getNodeType() const { return _nodeType; }

    bool sendDataMessage(const SockAddr& destination, const QByteArray& message);
    qint64 getBufferedAmount(const SockAddr& address) const;
    void reset();
    int connectionCount() const;

    // STUN and TURN URIs given to every new peer connection; none by default.
    void setIceServers(const QStringList& iceServers);
    QStringList getIceServers() const;

    // For WDCConnection, from WebRTC's threads.
    void sendSignalingMessage(const QJsonObject& message) { Q_EMIT signalingMessage(message); }
    void emitDataMessage(const QString& dataChannelID, const QByteArray& byteArray);
    void onDataChannelOpened(WDCConnection* connection);
    void closePeerConnectionSoonFromChannel(WDCConnection* connection) { Q_EMIT closePeerConnectionSoon(connection); }

Q_SIGNALS:
    void signalingMessage(const QJsonObject& message);
    void dataMessage(const SockAddr& address, const QByteArray& byteArray);
    void closePeerConnectionSoon(WDCConnection* connection);

public Q_SLOTS:
    void onSignalingMessage(const QJsonObject& message);
    void closePeerConnectionNow(WDCConnection* connection);

private:
    WDCConnection* findConnection(const QString& dataChannelID) const;

    QObject* _parent;
    std::atomic<uint8_t> _nodeType;
    mutable std::recursive_mutex _connectionsLock;
    QHash<QString, WDCConnection*> _connectionsByID;
    QStringList _iceServers;
};

Q_DECLARE_METATYPE(WDCConnection*)
