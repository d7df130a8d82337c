// Bounds-checked reads of the typed wire forms.
#include "DataDeserializer.h"

#include <QtCore/QDebug>
#include <QtCore/QtEndian>

#include <GLMHelpers.h>

namespace {
QUuid rfc4122Uuid(const unsigned char* bytes) {
    QUuid id;
    id.data1 = qFromBigEndian<quint32>(bytes);
    id.data2 = qFromBigEndian<quint16>(bytes + 4);
    id.data3 = qFromBigEndian<quint16>(bytes + 6);
    memcpy(id.data4, bytes + 8, 8);
    return id;
}
} // namespace

bool DataDeserializer::require(int n, const char* typeName) {
    if (_failed) {
        return false;
    }
    if (n < 0 || n > _size - _position) {
        qCritical() << "Deserializer trying to read past end of input buffer of" << _size << "bytes, reading" << n
                    << "bytes for" << typeName << "from position " << _position;
        _failed = true;
        return false;
    }
    return true;
}

bool DataDeserializer::skip(int n) {
    if (!require(n, "skipped bytes")) {
        return false;
    }
    _position += n;
    _lastReadSize = n;
    return true;
}

bool DataDeserializer::readBytes(void* destination, int n, const char* typeName) {
    if (!require(n, typeName)) {
        return false;
    }
    if (n > 0) {
        memcpy(destination, _data + _position, n);
    }
    _position += n;
    _lastReadSize = n;
    return true;
}

bool DataDeserializer::read(uint16_t& value) {
    if (!require(2, "quint16")) {
        return false;
    }
    value = qFromLittleEndian<quint16>(current());
    _position += 2;
    _lastReadSize = 2;
    return true;
}

bool DataDeserializer::read(uint32_t& value) {
    if (!require(4, "quint32")) {
        return false;
    }
    value = qFromLittleEndian<quint32>(current());
    _position += 4;
    _lastReadSize = 4;
    return true;
}

bool DataDeserializer::read(uint64_t& value) {
    if (!require(8, "quint64")) {
        return false;
    }
    value = qFromLittleEndian<quint64>(current());
    _position += 8;
    _lastReadSize = 8;
    return true;
}

bool DataDeserializer::read(int32_t& value) {
    uint32_t bits;
    if (!read(bits)) {
        return false;
    }
    value = int32_t(bits);
    return true;
}

bool DataDeserializer::read(float& value) {
    uint32_t bits;
    if (!require(4, "float") || !read(bits)) {
        return false;
    }
    memcpy(&value, &bits, 4);
    return true;
}

bool DataDeserializer::read(bool& value) {
    uint8_t byte;
    if (!readBytes(&byte, 1, "bool")) {
        return false;
    }
    value = byte != 0;
    return true;
}

bool DataDeserializer::read(glm::vec2& value) {
    const int start = _position;
    if (!require(8, "glm::vec2")) {
        return false;
    }
    read(value.x);
    read(value.y);
    finish(start);
    return true;
}

bool DataDeserializer::read(glm::vec3& value) {
    const int start = _position;
    if (!require(12, "glm::vec3")) {
        return false;
    }
    read(value.x);
    read(value.y);
    read(value.z);
    finish(start);
    return true;
}

bool DataDeserializer::read(glm::quat& value) {
    if (!require(8, "glm::quat")) {
        return false;
    }
    unpackQuatFromEightBytes(current(), value);
    _position += 8;
    _lastReadSize = 8;
    return true;
}

bool DataDeserializer::read(glm::u8vec3& value) {
    unsigned char rgb[3];
    if (!readBytes(rgb, 3, "glm::u8vec3")) {
        return false;
    }
    value = glm::u8vec3(rgb[0], rgb[1], rgb[2]);
    return true;
}

bool DataDeserializer::read(AACube& value) {
    const int start = _position;
    if (!require(16, "AACube")) {
        return false;
    }
    glm::vec3 corner;
    float scale;
    read(corner);
    read(scale);
    value = AACube(corner, scale);
    finish(start);
    return true;
}

bool DataDeserializer::read(QRect& value) {
    const int start = _position;
    if (!require(16, "QRect")) {
        return false;
    }
    int32_t left, top, right, bottom;
    read(left);
    read(top);
    read(right);
    read(bottom);
    value = QRect(QPoint(left, top), QPoint(right, bottom));
    finish(start);
    return true;
}

