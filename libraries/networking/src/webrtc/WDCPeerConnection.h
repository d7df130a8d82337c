#pragma once

// The WebRTC stack under one data-channel peer: a peer connection that answers the remote offer
// and adopts the data channel the remote side opens. Callbacks reach the WDCConnection on the
// stack's own threads.

#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class WDCConnection;

class WDCPeerConnection {
public:
    static void initialiseLibrary();
    // Null when no WebRTC stack is available.
    static std::unique_ptr<WDCPeerConnection> create(WDCConnection* owner, const QStringList& iceServers);

    virtual ~WDCPeerConnection() = default;

    virtual bool setRemoteOffer(const QString& sdp, QString* error) = 0;
    virtual void createAnswer() = 0;
    virtual bool addIceCandidate(const QString& candidate, const QString& sdpMid, int sdpMLineIndex,
                                 QString* error) = 0;
    virtual bool isDataChannelOpen() const = 0;
    virtual qint64 bufferedAmount() const = 0;
    virtual bool send(const QByteArray& message) = 0;
    virtual void close() = 0;
};
