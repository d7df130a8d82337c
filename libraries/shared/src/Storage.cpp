#include "Storage.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "SharedLogging.h"

namespace storage {

StoragePointer Storage::createView(uint64_t viewSize, uint64_t offset) const {
    const uint64_t total = size();
    const uint64_t length = viewSize == 0 ? total : viewSize;
    // Offsets and lengths come from files: compare without forming offset + length.
    if (offset > total || length > total - offset) {
        return StoragePointer();
    }
    return std::make_shared<ViewStorage>(shared_from_this(), length, data() + offset);
}

std::shared_ptr<MemoryStorage> Storage::copyToMemory() const {
    return std::make_shared<MemoryStorage>(size(), data());
}

MemoryStorage::MemoryStorage(uint64_t size, const uint8_t* data) : _data(size) {
    if (data && size > 0) {
        std::memcpy(_data.data(), data, size);
    }
}

std::shared_ptr<FileStorage> FileStorage::create(const QString& path, uint64_t size, const uint8_t* data) {
    QFile file(path);
    if (!file.open(QFile::ReadWrite | QFile::Truncate)) {
        throw std::runtime_error("Unable to open file for writing");
    }
    if (size > uint64_t(std::numeric_limits<qint64>::max()) || !file.resize(qint64(size))) {
        throw std::runtime_error("Unable to resize file");
    }
    if (data && size > 0) {
        uchar* mapped = file.map(0, qint64(size));
        if (!mapped) {
            throw std::runtime_error("Unable to map file");
        }
        std::memcpy(mapped, data, size);
        if (!file.unmap(mapped)) {
            throw std::runtime_error("Unable to unmap file");
        }
    }
    file.close();
    return std::make_shared<FileStorage>(path);
}

FileStorage::FileStorage(const QString& path) : _file(path) {
    // ExistingOnly: a storage on a missing file must not create one.
    _writable = _file.open(QFile::ReadWrite | QFile::Unbuffered | QFile::ExistingOnly);
    if (!_writable && !_file.open(QFile::ReadOnly | QFile::Unbuffered)) {
        qCWarning(storageLog).noquote() << "Failed to open file " + path;
        return;
    }
    _size = _file.size();
    _bytes = _file.map(0, _size);
    if (!_bytes) {
        qCDebug(storageLog).noquote() << "Failed to map file, falling back to memory storage " + path;
        _fallback = _file.readAll();
        // Some files (kernel attributes) claim a size their contents do not fill: the size must
        // never reach past what the buffer holds.
        _size = _fallback.size();
        _bytes = reinterpret_cast<uint8_t*>(_fallback.data());
    }
    _valid = true;
}

FileStorage::~FileStorage() {
    const bool mapped = _bytes && _bytes != reinterpret_cast<const uint8_t*>(_fallback.constData());
    if (mapped) {
        _file.unmap(_bytes);
    }
    _bytes = nullptr;
    if (_file.isOpen()) {
        _file.close();
    }
}

ViewStorage::ViewStorage(const StoragePointer& owner, uint64_t size, const uint8_t* data)
    : _owner(owner), _size(size), _data(data) {}

uint8_t* ViewStorage::mutableData() {
    throw std::runtime_error("Cannot modify ViewStorage");
}

} // namespace storage
