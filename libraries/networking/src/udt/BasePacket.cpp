#include "BasePacket.h"

#include <cstring>

#include <QtCore/QtEndian>

#include "../NetworkLogging.h"

using namespace udt;

std::unique_ptr<BasePacket> BasePacket::create(qint64 size) {
    std::unique_ptr<BasePacket> packet(new BasePacket(size));
    packet->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return packet;
}

std::unique_ptr<BasePacket> BasePacket::fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                           const SockAddr& senderSockAddr) {
    return std::unique_ptr<BasePacket>(new BasePacket(std::move(data), size, senderSockAddr));
}

BasePacket::BasePacket(qint64 size) {
    _packetSize = size == -1 ? MAX_PACKET_SIZE : size;
    _packet.reset(new char[_packetSize]());
    _payloadStart = _packet.get();
    _payloadCapacity = _packetSize;
}

BasePacket::BasePacket(std::unique_ptr<char[]> data, qint64 size, const SockAddr& senderSockAddr)
    : _packetSize(size), _packet(std::move(data)), _payloadStart(_packet.get()), _payloadCapacity(size),
      _payloadSize(size), _senderSockAddr(senderSockAddr) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

BasePacket::BasePacket(const BasePacket& other)
    : ExtendedIODevice(), _packetSize(other._packetSize), _packet(new char[other._packetSize]),
      _payloadCapacity(other._payloadCapacity), _payloadSize(other._payloadSize),
      _senderSockAddr(other._senderSockAddr), _receiveTime(other._receiveTime) {
    memcpy(_packet.get(), other._packet.get(), _packetSize);
    _payloadStart = _packet.get() + (other._payloadStart - other._packet.get());
    if (other.isOpen()) {
        open(other.openMode());
        seek(other.pos());
    }
}

BasePacket::BasePacket(BasePacket&& other)
    : ExtendedIODevice(), _packetSize(other._packetSize), _packet(std::move(other._packet)),
      _payloadStart(other._payloadStart), _payloadCapacity(other._payloadCapacity), _payloadSize(other._payloadSize),
      _senderSockAddr(other._senderSockAddr), _receiveTime(other._receiveTime) {
    if (other.isOpen() && !isOpen()) {
        open(other.openMode());
    }
    seek(other.pos());
}

BasePacket::~BasePacket() = default;

void BasePacket::setPayloadSize(qint64 payloadSize) {
    if (!isWritable()) {
        qCDebug(networking) << "You can not call setPayloadSize for a non-writeable Packet.";
        return;
    }
    // Growing past the capacity would expose bytes beyond the buffer: refuse it.
    if (payloadSize < 0 || payloadSize > _payloadCapacity) {
        qCDebug(networking) << "setPayloadSize" << payloadSize << "is outside the payload capacity" << _payloadCapacity;
        return;
    }
    _payloadSize = payloadSize;
}

void BasePacket::advancePayloadStart(qint64 headerSize, bool shouldDecreasePayloadSize) {
    _payloadStart += headerSize;
    _payloadCapacity -= headerSize;
    if (shouldDecreasePayloadSize) {
        _payloadSize = std::max<qint64>(0, _payloadSize - headerSize);
    }
}

qint64 BasePacket::writeString(const QString& string) {
    const QByteArray data = string.toUtf8();
    const quint32 length = qToLittleEndian(static_cast<quint32>(data.length()));
    writePrimitive(length);
    write(data.constData(), data.length());
    return data.length() + sizeof(length);
}

bool BasePacket::reset() {
    if (isWritable()) {
        _payloadSize = 0;
    }
    return QIODevice::reset();
}

qint64 BasePacket::readData(char* dest, qint64 maxSize) {
    const qint64 numBytesToRead = std::min(_payloadSize - pos(), maxSize);
    if (numBytesToRead > 0) {
        memcpy(dest, _payloadStart + pos(), numBytesToRead);
    }
    return std::max<qint64>(numBytesToRead, 0);
}

qint64 BasePacket::writeData(const char* data, qint64 maxSize) {
    const qint64 position = pos();
    if (maxSize > _payloadCapacity - position) {
        return -1;
    }
    memcpy(_payloadStart + position, data, maxSize);
    _payloadSize = std::max(position + maxSize, _payloadSize);
    return maxSize;
}
