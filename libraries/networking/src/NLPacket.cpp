#include "NLPacket.h"

#include <atomic>
#include <cstring>

#include <QtCore/QtEndian>

#include "HMACAuth.h"
#include "NetworkLogging.h"

namespace {
std::atomic<quint64> malformedPackets{0};
const int nlPacketPointerMetaTypeId = qRegisterMetaType<NLPacket*>("NLPacket*");

qint64 transportHeaderSize(const udt::Packet& packet) {
    return udt::Packet::totalHeaderSize(packet.isPartOfMessage());
}

// The byte offset of a field of the node-layer header, or -1 when the datagram ends before it does.
qint64 fieldOffset(const udt::Packet& packet, qint64 fieldOffset, qint64 fieldSize) {
    const qint64 offset = transportHeaderSize(packet) + fieldOffset;
    return offset + fieldSize <= packet.getDataSize() ? offset : -1;
}
} // namespace

void NLPacket::countMalformed() {
    malformedPackets.fetch_add(1, std::memory_order_relaxed);
}
quint64 NLPacket::malformedPacketCount() {
    return malformedPackets.load(std::memory_order_relaxed);
}

int NLPacket::localHeaderSize(PacketType type) {
    if (isUnsourcedPacketType(type)) {
        return sizeof(PacketType) + sizeof(PacketVersion);
    }
    if (isUnverifiedPacketType(type)) {
        return sizeof(PacketType) + sizeof(PacketVersion) + NUM_BYTES_LOCALID;
    }
    return VERIFIED_HEADER_SIZE;
}

int NLPacket::totalHeaderSize(PacketType type, bool isPartOfMessage) {
    return udt::Packet::totalHeaderSize(isPartOfMessage) + localHeaderSize(type);
}

int NLPacket::maxPayloadSize(PacketType type, bool isPartOfMessage) {
    return udt::Packet::maxPayloadSize(isPartOfMessage) - localHeaderSize(type);
}

std::unique_ptr<NLPacket> NLPacket::create(PacketType type, qint64 size, bool isReliable, bool isPartOfMessage,
                                           PacketVersion version) {
    std::unique_ptr<NLPacket> packet(new NLPacket(type, size, isReliable, isPartOfMessage, version));
    packet->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return packet;
}

