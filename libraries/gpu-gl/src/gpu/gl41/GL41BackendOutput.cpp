// 4.1 framebuffer mirrors: attachments are made with the framebuffer bound.

#include "GL41Backend.h"

#include "gl/Config.h"
#include "gpu/Framebuffer.h"
#include "gpu/gl/GLFramebuffer.h"
#include "gpu/gl/GLTexture.h"

namespace gpu {
namespace gl41 {

namespace {

class GL41Framebuffer : public gl::GLFramebuffer {
public:
    GL41Framebuffer(const std::weak_ptr<gl::GLBackend>& backend, const Framebuffer& framebuffer, uint32_t id)
        : GLFramebuffer(backend, framebuffer, id) {}

protected:
    void update() override {
        GLint previous = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, _id);
        updateAttachments();
        // The read binding stays here.
        if (previous != -1) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
        }
        checkStatus();
    }

    void attach(uint32_t attachment, const gl::GLTexture* texture, uint32_t layer) override {
        if (!texture) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
        } else if (texture->_target == GL_TEXTURE_2D || texture->_target == GL_TEXTURE_2D_MULTISAMPLE) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, texture->_target, texture->_id, 0);
        } else {
            glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, texture->_id, 0, GLint(layer));
        }
    }

    void setDrawBuffers() override {
        if (_colorBuffers.empty()) {
            glDrawBuffer(GL_NONE);
        } else {
            glDrawBuffers(GLsizei(_colorBuffers.size()), _colorBuffers.data());
        }
    }

    uint32_t completeness() override { return glCheckFramebufferStatus(GL_FRAMEBUFFER); }
};

} // namespace

gl::GLFramebuffer* GL41Backend::newFramebufferObject(const Framebuffer& framebuffer) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    return new GL41Framebuffer(shared_from_this(), framebuffer, name);
}

} // namespace gl41
} // namespace gpu
