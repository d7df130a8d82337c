#include "BufferView.h"

namespace gpu {

BufferView::BufferView(const Element& element) : _element(element), _stride(uint16_t(element.getSize())) {}

BufferView::BufferView(const BufferPointer& buffer, const Element& element)
    : _buffer(buffer), _size(buffer ? buffer->getSize() : 0), _element(element), _stride(uint16_t(element.getSize())) {}

BufferView::BufferView(Buffer* buffer, const Element& element) : BufferView(BufferPointer(buffer), element) {}

BufferView::BufferView(const BufferPointer& buffer, Offset offset, Size size, const Element& element)
    : _buffer(buffer), _offset(offset), _size(size), _element(element), _stride(uint16_t(element.getSize())) {}

BufferView::BufferView(const BufferPointer& buffer, Offset offset, Size size, uint16_t stride, const Element& element)
    : _buffer(buffer), _offset(offset), _size(size), _element(element), _stride(stride) {}

} // namespace gpu
