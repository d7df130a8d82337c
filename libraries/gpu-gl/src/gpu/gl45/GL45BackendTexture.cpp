// The 4.5 texture mirrors: direct state access, cached samplers, mips copied between textures on
// the GPU, and at most two new streamed textures per memory pass.

#include "GL45BackendTexture.h"

#include <algorithm>

#include <QtCore/QtGlobal>

#include "ProfileRange.h"
#include "gl/Config.h"
#include "gpu/Context.h"

#include "gpu/gl/GLLogging.h"
#include "gpu/gl/GLMipWindow.h"
#include "gpu/gl/GLTextureTransferEngine.h"

namespace gpu {
namespace gl45 {

using namespace gl;

namespace {

constexpr uint32_t TEXTURE_RANGE_COLOR = 0xff0000ff;
// New streamed textures allowed between two memory passes.
constexpr uint32_t NEW_RESOURCE_TEXTURES_PER_PASS = 2;
// Fallbacks of fallbacks are followed this far: a chain that loops ends without a texture.
constexpr uint32_t MAX_FALLBACK_DEPTH = 8;

bool sameSampler(const Sampler& a, const Sampler& b) {
    return a == b;
}

void applySamplerParameters(uint32_t name, const Sampler& sampler) {
    const GLSamplerParameters p = toGLSamplerParameters(sampler);
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(p.minFilter));
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GLint(p.magFilter));
    glTextureParameteri(name, GL_TEXTURE_COMPARE_MODE, GLint(p.compareMode));
    if (p.compareMode != GL_NONE) {
        glTextureParameteri(name, GL_TEXTURE_COMPARE_FUNC, GLint(p.compareFunc));
    }
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GLint(p.wrapS));
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GLint(p.wrapT));
    glTextureParameteri(name, GL_TEXTURE_WRAP_R, GLint(p.wrapR));
    glTextureParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, p.maxAnisotropy);
    glTextureParameterfv(name, GL_TEXTURE_BORDER_COLOR, p.borderColor);
    glTextureParameterf(name, GL_TEXTURE_MIN_LOD, p.minLod);
    glTextureParameterf(name, GL_TEXTURE_MAX_LOD, p.maxLod);
}

} // namespace

const Sampler& GL45Backend::GL45Texture::invalidSampler() {
    static const Sampler invalid = [] {
        Sampler::Desc desc;
        desc._borderColor = glm::vec4(-1.0f);
        desc._maxAnisotropy = 16;
        desc._filter = Sampler::FILTER_MIN_MAG_MIP_LINEAR;
        desc._comparisonFunc = ALWAYS;
        desc._wrapModeU = desc._wrapModeV = desc._wrapModeW = Sampler::WRAP_REPEAT;
        desc._mipOffset = 0;
        desc._minMip = 0;
        desc._maxMip = 255;
        return Sampler(desc);
    }();
    return invalid;
}

uint32_t GL45Backend::GL45Texture::createName(const Texture& texture) {
    static const bool debugOpenGL = qEnvironmentVariableIsSet("ZORB_DEBUG_OPENGL");
    GLuint name = 0;
    glCreateTextures(glTargetForTexture(texture), 1, &name);
    if (debugOpenGL) {
        const std::string label = texture.source();
        glObjectLabel(GL_TEXTURE, name, GLsizei(label.size()), label.c_str());
    }
    return name;
}

GL45Backend::GL45Texture::GL45Texture(const std::weak_ptr<GLBackend>& backend, const Texture& texture)
    : GLTexture(backend, texture, createName(texture)), _cachedSampler(invalidSampler()) {}

