// 4.5 framebuffer mirrors and blits: named calls, no binding touched.

#include "GL45Backend.h"

#include "gl/Config.h"
#include "gpu/Framebuffer.h"
#include "gpu/gl/GLFramebuffer.h"
#include "gpu/gl/GLTexture.h"

namespace gpu {
namespace gl45 {

namespace {

class GL45Framebuffer : public gl::GLFramebuffer {
public:
    GL45Framebuffer(const std::weak_ptr<gl::GLBackend>& backend, const Framebuffer& framebuffer, uint32_t id)
        : GLFramebuffer(backend, framebuffer, id) {}

protected:
    void update() override {
        updateAttachments();
        checkStatus();
    }

    void attach(uint32_t attachment, const gl::GLTexture* texture, uint32_t layer) override {
        if (!texture) {
            glNamedFramebufferTexture(_id, attachment, 0, 0);
        } else if (texture->_target == GL_TEXTURE_2D || texture->_target == GL_TEXTURE_2D_MULTISAMPLE) {
            glNamedFramebufferTexture(_id, attachment, texture->_id, 0);
        } else {
            glNamedFramebufferTextureLayer(_id, attachment, texture->_id, 0, GLint(layer));
        }
    }

    void setDrawBuffers() override {
        if (_colorBuffers.empty()) {
            glNamedFramebufferDrawBuffer(_id, GL_NONE);
        } else {
            glNamedFramebufferDrawBuffers(_id, GLsizei(_colorBuffers.size()), _colorBuffers.data());
        }
    }

    uint32_t completeness() override { return glCheckNamedFramebufferStatus(_id, GL_DRAW_FRAMEBUFFER); }
};

} // namespace

gl::GLFramebuffer* GL45Backend::newFramebufferObject(const Framebuffer& framebuffer) {
    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    return new GL45Framebuffer(shared_from_this(), framebuffer, name);
}

void GL45Backend::do_blit(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t source = getFramebufferID(batch._framebuffers.get(size_t(p[paramOffset]._size())));
    const uint32_t destination = getFramebufferID(batch._framebuffers.get(size_t(p[paramOffset + 5]._size())));
    glBlitNamedFramebuffer(source, destination, p[paramOffset + 1]._int(), p[paramOffset + 2]._int(),
                           p[paramOffset + 3]._int(), p[paramOffset + 4]._int(), p[paramOffset + 6]._int(),
                           p[paramOffset + 7]._int(), p[paramOffset + 8]._int(), p[paramOffset + 9]._int(),
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

} // namespace gl45
} // namespace gpu
