#pragma once

// A reply of the asset server as the asset client reads it: bytes that may still be arriving,
// read little-endian from a read position, with a complete or failed end.

#include <cstring>
#include <type_traits>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

class AssetMessage : public QObject {
    Q_OBJECT
public:
    explicit AssetMessage(const QByteArray& data = QByteArray(), bool isComplete = true);

    // Reads of fixed-size values fail (false, position unchanged) when too few bytes are left.
    template <typename T>
    bool readPrimitive(T* value) {
        static_assert(std::is_arithmetic<T>::value, "plain numbers only");
        if (getBytesLeftToRead() < qint64(sizeof(T))) {
            return false;
        }
        // The wire is little-endian, and so is every machine this builds for.
        std::memcpy(value, _data.constData() + _position, sizeof(T));
        _position += sizeof(T);
        return true;
    }
    // Exactly n bytes, or false with the position unchanged.
    bool readExactly(qint64 n, QByteArray& out);
    // A 32-bit length then that many UTF-8 bytes; false (position unchanged) when either is cut short.
    bool readString(QString& out);
    QByteArray read(qint64 n);
    QByteArray readAll();

    qint64 getPosition() const { return _position; }
    qint64 getSize() const { return _data.size(); }
    qint64 getBytesLeftToRead() const { return _data.size() - _position; }
    bool isComplete() const { return _isComplete; }
    bool failed() const { return _failed; }

    // The node layer's side: more bytes arrive, the last packet completes it, or it fails.
    void appendData(const QByteArray& data, bool isLast);
    void setFailed();
    // Bytes that have arrived on the node layer, before they are appended here.
    void reportArrived(qlonglong size) {
        if (!_isComplete && !_failed) {
            Q_EMIT progress(size);
        }
    }

Q_SIGNALS:
    void progress(qlonglong size);
    void completed();

private:
    QByteArray _data;
    qint64 _position{0};
    bool _isComplete;
    bool _failed{false};
};
