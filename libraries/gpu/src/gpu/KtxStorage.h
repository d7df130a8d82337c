#pragma once

// Mips of a texture kept in a KTX file: faces are read on demand from a mapping that lives until the
// transfer thread's next closeOpenFiles, and levels are written in smallest first, the file's
// "zorb.minMip" byte recording how far it got so a later run resumes there.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Texture.h"
#include "ktx/KTX.h"

namespace cache {
class File;
using FilePointer = std::shared_ptr<File>;
} // namespace cache

namespace storage {
class FileStorage;
}

namespace gpu {

class Texture::KtxStorage : public Texture::Storage {
public:
    explicit KtxStorage(const std::string& filename);
    ~KtxStorage() override;

    void clearMips() override {}
    storage::StoragePointer getMipFace(uint16_t level, uint8_t face = 0) const override;
    Size getMipFaceByteCount(uint16_t level, uint8_t face = 0) const override;
    // Only the level just below the lowest stored one is taken, with the whole level's bytes.
    void storeMip(uint16_t level, const storage::StoragePointer& bytes) override;
    // Throws std::runtime_error "Invalid call": a file level is written whole.
    void storeMipFace(uint16_t level, uint8_t face, const storage::StoragePointer& bytes) override;
    bool hasMipFace(uint16_t level, uint8_t face = 0) const override;
    uint16_t lowestStoredMip() const override { return _minMipLevelAvailable; }

    void assignMipData(uint16_t level, const storage::StoragePointer& bytes) { storeMip(level, bytes); }
    Size getMipFaceSize(uint16_t level, uint8_t face = 0) const { return getMipFaceByteCount(level, face); }
    bool isMipAvailable(uint16_t level, uint8_t face = 0) const { return hasMipFace(level, face); }
    uint16_t minAvailableMipLevel() const { return lowestStoredMip(); }

    const std::string& getFilename() const { return _filename; }
    const ktx::KTXDescriptor& getDescriptor() const { return *_ktxDescriptor; }
    const cache::FilePointer& getCacheEntry() const { return _cacheEntry; }
    void setCacheEntry(const cache::FilePointer& entry) { _cacheEntry = entry; }

    // Unmaps every file opened since the last call; the transfer thread calls it after each batch.
    static void closeOpenFiles();
    static size_t getOpenFileCount();
    // Whether the file maps and holds a container this library reads.
    static bool isValidFile(const std::string& filename);

private:
    // The caller holds _cacheFileMutex.
    std::shared_ptr<storage::FileStorage> maybeOpenFile() const;

    const std::string _filename;
    std::unique_ptr<ktx::KTXDescriptor> _ktxDescriptor;
    std::atomic<uint8_t> _minMipLevelAvailable{0};
    uint64_t _offsetToMinMipKV{0};
    // Shared because the open-files list locks it when it drops the mapping.
    std::shared_ptr<std::mutex> _cacheFileMutex;
    mutable std::weak_ptr<storage::FileStorage> _cacheFile;
    cache::FilePointer _cacheEntry;
};

} // namespace gpu
