// The OpenGL 4.5 executor.

#include "GL45Backend.h"

#include "gl/Config.h"
#include "gpu/Buffer.h"
#include "gpu/Format.h"

namespace gpu {
namespace gl45 {

GL45Backend::~GL45Backend() {
    resetStages();
}

bool GL45Backend::supportedTextureFormat(const Element& format) {
    // Compressed texel formats come with the texture objects; until then only plain ones.
    return !format.isCompressed();
}

bool GL45Backend::bindResourceBuffer(uint32_t slot, const BufferPointer& buffer) {
    const uint32_t name = getBufferID(*buffer);
    if (!name) {
        return false;
    }
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, name);
    return true;
}

void GL45Backend::releaseResourceBuffer(uint32_t slot) {
    if (_resource.buffers[slot]) {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, 0);
    }
    GLBackend::releaseResourceBuffer(slot);
}

} // namespace gl45
} // namespace gpu
