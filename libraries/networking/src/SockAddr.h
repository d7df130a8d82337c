#pragma once

// The address of an endpoint: socket type, IP address and port, used as a value everywhere in the
// networking code; a QObject only so that a host-name lookup can report back to it.

#include <cstdint>
#include <functional>

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

#include "SocketType.h"

class QDataStream;
class QDebug;
class QHostInfo;

class SockAddr : public QObject {
    Q_OBJECT
public:
    SockAddr();
    SockAddr(SocketType socketType, const QHostAddress& address, quint16 port);
    SockAddr(const SockAddr& other);
    // An IPv4 literal is taken as it is; anything else is looked up, blocking or in the background.
    SockAddr(SocketType socketType, const QString& hostname, quint16 port, bool shouldBlockForLookup = false);

    SockAddr& operator=(const SockAddr& rhsSockAddr);

    bool isNull() const { return _address.isNull() && _port == 0; }
    void clear() {
        _address.clear();
        _port = 0;
    }

    bool operator==(const SockAddr& rhsSockAddr) const;
    bool operator!=(const SockAddr& rhsSockAddr) const { return !(*this == rhsSockAddr); }

    SocketType getType() const { return _socketType; }
    void setType(SocketType socketType) { _socketType = socketType; }
    const QHostAddress& getAddress() const { return _address; }
    void setAddress(const QHostAddress& address) { _address = address; }
    quint16 getPort() const { return _port; }
    void setPort(quint16 port) { _port = port; }

    // Address text, ":" and the port: "10.0.0.5:40102".
    QString toString() const;

    friend QDebug operator<<(QDebug debug, const SockAddr& sockAddr);
    friend QDataStream& operator<<(QDataStream& dataStream, const SockAddr& sockAddr);
    friend QDataStream& operator>>(QDataStream& dataStream, SockAddr& sockAddr);

Q_SIGNALS:
    void lookupCompleted();
    void lookupFailed();

public Q_SLOTS:
    void handleLookupResult(const QHostInfo& hostInfo);

private:
    SocketType _socketType{SocketType::Unknown};
    QHostAddress _address;
    quint16 _port{0};
};

// For Qt's hash containers; the socket type takes no part.
uint qHash(const SockAddr& key, uint seed = 0);

namespace std {
// 64-bit FNV-1a of the address and the port; the socket type takes no part.
template <>
struct hash<SockAddr> {
    size_t operator()(const SockAddr& sockAddr) const;
};
} // namespace std

Q_DECLARE_METATYPE(SockAddr)
