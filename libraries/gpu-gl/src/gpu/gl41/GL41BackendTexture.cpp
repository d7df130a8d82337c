// The 4.1 texture mirrors: fixed storage for attachments and strict textures, a streamed window of
// mips for resource textures, all edited through a scratch unit.

#include "GL41BackendTexture.h"

#include <algorithm>

#include "ProfileRange.h"
#include "gl/Config.h"
#include "gpu/Context.h"

#include "gpu/gl/GLLogging.h"
#include "gpu/gl/GLMipWindow.h"
#include "gpu/gl/GLTextureTransferEngine.h"

namespace gpu {
namespace gl41 {

using namespace gl;

namespace {

constexpr uint32_t TEXTURE_RANGE_COLOR = 0xff0000ff;

uint32_t generateName() {
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
}

void applySamplerParameters(uint32_t target, const Sampler& sampler) {
    // Multisample textures take no sampler state: GL refuses every parameter.
    if (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
        return;
    }
    const GLSamplerParameters p = toGLSamplerParameters(sampler);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(p.minFilter));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(p.magFilter));
    glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GLint(p.compareMode));
    if (p.compareMode != GL_NONE) {
        glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GLint(p.compareFunc));
    }
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(p.wrapS));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(p.wrapT));
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(p.wrapR));
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, p.borderColor);
    glTexParameterf(target, GL_TEXTURE_MIN_LOD, p.minLod);
    glTexParameterf(target, GL_TEXTURE_MAX_LOD, p.maxLod);
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY, p.maxAnisotropy);
}

} // namespace

GL41Backend::GL41Texture::GL41Texture(const std::weak_ptr<GLBackend>& backend, const Texture& texture)
    : GLTexture(backend, texture, generateName()) {}

void GL41Backend::GL41Texture::withPreservedTexture(const std::function<void()>& function) const {
    glActiveTexture(GL_TEXTURE0 + SCRATCH_UNIT);
    glBindTexture(_target, _id);
    function();
    glBindTexture(_target, 0);
}

Size GL41Backend::GL41Texture::copyMipFaceLinesFromTexture(uint16_t mip, uint8_t face, const glm::uvec3& size,
                                                           uint32_t yOffset, uint32_t internalFormat, uint32_t format,
                                                           uint32_t type, Size sourceSize,
                                                           const void* sourcePointer) const {
    GLenum target;
    if (_target == GL_TEXTURE_2D) {
        target = GL_TEXTURE_2D;
    } else if (_target == GL_TEXTURE_CUBE_MAP) {
        target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    } else {
        return 0;
    }
    const GLTexelFormat texel{internalFormat, format, type};
    if (!uploadFits(mip, size, texel, sourceSize)) {
        return 0;
    }
    if (isCompressedGLFormat(internalFormat)) {
        glCompressedTexSubImage2D(target, mip, 0, GLint(yOffset), GLsizei(size.x), GLsizei(size.y), internalFormat,
                                  GLsizei(sourceSize), sourcePointer);
    } else {
        glTexSubImage2D(target, mip, 0, GLint(yOffset), GLsizei(size.x), GLsizei(size.y), format, type, sourcePointer);
    }
    return sourceSize;
}

void GL41Backend::GL41Texture::generateMips() const {
    withPreservedTexture([this] { glGenerateMipmap(_target); });
}

void GL41Backend::GL41Texture::syncSampler(const Sampler& sampler) const {
    applySamplerParameters(_target, sampler);
}

GL41Backend::GL41FixedAllocationTexture::GL41FixedAllocationTexture(const std::weak_ptr<GLBackend>& backend,
                                                                    const Texture& texture)
    : GL41Texture(backend, texture), _size(texture.totalMipBytes(0)) {
    withPreservedTexture([&] {
        allocateStorage();
        syncSampler(texture.getSampler());
    });
}

