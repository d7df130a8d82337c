#include "AssetMessage.h"

AssetMessage::AssetMessage(const QByteArray& data, bool isComplete) : _data(data), _isComplete(isComplete) {}

bool AssetMessage::readExactly(qint64 n, QByteArray& out) {
    if (n < 0 || getBytesLeftToRead() < n) {
        return false;
    }
    out = _data.mid(int(_position), int(n));
    _position += n;
    return true;
}

bool AssetMessage::readString(QString& out) {
    const qint64 start = _position;
    quint32 length = 0;
    QByteArray utf8;
    if (!readPrimitive(&length) || !readExactly(qint64(length), utf8)) {
        _position = start;
        return false;
    }
    out = QString::fromUtf8(utf8);
    return true;
}

QByteArray AssetMessage::read(qint64 n) {
    const qint64 count = qBound<qint64>(0, n, getBytesLeftToRead());
    QByteArray out = _data.mid(int(_position), int(count));
    _position += count;
    return out;
}

QByteArray AssetMessage::readAll() {
    return read(getBytesLeftToRead());
}

void AssetMessage::appendData(const QByteArray& data, bool isLast) {
    if (_isComplete || _failed) {
        return;
    }
    _data.append(data);
    Q_EMIT progress(_data.size());
    if (isLast) {
        _isComplete = true;
        Q_EMIT completed();
    }
}

void AssetMessage::setFailed() {
    if (_isComplete || _failed) {
        return;
    }
    _failed = true;
    Q_EMIT completed();
}
