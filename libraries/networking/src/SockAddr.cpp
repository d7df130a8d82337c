#include "SockAddr.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtNetwork/QHostInfo>

#include "NetworkLogging.h"

namespace {

constexpr uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

uint64_t fnv1a(const unsigned char* bytes, size_t length, uint64_t hash = FNV_OFFSET_BASIS) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= FNV_PRIME;
    }
    return hash;
}

const int sockAddrMetaTypeId = qRegisterMetaType<SockAddr>("SockAddr");

} // namespace

SockAddr::SockAddr() = default;

SockAddr::SockAddr(SocketType socketType, const QHostAddress& address, quint16 port)
    : _socketType(socketType), _address(address), _port(port) {}

SockAddr::SockAddr(const SockAddr& other)
    : QObject(), _socketType(other._socketType), _address(other._address), _port(other._port) {
    setObjectName(other.objectName());
}

SockAddr::SockAddr(SocketType socketType, const QString& hostname, quint16 port, bool shouldBlockForLookup)
    : _socketType(socketType), _address(hostname), _port(port) {
    if (_address.protocol() == QAbstractSocket::IPv4Protocol) {
        return;
    }
    const QString typeName = socketTypeToString(socketType);
    if (shouldBlockForLookup) {
        qCDebug(networking) << "Synchronously looking up IP address for hostname" << hostname << "for" << typeName
                            << "socket on port" << port;
        handleLookupResult(QHostInfo::fromName(hostname));
    } else {
        qCDebug(networking) << "Asynchronously looking up IP address for hostname" << hostname << "for" << typeName
                            << "socket on port" << port;
        const int lookupID = QHostInfo::lookupHost(hostname, this, SLOT(handleLookupResult(QHostInfo)));
        qCDebug(networking) << "Lookup ID for " << hostname << "is" << lookupID;
    }
}

SockAddr& SockAddr::operator=(const SockAddr& rhsSockAddr) {
    setObjectName(rhsSockAddr.objectName());
    _socketType = rhsSockAddr._socketType;
    _address = rhsSockAddr._address;
    _port = rhsSockAddr._port;
    return *this;
}

bool SockAddr::operator==(const SockAddr& rhsSockAddr) const {
    return _socketType == rhsSockAddr._socketType && _address == rhsSockAddr._address && _port == rhsSockAddr._port;
}

QString SockAddr::toString() const {
    return _address.toString() + ":" + QString::number(_port);
}

void SockAddr::handleLookupResult(const QHostInfo& hostInfo) {
    qCDebug(networking) << "handleLookupResult for" << hostInfo.lookupId();
    if (hostInfo.error() != QHostInfo::NoError) {
        qCDebug(networking) << "Lookup failed for" << hostInfo.lookupId() << ":" << hostInfo.errorString();
        Q_EMIT lookupFailed();
        return;
    }
    for (const QHostAddress& address : hostInfo.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            _address = address;
            qCDebug(networking) << "QHostInfo lookup result for" << hostInfo.hostName() << "with lookup ID"
                                << hostInfo.lookupId() << "is" << address.toString();
            Q_EMIT lookupCompleted();
            return;
        }
    }
}

QDebug operator<<(QDebug debug, const SockAddr& sockAddr) {
    debug.nospace();
    const QString prefix =
        sockAddr._socketType == SocketType::Unknown ? QString() : socketTypeToString(sockAddr._socketType) + " ";
    debug << prefix << sockAddr._address.toString() << ":" << sockAddr._port;
    return debug.space();
}

QDataStream& operator<<(QDataStream& dataStream, const SockAddr& sockAddr) {
    dataStream << sockAddr._address << static_cast<qint16>(sockAddr._port);
    return dataStream;
}

QDataStream& operator>>(QDataStream& dataStream, SockAddr& sockAddr) {
    qint16 port = 0;
    dataStream >> sockAddr._address >> port;
    sockAddr._port = static_cast<quint16>(port);
    return dataStream;
}

uint qHash(const SockAddr& key, uint seed) {
    return key.getPort() ^ seed ^ qHash(key.getAddress(), seed);
}

size_t std::hash<SockAddr>::operator()(const SockAddr& sockAddr) const {
    const quint16 port = sockAddr.getPort();
    const unsigned char portBytes[2] = {static_cast<unsigned char>(port & 0xFF), static_cast<unsigned char>(port >> 8)};
    const uint64_t portHash = fnv1a(portBytes, 2);
    const QHostAddress& address = sockAddr.getAddress();
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4 && address.protocol() == QAbstractSocket::IPv4Protocol) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(ipv4), static_cast<unsigned char>(ipv4 >> 8),
                                        static_cast<unsigned char>(ipv4 >> 16), static_cast<unsigned char>(ipv4 >> 24)};
        return fnv1a(bytes, 4) ^ portHash;
    }
    const QByteArray text = address.toString().toUtf8();
    return fnv1a(reinterpret_cast<const unsigned char*>(text.constData()), text.size()) ^ portHash;
}