void GL41Backend::GL41FixedAllocationTexture::allocateStorage() const {
    const Texture& texture = _gpuObject;
    const GLTexelFormat texel = toGLTexelFormat(texture.getTexelFormat(), texture.getTexelFormat());
    const uint16_t mips = texture.getNumMips();
    const uint16_t slices = texture.getNumSlices();
    if (texture.getNumSamples() > 1) {
        const glm::uvec3 size = texture.mipDimensions(0);
        if (slices > 0) {
            glTexImage3DMultisample(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, texture.getNumSamples(), texel.internalFormat,
                                    GLsizei(size.x), GLsizei(size.y), slices, GL_FALSE);
        } else {
            glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, texture.getNumSamples(), texel.internalFormat,
                                    GLsizei(size.x), GLsizei(size.y), GL_FALSE);
        }
    } else {
        for (uint16_t mip = 0; mip < mips; ++mip) {
            const glm::uvec3 size = texture.mipDimensions(mip);
            for (const uint32_t face : faceTargetsForTarget(_target)) {
                if (slices > 0) {
                    glTexImage3D(face, mip, GLint(texel.internalFormat), GLsizei(size.x), GLsizei(size.y),
                                 std::max<GLsizei>(slices, 1), 0, texel.format, texel.type, nullptr);
                } else {
                    glTexImage2D(face, mip, GLint(texel.internalFormat), GLsizei(size.x), GLsizei(size.y), 0,
                                 texel.format, texel.type, nullptr);
                }
            }
        }
    }
    // Multisample textures have no levels to limit.
    if (texture.getNumSamples() <= 1) {
        glTexParameteri(_target, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(_target, GL_TEXTURE_MAX_LEVEL, mips - 1);
    }
}

GL41Backend::GL41AttachmentTexture::GL41AttachmentTexture(const std::weak_ptr<GLBackend>& backend,
                                                          const Texture& texture)
    : GL41FixedAllocationTexture(backend, texture) {
    Context::incrementTextureGPUCount(Context::FRAMEBUFFER);
    Context::updateTextureGPUMemSize(Context::FRAMEBUFFER, 0, _size);
}

GL41Backend::GL41AttachmentTexture::~GL41AttachmentTexture() {
    Context::decrementTextureGPUCount(Context::FRAMEBUFFER);
    Context::updateTextureGPUMemSize(Context::FRAMEBUFFER, _size, 0);
}

GL41Backend::GL41StrictResourceTexture::GL41StrictResourceTexture(const std::weak_ptr<GLBackend>& backend,
                                                                  const Texture& texture)
    : GL41FixedAllocationTexture(backend, texture) {
    Context::incrementTextureGPUCount(Context::RESIDENT);
    Context::updateTextureGPUMemSize(Context::RESIDENT, 0, _size);
    withPreservedTexture([&] {
        const uint8_t faces = texture.getNumFaces();
        for (uint16_t mip = 0; mip < texture.getNumMips(); ++mip) {
            for (uint8_t face = 0; face < faces; ++face) {
                copyMipFaceFromTexture(mip, mip, face);
            }
        }
    });
    if (texture.isAutogenerateMips()) {
        generateMips();
    }
}

GL41Backend::GL41StrictResourceTexture::~GL41StrictResourceTexture() {
    Context::decrementTextureGPUCount(Context::RESIDENT);
    Context::updateTextureGPUMemSize(Context::RESIDENT, _size, 0);
}

GL41Backend::GL41VariableAllocationTexture::GL41VariableAllocationTexture(const std::weak_ptr<GLBackend>& backend,
                                                                          const Texture& texture)
    : GL41Texture(backend, texture) {
    allocateStorage(startWindow(texture));
    Size uploaded = 0;
    const uint8_t faces = texture.getNumFaces();
    for (uint16_t mip = _populatedMip; mip < texture.getNumMips(); ++mip) {
        for (uint8_t face = 0; face < faces; ++face) {
            uploaded += copyMipFaceFromTexture(mip, uint16_t(mip - _allocatedMip), face);
        }
    }
    incrementPopulatedSize(uploaded);
    withPreservedTexture([&] {
        applySamplerParameters(_target, texture.getSampler());
        glTexParameteri(_target, GL_TEXTURE_BASE_LEVEL, _populatedMip - _allocatedMip);
    });
}

Size GL41Backend::GL41VariableAllocationTexture::mipSize(uint16_t mip) const {
    return GLVariableAllocationSupport::mipSize(_gpuObject, mip);
}

