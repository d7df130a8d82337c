#pragma once

// A size-bounded directory of files named by key. Files handed out are in use and never evicted;
// released ones stay on disk as unused files until room is needed (least recently used first), and
// survive the cache, so the next run finds them again.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace cache {

class File;
class FileCache;
using FilePointer = std::shared_ptr<File>;
using Key = std::string;

struct Metadata {
    Metadata(const Key& key, size_t length) : key(key), length(length) {}
    Key key;
    size_t length;
};

class File {
public:
    File(const Metadata& metadata, const QString& filepath);
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const Key& getKey() const { return _key; }
    size_t getLength() const { return _length; }
    const QString& getFilepath() const { return _filepath; }
    int64_t getLastAccessed() const { return _lastAccessed; }

private:
    friend class FileCache;
    // Refreshes the file's times on disk and takes the later of ours and the file system's read time.
    void touch();

    const Key _key;
    const size_t _length;
    const QString _filepath;
    std::weak_ptr<FileCache> _cache;
    int64_t _lastAccessed{0};
    bool _locked{false};
    bool _shouldPersist{false};
};

class FileCache : public QObject, public std::enable_shared_from_this<FileCache> {
    Q_OBJECT
    Q_PROPERTY(size_t numTotal READ getNumTotalFiles NOTIFY dirty)
    Q_PROPERTY(size_t numCached READ getNumCachedFiles NOTIFY dirty)
    Q_PROPERTY(size_t sizeTotal READ getSizeTotalFiles NOTIFY dirty)
    Q_PROPERTY(size_t sizeCached READ getSizeCachedFiles NOTIFY dirty)

public:
    static const size_t DEFAULT_MIN_FREE_SPACE = 0x40000000;
    static const size_t DEFAULT_MAX_SIZE = 0x140000000;
    // Free bytes of the volume holding a directory.
    using FreeSpaceProvider = std::function<uint64_t(const QString& directory)>;

    FileCache(const QString& dirname, const std::string& ext, QObject* parent = nullptr);
    ~FileCache() override;

    virtual void initialize();

    // Only keys of letters, digits, '-' and '_' are taken: none can leave the directory.
    static bool isValidKey(const Key& key);

    FilePointer find(const Key& key);
    FilePointer store(const uint8_t* data, const Metadata& metadata, bool overwrite = false);
    FilePointer writeFile(const char* data, const Metadata& metadata, bool overwrite = false) {
        return store(reinterpret_cast<const uint8_t*>(data), metadata, overwrite);
    }
    FilePointer getFile(const Key& key) { return find(key); }
    void eraseAllUnused();

    size_t getNumTotalFiles() const { return _numTotalFiles; }
    size_t getNumCachedFiles() const { return _numUnusedFiles; }
    size_t getSizeTotalFiles() const { return _totalFilesSize; }
    size_t getSizeCachedFiles() const { return _unusedFilesSize; }
    const QString& getDirpath() const { return _dirpath; }

    void setMinFreeSize(size_t size) { _minFreeSpace = size; }
    void setMaxSize(size_t size) { _maxSize = size; }
    void setFreeSpaceProvider(FreeSpaceProvider provider) { _freeSpace = std::move(provider); }

Q_SIGNALS:
    void dirty();

protected:
    virtual std::unique_ptr<File> makeFileRecord(const Metadata& metadata, const QString& filepath);

private:
    QString getFilepath(const Key& key) const;
    FilePointer addFile(Metadata&& metadata, const QString& filepath);
    void releaseFile(File* file);
    void clean();
    void eraseUnusedFile(const FilePointer& file);
    // Takes a file out of the index, the unused set and the counters, so nothing of it can touch a
    // file stored anew under its key.
    void retireFile(const FilePointer& file);
    FilePointer wrap(File* file);

    std::atomic<size_t> _numTotalFiles{0};
    std::atomic<size_t> _numUnusedFiles{0};
    std::atomic<size_t> _totalFilesSize{0};
    std::atomic<size_t> _unusedFilesSize{0};

    const std::string _ext;
    QString _dirname;
    QString _dirpath;
    size_t _minFreeSpace{DEFAULT_MIN_FREE_SPACE};
    size_t _maxSize{DEFAULT_MAX_SIZE};
    FreeSpaceProvider _freeSpace;
    bool _initialized{false};

    std::recursive_mutex _mutex;
    std::unordered_map<Key, std::weak_ptr<File>> _files;
    std::unordered_set<FilePointer> _unusedFiles;
};

} // namespace cache