Size GL45Backend::GL45Texture::copyMipFaceLinesFromTexture(uint16_t mip, uint8_t face, const glm::uvec3& size,
                                                           uint32_t yOffset, uint32_t internalFormat, uint32_t format,
                                                           uint32_t type, Size sourceSize,
                                                           const void* sourcePointer) const {
    if (_target != GL_TEXTURE_2D && _target != GL_TEXTURE_CUBE_MAP) {
        return 0;
    }
    const GLTexelFormat texel{internalFormat, format, type};
    if (!uploadFits(mip, size, texel, sourceSize)) {
        return 0;
    }
    const bool compressed = isCompressedGLFormat(internalFormat);
    if (_target == GL_TEXTURE_2D) {
        if (compressed) {
            glCompressedTextureSubImage2D(_id, mip, 0, GLint(yOffset), GLsizei(size.x), GLsizei(size.y), internalFormat,
                                          GLsizei(sourceSize), sourcePointer);
        } else {
            glTextureSubImage2D(_id, mip, 0, GLint(yOffset), GLsizei(size.x), GLsizei(size.y), format, type,
                                sourcePointer);
        }
        return sourceSize;
    }
    // Cube faces are not addressable by name in every driver: bind for them.
    const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    glActiveTexture(GL_TEXTURE0 + SCRATCH_UNIT);
    glBindTexture(GL_TEXTURE_CUBE_MAP, _id);
    if (compressed) {
        glCompressedTexSubImage2D(faceTarget, mip, 0, GLint(yOffset), GLsizei(size.x), GLsizei(size.y), internalFormat,
                                  GLsizei(sourceSize), sourcePointer);
    } else {
        glTexSubImage2D(faceTarget, mip, 0, GLint(yOffset), GLsizei(size.x), GLsizei(size.y), format, type,
                        sourcePointer);
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return sourceSize;
}

void GL45Backend::GL45Texture::generateMips() const {
    glGenerateTextureMipmap(_id);
}

void GL45Backend::GL45Texture::syncSampler(const Sampler& sampler) const {
    if (sameSampler(sampler, _cachedSampler)) {
        return;
    }
    _cachedSampler = sampler;
    applySamplerParameters(_id, sampler);
}

GL45Backend::GL45FixedAllocationTexture::GL45FixedAllocationTexture(const std::weak_ptr<GLBackend>& backend,
                                                                    const Texture& texture)
    : GL45Texture(backend, texture), _size(texture.totalMipBytes(0)) {
    const GLTexelFormat texel = toGLTexelFormat(texture.getTexelFormat(), texture.getTexelFormat());
    const glm::uvec3 size = texture.mipDimensions(0);
    const uint16_t mips = texture.getNumMips();
    const uint16_t slices = texture.getNumSlices();
    if (texture.getNumSamples() > 1) {
        if (slices > 0) {
            glTextureStorage3DMultisample(_id, texture.getNumSamples(), texel.internalFormat, GLsizei(size.x),
                                          GLsizei(size.y), slices, GL_FALSE);
        } else {
            glTextureStorage2DMultisample(_id, texture.getNumSamples(), texel.internalFormat, GLsizei(size.x),
                                          GLsizei(size.y), GL_FALSE);
        }
    } else {
        if (slices > 0) {
            glTextureStorage3D(_id, mips, texel.internalFormat, GLsizei(size.x), GLsizei(size.y), slices);
        } else {
            glTextureStorage2D(_id, mips, texel.internalFormat, GLsizei(size.x), GLsizei(size.y));
        }
        // Multisample textures have no levels or sampler.
        glTextureParameteri(_id, GL_TEXTURE_BASE_LEVEL, 0);
        glTextureParameteri(_id, GL_TEXTURE_MAX_LEVEL, mips - 1);
        GL45FixedAllocationTexture::syncSampler(texture.getSampler());
    }
}

void GL45Backend::GL45FixedAllocationTexture::syncSampler(const Sampler& sampler) const {
    if (_gpuObject.getNumSamples() > 1) {
        return;
    }
    GL45Texture::syncSampler(sampler);
    const GLSamplerParameters p = toGLSamplerParameters(sampler);
    glTextureParameterf(_id, GL_TEXTURE_MIN_LOD, p.minLod);
    glTextureParameterf(_id, GL_TEXTURE_MAX_LOD, p.maxLod);
}

GL45Backend::GL45AttachmentTexture::GL45AttachmentTexture(const std::weak_ptr<GLBackend>& backend,
                                                          const Texture& texture)
    : GL45FixedAllocationTexture(backend, texture) {
    Context::incrementTextureGPUCount(Context::FRAMEBUFFER);
    Context::updateTextureGPUMemSize(Context::FRAMEBUFFER, 0, _size);
}

GL45Backend::GL45AttachmentTexture::~GL45AttachmentTexture() {
    Context::decrementTextureGPUCount(Context::FRAMEBUFFER);
    Context::updateTextureGPUMemSize(Context::FRAMEBUFFER, _size, 0);
}

GL45Backend::GL45StrictResourceTexture::GL45StrictResourceTexture(const std::weak_ptr<GLBackend>& backend,
                                                                  const Texture& texture)
    : GL45FixedAllocationTexture(backend, texture) {
    Context::incrementTextureGPUCount(Context::RESIDENT);
    Context::updateTextureGPUMemSize(Context::RESIDENT, 0, _size);
    const uint8_t faces = texture.getNumFaces();
    for (uint16_t mip = 0; mip < texture.getNumMips(); ++mip) {
        for (uint8_t face = 0; face < faces; ++face) {
            copyMipFaceFromTexture(mip, mip, face);
        }
    }
    if (texture.isAutogenerateMips()) {
        glGenerateTextureMipmap(_id);
    }
    syncSampler(texture.getSampler());
}

GL45Backend::GL45StrictResourceTexture::~GL45StrictResourceTexture() {
    Context::decrementTextureGPUCount(Context::RESIDENT);
    Context::updateTextureGPUMemSize(Context::RESIDENT, _size, 0);
}

GL45Backend::GL45VariableAllocationTexture::GL45VariableAllocationTexture(const std::weak_ptr<GLBackend>& backend,
                                                                          const Texture& texture)
    : GL45Texture(backend, texture) {}

void GL45Backend::GL45VariableAllocationTexture::allocateStorage(uint16_t mip) {
    const Texture& texture = _gpuObject;
    _allocatedMip = mip;
    const GLTexelFormat texel = toGLTexelFormat(texture.getTexelFormat(), texture.getTexelFormat());
    const glm::uvec3 size = texture.mipDimensions(mip);
    glTextureStorage2D(_id, texture.getMaxMip() + 1 - mip, texel.internalFormat, GLsizei(size.x), GLsizei(size.y));
    _size = 0;
    for (uint16_t level = mip; level < texture.getNumMips(); ++level) {
        _size += mipSize(texture, level);
    }
    if (_size) {
        Context::updateTextureGPUMemSize(Context::RESOURCE_KIND, 0, _size);
    }
}

void GL45Backend::GL45VariableAllocationTexture::copyTextureMipsInGPUMem(uint32_t sourceName, uint32_t destinationName,
                                                                         uint16_t sourceMipOffset,
                                                                         uint16_t destinationMipOffset,
                                                                         uint16_t populatedMip) const {
    const Texture& texture = _gpuObject;
    const GLint faces = faceCountForTarget(_target);
    for (uint16_t mip = populatedMip; mip < texture.getNumMips(); ++mip) {
        const glm::uvec3 size = texture.mipDimensions(mip);
        for (GLint face = 0; face < faces; ++face) {
            glCopyImageSubData(sourceName, _target, mip - sourceMipOffset, 0, 0, face, destinationName, _target,
                               mip - destinationMipOffset, 0, 0, face, GLsizei(size.x), GLsizei(size.y), 1);
        }
    }
}

GL45Backend::GL45ResourceTexture::GL45ResourceTexture(const std::weak_ptr<GLBackend>& backend, const Texture& texture)
    : GL45VariableAllocationTexture(backend, texture) {
    allocateStorage(startWindow(texture));
    Size uploaded = 0;
    const uint8_t faces = texture.getNumFaces();
    for (uint16_t mip = _populatedMip; mip < texture.getNumMips(); ++mip) {
        for (uint8_t face = 0; face < faces; ++face) {
            uploaded += copyMipFaceFromTexture(mip, uint16_t(mip - _allocatedMip), face);
        }
    }
    incrementPopulatedSize(uploaded);
    syncSampler(texture.getSampler());
}

void GL45Backend::GL45ResourceTexture::syncSampler(const Sampler& sampler) const {
    GL45Texture::syncSampler(sampler);
    // Sampling never reaches levels that hold no data yet.
    glTextureParameteri(_id, GL_TEXTURE_BASE_LEVEL, _populatedMip - _allocatedMip);
}

void GL45Backend::GL45ResourceTexture::populateTransferQueue(TransferQueue& queue) {
    ProfileRange range(trace_render_gpu_gl(),
                       QStringLiteral("gpu::gl45::GL45Backend::GL45ResourceTexture::populateTransferQueue"),
                       TEXTURE_RANGE_COLOR);
    checkMipLevels();
    queueMipTransfers(_gpuObject, queue, [this](uint16_t mip) {
        _populatedMip = mip;
        incrementPopulatedSize(mipSize(_gpuObject, mip));
        checkMipLevels();
        syncSampler(_gpuObject.getSampler());
    });
}

uint32_t GL45Backend::GL45ResourceTexture::newName() const {
    return createName(_gpuObject);
}

int64_t GL45Backend::GL45ResourceTexture::promote() {
    ProfileRange range(trace_render_gpu_gl(), QStringLiteral("gpu::gl45::GL45Backend::GL45ResourceTexture::promote"),
                       TEXTURE_RANGE_COLOR);
    // Two mips larger at a time, never past the largest stored.
    return moveMipWindow(*this,
                         std::max<uint16_t>(_minAllocatedMip, _allocatedMip - std::min<uint16_t>(_allocatedMip, 2)));
}

int64_t GL45Backend::GL45ResourceTexture::demote() {
    ProfileRange range(trace_render_gpu_gl(), QStringLiteral("gpu::gl45::GL45Backend::GL45ResourceTexture::demote"),
                       TEXTURE_RANGE_COLOR);
    return -moveMipWindow(*this, _allocatedMip + 1);
}

GLTexture* GL45Backend::syncGPUObject(const TexturePointer& texturePointer) {
    GLTexture* existing = nullptr;
    if (syncExistingTexture(texturePointer, existing)) {
        return existing;
    }
    const Texture& texture = *texturePointer;
    const auto self = weak_from_this();
    switch (texture.getUsageType()) {
    case RESOURCE: {
        // A paced texture is retried at its next use; its fallback stands in until then.
        if (_textureTransferEngine && _textureTransferEngine->newTexturesThisPass() >= NEW_RESOURCE_TEXTURES_PER_PASS) {
            const TexturePointer fallback = texture.getFallbackTexture();
            if (!fallback || _fallbackDepth >= MAX_FALLBACK_DEPTH) {
                return nullptr;
            }
            ++_fallbackDepth;
            GLTexture* result = syncGPUObject(fallback);
            --_fallbackDepth;
            return result;
        }
        auto* object = new GL45ResourceTexture(self, texture);
        if (_textureTransferEngine) {
            _textureTransferEngine->addMemoryManagedTexture(texturePointer);
        }
        return object;
    }
    case STRICT_RESOURCE:
        qCDebug(gpugllogging).noquote() << "Strict texture" << QString::fromStdString(texture.source());
        return new GL45StrictResourceTexture(self, texture);
    case ATTACHMENT:
        return new GL45AttachmentTexture(self, texture);
    default:
        return nullptr;
    }
}

} // namespace gl45
} // namespace gpu