void GL41Backend::GL41VariableAllocationTexture::allocateStorage(uint16_t mip) {
    const Texture& texture = _gpuObject;
    _allocatedMip = mip;
    const GLTexelFormat texel = toGLTexelFormat(texture.getTexelFormat(), texture.getTexelFormat());
    const glm::uvec3 size = texture.mipDimensions(mip);
    withPreservedTexture([&] {
        glTexStorage2D(_target, texture.getMaxMip() + 1 - mip, texel.internalFormat, GLsizei(size.x), GLsizei(size.y));
    });
    _size = 0;
    for (uint16_t level = mip; level < texture.getNumMips(); ++level) {
        _size += mipSize(level);
    }
    if (_size) {
        Context::updateTextureGPUMemSize(Context::RESOURCE_KIND, 0, _size);
    }
}

Size GL41Backend::GL41VariableAllocationTexture::copyMipFaceLinesFromTexture(uint16_t mip, uint8_t face,
                                                                             const glm::uvec3& size, uint32_t yOffset,
                                                                             uint32_t internalFormat, uint32_t format,
                                                                             uint32_t type, Size sourceSize,
                                                                             const void* sourcePointer) const {
    Size uploaded = 0;
    withPreservedTexture([&] {
        uploaded = GL41Texture::copyMipFaceLinesFromTexture(mip, face, size, yOffset, internalFormat, format, type,
                                                            sourceSize, sourcePointer);
    });
    return uploaded;
}

void GL41Backend::GL41VariableAllocationTexture::syncSampler(const Sampler& sampler) const {
    withPreservedTexture([&] {
        applySamplerParameters(_target, sampler);
        // Sampling never reaches levels that hold no data yet.
        glTexParameteri(_target, GL_TEXTURE_BASE_LEVEL, _populatedMip - _allocatedMip);
    });
}

void GL41Backend::GL41VariableAllocationTexture::copyTextureMipsInGPUMem(uint32_t sourceName, uint32_t,
                                                                         uint16_t sourceMipOffset,
                                                                         uint16_t destinationMipOffset,
                                                                         uint16_t populatedMip) const {
    withPreservedTexture([&] {
        if (isCompressedGLFormat(_texelFormat.internalFormat)) {
            copyCompressedTexGPUMem(sourceName, sourceMipOffset, destinationMipOffset, populatedMip);
        } else {
            copyUncompressedTexGPUMem(sourceName, sourceMipOffset, destinationMipOffset, populatedMip);
        }
    });
}

