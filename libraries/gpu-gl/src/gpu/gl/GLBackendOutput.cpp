// The output stage: framebuffer binding, swap chains, clears, blits and read-back.

#include "GLBackend.h"

#include <QtCore/QDebug>
#include <QtGui/QImage>

#include <algorithm>

#include "gl/Config.h"
#include "gpu/Framebuffer.h"

#include "GLFramebuffer.h"
#include "GLLogging.h"
#include "GLTexture.h"

namespace gpu {
namespace gl {

GLFramebuffer* GLBackend::syncGPUObject(const Framebuffer& framebuffer) {
    return GLFramebuffer::sync(*this, framebuffer);
}

uint32_t GLBackend::getFramebufferID(const FramebufferPointer& framebuffer) {
    if (!framebuffer) {
        return 0;
    }
    const GLFramebuffer* object = syncGPUObject(*framebuffer);
    return object ? object->_id : 0;
}

void GLBackend::bindFramebuffer(const FramebufferPointer& framebuffer) {
    if (framebuffer == _output.framebuffer) {
        return;
    }
    const uint32_t name = getFramebufferID(framebuffer);
    if (name != _output.drawFBO) {
        _output.drawFBO = name;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    }
    _output.framebuffer = framebuffer;
}

void GLBackend::do_setFramebuffer(const Batch& batch, size_t paramOffset) {
    bindFramebuffer(batch._framebuffers.get(size_t(batch.getParams()[paramOffset]._size())));
}

void GLBackend::do_setFramebufferSwapChain(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const SwapChainPointer& swapChain = batch._swapChains.get(size_t(p[paramOffset]._size()));
    if (swapChain) {
        bindFramebuffer(swapChain->get(p[paramOffset + 1]._int()));
    }
}

void GLBackend::do_advance(const Batch& batch, size_t paramOffset) {
    const SwapChainPointer& swapChain = batch._swapChains.get(size_t(batch.getParams()[paramOffset]._size()));
    if (swapChain) {
        swapChain->advance();
    }
}

void GLBackend::resetOutputStage() {
    if (_output.framebuffer) {
        _output.framebuffer.reset();
        _output.drawFBO = 0;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
}

void GLBackend::syncOutputStateCache() {
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    _output.drawFBO = uint32_t(framebuffer);
    _output.contextFBO = uint32_t(framebuffer);
    _output.framebuffer.reset();
}

void GLBackend::do_clearFramebuffer(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t masks = p[paramOffset + 7]._uint();
    const float red = p[paramOffset + 6]._float();
    const float green = p[paramOffset + 5]._float();
    const float blue = p[paramOffset + 4]._float();
    const float alpha = p[paramOffset + 3]._float();
    const float depth = p[paramOffset + 2]._float();
    const int32_t stencil = p[paramOffset + 1]._int();
    const bool useScissor = p[paramOffset]._int() != 0;
    const State::Data& cache = _pipeline.stateCache;

    if (_stereo._enable && !_stereo._contextDisable && !cache.scissorEnable) {
        qWarning() << "Clear without scissor in stereo mode";
    }

    GLbitfield bits = 0;
    const bool restoreStencilMask =
        (masks & Framebuffer::BUFFER_STENCIL) && cache.stencilActivation.frontWriteMask != 0xFF;
    if (masks & Framebuffer::BUFFER_STENCIL) {
        glClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
        if (restoreStencilMask) {
            glStencilMask(0xFF);
        }
    }
    const bool restoreDepthMask = (masks & Framebuffer::BUFFER_DEPTH) && !cache.depthTest.writeMask;
    if (masks & Framebuffer::BUFFER_DEPTH) {
        glClearDepth(depth);
        bits |= GL_DEPTH_BUFFER_BIT;
        if (restoreDepthMask) {
            glDepthMask(GL_TRUE);
        }
    }

    // A framebuffer standing in for a swap chain has no GL object: the context's own buffers are
    // cleared, which know no colour attachments.
    const bool attachments = _output.framebuffer && _output.drawFBO != 0;
    std::vector<GLenum> drawBuffers;
    if (masks & Framebuffer::BUFFER_COLORS) {
        if (attachments) {
            for (uint32_t i = 0; i < Framebuffer::MAX_NUM_RENDER_BUFFERS; ++i) {
                if (masks & (1u << i)) {
                    drawBuffers.push_back(GL_COLOR_ATTACHMENT0 + i);
                }
            }
            if (!drawBuffers.empty()) {
                glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
                glClearColor(red, green, blue, alpha);
                bits |= GL_COLOR_BUFFER_BIT;
            }
        } else {
            glClearColor(red, green, blue, alpha);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        do_setStateColorWriteMask(State::WRITE_ALL);
    }

    if (useScissor && !cache.scissorEnable) {
        glEnable(GL_SCISSOR_TEST);
        glClear(bits);
        glDisable(GL_SCISSOR_TEST);
    } else {
        glClear(bits);
    }

    if (restoreStencilMask) {
        glStencilMaskSeparate(GL_FRONT, cache.stencilActivation.frontWriteMask);
        glStencilMaskSeparate(GL_BACK, cache.stencilActivation.backWriteMask);
    }
    if (restoreDepthMask) {
        glDepthMask(GL_FALSE);
    }
    if (attachments && !drawBuffers.empty()) {
        if (const GLFramebuffer* object = syncGPUObject(*_output.framebuffer)) {
            if (object->_colorBuffers.empty()) {
                glDrawBuffer(GL_NONE);
            } else {
                glDrawBuffers(GLsizei(object->_colorBuffers.size()), object->_colorBuffers.data());
            }
        }
    }
}

void GLBackend::do_blit(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t source = getFramebufferID(batch._framebuffers.get(size_t(p[paramOffset]._size())));
    const uint32_t destination = getFramebufferID(batch._framebuffers.get(size_t(p[paramOffset + 5]._size())));
    const bool rebind = destination != _output.drawFBO;
    if (rebind) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBlitFramebuffer(p[paramOffset + 1]._int(), p[paramOffset + 2]._int(), p[paramOffset + 3]._int(),
                      p[paramOffset + 4]._int(), p[paramOffset + 6]._int(), p[paramOffset + 7]._int(),
                      p[paramOffset + 8]._int(), p[paramOffset + 9]._int(), GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (rebind) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _output.drawFBO);
    }
}

void GLBackend::do_generateTextureMipsWithPipeline(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const TexturePointer& texture = batch._textures.get(size_t(p[paramOffset]._size()));
    const GLTexture* object = texture ? syncGPUObject(texture) : nullptr;
    if (!object) {
        return;
    }
    glActiveTexture(GL_TEXTURE30);
    glBindTexture(object->_target, object->_id);
    const int32_t requested = p[paramOffset + 1]._int();
    int32_t count = int32_t(texture->getNumMips());
    if (requested >= 0 && requested <= count) {
        count = requested;
    }
    if (!_mipGenerationFramebufferId) {
        glGenFramebuffers(1, &_mipGenerationFramebufferId);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _mipGenerationFramebufferId);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    // Each mip is drawn from the one above it with whatever pipeline the batch has set.
    updateInput();
    updatePipeline();
    for (int32_t mip = 1; mip < count; ++mip) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, object->_id, mip);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, mip - 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mip - 1);
        glViewport(0, 0, std::max(1, texture->getWidth() >> mip), std::max(1, texture->getHeight() >> mip));
        if (isStereo()) {
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 2);
        } else {
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        countDraw(4, 1, TRIANGLE_STRIP);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, std::max(0, count - 1));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    resetOutputStage();
    // Without a current framebuffer the output stage still draws into the one it holds.
    if (_output.drawFBO) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _output.drawFBO);
    }
    const glm::ivec4& viewport = _transform.viewport;
    glViewport(viewport.x, viewport.y, viewport.z, viewport.w);
}

