// Texture mips served from and written into a KTX file on disk.
#include "KtxStorage.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QtCore/QDebug>

#include "Storage.h"
#include "cache/FileCache.h"

namespace gpu {

namespace {

using OpenFile = std::pair<std::shared_ptr<storage::FileStorage>, std::shared_ptr<std::mutex>>;

// The only strong references to mapped files; storages keep weak ones.
std::mutex openFilesMutex;
std::vector<OpenFile> openFiles;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

Texture::KtxStorage::KtxStorage(const std::string& filename)
    : _filename(filename), _ktxDescriptor(new ktx::KTXDescriptor()), _cacheFileMutex(std::make_shared<std::mutex>()) {
    auto file = std::make_shared<storage::FileStorage>(q(filename));
    std::unique_ptr<ktx::KTX> container = ktx::KTX::create(file);
    if (!container) {
        // Changed since it was found valid: nothing is served and nothing can be stored.
        qWarning().noquote() << "Invalid KTX file " + q(filename);
        return;
    }
    *_ktxDescriptor = container->toDescriptor();
    const uint64_t offset = _ktxDescriptor->valueOffset("zorb.minMip");
    if (offset != 0 && sizeof(ktx::Header) + offset < file->size()) {
        _offsetToMinMipKV = offset;
        // A value past the level count means nothing is stored, as a fresh file says.
        const size_t levels = _ktxDescriptor->images.size();
        const uint8_t stored = file->data()[sizeof(ktx::Header) + offset];
        _minMipLevelAvailable = uint8_t(std::min<size_t>(stored, levels));
    }
    Element texelFormat;
    Element storedFormat;
    if (Texture::formatsOfKtx(_ktxDescriptor->header, texelFormat, storedFormat)) {
        _format = storedFormat;
    }
}

Texture::KtxStorage::~KtxStorage() = default;

std::shared_ptr<storage::FileStorage> Texture::KtxStorage::maybeOpenFile() const {
    if (auto file = _cacheFile.lock()) {
        return file;
    }
    auto file = std::make_shared<storage::FileStorage>(q(_filename));
    _cacheFile = file;
    std::lock_guard<std::mutex> lock(openFilesMutex);
    openFiles.emplace_back(file, _cacheFileMutex);
    return file;
}

void Texture::KtxStorage::closeOpenFiles() {
    std::vector<OpenFile> taken;
    {
        std::lock_guard<std::mutex> lock(openFilesMutex);
        taken.swap(openFiles);
    }
    for (auto& entry : taken) {
        std::lock_guard<std::mutex> lock(*entry.second);
        entry.first.reset();
    }
}

size_t Texture::KtxStorage::getOpenFileCount() {
    std::lock_guard<std::mutex> lock(openFilesMutex);
    return openFiles.size();
}

bool Texture::KtxStorage::isValidFile(const std::string& filename) {
    auto file = std::make_shared<storage::FileStorage>(q(filename));
    return ktx::KTX::isValidStorage(file);
}

storage::StoragePointer Texture::KtxStorage::getMipFace(uint16_t level, uint8_t face) const {
    const uint64_t faceOffset = _ktxDescriptor->faceOffset(level, face);
    const uint64_t faceSize = _ktxDescriptor->faceSize(level, face);
    storage::StoragePointer view;
    if (faceOffset != 0 && faceSize != 0) {
        std::lock_guard<std::mutex> lock(*_cacheFileMutex);
        if (auto file = maybeOpenFile()) {
            view = file->createView(faceSize, faceOffset);
        } else {
            qWarning().noquote() << "Failed to get a valid file out of maybeOpenFile " + q(_filename);
        }
        if (view) {
            // A copy: the mapping goes at the next closeOpenFiles, the caller's bytes must not.
            return std::make_shared<storage::MemoryStorage>(view->size(), view->data());
        }
    }
    qWarning().noquote() << QString(
                                "Failed to get a valid storageView for faceSize=%1  faceOffset=%2out of valid file ")
                                    .arg(faceSize)
                                    .arg(faceOffset) +
                                q(_filename);
    return storage::StoragePointer();
}

Size Texture::KtxStorage::getMipFaceByteCount(uint16_t level, uint8_t face) const {
    return _ktxDescriptor->faceSize(level, face);
}

bool Texture::KtxStorage::hasMipFace(uint16_t level, uint8_t) const {
    return level >= _minMipLevelAvailable;
}

void Texture::KtxStorage::storeMip(uint16_t level, const storage::StoragePointer& bytes) {
    const int expectedLevel = int(_minMipLevelAvailable) - 1;
    if (int(level) != expectedLevel) {
        qWarning().noquote()
            << QString("Invalid level to be stored, expected: %1, got: %2").arg(expectedLevel).arg(level);
        return;
    }
    if (level >= _ktxDescriptor->images.size()) {
        throw std::runtime_error("Invalid level");
    }
    const ktx::ImageDescriptor& image = _ktxDescriptor->images[level];
    const uint64_t size = bytes ? bytes->size() : 0;
    if (size != image.imageSize) {
        qWarning().noquote() << QString("Invalid image size: %1, expected: %2, level: %3, filename: ")
                                        .arg(size)
                                        .arg(image.imageSize)
                                        .arg(level) +
                                    q(_filename);
        return;
    }

    std::lock_guard<std::mutex> lock(*_cacheFileMutex);
    auto file = maybeOpenFile();
    if (!file) {
        qWarning().noquote() << "Failed to open file to assign mip data " + q(_filename);
        return;
    }
    uint8_t* data = file->mutableData();
    if (!data) {
        qWarning().noquote() << "Failed to get mutable data for " + q(_filename);
        return;
    }
    const uint64_t offset = sizeof(ktx::Header) + _ktxDescriptor->header.bytesOfKeyValueData + image.imageOffset + 4;
    // The file may have shrunk since its layout was read.
    if (offset + size > file->size() || sizeof(ktx::Header) + _offsetToMinMipKV >= file->size()) {
        qWarning().noquote() << "Failed to get mutable data for " + q(_filename);
        return;
    }
    if (_minMipLevelAvailable != level + 1) {
        qWarning().noquote() << "Invalid level to be stored";
        return;
    }
    std::memcpy(data + offset, bytes->data(), size);
    _minMipLevelAvailable = uint8_t(level);
    if (_offsetToMinMipKV != 0) {
        data[sizeof(ktx::Header) + _offsetToMinMipKV] = uint8_t(level);
    }
    bumpStamp();
}

void Texture::KtxStorage::storeMipFace(uint16_t, uint8_t, const storage::StoragePointer&) {
    throw std::runtime_error("Invalid call");
}

bool Texture::useKtxFile(const std::string& filename) {
    if (!KtxStorage::isValidFile(filename)) {
        return false;
    }
    std::unique_ptr<Storage> storage = std::make_unique<KtxStorage>(filename);
    swapStorage(storage);
    return true;
}

bool Texture::useKtxFile(const std::shared_ptr<cache::File>& file) {
    if (!file) {
        return false;
    }
    const std::string filename = file->getFilepath().toStdString();
    if (!KtxStorage::isValidFile(filename)) {
        return false;
    }
    auto ktxStorage = std::make_unique<KtxStorage>(filename);
    ktxStorage->setCacheEntry(file);
    std::unique_ptr<Storage> storage = std::move(ktxStorage);
    swapStorage(storage);
    return true;
}

std::pair<TexturePointer, std::pair<int32_t, int32_t>>
Texture::fromKtxCacheFile(const std::shared_ptr<cache::File>& file, const std::string& source) {
    if (!file) {
        return {nullptr, {0, 0}};
    }
    auto mapped = std::make_shared<storage::FileStorage>(file->getFilepath());
    std::unique_ptr<ktx::KTX> container = ktx::KTX::create(mapped);
    if (!container) {
        return {nullptr, {0, 0}};
    }
    auto result = fromKtxDescriptor(container->toDescriptor());
    if (result.first) {
        result.first->useKtxFile(file);
        if (result.first->source().empty()) {
            result.first->setSource(source);
        }
    }
    return result;
}

} // namespace gpu
