#include "PacketList.h"

#include <cstring>

#include <QtCore/QtEndian>

#include "../NetworkLogging.h"

using namespace udt;

namespace {
const int packetListPointerMetaTypeId = qRegisterMetaType<PacketList*>("PacketList*");
}

std::unique_ptr<PacketList> PacketList::create(uint8_t packetType, QByteArray extendedHeader, bool isReliable,
                                               bool isOrdered) {
    std::unique_ptr<PacketList> packetList(new PacketList(packetType, extendedHeader, isReliable, isOrdered));
    packetList->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return packetList;
}

PacketList::PacketList(uint8_t packetType, QByteArray extendedHeader, bool isReliable, bool isOrdered)
    : _packetType(packetType), _isOrdered(isOrdered), _isReliable(isReliable), _extendedHeader(extendedHeader) {}

PacketList::~PacketList() = default;

size_t PacketList::getDataSize() const {
    size_t totalBytes = 0;
    for (const auto& packet : _packets) {
        totalBytes += packet->getPayloadSize();
    }
    if (_currentPacket) {
        totalBytes += _currentPacket->getPayloadSize();
    }
    return totalBytes;
}

qint64 PacketList::size() const {
    qint64 totalBytes = 0;
    for (const auto& packet : _packets) {
        totalBytes += packet->getDataSize();
    }
    if (_currentPacket) {
        totalBytes += _currentPacket->getDataSize();
    }
    return totalBytes;
}

std::unique_ptr<Packet> PacketList::createPacket() {
    return Packet::create(-1, _isReliable, _isOrdered);
}

std::unique_ptr<Packet> PacketList::createPacketWithExtendedHeader() {
    auto packet = createPacket();
    if (!_extendedHeader.isEmpty()) {
        if (packet->write(_extendedHeader) == -1) {
            qCDebug(networking) << "Could not write extendedHeader in PacketList::createPacketWithExtendedHeader"
                                << "- make sure that _extendedHeader is not larger than the payload capacity.";
        }
    }
    return packet;
}

void PacketList::startSegment() {
    _segmentStartIndex = _currentPacket ? static_cast<int>(_currentPacket->pos()) : _extendedHeader.size();
}

void PacketList::endSegment() {
    _segmentStartIndex = -1;
}

qint64 PacketList::writeString(const QString& string) {
    const QByteArray data = string.toUtf8();
    const quint32 length = qToLittleEndian(static_cast<quint32>(data.length()));
    writePrimitive(length);
    return writeData(data.constData(), data.length());
}

qint64 PacketList::writeData(const char* data, qint64 maxSize) {
    qint64 sizeRemaining = maxSize;
    while (sizeRemaining > 0) {
        if (!_currentPacket) {
            _currentPacket = createPacketWithExtendedHeader();
        }
        const qint64 bytesAvailable = _currentPacket->bytesAvailableForWrite();
        if (sizeRemaining <= bytesAvailable) {
            _currentPacket->write(data, sizeRemaining);
            break;
        }
        if (_isOrdered) {
            _currentPacket->write(data, bytesAvailable);
            data += bytesAvailable;
            sizeRemaining -= bytesAvailable;
            _packets.push_back(std::move(_currentPacket));
            continue;
        }

        auto newPacket = createPacketWithExtendedHeader();
        if (_segmentStartIndex >= 0) {
            const qint64 segmentSize = _currentPacket->pos() - _segmentStartIndex;
            if (segmentSize + sizeRemaining > newPacket->bytesAvailableForWrite()) {
                qCDebug(networking) << "Error in PacketList::writeData - attempted to write a segment to an unordered "
                                       "packet that is"
                                    << "larger than the payload size.";
                _currentPacket->seek(_segmentStartIndex);
                _currentPacket->setPayloadSize(_segmentStartIndex);
                return -1;
            }
            newPacket->write(_currentPacket->getPayload() + _segmentStartIndex, segmentSize);
            _currentPacket->setPayloadSize(_segmentStartIndex);
            _segmentStartIndex = _extendedHeader.size();
        }
        if (sizeRemaining > newPacket->bytesAvailableForWrite()) {
            qCDebug(networking)
                << "Error in PacketList::writeData - attempted to write data to an unordered packet that is"
                << "larger than the payload size.";
            return -1;
        }
        _packets.push_back(std::move(_currentPacket));
        newPacket->write(data, sizeRemaining);
        _currentPacket = std::move(newPacket);
        break;
    }
    return maxSize;
}

void PacketList::closeCurrentPacket(bool sendEmptyPacket) {
    if (sendEmptyPacket && !_currentPacket && _packets.empty()) {
        _currentPacket = createPacketWithExtendedHeader();
    }
    if (_currentPacket) {
        _packets.push_back(std::move(_currentPacket));
    }
}

void PacketList::preparePackets(MessageNumber messageNumber) {
    if (_packets.empty()) {
        return;
    }
    if (_packets.size() == 1) {
        _packets.front()->writeMessageNumber(messageNumber, Packet::ONLY, 0);
        return;
    }
    Packet::MessagePartNumber partNumber = 0;
    const auto last = std::prev(_packets.end());
    for (auto it = _packets.begin(); it != _packets.end(); ++it, ++partNumber) {
        const auto position = it == _packets.begin() ? Packet::FIRST : (it == last ? Packet::LAST : Packet::MIDDLE);
        (*it)->writeMessageNumber(messageNumber, position, partNumber);
    }
}

std::unique_ptr<Packet> PacketList::takeFront() {
    if (_packets.empty()) {
        return nullptr;
    }
    auto packet = std::move(_packets.front());
    _packets.pop_front();
    return packet;
}
