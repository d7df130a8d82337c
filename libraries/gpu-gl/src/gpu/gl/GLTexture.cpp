// Texture mirrors common to both GL versions, external textures, streaming bookkeeping and jobs.

#include "GLTexture.h"

#include <algorithm>

#include "Storage.h"
#include "gl/Config.h"
#include "gpu/Context.h"

#include "GLBackend.h"
#include "GLLogging.h"

namespace gpu {
namespace gl {

uint32_t glTargetForTexture(const Texture& texture) {
    switch (texture.getType()) {
    case Texture::TYPE_2D: {
        const bool slices = texture.getNumSlices() > 0;
        if (texture.getNumSamples() < 2) {
            return slices ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        }
        return slices ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
    }
    case Texture::TYPE_CUBE:
        return GL_TEXTURE_CUBE_MAP;
    default:
        return 0;
    }
}

uint8_t faceCountForTarget(uint32_t target) {
    return target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
}

const std::vector<uint32_t>& faceTargetsForTarget(uint32_t target) {
    static const std::vector<uint32_t> cubeFaces{
        GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
        GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
    };
    static const std::vector<uint32_t> face2D{GL_TEXTURE_2D};
    static const std::vector<uint32_t> arrayFace{GL_TEXTURE_2D_ARRAY};
    static const std::vector<uint32_t> multisampleFace{GL_TEXTURE_2D_MULTISAMPLE};
    switch (target) {
    case GL_TEXTURE_CUBE_MAP:
        return cubeFaces;
    case GL_TEXTURE_2D:
        return face2D;
    case GL_TEXTURE_2D_ARRAY:
        return arrayFace;
    default:
        return multisampleFace;
    }
}

GLSamplerParameters toGLSamplerParameters(const Sampler& sampler) {
    static const uint32_t minFilters[Sampler::NUM_FILTERS] = {
        GL_NEAREST,
        GL_NEAREST,
        GL_LINEAR,
        GL_LINEAR,
        GL_NEAREST_MIPMAP_NEAREST,
        GL_NEAREST_MIPMAP_LINEAR,
        GL_NEAREST_MIPMAP_NEAREST,
        GL_NEAREST_MIPMAP_LINEAR,
        GL_LINEAR_MIPMAP_NEAREST,
        GL_LINEAR_MIPMAP_LINEAR,
        GL_LINEAR_MIPMAP_NEAREST,
        GL_LINEAR_MIPMAP_LINEAR,
        GL_LINEAR_MIPMAP_LINEAR,
    };
    static const uint32_t magFilters[Sampler::NUM_FILTERS] = {
        GL_NEAREST, GL_LINEAR,  GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_NEAREST, GL_LINEAR,
        GL_LINEAR,  GL_NEAREST, GL_NEAREST, GL_LINEAR, GL_LINEAR,  GL_LINEAR,
    };
    static const uint32_t wraps[Sampler::NUM_WRAP_MODES] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE,
                                                            GL_CLAMP_TO_BORDER, GL_MIRROR_CLAMP_TO_EDGE};
    // Descriptions come from files and the wire: values past the tables take the defaults.
    const auto wrap = [](uint8_t mode) { return mode < Sampler::NUM_WRAP_MODES ? wraps[mode] : uint32_t(GL_REPEAT); };
    const auto& desc = sampler.getDesc();
    const uint8_t filter =
        desc._filter < Sampler::NUM_FILTERS ? desc._filter : uint8_t(Sampler::FILTER_MIN_MAG_MIP_LINEAR);
    GLSamplerParameters parameters{};
    parameters.minFilter = minFilters[filter];
    parameters.magFilter = magFilters[filter];
    if (desc._comparisonFunc >= ALWAYS) {
        parameters.compareMode = GL_NONE;
        parameters.compareFunc = GL_ALWAYS;
    } else {
        parameters.compareMode = GL_COMPARE_REF_TO_TEXTURE;
        parameters.compareFunc = GL_NEVER + desc._comparisonFunc;
    }
    parameters.wrapS = wrap(desc._wrapModeU);
    parameters.wrapT = wrap(desc._wrapModeV);
    parameters.wrapR = wrap(desc._wrapModeW);
    for (int i = 0; i < 4; ++i) {
        parameters.borderColor[i] = desc._borderColor[i];
    }
    parameters.minLod = float(desc._minMip);
    parameters.maxLod = desc._maxMip == 255 ? 1000.0f : float(desc._maxMip);
    // Only the anisotropic filter filters anisotropically: drivers let any value above 1 override
    // point and linear filtering. GL refuses values below 1.
    parameters.maxAnisotropy =
        filter == Sampler::FILTER_ANISOTROPIC ? std::max(1.0f, float(desc._maxAnisotropy)) : 1.0f;
    return parameters;
}

GLTexture::GLTexture(const std::weak_ptr<GLBackend>& backend, const Texture& texture, uint32_t id)
    : GLObject(backend, texture, id), _source(texture.source()),
      _target(glTargetForTexture(texture)), _texelFormat{toGLInternalFormat(texture.getTexelFormat()), GL_RGBA,
                                                         GL_UNSIGNED_BYTE} {
    texture.setGPUObject(this);
}

GLTexture::~GLTexture() {
    if (_id) {
        if (auto backend = _backend.lock()) {
            backend->releaseTexture(_id, 0);
        }
    }
}

bool GLTexture::uploadFits(uint16_t mip, const glm::uvec3& size, const GLTexelFormat& format, Size sourceSize) const {
    const uint64_t needed = glUploadByteCount(size.x, size.y, format);
    if (needed != 0 && sourceSize >= needed) {
        return true;
    }
    qCWarning(gpugllogging).nospace() << "Refusing upload of mip " << mip << " of texture "
                                      << QString::fromStdString(_source) << ": " << sourceSize << " bytes for "
                                      << size.x << "x" << size.y << " texels needing " << needed;
    return false;
}

Size GLTexture::copyMipFaceFromTexture(uint16_t sourceMip, uint16_t targetMip, uint8_t face) const {
    const Texture& texture = _gpuObject;
    if (!texture.isStoredMipFaceAvailable(sourceMip)) {
        return 0;
    }
    const glm::uvec3 size = texture.mipDimensions(sourceMip);
    const Texture::Storage* storage = texture.getStorage();
    const storage::StoragePointer bytes = storage->getMipFace(sourceMip, face);
    if (!bytes || !bytes->data()) {
        qCDebug(gpugllogging).nospace() << "Missing mipData level=" << sourceMip << " face=" << face << " for texture "
                                        << QString::fromStdString(_source);
        return 0;
    }
    const GLTexelFormat format = toGLTexelFormat(texture.getTexelFormat(), texture.getStoredMipFormat());
    return copyMipFaceLinesFromTexture(targetMip, face, size, 0, format.internalFormat, format.format, format.type,
                                       bytes->size(), bytes->data());
}

GLExternalTexture::GLExternalTexture(const std::weak_ptr<GLBackend>& backend, const Texture& texture, uint32_t id)
    : GLTexture(backend, texture, id) {
    Context::incrementTextureGPUCount(Context::EXTERNAL_KIND);
}

GLExternalTexture::~GLExternalTexture() {
    if (auto backend = _backend.lock()) {
        if (const auto recycler = _gpuObject.getExternalRecycler()) {
            backend->releaseExternalTexture(_id, recycler);
        } else {
            qCWarning(gpugllogging).nospace() << "No recycler available for texture " << _id << " possible leak";
        }
    }
    _id = 0;
    Context::decrementTextureGPUCount(Context::EXTERNAL_KIND);
}

const glm::uvec3 GLVariableAllocationSupport::initialPopulationLimit{64, 64, 1};
const glm::uvec3 GLVariableAllocationSupport::wholeFaceTransferLimit{1024, 1024, 1};
constexpr Size GLVariableAllocationSupport::maxTransferSize;

GLVariableAllocationSupport::GLVariableAllocationSupport() {
    Context::incrementTextureGPUCount(Context::RESOURCE_KIND);
}

GLVariableAllocationSupport::~GLVariableAllocationSupport() {
    Context::decrementTextureGPUCount(Context::RESOURCE_KIND);
    if (_size) {
        Context::updateTextureGPUMemSize(Context::RESOURCE_KIND, _size, 0);
    }
    if (_populatedSize) {
        Context::updateTextureResourcePopulatedGPUMemSize(_populatedSize, 0);
    }
}

void GLVariableAllocationSupport::incrementPopulatedSize(Size amount) const {
    _populatedSize += amount;
    Context::updateTextureResourcePopulatedGPUMemSize(0, amount);
}

void GLVariableAllocationSupport::decrementPopulatedSize(Size amount) const {
    _populatedSize -= amount;
    Context::updateTextureResourcePopulatedGPUMemSize(amount, 0);
}

void GLVariableAllocationSupport::checkMipLevels() const {
    if (_populatedMip < _allocatedMip) {
        qCWarning(gpugllogging) << "Invalid mip levels";
    }
}

Size GLVariableAllocationSupport::mipSize(const Texture& texture, uint16_t mip) {
    return texture.mipFaceBytes(mip) * texture.getNumFaces();
}

uint16_t GLVariableAllocationSupport::startWindow(const Texture& texture) {
    const uint16_t mips = texture.getNumMips();
    _allocatedMip = _populatedMip = _maxAllocatedMip = mips;
    const Texture::Storage* storage = texture.getStorage();
    _minAllocatedMip = storage ? std::min(storage->lowestStoredMip(), texture.getMaxMip()) : 0;
    for (uint16_t mip = _minAllocatedMip; mip < mips; ++mip) {
        const glm::uvec3 size = texture.mipDimensions(mip);
        if (size.x <= initialPopulationLimit.x && size.y <= initialPopulationLimit.y &&
            size.z <= initialPopulationLimit.z) {
            _populatedMip = _maxAllocatedMip = mip;
            break;
        }
    }
    return std::max<uint16_t>(_minAllocatedMip, _populatedMip - std::min<uint16_t>(_populatedMip, 2));
}

void GLVariableAllocationSupport::queueMipTransfers(const Texture& texture, TransferQueue& queue,
                                                    const std::function<void(uint16_t)>& completion) const {
    if (_allocatedMip >= _populatedMip) {
        return;
    }
    const uint8_t faces = texture.getNumFaces();
    const Texture::Storage* storage = texture.getStorage();
    for (int source = int(_populatedMip) - 1; source >= int(_allocatedMip); --source) {
        const auto mip = uint16_t(source);
        const uint16_t target = uint16_t(mip - _allocatedMip);
        const glm::uvec3 size = texture.mipDimensions(mip);
        for (uint8_t face = 0; face < faces; ++face) {
            if (!texture.isStoredMipFaceAvailable(mip, face)) {
                continue;
            }
            const bool whole = size.x <= wholeFaceTransferLimit.x && size.y <= wholeFaceTransferLimit.y &&
                               size.z <= wholeFaceTransferLimit.z;
            const Size faceBytes = storage->getMipFaceByteCount(mip, face);
            const Size blockRows = (size.y + 3) / 4;
            const Size bytesPerBlockRow = faceBytes / blockRows;
            // A face too small to split by block rows goes whole.
            if (whole || bytesPerBlockRow == 0) {
                queue.emplace(std::make_shared<TransferJob>(texture, mip, target, face));
                continue;
            }
            const uint32_t lines = uint32_t(std::max<Size>(1, maxTransferSize / bytesPerBlockRow) * 4);
            for (uint32_t offset = 0; offset < size.y; offset += lines) {
                queue.emplace(std::make_shared<TransferJob>(texture, mip, target, face,
                                                            std::min(lines, size.y - offset), offset));
            }
        }
        queue.emplace(std::make_shared<TransferJob>(mip, [completion, mip] { completion(mip); }));
    }
}

TransferJob::TransferJob(const Texture& texture, uint16_t sourceMip, uint16_t targetMip, uint8_t face, uint32_t lines,
                         uint32_t lineOffset) {
    glm::uvec3 size = texture.mipDimensions(sourceMip);
    const GLTexelFormat format = toGLTexelFormat(texture.getTexelFormat(), texture.getStoredMipFormat());
    const Texture::Storage* storage = texture.getStorage();
    _transferSize = storage ? storage->getMipFaceByteCount(sourceMip, face) : 0;
    if (lines != 0) {
        const Size bytesPerLine = _transferSize / size.y;
        _transferOffset = Size(lineOffset) * bytesPerLine;
        _transferSize = Size(lines) * bytesPerLine;
        size.y = lines;
    }
    if (_transferSize != 0) {
        Context::updateTexturePendingGPUTransfer(1, 0, _transferSize);
    }
    if (_transferSize > GLVariableAllocationSupport::maxTransferSize) {
        qCWarning(gpugllogging).nospace()
            << "Transfer size of " << _transferSize << " exceeds theoretical maximum transfer size";
    }
    _bufferingFunction = [this, sourceMip, face](const Texture& source) {
        const Texture::Storage* sourceStorage = source.getStorage();
        const auto bytes = sourceStorage ? sourceStorage->getMipFace(sourceMip, face) : storage::StoragePointer();
        if (bytes && _transferOffset + _transferSize <= bytes->size()) {
            _buffer = bytes->createView(_transferSize, _transferOffset);
        } else {
            qCWarning(gpugllogging).noquote() << "Buffering failed because mip could not be retrieved from texture "
                                              << QString::fromStdString(source.source());
        }
    };
    _transferFunction = [this, targetMip, face, size, lineOffset, format](const Texture& target) {
        const auto* object = dynamic_cast<const GLTexture*>(target.getGPUObject());
        if (!_buffer || !object) {
            qCWarning(gpugllogging).noquote() << "Transfer failed because mip could not be retrieved from texture "
                                              << QString::fromStdString(target.source());
            return;
        }
        object->copyMipFaceLinesFromTexture(targetMip, face, size, lineOffset, format.internalFormat, format.format,
                                            format.type, _buffer->size(), _buffer->data());
        _buffer.reset();
    };
}

TransferJob::TransferJob(uint16_t mipLevel, const std::function<void()>& function)
    : _mipLevel(mipLevel), _bufferingRequired(false), _transferFunction([function](const Texture&) { function(); }) {}

TransferJob::~TransferJob() {
    if (_bufferingRequired && _transferSize != 0) {
        Context::updateTexturePendingGPUTransfer(-1, _transferSize, 0);
    }
}

void TransferJob::buffer(const Texture& texture) {
    if (_bufferingFunction) {
        _bufferingFunction(texture);
    }
}

void TransferJob::transfer(const Texture& texture) {
    _transferFunction(texture);
}

} // namespace gl
} // namespace gpu
