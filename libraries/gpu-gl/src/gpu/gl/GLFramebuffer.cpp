// Framebuffer mirrors: made on first use, updated in place when an attachment changes.

#include "GLFramebuffer.h"

#include "gl/Config.h"
#include "gpu/Framebuffer.h"

#include "GLBackend.h"
#include "GLLogging.h"
#include "GLTexture.h"

namespace gpu {
namespace gl {

GLFramebuffer::GLFramebuffer(const std::weak_ptr<GLBackend>& backend, const Framebuffer& framebuffer, uint32_t id)
    : GLObject(backend, framebuffer, id), _status(GL_FRAMEBUFFER_COMPLETE) {}

GLFramebuffer::~GLFramebuffer() {
    if (_id) {
        if (auto backend = _backend.lock()) {
            backend->releaseFramebuffer(_id);
        }
    }
}

bool GLFramebuffer::colorStampsChanged() const {
    if (_colorStamps.size() != Framebuffer::MAX_NUM_RENDER_BUFFERS) {
        return true;
    }
    for (uint32_t slot = 0; slot < Framebuffer::MAX_NUM_RENDER_BUFFERS; ++slot) {
        if (_colorStamps[slot] != uint32_t(_gpuObject.getColorStamp(slot))) {
            return true;
        }
    }
    return false;
}

void GLFramebuffer::updateAttachments() {
    auto backend = _backend.lock();
    const uint32_t mask = _gpuObject.getBufferMask();
    if (colorStampsChanged()) {
        if (mask & Framebuffer::BUFFER_COLORS) {
            _colorBuffers.clear();
            for (uint32_t slot = 0; slot < Framebuffer::MAX_NUM_RENDER_BUFFERS; ++slot) {
                const uint32_t attachment = GL_COLOR_ATTACHMENT0 + slot;
                const TextureView& view = _gpuObject.getRenderBuffer(slot);
                const GLTexture* texture = (view._texture && backend) ? backend->syncGPUObject(view._texture) : nullptr;
                attach(attachment, texture, view._subresource);
                if (texture) {
                    _colorBuffers.push_back(attachment);
                }
            }
        }
        _colorStamps.resize(Framebuffer::MAX_NUM_RENDER_BUFFERS);
        for (uint32_t slot = 0; slot < Framebuffer::MAX_NUM_RENDER_BUFFERS; ++slot) {
            _colorStamps[slot] = uint32_t(_gpuObject.getColorStamp(slot));
        }
    }
    if (_depthStamp != int32_t(_gpuObject.getDepthStamp())) {
        const TexturePointer& depthStencil = _gpuObject.getDepthStencilBuffer()._texture;
        const GLTexture* texture = nullptr;
        if ((mask & Framebuffer::BUFFER_DEPTHSTENCIL) && depthStencil && backend) {
            texture = backend->syncGPUObject(depthStencil);
        }
        uint32_t attachment = GL_DEPTH_ATTACHMENT;
        if ((mask & Framebuffer::BUFFER_DEPTHSTENCIL) == Framebuffer::BUFFER_DEPTHSTENCIL) {
            attachment = GL_DEPTH_STENCIL_ATTACHMENT;
        } else if (mask & Framebuffer::BUFFER_STENCIL) {
            attachment = GL_STENCIL_ATTACHMENT;
        }
        attach(attachment, texture, _gpuObject.getDepthStencilBufferSubresource());
        _depthStamp = int32_t(_gpuObject.getDepthStamp());
    }
    setDrawBuffers();
    _status = completeness();
}

bool GLFramebuffer::checkStatus() const {
    const char* name = nullptr;
    switch (_status) {
    case GL_FRAMEBUFFER_COMPLETE:
        return true;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        name = "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        name = "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        name = "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        name = "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
        break;
    case GL_FRAMEBUFFER_UNSUPPORTED:
        name = "GL_FRAMEBUFFER_UNSUPPORTED";
        break;
    default:
        return false;
    }
    qCWarning(gpugllogging).noquote() << "GLFramebuffer::syncGPUObject : Framebuffer not valid," << QString(name) + '.';
    return false;
}

GLFramebuffer* GLFramebuffer::sync(GLBackend& backend, const Framebuffer& framebuffer) {
    auto* object = dynamic_cast<GLFramebuffer*>(framebuffer.getGPUObject());
    if (object && object->_depthStamp == int32_t(framebuffer.getDepthStamp()) && !object->colorStampsChanged()) {
        return object;
    }
    if (framebuffer.getBufferMask() == 0) {
        return nullptr;
    }
    if (!object) {
        object = backend.newFramebufferObject(framebuffer);
        if (!object) {
            return nullptr;
        }
        framebuffer.setGPUObject(object);
    }
    object->update();
    return object;
}

} // namespace gl
} // namespace gpu
