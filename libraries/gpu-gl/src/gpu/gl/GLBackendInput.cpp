// The input stage cache (format, vertex, index and indirect buffers) and the draws both versions
// share; the versions turn the cache into vertex attribute state in updateInput.

#include "GLBackend.h"

#include "gl/Config.h"
#include "gpu/Buffer.h"

#include "GLInputFormat.h"

namespace gpu {
namespace gl {

namespace {

const Buffer* bufferAt(const Batch& batch, const Batch::Param& index) {
    return batch._buffers.get(size_t(index._size())).get();
}

} // namespace

void GLBackend::initInput() {
    if (!_input.defaultVAO) {
        glGenVertexArrays(1, &_input.defaultVAO);
    }
    glBindVertexArray(_input.defaultVAO);
}

void GLBackend::killInput() {
    glBindVertexArray(0);
    if (_input.defaultVAO) {
        glDeleteVertexArrays(1, &_input.defaultVAO);
        // Core profiles refuse attribute calls without a vertex array: later resets skip them.
        _input.defaultVAO = 0;
    }
}

void GLBackend::syncInputStateCache() {
    if (!hasVertexArray()) {
        return;
    }
    // Read from the array the draws use: another context user may have left none bound.
    glBindVertexArray(_input.defaultVAO);
    for (uint32_t i = 0; i < Stream::NUM_INPUT_SLOTS; ++i) {
        GLint enabled = 0;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (enabled) {
            _input.attributeActivation |= 1u << i;
        } else {
            _input.attributeActivation &= ~(1u << i);
        }
    }
}

void GLBackend::resetInputStage() {
    _input.indexBufferType = U32;
    _input.indexBufferOffset = 0;
    _input.indexBuffer = nullptr;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    _input.format = nullptr;
    _input.formatKey.clear();
    _input.invalidFormat = false;
    _input.attributeActivation = 0;
    for (uint32_t channel = 0; channel < InputStageState::NUM_CHANNELS; ++channel) {
        _input.buffers[channel] = nullptr;
        _input.bufferOffsets[channel] = 0;
        _input.bufferStrides[channel] = 0;
        _input.bufferNames[channel] = 0;
    }
    _input.invalidBuffers = 0;
}

bool GLBackend::hasVertexArray() const {
    return _input.defaultVAO != 0;
}

bool GLBackend::disableVertexInputs() {
    if (!hasVertexArray()) {
        return false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (GLuint i = 0; i < Stream::NUM_INPUT_SLOTS; ++i) {
        glDisableVertexAttribArray(i);
    }
    return true;
}

void GLBackend::updateInput() {}

bool GLBackend::inputChanged() {
    // Divisors depend on stereo: a switch re-specifies every attribute.
    const bool stereo = isStereo();
    if (stereo != _input.lastUpdateStereo) {
        _input.invalidFormat = true;
        _input.lastUpdateStereo = stereo;
    }
    return _input.invalidFormat || _input.invalidBuffers;
}

void GLBackend::do_setInputFormat(const Batch& batch, size_t paramOffset) {
    const Stream::FormatPointer& format = batch._streamFormats.get(size_t(batch.getParams()[paramOffset]._size()));
    if (format.get() == _input.format) {
        return;
    }
    if (!format) {
        _input.format = nullptr;
        _input.formatKey.clear();
        _input.invalidFormat = true;
        return;
    }
    _input.format = format.get();
    const GLInputFormat* object = GLInputFormat::sync(*format);
    if (object->key != _input.formatKey) {
        _input.formatKey = object->key;
        _input.invalidFormat = true;
    }
}

void GLBackend::do_setInputBuffer(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t channel = p[paramOffset + 3]._uint();
    if (channel >= InputStageState::NUM_CHANNELS) {
        return;
    }
    const Offset stride = p[paramOffset]._size();
    const Offset offset = p[paramOffset + 1]._size();
    const Buffer* buffer = bufferAt(batch, p[paramOffset + 2]);
    bool changed = false;
    if (buffer != _input.buffers[channel]) {
        _input.buffers[channel] = buffer;
        _input.bufferNames[channel] = buffer ? getBufferIDUnsynced(*buffer) : 0;
        changed = true;
    }
    if (offset != _input.bufferOffsets[channel]) {
        _input.bufferOffsets[channel] = offset;
        changed = true;
    }
    if (stride != _input.bufferStrides[channel]) {
        _input.bufferStrides[channel] = stride;
        changed = true;
    }
    if (changed) {
        _input.invalidBuffers |= 1u << channel;
    }
}

void GLBackend::do_setIndexBuffer(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    _input.indexBufferType = Type(p[paramOffset + 2]._uint());
    _input.indexBufferOffset = p[paramOffset]._size();
    const Buffer* buffer = bufferAt(batch, p[paramOffset + 1]);
    if (buffer != _input.indexBuffer) {
        _input.indexBuffer = buffer;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer ? getBufferIDUnsynced(*buffer) : 0);
    }
}

void GLBackend::do_setIndirectBuffer(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    _input.indirectBufferOffset = p[paramOffset + 1]._size();
    _input.indirectBufferStride = p[paramOffset + 2]._size();
    const Buffer* buffer = bufferAt(batch, p[paramOffset]);
    if (buffer != _input.indirectBuffer) {
        _input.indirectBuffer = buffer;
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer ? getBufferIDUnsynced(*buffer) : 0);
    }
}

// Draws. A stereo draw goes out once with twice the instances, one per eye.

uintptr_t GLBackend::indexOffset(uint32_t firstIndex) const {
    return uintptr_t(_input.indexBufferOffset + Offset(firstIndex) * typeBytes(_input.indexBufferType));
}

uint32_t GLBackend::indexGLType() const {
    return typeToGL(_input.indexBufferType);
}

void GLBackend::countDraw(uint32_t vertexCount, uint32_t instances, uint32_t) {
    const uint32_t eyes = isStereo() ? 2 : 1;
    _stats._DSNumAPIDrawcalls++;
    _stats._DSNumDrawcalls += instances * eyes;
    _stats._DSNumTriangles += uint32_t(uint64_t(instances) * eyes * vertexCount / 3);
}

void GLBackend::do_draw(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const GLenum mode = primitiveToGL(p[paramOffset + 2]._uint());
    const GLint first = GLint(p[paramOffset]._uint());
    const GLsizei count = GLsizei(p[paramOffset + 1]._uint());
    if (isStereo()) {
        glDrawArraysInstanced(mode, first, count, 2);
    } else {
        glDrawArrays(mode, first, count);
    }
    countDraw(uint32_t(count), 1, p[paramOffset + 2]._uint());
}

void GLBackend::do_drawIndexed(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const GLenum mode = primitiveToGL(p[paramOffset + 2]._uint());
    const uint32_t count = p[paramOffset + 1]._uint();
    const auto offset = reinterpret_cast<const void*>(indexOffset(p[paramOffset]._uint()));
    if (isStereo()) {
        glDrawElementsInstanced(mode, GLsizei(count), indexGLType(), offset, 2);
    } else {
        glDrawElements(mode, GLsizei(count), indexGLType(), offset);
    }
    countDraw(count, 1, p[paramOffset + 2]._uint());
}

void GLBackend::do_drawInstanced(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const GLenum mode = primitiveToGL(p[paramOffset + 3]._uint());
    const uint32_t count = p[paramOffset + 2]._uint();
    const uint32_t instances = p[paramOffset + 4]._uint();
    glDrawArraysInstanced(mode, GLint(p[paramOffset + 1]._uint()), GLsizei(count),
                          GLsizei(instances * (isStereo() ? 2 : 1)));
    countDraw(count, instances, p[paramOffset + 3]._uint());
}

// The first instance (cell 0) needs base-instance draws, which the 4.5 backend has.
void GLBackend::do_drawIndexedInstanced(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const GLenum mode = primitiveToGL(p[paramOffset + 3]._uint());
    const uint32_t count = p[paramOffset + 2]._uint();
    const uint32_t instances = p[paramOffset + 4]._uint();
    glDrawElementsInstanced(mode, GLsizei(count), indexGLType(),
                            reinterpret_cast<const void*>(indexOffset(p[paramOffset + 1]._uint())),
                            GLsizei(instances * (isStereo() ? 2 : 1)));
    countDraw(count, instances, p[paramOffset + 3]._uint());
}

// Indirect draws need 4.3; the 4.1 backend accepts them and draws nothing.
void GLBackend::do_multiDrawIndirect(const Batch&, size_t) {}
void GLBackend::do_multiDrawIndexedIndirect(const Batch&, size_t) {}

} // namespace gl
} // namespace gpu
