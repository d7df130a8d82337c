// 4.1 buffer mirrors and resource buffers: shaders read a resource buffer through a texture-buffer
// view of its mirror, bound on texture unit 35 + slot.

#include "GL41Backend.h"

#include "gl/Config.h"
#include "gpu/Buffer.h"
#include "gpu/gl/GLBuffer.h"

namespace gpu {
namespace gl41 {

namespace {

constexpr uint32_t VIEW_SCRATCH_UNIT = 34;
constexpr uint32_t FIRST_RESOURCE_BUFFER_UNIT = 35;

class GL41Buffer : public gl::GLBuffer {
public:
    GL41Buffer(const std::weak_ptr<gl::GLBackend>& backend, const Buffer& buffer, uint32_t id)
        : GLBuffer(backend, buffer, id) {}

    ~GL41Buffer() override {
        if (_texBuffer) {
            if (auto backend = _backend.lock()) {
                backend->releaseTexture(_texBuffer, 0);
            }
        }
    }

    // Made once per mirror: a resized buffer gets a new mirror and so a new view.
    uint32_t texBuffer() {
        if (!_texBuffer) {
            glGenTextures(1, &_texBuffer);
            glActiveTexture(GL_TEXTURE0 + VIEW_SCRATCH_UNIT);
            glBindTexture(GL_TEXTURE_BUFFER, _texBuffer);
            glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, _id);
            glBindTexture(GL_TEXTURE_BUFFER, 0);
        }
        return _texBuffer;
    }

private:
    GLuint _texBuffer{0};
};

} // namespace

gl::GLBuffer* GL41Backend::newBufferObject(const Buffer& buffer, uint32_t name) {
    return new GL41Buffer(weak_from_this(), buffer, name);
}

bool GL41Backend::bindResourceBuffer(uint32_t slot, const BufferPointer& buffer) {
    auto* object = dynamic_cast<GL41Buffer*>(gl::GLBuffer::sync(*this, *buffer));
    if (!object) {
        return false;
    }
    const uint32_t view = object->texBuffer();
    if (!view) {
        return false;
    }
    glActiveTexture(GL_TEXTURE0 + FIRST_RESOURCE_BUFFER_UNIT + slot);
    glBindTexture(GL_TEXTURE_BUFFER, view);
    _resource.buffers[slot] = buffer;
    return true;
}

void GL41Backend::releaseResourceBuffer(uint32_t slot) {
    if (_resource.buffers[slot]) {
        glActiveTexture(GL_TEXTURE0 + FIRST_RESOURCE_BUFFER_UNIT + slot);
        glBindTexture(GL_TEXTURE_BUFFER, 0);
    }
    GLBackend::releaseResourceBuffer(slot);
}

} // namespace gl41
} // namespace gpu
