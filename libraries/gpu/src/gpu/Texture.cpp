#include "Texture.h"

#include <cmath>
#include <thread>

#include "Framebuffer.h"
#include "GPULogging.h"
#include "Storage.h"
#include "TextureMetaType.h"

namespace gpu {

namespace {

std::atomic<int32_t> textureCount{0};
std::atomic<Size> textureMemoryBudget{0};
std::atomic<bool> enableSparseTextures{std::thread::hardware_concurrency() > 4};

const int texturePointerMetaType = qRegisterMetaType<gpu::TexturePointer>("gpu::TexturePointer");

Size align4(Size value) {
    return (value + 3) & ~Size(3);
}

uint16_t supportedSamples(uint16_t samples) {
    if (samples <= 1) {
        return 1;
    }
    if (samples < 4) {
        return 2;
    }
    if (samples < 8) {
        return 4;
    }
    return 8;
}

} // namespace

// Storage

void Texture::Storage::attachTo(Texture* texture) {
    _texture = texture;
    if (texture) {
        _type = texture->getType();
    }
}

void Texture::MemoryStorage::clearMips() {
    _mips.clear();
    bumpStamp();
}

storage::StoragePointer Texture::MemoryStorage::getMipFace(uint16_t level, uint8_t face) const {
    if (level >= _mips.size() || face >= _mips[level].size()) {
        return storage::StoragePointer();
    }
    return _mips[level][face];
}

Size Texture::MemoryStorage::getMipFaceByteCount(uint16_t level, uint8_t face) const {
    const auto bytes = getMipFace(level, face);
    return bytes ? bytes->size() : 0;
}

bool Texture::MemoryStorage::hasMipFace(uint16_t level, uint8_t face) const {
    return getMipFaceByteCount(level, face) != 0;
}

void Texture::MemoryStorage::allocateMip(uint16_t level) {
    if (level >= _mips.size()) {
        _mips.resize(size_t(level) + 1);
    }
    _mips[level].resize(numFaces(_type));
    bumpStamp();
}

void Texture::MemoryStorage::storeMip(uint16_t level, const storage::StoragePointer& bytes) {
    allocateMip(level);
    const uint8_t faces = numFaces(_type);
    const Size size = bytes ? bytes->size() : 0;
    if (size >= faces) {
        const Size faceSize = size / faces;
        for (uint8_t face = 0; face < faces; ++face) {
            _mips[level][face] = bytes->createView(faceSize, face * faceSize);
        }
    }
    bumpStamp();
}

void Texture::MemoryStorage::storeMipFace(uint16_t level, uint8_t face, const storage::StoragePointer& bytes) {
    allocateMip(level);
    if (face < numFaces(_type)) {
        _mips[level][face] = bytes;
        bumpStamp();
    }
}

// Texture

TexturePointer Texture::create(TextureUsageType usage, Type type, const Element& format, uint16_t width,
                               uint16_t height, uint16_t depth, uint16_t samples, uint16_t slices, uint16_t mips,
                               const Sampler& sampler) {
    auto texture = std::make_shared<Texture>(usage);
    std::unique_ptr<Storage> storage(new MemoryStorage());
    texture->swapStorage(storage);
    texture->_type = type;
    texture->_storage->attachTo(texture.get());
    texture->redefine(type, format, width, height, depth, samples, slices, mips);
    texture->_sampler = sampler;
    return texture;
}

TexturePointer Texture::create2D(const Element& format, uint16_t width, uint16_t height, uint16_t mips,
                                 const Sampler& sampler) {
    return create(RESOURCE, TYPE_2D, format, width, height, 1, 1, 0, mips, sampler);
}

TexturePointer Texture::createCube(const Element& format, uint16_t width, uint16_t mips, const Sampler& sampler) {
    return create(RESOURCE, TYPE_CUBE, format, width, width, 1, 1, 0, mips, sampler);
}

TexturePointer Texture::createStrict(const Element& format, uint16_t width, uint16_t height, uint16_t mips,
                                     const Sampler& sampler) {
    return create(STRICT_RESOURCE, TYPE_2D, format, width, height, 1, 1, 0, mips, sampler);
}

TexturePointer Texture::createRenderBuffer(const Element& format, uint16_t width, uint16_t height, uint16_t mips,
                                           const Sampler& sampler) {
    return create(ATTACHMENT, TYPE_2D, format, width, height, 1, 1, 0, mips, sampler);
}

TexturePointer Texture::createRenderBufferArray(const Element& format, uint16_t width, uint16_t height, uint16_t slices,
                                                uint16_t mips, const Sampler& sampler) {
    return create(ATTACHMENT, TYPE_2D, format, width, height, 1, 1, slices, mips, sampler);
}

TexturePointer Texture::createRenderBufferMultisample(const Element& format, uint16_t width, uint16_t height,
                                                      uint16_t samples, const Sampler& sampler) {
    return create(ATTACHMENT, TYPE_2D, format, width, height, 1, samples, 0, 1, sampler);
}

TexturePointer Texture::createExternal(const ExternalRecycler& recycler, const Sampler& sampler) {
    auto texture = std::make_shared<Texture>(EXTERNAL);
    std::unique_ptr<Storage> storage(new MemoryStorage());
    texture->swapStorage(storage);
    texture->_type = TYPE_2D;
    texture->_storage->attachTo(texture.get());
    texture->_texelFormat = Element::COLOR_RGBA_32;
    texture->_maxMip = 0;
    texture->_sampler = sampler;
    texture->setExternalRecycler(recycler);
    return texture;
}

Texture::Texture(TextureUsageType usageType) : _usageType(usageType) {
    ++textureCount;
}

Texture::~Texture() {
    --textureCount;
    if (_usageType == EXTERNAL) {
        ExternalUpdates pending;
        ExternalRecycler recycler;
        {
            std::lock_guard<std::mutex> lock(_externalMutex);
            pending.swap(_externalUpdates);
            recycler = _externalRecycler;
        }
        for (const auto& entry : pending) {
            if (recycler) {
                recycler(entry.first, entry.second);
            } else {
                qCWarning(gpulogging) << "No recycler for external texture name" << entry.first;
            }
        }
        setGPUObject(nullptr);
    }
}

int32_t Texture::getTextureCount() {
    return textureCount.load();
}

Size Texture::redefine(Type type, const Element& format, uint16_t width, uint16_t height, uint16_t depth,
                       uint16_t samples, uint16_t slices, uint16_t mips) {
    if (width == 0 || height == 0 || depth == 0 || samples == 0) {
        ++_stamp;
        return _size;
    }
    if (type >= NUM_TYPES) {
        qCWarning(gpulogging) << "Texture::redefine() : unknown texture type" << int(type);
        ++_stamp;
        return _size;
    }
    bool changed = false;
    if (_type != type) {
        _type = type;
        changed = true;
        if (_storage) {
            _storage->attachTo(this);
        }
    }
    if (_numSlices != slices) {
        _numSlices = slices;
        changed = true;
    }
    if (type != TYPE_1D) {
        const uint16_t supported = supportedSamples(samples);
        if (_samples != supported) {
            _samples = supported;
            changed = true;
        }
    }
    if (_width != width) {
        _width = width;
        changed = true;
    }
    if (type != TYPE_1D && _height != height) {
        _height = height;
        changed = true;
    }
    if ((type == TYPE_3D || type == TYPE_CUBE) && _depth != depth) {
        _depth = depth;
        changed = true;
    }
    if (uint32_t(_maxMip) + 1 != mips) {
        const double largest = double(std::max(std::max(_width, _height), _depth));
        const uint32_t levels = uint32_t(std::floor(std::log(largest) / std::log(2.0))) + 1;
        _maxMip = uint16_t((mips == 0 ? levels : std::min<uint32_t>(levels, mips)) - 1);
        changed = true;
    }
    if (_texelFormat != format) {
        _texelFormat = format;
        changed = true;
    }
    const Size newSize =
        Size(numFaces(_type)) * _depth * _height * align4(Size(_texelFormat.getSize()) * _samples * _width);
    if (changed || newSize != _size) {
        _size = newSize;
        if (_storage) {
            _storage->clearMips();
        }
        ++_stamp;
    }
    _defined = true;
    return _size;
}

glm::uvec3 Texture::mipDimensions(uint16_t level) const {
    const auto shifted = [level](uint32_t value) { return level >= 32 ? 1u : std::max(1u, value >> level); };
    return glm::uvec3(shifted(_width), shifted(_height), shifted(_depth));
}

Size Texture::mipFaceBytes(uint16_t level, const Element& format) const {
    const Size block = format.getDimension() == BLOCK_4X4 ? 4 : 1;
    const glm::uvec3 dimensions = mipDimensions(level);
    const Size blocksWide = (dimensions.x + block - 1) / block;
    const Size blocksHigh = (dimensions.y + block - 1) / block;
    const Size rowBytes = align4(blocksWide * typeSize(format.getType()) * semanticSizeFactor(format.getSemantic()) *
                                 dimensionCount(format.getDimension()));
    return blocksHigh * rowBytes * dimensions.z;
}

Size Texture::totalMipBytes(uint16_t startLevel) const {
    const uint16_t first = std::max(_minMip, startLevel);
    if (first > _maxMip) {
        return 0;
    }
    const Size layers = Size(numFaces(_type)) * std::max<uint16_t>(_numSlices, 1);
    Size total = 0;
    for (uint32_t level = first; level <= _maxMip; ++level) {
        total += mipFaceBytes(uint16_t(level)) * layers;
    }
    return total;
}

Size Texture::storedBytes() const {
    if (!_storage) {
        return 0;
    }
    Size total = 0;
    const uint8_t faces = numFaces(_type);
    for (uint32_t level = 0; level <= _maxMip; ++level) {
        for (uint8_t face = 0; face < faces; ++face) {
            if (_storage->hasMipFace(uint16_t(level), face)) {
                total += _storage->getMipFaceByteCount(uint16_t(level), face);
            }
        }
    }
    return total;
}

bool Texture::acceptsMipLevel(uint16_t level) const {
    return level == 0 || (!_autoGenerateMips && level <= _maxMip);
}

bool Texture::assignStoredMip(uint16_t level, Size size, const Byte* bytes) {
    if (!_storage || !acceptsMipLevel(level)) {
        return false;
    }
    const Size expected = mipFaceBytes(level, getStoredMipFormat()) * numFaces(_type);
    if (!bytes || size < expected) {
        qCWarning(gpulogging) << "Texture::assignStoredMip() : refusing mip" << level << "of" << size
                              << "bytes, expected" << expected;
        return false;
    }
    _storage->storeMip(level, std::make_shared<storage::MemoryStorage>(size, bytes));
    ++_stamp;
    return true;
}

bool Texture::assignStoredMipFace(uint16_t level, uint8_t face, Size size, const Byte* bytes) {
    if (!_storage || !acceptsMipLevel(level)) {
        return false;
    }
    if (face >= numFaces(_type)) {
        qCWarning(gpulogging) << "Texture::assignStoredMipFace() : face" << face << "out of range for"
                              << numFaces(_type) << "faces";
        return false;
    }
    const Size expected = mipFaceBytes(level, getStoredMipFormat());
    if (!bytes || size < expected) {
        qCWarning(gpulogging) << "Texture::assignStoredMipFace() : refusing face" << face << "of mip" << level << "of"
                              << size << "bytes, expected" << expected;
        return false;
    }
    _storage->storeMipFace(level, face, std::make_shared<storage::MemoryStorage>(size, bytes));
    ++_stamp;
    return true;
}

bool Texture::isStoredMipFaceAvailable(uint16_t level, uint8_t face) const {
    return _storage && _storage->hasMipFace(level, face);
}

Element Texture::getStoredMipFormat() const {
    return _storage ? _storage->getFormat() : Element::SCALAR_I8_RAW;
}

void Texture::setStoredMipFormat(const Element& format) {
    if (_storage) {
        _storage->setFormat(format);
    }
}

void Texture::swapStorage(std::unique_ptr<Storage>& storage) {
    _storage.swap(storage);
    if (_storage) {
        _storage->attachTo(this);
    }
    ++_stamp;
}

void Texture::autoGenerateMips() {
    if (!_autoGenerateMips) {
        _autoGenerateMips = true;
        ++_stamp;
    }
}

void Texture::setSampler(const Sampler& sampler) {
    _sampler = sampler;
    ++_samplerStamp;
}

bool Texture::generateIrradiance(BackendTarget target) {
    if (_type != TYPE_CUBE || !_defined) {
        return false;
    }
    if (!_irradiance) {
        _irradiance = std::make_shared<SphericalHarmonics>();
    }
    std::vector<glm::vec3> coefficients;
    if (sphericalHarmonicsFromTexture(*this, coefficients, 3, target)) {
        for (int i = 0; i < 9; ++i) {
            _irradiance->coefficient(i) = coefficients[i];
        }
    }
    return true;
}

void Texture::setExternalTexture(uint32_t name, void* fence) {
    std::lock_guard<std::mutex> lock(_externalMutex);
    _externalUpdates.emplace_back(name, fence);
    _defined = true;
}

Texture::ExternalUpdates Texture::takeExternalUpdates() {
    std::lock_guard<std::mutex> lock(_externalMutex);
    ExternalUpdates updates;
    updates.swap(_externalUpdates);
    return updates;
}

Texture::ExternalRecycler Texture::getExternalRecycler() const {
    std::lock_guard<std::mutex> lock(_externalMutex);
    return _externalRecycler;
}

void Texture::setExternalRecycler(const ExternalRecycler& recycler) {
    std::lock_guard<std::mutex> lock(_externalMutex);
    _externalRecycler = recycler;
}

void Texture::setTextureMemoryBudget(Size bytes) {
    qCDebug(gpulogging) << "New MAX texture memory " << (bytes >> 20) << " MB";
    textureMemoryBudget = bytes;
}

Size Texture::getTextureMemoryBudget() {
    return textureMemoryBudget.load();
}

void Texture::setEnableSparseTextures(bool enabled) {
    qCDebug(gpulogging) << "[TEXTURE TRANSFER SUPPORT] SETTING - Enable Sparse Textures and Dynamic Texture Management:"
                        << enabled;
    enableSparseTextures = enabled;
}

bool Texture::getEnableSparseTextures() {
    return enableSparseTextures.load();
}

// TextureSource

TexturePointer TextureSource::getGPUTexture() const {
    if (_getter && !_inGetter) {
        _inGetter = true;
        TexturePointer texture = _getter();
        _inGetter = false;
        return texture;
    }
    return _texture;
}

bool TextureSource::isTextureDefined() const {
    const TexturePointer texture = getGPUTexture();
    return texture && texture->isDefined();
}

void TextureSource::applySampler(const Sampler& sampler) const {
    if (const TexturePointer texture = getGPUTexture()) {
        texture->setSampler(sampler);
    }
}

// TextureTable

void TextureTable::setTexture(size_t index, const TexturePointer& texture) {
    if (index >= COUNT) {
        qCWarning(gpulogging) << "TextureTable::setTexture() : index" << index << "exceeds the table's" << COUNT
                              << "slots";
        return;
    }
    if (_textures[index] == texture) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    ++_stamp;
    _textures[index] = texture;
}

void TextureTable::setTexture(size_t index, const TextureView& view) {
    setTexture(index, view._texture);
}

TextureTable::Array TextureTable::getTextures() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _textures;
}

Stamp TextureTable::getStamp() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _stamp;
}

} // namespace gpu
