#pragma once

// Readers of what the domain server sends in Qt's data-stream form (big-endian; UUIDs as their
// 16 RFC 4122 bytes; an address as Qt's QHostAddress stream form and a signed 16-bit port).
// Every read is checked against the bytes left before anything is allocated.
//
// DomainList payload:
//   domain UUID (16), domain local ID (u16), session UUID (16), session local ID (u16),
//   permissions (i32), authenticate packets (bool), connect-request time (u64),
//   server send time (u64), server processing time (u64), new connection (bool),
//   then node records to the end.
// Node record (also the whole of DomainServerAddedNode):
//   type (i8), UUID (16), public socket type (i8), public address, local socket type (i8),
//   local address, permissions (i32), replicated (bool), session local ID (u16), secret UUID (16).

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include "NodeType.h"
#include "SockAddr.h"

class DomainStreamReader {
public:
    explicit DomainStreamReader(const QByteArray& data, qint64 position = 0) : _data(data), _position(position) {}

    bool readUuid(QUuid& uuid);
    bool readU8(quint8& value);
    bool readI8(qint8& value) { return readU8(reinterpret_cast<quint8&>(value)); }
    bool readBool(bool& value);
    bool readU16(quint16& value);
    bool readU32(quint32& value);
    bool readU64(quint64& value);
    bool readHostAddress(QHostAddress& address);
    bool readSockAddr(SockAddr& sockAddr);

    qint64 position() const { return _position; }
    qint64 bytesLeft() const { return _data.size() - _position; }
    bool atEnd() const { return _position >= _data.size(); }

private:
    bool take(int count, const char*& bytes);

    const QByteArray& _data;
    qint64 _position;
};

struct DomainListHeader {
    QUuid domainUUID;
    quint16 domainLocalID{0};
    QUuid sessionUUID;
    quint16 sessionLocalID{0};
    quint32 permissions{0};
    bool authenticatePackets{false};
    quint64 connectRequestTimestamp{0};
    quint64 domainServerPingSendTime{0};
    quint64 domainServerCheckinProcessingTime{0};
    bool newConnection{false};
};

struct NodeRecord {
    NodeType_t type{NodeType::Unassigned};
    QUuid uuid;
    SockAddr publicSocket;
    SockAddr localSocket;
    quint32 permissions{0};
    bool isReplicated{false};
    quint16 sessionLocalID{0};
    QUuid connectionSecret;
};

namespace DomainServerPackets {
// More records than this in one list is a malformed list, not a domain.
constexpr int MAX_NODE_RECORDS = 10000;

bool readDomainListHeader(DomainStreamReader& reader, DomainListHeader& header);
bool readNodeRecord(DomainStreamReader& reader, NodeRecord& record);
// Reads the header and every record; false (and nothing taken) when any part is malformed.
bool readDomainList(const QByteArray& payload, DomainListHeader& header, std::vector<NodeRecord>& records);
} // namespace DomainServerPackets
