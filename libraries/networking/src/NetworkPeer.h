#pragma once

// A peer reachable at up to three addresses, one of which becomes active once it answers.

#include <atomic>
#include <cstdint>

#include <QtCore/QObject>
#include <QtCore/QUuid>

#include "NLPacket.h"
#include "SockAddr.h"

class QTimer;

class NetworkPeer : public QObject {
    Q_OBJECT
public:
    static constexpr int PING_INTERVAL_MSECS = 250;

    explicit NetworkPeer(QObject* parent = nullptr);
    NetworkPeer(const QUuid& uuid, const SockAddr& publicSocket, const SockAddr& localSocket,
                QObject* parent = nullptr);

    const QUuid& getUUID() const { return _uuid; }
    void setUUID(const QUuid& uuid) { _uuid = uuid; }
    NLPacket::LocalID getLocalID() const { return _localID; }
    void setLocalID(NLPacket::LocalID localID) { _localID = localID; }

    const SockAddr& getPublicSocket() const { return _publicSocket; }
    const SockAddr& getLocalSocket() const { return _localSocket; }
    const SockAddr& getSymmetricSocket() const { return _symmetricSocket; }
    void setPublicSocket(const SockAddr& publicSocket);
    void setLocalSocket(const SockAddr& localSocket);
    void setSymmetricSocket(const SockAddr& symmetricSocket);

    const SockAddr* getActiveSocket() const { return _activeSocket; }
    void activatePublicSocket();
    void activateLocalSocket();
    void activateSymmetricSocket();

    void softReset();
    void reset();

    uint64_t getWakeTimestamp() const { return _wakeTimestamp; }
    // Monotonic microseconds, so a step of the wall clock can't make every peer look silent.
    uint64_t getLastHeardMicrostamp() const { return _lastHeardMicrostamp.load(); }
    void setLastHeardMicrostamp(uint64_t microstamp) { _lastHeardMicrostamp.store(microstamp); }

    int getConnectionAttempts() const { return _connectionAttempts; }
    void incrementConnectionAttempts() { ++_connectionAttempts; }
    void resetConnectionAttempts() { _connectionAttempts = 0; }

    bool isForcedNeverSilent() const { return _isForcedNeverSilent; }
    void setIsForcedNeverSilent(bool forced) { _isForcedNeverSilent = forced; }

    bool hasPingTimer() const { return _pingTimer != nullptr; }

    friend QDataStream& operator>>(QDataStream& in, NetworkPeer& peer);
    friend QDebug operator<<(QDebug debug, const NetworkPeer& peer);

public Q_SLOTS:
    void startPingTimer();
    void stopPingTimer();

Q_SIGNALS:
    void pingTimerTimeout();
    void socketActivated(const SockAddr& sockAddr);
    void socketUpdated(SockAddr previousAddress, SockAddr currentAddress);

protected:
    void setSocket(SockAddr& socket, const SockAddr& value, const char* changeMessage);
    void activateSocket(SockAddr* socket);

    QUuid _uuid;
    NLPacket::LocalID _localID{0};
    SockAddr _publicSocket;
    SockAddr _localSocket;
    SockAddr _symmetricSocket;
    SockAddr* _activeSocket{nullptr};
    uint64_t _wakeTimestamp{0};
    std::atomic<uint64_t> _lastHeardMicrostamp{0};
    QTimer* _pingTimer{nullptr};
    int _connectionAttempts{0};
    bool _isForcedNeverSilent{false};
};
