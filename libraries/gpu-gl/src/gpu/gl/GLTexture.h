#pragma once

// The GL mirror of a texture, shared by both GL versions: its target and formats, the upload of a
// stored mip face, the mirror of textures made outside the backend, the bookkeeping of streamed
// textures and the jobs that stream their mips.

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "gpu/Texture.h"

#include "GLObject.h"
#include "GLTexelFormat.h"

namespace storage {
class Storage;
using StoragePointer = std::shared_ptr<const Storage>;
} // namespace storage

namespace gpu {
namespace gl {

// 0 for a texture type GL mirrors here have no target for (one- and three-dimensional).
uint32_t glTargetForTexture(const Texture& texture);
uint8_t faceCountForTarget(uint32_t target);
const std::vector<uint32_t>& faceTargetsForTarget(uint32_t target);

// A sampler description as the GL texture parameters that express it.
struct GLSamplerParameters {
    uint32_t minFilter;
    uint32_t magFilter;
    uint32_t compareMode;
    uint32_t compareFunc;
    uint32_t wrapS;
    uint32_t wrapT;
    uint32_t wrapR;
    float borderColor[4];
    float minLod;
    float maxLod;
    float maxAnisotropy;
};
GLSamplerParameters toGLSamplerParameters(const Sampler& sampler);

class GLTexture : public GLObject<Texture> {
public:
    ~GLTexture() override;

    // Bytes the texture takes on the GPU.
    virtual Size size() const = 0;
    // Uploads lines [yOffset, yOffset + size.y) of a mip face; returns the bytes uploaded. Bytes
    // short of what GL would read for the region are refused.
    virtual Size copyMipFaceLinesFromTexture(uint16_t mip, uint8_t face, const glm::uvec3& size, uint32_t yOffset,
                                             uint32_t internalFormat, uint32_t format, uint32_t type, Size sourceSize,
                                             const void* sourcePointer) const = 0;
    // Uploads a stored mip face whole; 0 when the storage doesn't hold it.
    virtual Size copyMipFaceFromTexture(uint16_t sourceMip, uint16_t targetMip, uint8_t face) const;
    virtual void generateMips() const = 0;
    virtual void syncSampler(const Sampler& sampler) const = 0;
    virtual void copyTextureMipsInGPUMem(uint32_t sourceName, uint32_t destinationName, uint16_t sourceMipOffset,
                                         uint16_t destinationMipOffset, uint16_t populatedMip) const {}

    // Whether GL would read past sourceSize for this region; logs the refusal.
    bool uploadFits(uint16_t mip, const glm::uvec3& size, const GLTexelFormat& format, Size sourceSize) const;

    // The GL name changes when a streamed texture is reallocated.
    uint32_t& _texture{_id};
    const std::string _source;
    const uint32_t _target;
    const GLTexelFormat _texelFormat;

protected:
    GLTexture(const std::weak_ptr<GLBackend>& backend, const Texture& texture, uint32_t id);
};

// A GL texture made by someone else; its name goes back to them through the texture's recycler.
class GLExternalTexture : public GLTexture {
public:
    GLExternalTexture(const std::weak_ptr<GLBackend>& backend, const Texture& texture, uint32_t id);
    ~GLExternalTexture() override;

    Size size() const override { return 0; }
    Size copyMipFaceLinesFromTexture(uint16_t, uint8_t, const glm::uvec3&, uint32_t, uint32_t, uint32_t, uint32_t, Size,
                                     const void*) const override {
        return 0;
    }
    void generateMips() const override {}
    void syncSampler(const Sampler&) const override {}
};

class TransferJob;
using TransferJobPointer = std::shared_ptr<TransferJob>;
using TransferQueue = std::queue<TransferJobPointer>;

// The window of mips a streamed texture has storage for and holds data in; mip 0 is the largest.
class GLVariableAllocationSupport {
public:
    GLVariableAllocationSupport();
    virtual ~GLVariableAllocationSupport();

    // Queues jobs for every allocated mip that holds no data yet, smallest first.
    virtual void populateTransferQueue(TransferQueue& queue) = 0;
    // Bytes of GPU storage gained or freed.
    virtual int64_t promote() = 0;
    virtual int64_t demote() = 0;

    void incrementPopulatedSize(Size amount) const;
    void decrementPopulatedSize(Size amount) const;
    void checkMipLevels() const;

    bool canPromote() const { return _allocatedMip > _minAllocatedMip; }
    bool canDemote() const { return _allocatedMip < _maxAllocatedMip; }
    bool hasPendingTransfers() const { return _populatedMip > _allocatedMip; }

    // Bytes of a mip of the texture, every face.
    static Size mipSize(const Texture& texture, uint16_t mip);

    static const glm::uvec3 initialPopulationLimit;
    static const glm::uvec3 wholeFaceTransferLimit;
    static constexpr Size maxTransferSize = 0x400000;

protected:
    // Sets the starting window of a new texture: nothing allocated, population from the first mip
    // within initialPopulationLimit. Returns the mip to allocate from: two larger when stored.
    uint16_t startWindow(const Texture& texture);
    // Jobs for the allocated mips that hold no data, smallest first, each mip followed by
    // completion(mip) in queue order.
    void queueMipTransfers(const Texture& texture, TransferQueue& queue,
                           const std::function<void(uint16_t)>& completion) const;

public:
    mutable Size _size{0};
    mutable Size _populatedSize{0};
    uint16_t _allocatedMip{0};
    uint16_t _populatedMip{0};
    uint16_t _maxAllocatedMip{0};
    uint16_t _minAllocatedMip{0};
};

// One step of streaming a texture: the bytes of a mip face (or some of its lines), staged on the
// worker thread and uploaded on the GL thread, or a function run on the GL thread in queue order.
class TransferJob {
public:
    using TextureFunction = std::function<void(const Texture&)>;

    TransferJob(const Texture& texture, uint16_t sourceMip, uint16_t targetMip, uint8_t face, uint32_t lines = 0,
                uint32_t lineOffset = 0);
    TransferJob(uint16_t mipLevel, const std::function<void()>& function);
    ~TransferJob();
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    bool bufferingRequired() const { return _bufferingRequired; }
    // Worker thread: a view on the stored bytes, nothing copied.
    void buffer(const Texture& texture);
    // GL thread.
    void transfer(const Texture& texture);

    Size size() const { return _transferSize; }
    Size offset() const { return _transferOffset; }
    uint16_t mipLevel() const { return _mipLevel; }
    bool buffered() const { return _buffer != nullptr; }

private:
    storage::StoragePointer _buffer;
    Size _transferOffset{0};
    Size _transferSize{0};
    uint16_t _mipLevel{0};
    bool _bufferingRequired{true};
    TextureFunction _transferFunction;
    TextureFunction _bufferingFunction;
};

} // namespace gl
} // namespace gpu
