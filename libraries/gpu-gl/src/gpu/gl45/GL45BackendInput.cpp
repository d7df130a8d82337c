// Vertex input of the 4.5 backend: attribute formats relative to their binding, buffers bound per
// binding, base-instance and indirect draws.

#include "GL45Backend.h"

#include "gl/Config.h"
#include "gpu/gl/GLInputFormat.h"

namespace gpu {
namespace gl45 {

void GL45Backend::resetInputStage() {
    GLBackend::resetInputStage();
    if (disableVertexInputs()) {
        for (GLuint binding = 0; binding < InputStageState::NUM_CHANNELS; ++binding) {
            glBindVertexBuffer(binding, 0, 0, 0);
        }
    }
}

void GL45Backend::updateInput() {
    if (!inputChanged()) {
        return;
    }
    const bool stereo = isStereo();
    if (_input.invalidFormat) {
        uint32_t wanted = 0;
        if (const Stream::Format* format = _input.format) {
            for (const auto& channel : format->getChannels()) {
                if (channel.first >= InputStageState::NUM_CHANNELS) {
                    continue;
                }
                uint32_t divisor = 0;
                bool first = true;
                for (const Stream::Slot slot : channel.second._slots) {
                    const Stream::Attribute attribute = format->getAttribute(slot);
                    if (first) {
                        divisor = attribute._frequency * (stereo ? 2 : 1);
                        first = false;
                    }
                    const auto layout = gl::attributeLayout(attribute._element);
                    for (uint32_t k = 0; k < layout.locations; ++k) {
                        const GLuint location = slot + k;
                        if (location >= Stream::NUM_INPUT_SLOTS) {
                            break;
                        }
                        wanted |= 1u << location;
                        if (!(_input.attributeActivation & (1u << location))) {
                            glEnableVertexAttribArray(location);
                            _input.attributeActivation |= 1u << location;
                        }
                        const auto offset = GLuint(attribute._offset + k * layout.locationBytes);
                        if (layout.integer) {
                            glVertexAttribIFormat(location, GLint(layout.components), layout.type, offset);
                        } else {
                            glVertexAttribFormat(location, GLint(layout.components), layout.type,
                                                 layout.normalized ? GL_TRUE : GL_FALSE, offset);
                        }
                        glVertexAttribBinding(location, channel.first);
                    }
                }
                glVertexBindingDivisor(channel.first, divisor);
            }
        }
        for (GLuint i = 0; i < Stream::NUM_INPUT_SLOTS; ++i) {
            const uint32_t bit = 1u << i;
            if ((_input.attributeActivation & bit) && !(wanted & bit)) {
                glDisableVertexAttribArray(i);
                _input.attributeActivation &= ~bit;
            }
        }
        _stats._ISNumFormatChanges++;
        _input.invalidFormat = false;
    }
    if (_input.invalidBuffers) {
        _stats._ISNumInputBufferChanges += uint32_t(__builtin_popcount(_input.invalidBuffers & 0x7FFF));
        for (GLuint slot = 0; slot < InputStageState::NUM_CHANNELS && _input.invalidBuffers; ++slot) {
            if (_input.invalidBuffers & (1u << slot)) {
                glBindVertexBuffer(slot, _input.bufferNames[slot], GLintptr(_input.bufferOffsets[slot]),
                                   GLsizei(_input.bufferStrides[slot]));
                _input.invalidBuffers &= ~(1u << slot);
            }
        }
        _input.invalidBuffers = 0;
    }
}

void GL45Backend::do_drawIndexedInstanced(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const GLenum mode = gl::primitiveToGL(p[paramOffset + 3]._uint());
    const uint32_t count = p[paramOffset + 2]._uint();
    const uint32_t instances = p[paramOffset + 4]._uint();
    glDrawElementsInstancedBaseVertexBaseInstance(
        mode, GLsizei(count), indexGLType(), reinterpret_cast<const void*>(indexOffset(p[paramOffset + 1]._uint())),
        GLsizei(instances * (isStereo() ? 2 : 1)), 0, p[paramOffset]._uint());
    countDraw(count, instances, p[paramOffset + 3]._uint());
}

// Indirect draws are not doubled for stereo: each record carries its own instance count.
void GL45Backend::do_multiDrawIndirect(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t commands = p[paramOffset]._uint();
    glMultiDrawArraysIndirect(gl::primitiveToGL(p[paramOffset + 1]._uint()),
                              reinterpret_cast<const void*>(uintptr_t(_input.indirectBufferOffset)), GLsizei(commands),
                              GLsizei(_input.indirectBufferStride));
    _stats._DSNumAPIDrawcalls++;
    _stats._DSNumDrawcalls += commands;
}

void GL45Backend::do_multiDrawIndexedIndirect(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t commands = p[paramOffset]._uint();
    glMultiDrawElementsIndirect(gl::primitiveToGL(p[paramOffset + 1]._uint()), indexGLType(),
                                reinterpret_cast<const void*>(uintptr_t(_input.indirectBufferOffset)),
                                GLsizei(commands), GLsizei(_input.indirectBufferStride));
    _stats._DSNumAPIDrawcalls++;
    _stats._DSNumDrawcalls += commands;
}

} // namespace gl45
} // namespace gpu
