#pragma once

// The 4.5 texture mirrors: made and edited by name, immutable storage, the last applied sampler
// remembered so unchanged samplers cost no calls.

#include "gpu/gl/GLTexture.h"

#include "GL45Backend.h"

namespace gpu {
namespace gl45 {

class GL45Backend::GL45Texture : public gl::GLTexture {
public:
    static constexpr uint32_t SCRATCH_UNIT = 32;

    Size copyMipFaceLinesFromTexture(uint16_t mip, uint8_t face, const glm::uvec3& size, uint32_t yOffset,
                                     uint32_t internalFormat, uint32_t format, uint32_t type, Size sourceSize,
                                     const void* sourcePointer) const override;
    void generateMips() const override;
    void syncSampler(const Sampler& sampler) const override;

    // A description no real sampler matches: the next syncSampler applies every parameter.
    static const Sampler& invalidSampler();
    static uint32_t createName(const Texture& texture);

    mutable Sampler _cachedSampler;

protected:
    GL45Texture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
};

class GL45Backend::GL45FixedAllocationTexture : public GL45Texture {
public:
    Size size() const override { return _size; }
    void syncSampler(const Sampler& sampler) const override;

protected:
    GL45FixedAllocationTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);

    const Size _size;
};

class GL45Backend::GL45AttachmentTexture : public GL45FixedAllocationTexture {
public:
    GL45AttachmentTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
    ~GL45AttachmentTexture() override;
};

class GL45Backend::GL45StrictResourceTexture : public GL45FixedAllocationTexture {
public:
    GL45StrictResourceTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
    ~GL45StrictResourceTexture() override;
};

class GL45Backend::GL45VariableAllocationTexture : public GL45Texture, public gl::GLVariableAllocationSupport {
public:
    Size size() const override { return _size; }
    void copyTextureMipsInGPUMem(uint32_t sourceName, uint32_t destinationName, uint16_t sourceMipOffset,
                                 uint16_t destinationMipOffset, uint16_t populatedMip) const override;

    // Storage for mips from mip on, under the current name.
    void allocateStorage(uint16_t mip);

protected:
    GL45VariableAllocationTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);
};

class GL45Backend::GL45ResourceTexture : public GL45VariableAllocationTexture {
public:
    GL45ResourceTexture(const std::weak_ptr<gl::GLBackend>& backend, const Texture& texture);

    void syncSampler(const Sampler& sampler) const override;
    void populateTransferQueue(gl::TransferQueue& queue) override;
    int64_t promote() override;
    int64_t demote() override;

    // For moveMipWindow.
    uint32_t newName() const;
    void forgetSampler() const { _cachedSampler = invalidSampler(); }
};

} // namespace gl45
} // namespace gpu
