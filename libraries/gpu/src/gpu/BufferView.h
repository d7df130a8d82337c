#pragma once

// A typed window on a buffer (offset, size, stride, element), through which vertex, index, uniform
// and resource data are bound.

#include "Buffer.h"
#include "Format.h"
#include "Stream.h"

namespace gpu {

class BufferView {
public:
    BufferView() = default;
    explicit BufferView(const Element& element);
    BufferView(const BufferPointer& buffer, const Element& element = Element::SCALAR_U8_RAW);
    // Takes ownership of the buffer.
    BufferView(Buffer* buffer, const Element& element = Element::SCALAR_U8_RAW);
    BufferView(const BufferPointer& buffer, Offset offset, Size size, const Element& element = Element::SCALAR_U8_RAW);
    BufferView(const BufferPointer& buffer, Offset offset, Size size, uint16_t stride,
               const Element& element = Element::SCALAR_U8_RAW);

    BufferPointer _buffer;
    Offset _offset{0};
    Size _size{0};
    Element _element{Element::SCALAR_U8_RAW};
    uint16_t _stride{1};
};

// Parallel lists of buffers, offsets and strides that setInputStream binds channel after channel.
class BufferStream {
public:
    using Offsets = std::vector<Offset>;
    using Strides = std::vector<Offset>;

    void addBuffer(const BufferPointer& buffer, Offset offset, Offset stride) {
        _buffers.push_back(buffer);
        _offsets.push_back(offset);
        _strides.push_back(stride);
    }
    const Buffers& getBuffers() const { return _buffers; }
    const Offsets& getOffsets() const { return _offsets; }
    const Strides& getStrides() const { return _strides; }
    size_t getNumBuffers() const { return _buffers.size(); }

private:
    Buffers _buffers;
    Offsets _offsets;
    Strides _strides;
};

} // namespace gpu
