// Vertex attribute state of the 4.1 backend: pointers into the bound array buffer, per channel.

#include "GL41Backend.h"

#include "gl/Config.h"
#include "gpu/gl/GLInputFormat.h"

namespace gpu {
namespace gl41 {

void GL41Backend::resetInputStage() {
    GLBackend::resetInputStage();
    if (disableVertexInputs()) {
        for (GLuint i = 0; i < Stream::NUM_INPUT_SLOTS; ++i) {
            glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        }
    }
}

void GL41Backend::updateInput() {
    if (!inputChanged()) {
        return;
    }
    const bool stereo = isStereo();
    const Stream::Format* format = _input.format;
    if (_input.invalidFormat) {
        _stats._ISNumFormatChanges++;
        uint32_t wanted = 0;
        if (format) {
            for (const auto& entry : format->getAttributes()) {
                const auto layout = gl::attributeLayout(entry.second._element);
                for (uint32_t k = 0; k < layout.locations; ++k) {
                    const uint32_t location = entry.first + k;
                    if (location < Stream::NUM_INPUT_SLOTS) {
                        wanted |= 1u << location;
                    }
                }
            }
        }
        for (GLuint i = 0; i < Stream::NUM_INPUT_SLOTS; ++i) {
            const uint32_t bit = 1u << i;
            if ((wanted & bit) != (_input.attributeActivation & bit)) {
                if (wanted & bit) {
                    glEnableVertexAttribArray(i);
                } else {
                    glDisableVertexAttribArray(i);
                }
                _input.attributeActivation ^= bit;
            }
        }
    }
    if (format) {
        _stats._ISNumInputBufferChanges += uint32_t(__builtin_popcount(_input.invalidBuffers & 0x7FFF));
        GLuint bound = 0;
        const GLuint divisorScale = stereo ? 2 : 1;
        for (const auto& channel : format->getChannels()) {
            const uint32_t number = channel.first;
            if (number >= InputStageState::NUM_CHANNELS) {
                continue;
            }
            if (!_input.invalidFormat && !(_input.invalidBuffers & (1u << number))) {
                continue;
            }
            if (_input.bufferNames[number] != bound) {
                bound = _input.bufferNames[number];
                glBindBuffer(GL_ARRAY_BUFFER, bound);
            }
            _input.invalidBuffers &= ~(1u << number);
            const auto stride = GLsizei(_input.bufferStrides[number]);
            for (const Stream::Slot slot : channel.second._slots) {
                const Stream::Attribute attribute = format->getAttribute(slot);
                const auto layout = gl::attributeLayout(attribute._element);
                for (uint32_t k = 0; k < layout.locations; ++k) {
                    const GLuint location = slot + k;
                    if (location >= Stream::NUM_INPUT_SLOTS) {
                        break;
                    }
                    const auto offset = reinterpret_cast<const void*>(
                        uintptr_t(_input.bufferOffsets[number] + attribute._offset + k * layout.locationBytes));
                    if (layout.integer) {
                        glVertexAttribIPointer(location, GLint(layout.components), layout.type, stride, offset);
                    } else {
                        glVertexAttribPointer(location, GLint(layout.components), layout.type,
                                              layout.normalized ? GL_TRUE : GL_FALSE, stride, offset);
                    }
                    glVertexAttribDivisor(location, attribute._frequency * divisorScale);
                }
            }
        }
    }
    _input.invalidFormat = false;
}

} // namespace gl41
} // namespace gpu