std::unique_ptr<NLPacket> NLPacket::fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                       const SockAddr& senderSockAddr) {
    auto packet = udt::Packet::fromReceivedPacket(std::move(data), size, senderSockAddr);
    if (!packet) {
        countMalformed();
        return nullptr;
    }
    auto nlPacket = fromBase(std::move(packet));
    if (nlPacket) {
        nlPacket->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    return nlPacket;
}

std::unique_ptr<NLPacket> NLPacket::fromBase(std::unique_ptr<udt::Packet> packet) {
    if (!packet) {
        return nullptr;
    }
    if (!hasValidHeader(*packet)) {
        countMalformed();
        return nullptr;
    }
    return std::unique_ptr<NLPacket>(new NLPacket(std::move(packet)));
}

std::unique_ptr<NLPacket> NLPacket::createCopy(const NLPacket& other) {
    return std::unique_ptr<NLPacket>(new NLPacket(other));
}

NLPacket::NLPacket(PacketType type, qint64 size, bool isReliable, bool isPartOfMessage, PacketVersion version)
    : udt::Packet(size == -1 ? -1 : localHeaderSize(type) + size, isReliable, isPartOfMessage), _type(type),
      _version(version == 0 ? versionForPacketType(type) : version) {
    advancePayloadStart(localHeaderSize(type), false);
    char* header = _packet.get() + transportHeaderSize(*this);
    header[TYPE_OFFSET] = static_cast<char>(_type);
    header[VERSION_OFFSET] = static_cast<char>(_version);
}

NLPacket::NLPacket(std::unique_ptr<udt::Packet> packet) : udt::Packet(std::move(*packet)) {
    readType();
    readVersion();
    readSourceID();
    advancePayloadStart(localHeaderSize(_type), _payloadSize > 0);
    seek(0);
}

NLPacket::NLPacket(const NLPacket& other)
    : udt::Packet(other), _type(other._type), _version(other._version), _sourceID(other._sourceID) {}

bool NLPacket::hasValidHeader(const udt::Packet& packet) {
    const qint64 typeOffset = fieldOffset(packet, TYPE_OFFSET, 1);
    if (typeOffset < 0) {
        return false;
    }
    const auto type = static_cast<PacketType>(packet.getData()[typeOffset]);
    // The transport already reserved its header from the payload, the node layer's follows.
    return packet.getDataSize() >= transportHeaderSize(packet) + localHeaderSize(type);
}

PacketType NLPacket::typeInHeader(const udt::Packet& packet) {
    const qint64 offset = fieldOffset(packet, TYPE_OFFSET, 1);
    return offset < 0 ? PacketType::Unknown : static_cast<PacketType>(packet.getData()[offset]);
}

PacketVersion NLPacket::versionInHeader(const udt::Packet& packet) {
    const qint64 offset = fieldOffset(packet, VERSION_OFFSET, 1);
    return offset < 0 ? 0 : static_cast<PacketVersion>(packet.getData()[offset]);
}

NLPacket::LocalID NLPacket::sourceIDInHeader(const udt::Packet& packet) {
    const qint64 offset = fieldOffset(packet, SOURCE_ID_OFFSET, NUM_BYTES_LOCALID);
    if (offset < 0) {
        return 0;
    }
    LocalID sourceID;
    memcpy(&sourceID, packet.getData() + offset, sizeof(sourceID));
    return qFromLittleEndian(sourceID);
}

QByteArray NLPacket::verificationHashInHeader(const udt::Packet& packet) {
    const qint64 offset = fieldOffset(packet, HASH_OFFSET, NUM_BYTES_MD5_HASH);
    if (offset < 0) {
        return QByteArray();
    }
    return QByteArray(packet.getData() + offset, NUM_BYTES_MD5_HASH);
}

QByteArray NLPacket::computeVerificationHash(const udt::Packet& packet, HMACAuth& hash) {
    const qint64 offset = transportHeaderSize(packet) + VERIFIED_HEADER_SIZE;
    const qint64 end = packet.getDataSize();
    if (end < offset) {
        return QByteArray();
    }
    HMACAuth::HMACHash digest;
    if (!hash.hashData(digest, packet.getData() + offset, static_cast<int>(end - offset))) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<int>(digest.size()));
}

void NLPacket::readType() {
    _type = static_cast<PacketType>(_packet[transportHeaderSize(*this) + TYPE_OFFSET]);
}

void NLPacket::readVersion() {
    _version = static_cast<PacketVersion>(_packet[transportHeaderSize(*this) + VERSION_OFFSET]);
}

void NLPacket::readSourceID() {
    _sourceID = isUnsourcedPacketType(_type) ? 0 : sourceIDInHeader(*this);
}

void NLPacket::setType(PacketType type) {
    // Only between types of one header shape: the payload must not move.
    Q_ASSERT(localHeaderSize(type) == localHeaderSize(_type));
    _type = type;
    _version = versionForPacketType(type);
    char* header = _packet.get() + transportHeaderSize(*this);
    header[TYPE_OFFSET] = static_cast<char>(_type);
    header[VERSION_OFFSET] = static_cast<char>(_version);
}

void NLPacket::setVersion(PacketVersion version) {
    _version = version;
    _packet[transportHeaderSize(*this) + VERSION_OFFSET] = static_cast<char>(version);
}

void NLPacket::writeSourceID(LocalID sourceID) const {
    if (isUnsourcedPacketType(_type)) {
        return;
    }
    const LocalID littleEndian = qToLittleEndian(sourceID);
    memcpy(_packet.get() + transportHeaderSize(*this) + SOURCE_ID_OFFSET, &littleEndian, sizeof(littleEndian));
    _sourceID = sourceID;
}

void NLPacket::writeVerificationHash(HMACAuth& hmacAuth) const {
    if (isUnsourcedPacketType(_type) || isUnverifiedPacketType(_type)) {
        return;
    }
    const QByteArray hash = computeVerificationHash(*this, hmacAuth);
    if (hash.isEmpty()) {
        return;
    }
    memcpy(_packet.get() + transportHeaderSize(*this) + HASH_OFFSET, hash.constData(),
           std::min(hash.size(), NUM_BYTES_MD5_HASH));
}
