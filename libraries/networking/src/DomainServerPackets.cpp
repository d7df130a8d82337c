// Bounded readers of the domain server's data-stream packets.

#include "DomainServerPackets.h"

#include <vector>

#include <QtCore/QtEndian>

namespace {
// Qt's stream form starts with the address's protocol: -1 none, 0 IPv4, 1 IPv6, 2 any.
constexpr qint8 PROTOCOL_UNKNOWN = -1;
constexpr qint8 PROTOCOL_IPV4 = 0;
constexpr qint8 PROTOCOL_IPV6 = 1;
constexpr qint8 PROTOCOL_ANY = 2;
// An IPv6 scope is an interface name or number; anything longer is not one.
constexpr quint32 MAX_SCOPE_ID_BYTES = 256;
} // namespace

bool DomainStreamReader::take(int count, const char*& bytes) {
    if (count < 0 || bytesLeft() < count) {
        _position = _data.size();
        return false;
    }
    bytes = _data.constData() + _position;
    _position += count;
    return true;
}

bool DomainStreamReader::readUuid(QUuid& uuid) {
    const char* bytes = nullptr;
    if (!take(16, bytes)) {
        return false;
    }
    uuid = QUuid::fromRfc4122(QByteArray::fromRawData(bytes, 16));
    return true;
}

bool DomainStreamReader::readU8(quint8& value) {
    const char* bytes = nullptr;
    if (!take(1, bytes)) {
        return false;
    }
    value = quint8(bytes[0]);
    return true;
}

bool DomainStreamReader::readBool(bool& value) {
    quint8 byte = 0;
    if (!readU8(byte)) {
        return false;
    }
    value = byte != 0;
    return true;
}

bool DomainStreamReader::readU16(quint16& value) {
    const char* bytes = nullptr;
    if (!take(2, bytes)) {
        return false;
    }
    value = qFromBigEndian<quint16>(bytes);
    return true;
}

bool DomainStreamReader::readU32(quint32& value) {
    const char* bytes = nullptr;
    if (!take(4, bytes)) {
        return false;
    }
    value = qFromBigEndian<quint32>(bytes);
    return true;
}

bool DomainStreamReader::readU64(quint64& value) {
    const char* bytes = nullptr;
    if (!take(8, bytes)) {
        return false;
    }
    value = qFromBigEndian<quint64>(bytes);
    return true;
}

bool DomainStreamReader::readHostAddress(QHostAddress& address) {
    qint8 protocol = 0;
    if (!readI8(protocol)) {
        return false;
    }
    switch (protocol) {
    case PROTOCOL_UNKNOWN:
        address.clear();
        return true;
    case PROTOCOL_ANY:
        address = QHostAddress(QHostAddress::Any);
        return true;
    case PROTOCOL_IPV4: {
        quint32 ipv4 = 0;
        if (!readU32(ipv4)) {
            return false;
        }
        address = QHostAddress(ipv4);
        return true;
    }
    case PROTOCOL_IPV6: {
        const char* bytes = nullptr;
        if (!take(16, bytes)) {
            return false;
        }
        Q_IPV6ADDR ipv6;
        memcpy(ipv6.c, bytes, 16);
        quint32 scopeBytes = 0;
        if (!readU32(scopeBytes)) {
            return false;
        }
        QString scope;
        if (scopeBytes != 0xFFFFFFFF) {
            if (scopeBytes > MAX_SCOPE_ID_BYTES || (scopeBytes & 1) || !take(int(scopeBytes), bytes)) {
                _position = _data.size();
                return false;
            }
            scope.resize(int(scopeBytes / 2));
            for (int i = 0; i < scope.size(); ++i) {
                scope[i] = QChar(qFromBigEndian<quint16>(bytes + 2 * i));
            }
        }
        address = QHostAddress(ipv6);
        address.setScopeId(scope);
        return true;
    }
    default:
        _position = _data.size();
        return false;
    }
}

bool DomainStreamReader::readSockAddr(SockAddr& sockAddr) {
    QHostAddress address;
    quint16 port = 0;
    if (!readHostAddress(address) || !readU16(port)) {
        return false;
    }
    sockAddr.setAddress(address);
    sockAddr.setPort(port);
    return true;
}

namespace DomainServerPackets {

bool readDomainListHeader(DomainStreamReader& reader, DomainListHeader& header) {
    return reader.readUuid(header.domainUUID) && reader.readU16(header.domainLocalID) &&
           reader.readUuid(header.sessionUUID) && reader.readU16(header.sessionLocalID) &&
           reader.readU32(header.permissions) && reader.readBool(header.authenticatePackets) &&
           reader.readU64(header.connectRequestTimestamp) && reader.readU64(header.domainServerPingSendTime) &&
           reader.readU64(header.domainServerCheckinProcessingTime) && reader.readBool(header.newConnection);
}

bool readNodeRecord(DomainStreamReader& reader, NodeRecord& record) {
    qint8 type = 0;
    qint8 publicType = 0;
    qint8 localType = 0;
    if (!reader.readI8(type) || !reader.readUuid(record.uuid) || !reader.readI8(publicType) ||
        !reader.readSockAddr(record.publicSocket) || !reader.readI8(localType) ||
        !reader.readSockAddr(record.localSocket) || !reader.readU32(record.permissions) ||
        !reader.readBool(record.isReplicated) || !reader.readU16(record.sessionLocalID) ||
        !reader.readUuid(record.connectionSecret)) {
        return false;
    }
    // Only the socket types this system knows; anything else is a malformed record.
    if (publicType < 0 || publicType > qint8(SocketType::WebRTC) || localType < 0 ||
        localType > qint8(SocketType::WebRTC)) {
        return false;
    }
    record.type = NodeType_t(type);
    record.publicSocket.setType(SocketType(publicType));
    record.localSocket.setType(SocketType(localType));
    return true;
}

bool readDomainList(const QByteArray& payload, DomainListHeader& header, std::vector<NodeRecord>& records) {
    DomainStreamReader reader(payload);
    if (!readDomainListHeader(reader, header)) {
        return false;
    }
    std::vector<NodeRecord> read;
    while (!reader.atEnd()) {
        if (int(read.size()) >= MAX_NODE_RECORDS) {
            return false;
        }
        NodeRecord record;
        if (!readNodeRecord(reader, record)) {
            return false;
        }
        read.push_back(std::move(record));
    }
    records = std::move(read);
    return true;
}

} // namespace DomainServerPackets
