// Reads never go past the bytes received so far.

#include "ReceivedMessage.h"

#include <QtCore/QReadWriteLock>

#include <algorithm>
#include <chrono>

#include <QtCore/QtEndian>

namespace {
constexpr int MESSAGE_PROGRESS_PACKETS = 50;

QByteArray payloadFromPosition(const NLPacket& packet) {
    const qint64 start = std::min(packet.pos(), packet.getPayloadSize());
    return QByteArray(packet.getPayload() + start, int(packet.getPayloadSize() - start));
}

qint64 copyFrom(const QByteArray& source, std::atomic<qint64>& position, char* destination, qint64 size) {
    const qint64 at = position.load();
    const qint64 available = std::max<qint64>(0, source.size() - at);
    const qint64 count = std::max<qint64>(0, std::min(size, available));
    if (count > 0) {
        memcpy(destination, source.constData() + at, size_t(count));
    }
    position.fetch_add(count);
    return count;
}

QByteArray sizedRead(const QByteArray& source, std::atomic<qint64>& position, qint64 size) {
    const qint64 at = position.fetch_add(std::max<qint64>(0, size));
    if (at >= source.size() || size <= 0) {
        return QByteArray();
    }
    return source.mid(int(at), int(std::min<qint64>(size, source.size() - at)));
}
} // namespace

ReceivedMessage::ReceivedMessage(const NLPacket& packet)
    : _data(payloadFromPosition(packet)), _sourceID(packet.getSourceID()), _packetType(packet.getType()),
      _packetVersion(packet.getVersion()), _senderSockAddr(packet.getSenderSockAddr()),
      _isComplete(packet.getPacketPosition() == udt::Packet::ONLY) {
    _headData = _data.left(HEAD_DATA_SIZE);
    setReceiveTimeFrom(packet);
}

void ReceivedMessage::setReceiveTimeFrom(const NLPacket& packet) {
    const auto sinceEpoch = packet.getReceiveTime().time_since_epoch();
    _firstPacketReceiveTime.store(quint64(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count()));
}

void ReceivedMessage::appendPacket(NLPacket& packet) {
    const qint64 numPackets = ++_numPackets;
    qint64 size = 0;
    {
        // A handler may be reading on another thread while the message grows.
        QWriteLocker locker(&_dataLock);
        _data.append(packet.getPayload(), int(packet.getPayloadSize()));
        size = _data.size();
    }
    if (numPackets % MESSAGE_PROGRESS_PACKETS == 0) {
        Q_EMIT progress(size);
    }
    const auto position = packet.getPacketPosition();
    if (position == udt::Packet::ONLY || position == udt::Packet::FIRST) {
        setReceiveTimeFrom(packet);
    }
    if (position == udt::Packet::LAST) {
        _isComplete = true;
        Q_EMIT completed();
    }
}

void ReceivedMessage::onComplete() {
    _isComplete = true;
    Q_EMIT completed();
}

void ReceivedMessage::setFailed() {
    _isFailed = true;
    _isComplete = true;
    Q_EMIT completed();
}

qint64 ReceivedMessage::getBytesLeftToRead() const {
    QReadLocker locker(&_dataLock);
    return std::max<qint64>(0, _data.size() - _position.load());
}

QByteArray ReceivedMessage::read(qint64 size) {
    QReadLocker locker(&_dataLock);
    return sizedRead(_data, _position, size);
}

qint64 ReceivedMessage::read(char* destination, qint64 size) {
    QReadLocker locker(&_dataLock);
    return copyFrom(_data, _position, destination, size);
}

QByteArray ReceivedMessage::readAll() {
    return read(getBytesLeftToRead());
}

QByteArray ReceivedMessage::readHead(qint64 size) {
    return sizedRead(_headData, _position, size);
}

qint64 ReceivedMessage::readHead(char* destination, qint64 size) {
    return copyFrom(_headData, _position, destination, size);
}

QString ReceivedMessage::readString() {
    quint32 size = 0;
    char sizeBytes[sizeof(size)] = {};
    if (read(sizeBytes, sizeof(sizeBytes)) < qint64(sizeof(sizeBytes))) {
        return QString();
    }
    size = qFromLittleEndian<quint32>(sizeBytes);
    QReadLocker locker(&_dataLock);
    if (qint64(size) > getBytesLeftToRead()) {
        seek(_data.size());
        return QString();
    }
    return QString::fromUtf8(read(qint64(size)));
}

QByteArray ReceivedMessage::readWithoutCopy(qint64 size) {
    QReadLocker locker(&_dataLock);
    const qint64 at = _position.load();
    const qint64 count = std::max<qint64>(0, std::min(size, getBytesLeftToRead()));
    _position.fetch_add(count);
    if (count == 0) {
        return QByteArray();
    }
    // A message still growing may move its bytes: only a complete one lends them out.
    if (!_isComplete) {
        return QByteArray(_data.constData() + at, int(count));
    }
    return QByteArray::fromRawData(_data.constData() + at, int(count));
}
