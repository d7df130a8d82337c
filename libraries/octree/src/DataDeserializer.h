#pragma once

// Bounds-checked reading of the typed wire forms: every read first checks that its bytes are
// there, and an overrun reads nothing, logs once, and marks the reader failed. Numbers are
// little-endian, floats IEEE-754 single precision, counts unsigned 16-bit.

#include <cstdint>
#include <cstring>

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <glm/ext/vector_uint3_sized.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <AACube.h>

class DataDeserializer {
public:
    DataDeserializer(const unsigned char* data, int size) : _data(data), _size(data && size > 0 ? size : 0) {}
    explicit DataDeserializer(const QByteArray& data)
        : DataDeserializer((const unsigned char*)data.constData(), data.size()) {}

    bool failed() const { return _failed; }
    int position() const { return _position; }
    int size() const { return _size; }
    int remaining() const { return _size - _position; }
    // Bytes taken by the last successful read.
    int lastReadSize() const { return _lastReadSize; }
    const unsigned char* current() const { return _data + _position; }

    // Checks that n more bytes are there; logs and fails when not.
    bool require(int n, const char* typeName);
    bool skip(int n);
    bool readBytes(void* destination, int n, const char* typeName);

    bool read(uint8_t& value) { return readBytes(&value, 1, "quint8"); }
    bool read(uint16_t& value);
    bool read(uint32_t& value);
    bool read(uint64_t& value);
    bool read(int32_t& value);
    bool read(float& value);
    bool read(bool& value);
    bool read(glm::vec2& value);
    bool read(glm::vec3& value);
    // Eight bytes of packed rotation.
    bool read(glm::quat& value);
    // Red, green, blue bytes.
    bool read(glm::u8vec3& value);
    bool read(AACube& value);
    // Left, top, right, bottom, right and bottom inclusive.
    bool read(QRect& value);
    // Count, then UTF-8.
    bool read(QString& value);
    bool read(QByteArray& value);
    // Count 0: the null id; count 16: RFC 4122 bytes; any other count is read past and gives null.
    bool read(QUuid& value);
    // Sixteen bytes in RFC 4122 order, no count.
    bool readRawUuid(QUuid& value);
    bool read(QVector<float>& value);
    bool read(QVector<glm::vec3>& value);
    bool read(QVector<glm::quat>& value);
    // Ids of lists are in memory layout: the first three fields little-endian.
    bool read(QVector<QUuid>& value);
    bool read(QVector<bool>& value);
    bool read(QSet<QString>& value);

private:
    // Reads a 16-bit count and checks that count * elementSize bytes follow it; the count is
    // consumed only when they do.
    bool readCount(int elementSize, const char* typeName, int& count);
    void finish(int start) { _lastReadSize = _position - start; }

    const unsigned char* _data;
    int _size;
    int _position{0};
    int _lastReadSize{0};
    bool _failed{false};
};
