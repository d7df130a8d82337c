#pragma once

// The 4.1 texture mirrors. Without direct state access, every edit binds the texture on a scratch
// unit first.

#include <functional>

#include "gpu/gl/GLTexture.h"

#include "GL41Backend.h"

namespace gpu {
namespace gl41 {

class GL41Backend::GL41Texture : public gl::GLTexture {
public:
    static constexpr uint32_t SCRATCH_UNIT = 32;
    static constexpr uint32_t COPY_SOURCE_UNIT = 33;

    Size copyMipFaceLinesFromTexture(uint16_t mip, uint8_t face, const glm::uvec3& size, uint32_t yOffset,
                                     uint32_t internalFormat, uint32_t format, uint32_t type, Size sourceSize,
                                     const void* sourcePointer) const override;
    void generateMips() const override;
    // The texture must be bound on the active unit.
    void syncSampler(const Sampler& sampler) const override;

    // Binds the texture on the scratch unit around the function; the unit stays active.
    void withPreservedTexture(const std::function<void()>& function) const;

protected:
    GL41Texture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
};

class GL41Backend::GL41FixedAllocationTexture : public GL41Texture {
public:
    Size size() const override { return _size; }

protected:
    GL41FixedAllocationTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
    void allocateStorage() const;

    const Size _size;
};

class GL41Backend::GL41AttachmentTexture : public GL41FixedAllocationTexture {
public:
    GL41AttachmentTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
    ~GL41AttachmentTexture() override;
};

class GL41Backend::GL41StrictResourceTexture : public GL41FixedAllocationTexture {
public:
    GL41StrictResourceTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
    ~GL41StrictResourceTexture() override;
};

class GL41Backend::GL41VariableAllocationTexture : public GL41Texture, public gl::GLVariableAllocationSupport {
public:
    Size size() const override { return _size; }
    Size copyMipFaceLinesFromTexture(uint16_t mip, uint8_t face, const glm::uvec3& size, uint32_t yOffset,
                                     uint32_t internalFormat, uint32_t format, uint32_t type, Size sourceSize,
                                     const void* sourcePointer) const override;
    void syncSampler(const Sampler& sampler) const override;
    void copyTextureMipsInGPUMem(uint32_t sourceName, uint32_t destinationName, uint16_t sourceMipOffset,
                                 uint16_t destinationMipOffset, uint16_t populatedMip) const override;

    // Bytes of a mip, every face.
    Size mipSize(uint16_t mip) const;

    // Storage for mips from mip on, under the current name.
    void allocateStorage(uint16_t mip);

protected:
    GL41VariableAllocationTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
    void copyUncompressedTexGPUMem(uint32_t sourceName, uint16_t sourceMipOffset, uint16_t destinationMipOffset,
                                   uint16_t populatedMip) const;
    void copyCompressedTexGPUMem(uint32_t sourceName, uint16_t sourceMipOffset, uint16_t destinationMipOffset,
                                 uint16_t populatedMip) const;
};

class GL41Backend::GL41ResourceTexture : public GL41VariableAllocationTexture {
public:
    GL41ResourceTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);

    void populateTransferQueue(gl::TransferQueue& queue) override;
    int64_t promote() override;
    int64_t demote() override;

    // For moveMipWindow.
    uint32_t newName() const;
    void forgetSampler() {}
};

} // namespace gl41
} // namespace gpu