void GLBackend::downloadFramebuffer(const FramebufferPointer& framebuffer, const glm::ivec4& region,
                                    QImage& destImage) {
    const uint32_t name = framebuffer ? getFramebufferID(framebuffer) : _output.contextFBO;
    if (framebuffer && name != 0 &&
        (framebuffer->getWidth() < region.x + region.z || framebuffer->getHeight() < region.y + region.w)) {
        qCWarning(gpugllogging) << "GLBackend::downloadFramebuffer : srcFramebuffer is too small to provide the region "
                                   "queried";
        return;
    }
    if (destImage.width() < region.z || destImage.height() < region.w) {
        qCWarning(gpugllogging) << "GLBackend::downloadFramebuffer : destImage is too small to receive the region of "
                                   "the framebuffer";
        return;
    }
    if (destImage.format() != QImage::Format_ARGB32) {
        qCWarning(gpugllogging) << "GLBackend::downloadFramebuffer : destImage format must be FORMAT_ARGB32 to receive "
                                   "the region of the framebuffer";
        return;
    }
    if (region.z <= 0 || region.w <= 0) {
        return;
    }
    // Rows of the region land in an image that may be wider: give GL the image's row length.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, destImage.bytesPerLine() / 4);
    glReadPixels(region.x, region.y, region.z, region.w, GL_BGRA, GL_UNSIGNED_BYTE, destImage.bits());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

} // namespace gl
} // namespace gpu