void GL41Backend::GL41VariableAllocationTexture::copyUncompressedTexGPUMem(uint32_t sourceName,
                                                                           uint16_t sourceMipOffset,
                                                                           uint16_t destinationMipOffset,
                                                                           uint16_t populatedMip) const {
    const Texture& texture = _gpuObject;
    // The backend's own read framebuffer survives the copy.
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    for (uint16_t mip = populatedMip; mip < texture.getNumMips(); ++mip) {
        const glm::uvec3 size = texture.mipDimensions(mip);
        for (const uint32_t face : faceTargetsForTarget(_target)) {
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face, sourceName, mip - sourceMipOffset);
            glCopyTexSubImage2D(face, mip - destinationMipOffset, 0, 0, 0, 0, GLsizei(size.x), GLsizei(size.y));
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glDeleteFramebuffers(1, &framebuffer);
}

void GL41Backend::GL41VariableAllocationTexture::copyCompressedTexGPUMem(uint32_t sourceName, uint16_t sourceMipOffset,
                                                                         uint16_t destinationMipOffset,
                                                                         uint16_t populatedMip) const {
    const Texture& texture = _gpuObject;
    struct MipRecord {
        GLint faceBytes;
        GLint mipBytes;
        GLint offset;
        glm::uvec3 size;
    };
    const auto& faceTargets = faceTargetsForTarget(_target);
    glActiveTexture(GL_TEXTURE0 + COPY_SOURCE_UNIT);
    glBindTexture(_target, sourceName);
    std::vector<MipRecord> records;
    GLint internalFormat = 0;
    GLint total = 0;
    for (uint16_t mip = populatedMip; mip < texture.getNumMips(); ++mip) {
        const GLint sourceLevel = mip - sourceMipOffset;
        if (records.empty()) {
            glGetTexLevelParameteriv(faceTargets[0], sourceLevel, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        }
        MipRecord record{};
        glGetTexLevelParameteriv(faceTargets[0], sourceLevel, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &record.faceBytes);
        record.mipBytes = record.faceBytes * GLint(faceTargets.size());
        record.offset = total;
        record.size = texture.mipDimensions(mip);
        total += record.mipBytes;
        records.push_back(record);
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, total, nullptr, GL_STATIC_COPY);
    for (size_t i = 0; i < records.size(); ++i) {
        const GLint sourceLevel = GLint(populatedMip + i) - sourceMipOffset;
        for (size_t face = 0; face < faceTargets.size(); ++face) {
            glGetCompressedTexImage(
                faceTargets[face], sourceLevel,
                reinterpret_cast<void*>(uintptr_t(records[i].offset + face * records[i].faceBytes)));
        }
    }
    glBindTexture(_target, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glActiveTexture(GL_TEXTURE0 + SCRATCH_UNIT);
    for (size_t i = 0; i < records.size(); ++i) {
        const GLint destinationLevel = GLint(populatedMip + i) - destinationMipOffset;
        for (size_t face = 0; face < faceTargets.size(); ++face) {
            glCompressedTexSubImage2D(
                faceTargets[face], destinationLevel, 0, 0, GLsizei(records[i].size.x), GLsizei(records[i].size.y),
                GLenum(internalFormat), records[i].faceBytes,
                reinterpret_cast<void*>(uintptr_t(records[i].offset + face * records[i].faceBytes)));
        }
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

GL41Backend::GL41ResourceTexture::GL41ResourceTexture(const std::weak_ptr<GLBackend>& backend, const Texture& texture)
    : GL41VariableAllocationTexture(backend, texture) {}

void GL41Backend::GL41ResourceTexture::populateTransferQueue(TransferQueue& queue) {
    ProfileRange range(trace_render_gpu_gl(),
                       QStringLiteral("gpu::gl41::GL41Backend::GL41VariableAllocationTexture::populateTransferQueue"),
                       TEXTURE_RANGE_COLOR);
    queueMipTransfers(_gpuObject, queue, [this](uint16_t mip) {
        _populatedMip = mip;
        incrementPopulatedSize(mipSize(mip));
        checkMipLevels();
        syncSampler(_gpuObject.getSampler());
    });
}

uint32_t GL41Backend::GL41ResourceTexture::newName() const {
    return generateName();
}

int64_t GL41Backend::GL41ResourceTexture::promote() {
    ProfileRange range(trace_render_gpu_gl(),
                       QStringLiteral("gpu::gl41::GL41Backend::GL41VariableAllocationTexture::promote"),
                       TEXTURE_RANGE_COLOR);
    // Two mips larger at a time, never past the largest stored.
    return moveMipWindow(*this,
                         std::max<uint16_t>(_minAllocatedMip, _allocatedMip - std::min<uint16_t>(_allocatedMip, 2)));
}

int64_t GL41Backend::GL41ResourceTexture::demote() {
    ProfileRange range(trace_render_gpu_gl(),
                       QStringLiteral("gpu::gl41::GL41Backend::GL41VariableAllocationTexture::demote"),
                       TEXTURE_RANGE_COLOR);
    return -moveMipWindow(*this, _allocatedMip + 1);
}

GLTexture* GL41Backend::syncGPUObject(const TexturePointer& texturePointer) {
    GLTexture* existing = nullptr;
    if (syncExistingTexture(texturePointer, existing)) {
        return existing;
    }
    const Texture& texture = *texturePointer;
    const auto self = weak_from_this();
    switch (texture.getUsageType()) {
    case RESOURCE: {
        qCDebug(gpugllogging) << "variable / Strict texture";
        auto* object = new GL41ResourceTexture(self, texture);
        if (texture.isAutogenerateMips()) {
            object->generateMips();
        }
        if (_textureTransferEngine) {
            _textureTransferEngine->addMemoryManagedTexture(texturePointer);
        }
        return object;
    }
    case STRICT_RESOURCE:
        qCDebug(gpugllogging) << "Strict texture";
        return new GL41StrictResourceTexture(self, texture);
    case ATTACHMENT:
        return new GL41AttachmentTexture(self, texture);
    default:
        return nullptr;
    }
}

} // namespace gl41
} // namespace gpu
