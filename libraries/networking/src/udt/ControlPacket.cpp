#include "ControlPacket.h"

#include <cstring>

#include <QtCore/QtEndian>

#include "Packet.h"

using namespace udt;

std::unique_ptr<ControlPacket> ControlPacket::create(Type type, qint64 size) {
    std::unique_ptr<ControlPacket> packet(new ControlPacket(type, size));
    packet->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return packet;
}

std::unique_ptr<ControlPacket> ControlPacket::fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                                 const SockAddr& senderSockAddr) {
    if (!data || size < totalHeaderSize()) {
        return nullptr;
    }
    uint32_t word;
    memcpy(&word, data.get(), sizeof(word));
    if (!(qFromLittleEndian(word) & Packet::CONTROL_BIT_MASK)) {
        return nullptr;
    }
    return std::unique_ptr<ControlPacket>(new ControlPacket(std::move(data), size, senderSockAddr));
}

ControlPacket::ControlPacket(Type type, qint64 size)
    : BasePacket(size == -1 ? MAX_PACKET_SIZE : size + totalHeaderSize()), _type(type) {
    advancePayloadStart(totalHeaderSize(), false);
    writeType();
}

ControlPacket::ControlPacket(std::unique_ptr<char[]> data, qint64 size, const SockAddr& senderSockAddr)
    : BasePacket(std::move(data), size, senderSockAddr) {
    advancePayloadStart(totalHeaderSize(), _payloadSize > 0);
    uint32_t word;
    memcpy(&word, _packet.get(), sizeof(word));
    _type = static_cast<Type>((qFromLittleEndian(word) & TYPE_MASK) >> TYPE_OFFSET);
}

void ControlPacket::setType(Type type) {
    _type = type;
    writeType();
}

void ControlPacket::writeType() {
    const uint32_t word = qToLittleEndian(Packet::CONTROL_BIT_MASK | (static_cast<uint32_t>(_type) << TYPE_OFFSET));
    memcpy(_packet.get(), &word, sizeof(word));
}
