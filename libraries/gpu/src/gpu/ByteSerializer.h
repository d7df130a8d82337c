#pragma once

// Typed little-endian writes into a growing or a fixed buffer, and the matching checked reads; a
// write or read that does not fit is refused with a message naming the value.

#include <cstdint>
#include <cstring>
#include <memory>

#include <QtCore/QString>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class ByteSerializer {
public:
    // A buffer of its own that grows as needed.
    explicit ByteSerializer(size_t capacity = 1024);
    // The caller's buffer, never grown or freed.
    ByteSerializer(uint8_t* buffer, size_t capacity);

    ByteSerializer& operator<<(int8_t value) { return write(&value, 1, "int8_t"); }
    ByteSerializer& operator<<(int32_t value) { return write(&value, 4, "int32_t"); }
    ByteSerializer& operator<<(float value) { return write(&value, 4, "float"); }
    ByteSerializer& operator<<(const glm::vec3& value) { return write(&value[0], 12, "glm::vec3"); }
    ByteSerializer& operator<<(const glm::vec4& value) { return write(&value[0], 16, "glm::vec4"); }
    ByteSerializer& operator<<(const glm::ivec2& value) { return write(&value[0], 8, "glm::ivec2"); }
    ByteSerializer& addPadding(size_t count);

    const uint8_t* data() const { return _buffer; }
    size_t length() const { return _length; }
    size_t position() const { return _position; }
    size_t capacity() const { return _capacity; }
    size_t lastAdvance() const { return _lastAdvance; }
    bool isOverflow() const { return _overflow; }
    // A compound write counts as one advance from where it started.
    void setLastAdvanceFrom(size_t start) { _lastAdvance = _position - start; }

private:
    bool reserve(size_t count, const char* name);
    ByteSerializer& write(const void* bytes, size_t count, const char* name);

    std::unique_ptr<uint8_t[]> _owned;
    uint8_t* _buffer{nullptr};
    bool _fixed{false};
    bool _overflow{false};
    size_t _capacity{0};
    size_t _length{0};
    size_t _position{0};
    size_t _lastAdvance{0};
};

class ByteDeserializer {
public:
    ByteDeserializer(const uint8_t* data, size_t length) : _data(data), _length(length) {}

    ByteDeserializer& operator>>(int8_t& value) { return read(&value, 1, "int8_t"); }
    ByteDeserializer& operator>>(int32_t& value) { return read(&value, 4, "int32_t"); }
    ByteDeserializer& operator>>(float& value) { return read(&value, 4, "float"); }
    ByteDeserializer& operator>>(glm::vec3& value) { return read(&value[0], 12, "glm::vec3"); }
    ByteDeserializer& operator>>(glm::vec4& value) { return read(&value[0], 16, "glm::vec4"); }
    ByteDeserializer& operator>>(glm::ivec2& value) { return read(&value[0], 8, "glm::ivec2"); }
    ByteDeserializer& skipPadding(size_t count);

    bool isOverflow() const { return _overflow; }
    size_t position() const { return _position; }
    size_t length() const { return _length; }
    size_t lastAdvance() const { return _lastAdvance; }
    // "position/length" and the overflow flag, for log lines.
    QString state() const;

private:
    ByteDeserializer& read(void* value, size_t count, const char* name);

    const uint8_t* _data;
    bool _overflow{false};
    size_t _length;
    size_t _position{0};
    size_t _lastAdvance{0};
};
