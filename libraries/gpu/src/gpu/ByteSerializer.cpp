// Byte serializer and deserializer.
#include "ByteSerializer.h"

#include "GPULogging.h"

ByteSerializer::ByteSerializer(size_t capacity)
    : _owned(new uint8_t[capacity ? capacity : 1]), _buffer(_owned.get()), _capacity(capacity ? capacity : 1) {}

ByteSerializer::ByteSerializer(uint8_t* buffer, size_t capacity) : _buffer(buffer), _fixed(true), _capacity(capacity) {}

bool ByteSerializer::reserve(size_t count, const char* name) {
    if (_length + count <= _capacity) {
        _length += count;
        _lastAdvance = count;
        return true;
    }
    if (_fixed) {
        qCCritical(gpulogging).nospace() << "Serializer trying to write past end of output buffer of " << _capacity
                                         << " bytes. Error writing " << count << " bytes for " << name
                                         << " from position " << _position << ", length " << _length;
        _overflow = true;
        return false;
    }
    size_t capacity = _capacity;
    while (_length + count > capacity) {
        capacity *= 2;
    }
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    memcpy(grown.get(), _buffer, _length);
    _owned = std::move(grown);
    _buffer = _owned.get();
    _capacity = capacity;
    _length += count;
    _lastAdvance = count;
    return true;
}

ByteSerializer& ByteSerializer::write(const void* bytes, size_t count, const char* name) {
    if (reserve(count, name)) {
        memcpy(_buffer + _position, bytes, count);
        _position += count;
    }
    return *this;
}

ByteSerializer& ByteSerializer::addPadding(size_t count) {
    if (reserve(count, "padding")) {
        memset(_buffer + _position, 0xAA, count);
        _position += count;
    }
    return *this;
}

ByteDeserializer& ByteDeserializer::read(void* value, size_t count, const char* name) {
    if (_length - _position < count) {
        qCCritical(gpulogging).nospace() << "Deserializer trying to read past end of input buffer of " << _length
                                         << " bytes. Error reading " << count << " bytes for " << name
                                         << " from position " << _position;
        _overflow = true;
        return *this;
    }
    memcpy(value, _data + _position, count);
    _position += count;
    _lastAdvance = count;
    return *this;
}

ByteDeserializer& ByteDeserializer::skipPadding(size_t count) {
    if (_length - _position < count) {
        qCCritical(gpulogging).nospace() << "Deserializer trying to read past end of input buffer of " << _length
                                         << " bytes. Error reading " << count << " bytes for padding from position "
                                         << _position;
        _overflow = true;
        return *this;
    }
    _position += count;
    _lastAdvance = count;
    return *this;
}

QString ByteDeserializer::state() const {
    return QString("ByteDeserializer position %1/%2, overflow %3").arg(_position).arg(_length).arg(_overflow);
}