bool DataDeserializer::readCount(int elementSize, const char* typeName, int& count) {
    if (!require(2, typeName)) {
        return false;
    }
    const int n = qFromLittleEndian<quint16>(current());
    if (!require(2 + n * elementSize, typeName)) {
        return false;
    }
    _position += 2;
    count = n;
    return true;
}

bool DataDeserializer::read(QString& value) {
    const int start = _position;
    int length;
    if (!readCount(1, "QString", length)) {
        return false;
    }
    value = QString::fromUtf8((const char*)current(), length);
    _position += length;
    finish(start);
    return true;
}

bool DataDeserializer::read(QByteArray& value) {
    const int start = _position;
    int length;
    if (!readCount(1, "QByteArray", length)) {
        return false;
    }
    value = QByteArray((const char*)current(), length);
    _position += length;
    finish(start);
    return true;
}

bool DataDeserializer::read(QUuid& value) {
    const int start = _position;
    int length;
    if (!readCount(1, "QUuid", length)) {
        return false;
    }
    value = length == 16 ? rfc4122Uuid(current()) : QUuid();
    _position += length;
    finish(start);
    return true;
}

bool DataDeserializer::readRawUuid(QUuid& value) {
    if (!require(16, "QUuid")) {
        return false;
    }
    value = rfc4122Uuid(current());
    _position += 16;
    _lastReadSize = 16;
    return true;
}

bool DataDeserializer::read(QVector<float>& value) {
    const int start = _position;
    int count;
    if (!readCount(4, "QVector<float>", count)) {
        return false;
    }
    value.resize(count);
    for (int i = 0; i < count; ++i) {
        read(value[i]);
    }
    finish(start);
    return true;
}

bool DataDeserializer::read(QVector<glm::vec3>& value) {
    const int start = _position;
    int count;
    if (!readCount(12, "QVector<glm::vec3>", count)) {
        return false;
    }
    value.resize(count);
    for (int i = 0; i < count; ++i) {
        read(value[i]);
    }
    finish(start);
    return true;
}

bool DataDeserializer::read(QVector<glm::quat>& value) {
    const int start = _position;
    int count;
    if (!readCount(8, "QVector<glm::quat>", count)) {
        return false;
    }
    value.resize(count);
    for (int i = 0; i < count; ++i) {
        read(value[i]);
    }
    finish(start);
    return true;
}

bool DataDeserializer::read(QVector<QUuid>& value) {
    const int start = _position;
    int count;
    if (!readCount(16, "QVector<QUuid>", count)) {
        return false;
    }
    value.resize(count);
    for (int i = 0; i < count; ++i) {
        const unsigned char* bytes = current();
        QUuid id;
        id.data1 = qFromLittleEndian<quint32>(bytes);
        id.data2 = qFromLittleEndian<quint16>(bytes + 4);
        id.data3 = qFromLittleEndian<quint16>(bytes + 6);
        memcpy(id.data4, bytes + 8, 8);
        value[i] = id;
        _position += 16;
    }
    finish(start);
    return true;
}

bool DataDeserializer::read(QVector<bool>& value) {
    const int start = _position;
    if (!require(2, "QVector<bool>")) {
        return false;
    }
    const int count = qFromLittleEndian<quint16>(current());
    const int bytes = (count + 7) / 8;
    if (!require(2 + bytes, "QVector<bool>")) {
        return false;
    }
    _position += 2;
    value.resize(count);
    const unsigned char* bits = current();
    for (int i = 0; i < count; ++i) {
        value[i] = (bits[i / 8] >> (i % 8)) & 1;
    }
    _position += bytes;
    finish(start);
    return true;
}

bool DataDeserializer::read(QSet<QString>& value) {
    const int start = _position;
    if (!require(2, "QSet<QString>")) {
        return false;
    }
    const int count = qFromLittleEndian<quint16>(current());
    _position += 2;
    QSet<QString> result;
    for (int i = 0; i < count; ++i) {
        QString member;
        if (!read(member)) {
            // The whole set or nothing.
            _position = start;
            return false;
        }
        result.insert(member);
    }
    value = result;
    finish(start);
    return true;
}
