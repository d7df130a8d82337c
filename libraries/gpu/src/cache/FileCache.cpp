// The file cache's index, unused set and budget.
#include "FileCache.h"

#include <algorithm>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSaveFile>
#include <QtCore/QStorageInfo>

#include "PathUtils.h"

Q_LOGGING_CATEGORY(file_cache, "zorb.file_cache")

namespace cache {

namespace {

int64_t lastReadOf(const QString& path) {
    const QDateTime read = QFileInfo(path).lastRead();
    return read.isValid() ? read.toMSecsSinceEpoch() : 0;
}

uint64_t volumeFreeSpace(const QString& directory) {
    return uint64_t(std::max<qint64>(QStorageInfo(directory).bytesAvailable(), 0));
}

} // namespace

File::File(const Metadata& metadata, const QString& filepath)
    : _key(metadata.key), _length(metadata.length), _filepath(filepath), _lastAccessed(lastReadOf(filepath)) {}

File::~File() {
    if (!_shouldPersist && QFile::exists(_filepath)) {
        qCInfo(file_cache, "Unlinked %s", qPrintable(_filepath));
        QFile::remove(_filepath);
    }
}

void File::touch() {
    QFile file(_filepath);
    if (file.open(QIODevice::ReadWrite)) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        file.setFileTime(now, QFileDevice::FileAccessTime);
        file.setFileTime(now, QFileDevice::FileModificationTime);
    }
    _lastAccessed = std::max(_lastAccessed, lastReadOf(_filepath));
}

FileCache::FileCache(const QString& dirname, const std::string& ext, QObject* parent)
    : QObject(parent), _ext(ext), _freeSpace(volumeFreeSpace) {
    // The counters are read as properties, e.g. by scripts and the statistics display.
    qRegisterMetaType<size_t>("size_t");
    if (QDir::isRelativePath(dirname)) {
        _dirname = dirname;
        _dirpath = PathUtils::localDataFilePath(dirname);
    } else {
        _dirname = QDir(dirname).dirName();
        _dirpath = dirname;
    }
}

FileCache::~FileCache() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    clean();
    for (const auto& file : _unusedFiles) {
        file->_shouldPersist = true;
        file->_cache.reset();
        qCDebug(file_cache, "[%s] Persisting %s", qPrintable(_dirname), file->_key.c_str());
    }
    _unusedFiles.clear();
}

bool FileCache::isValidKey(const Key& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
}

void FileCache::initialize() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_initialized) {
        qCWarning(file_cache) << "File cache already initialized";
        return;
    }
    QDir dir(_dirpath);
    if (dir.exists()) {
        const QFileInfoList entries = dir.entryInfoList(QStringList{"*." + QString::fromStdString(_ext)},
                                                        QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            const Key key = name.section('.', 0, 0).toStdString();
            // Names we would never have written (another key alphabet, "..") are left alone.
            if (!isValidKey(key)) {
                continue;
            }
            addFile(Metadata(key, size_t(entry.size())), dir.filePath(name));
        }
        qCDebug(file_cache, "[%s] Initialized %s", qPrintable(_dirname), qPrintable(_dirpath));
    } else {
        dir.mkpath(".");
        qCDebug(file_cache, "[%s] Created %s", qPrintable(_dirname), qPrintable(_dirpath));
    }
    _initialized = true;
}

QString FileCache::getFilepath(const Key& key) const {
    return _dirpath + "/" + QString::fromStdString(key) + "." + QString::fromStdString(_ext);
}

std::unique_ptr<File> FileCache::makeFileRecord(const Metadata& metadata, const QString& filepath) {
    return std::make_unique<File>(metadata, filepath);
}

FilePointer FileCache::wrap(File* file) {
    return FilePointer(file, [](File* released) {
        if (auto owner = released->_cache.lock()) {
            owner->releaseFile(released);
        } else {
            released->_shouldPersist = true;
            delete released;
        }
    });
}

FilePointer FileCache::addFile(Metadata&& metadata, const QString& filepath) {
    std::unique_ptr<File> record = makeFileRecord(metadata, filepath);
    if (!record) {
        return nullptr;
    }
    _numTotalFiles += 1;
    _totalFilesSize += record->_length;
    record->_cache = shared_from_this();
    record->_locked = true;
    FilePointer file = wrap(record.release());
    Q_EMIT dirty();
    _files[file->_key] = file;
    return file;
}

FilePointer FileCache::find(const Key& key) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_initialized) {
        qCWarning(file_cache) << "File cache used before initialization";
        return nullptr;
    }
    const auto found = _files.find(key);
    if (found == _files.end()) {
        return nullptr;
    }
    FilePointer file = found->second.lock();
    if (!file) {
        _files.erase(found);
        return nullptr;
    }
    file->touch();
    const auto unused = _unusedFiles.find(file);
    if (unused != _unusedFiles.end()) {
        _unusedFiles.erase(unused);
        file->_locked = true;
        _numUnusedFiles -= 1;
        _unusedFilesSize -= file->_length;
    }
    qCDebug(file_cache, "[%s] Found %s", qPrintable(_dirname), key.c_str());
    Q_EMIT dirty();
    return file;
}

FilePointer FileCache::store(const uint8_t* data, const Metadata& metadata, bool overwrite) {
    if (metadata.length == 0) {
        qCWarning(file_cache) << "Cannot store empty files in the cache";
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_initialized) {
        qCWarning(file_cache) << "File cache used before initialization";
        return nullptr;
    }
    if (!isValidKey(metadata.key)) {
        qCWarning(file_cache, "[%s] Refused key %s", qPrintable(_dirname), metadata.key.c_str());
        return nullptr;
    }
    const QString filepath = getFilepath(metadata.key);
    if (FilePointer existing = find(metadata.key)) {
        if (!overwrite) {
            qCWarning(file_cache, "[%s] Attempted to overwrite %s", qPrintable(_dirname), metadata.key.c_str());
            return existing;
        }
        qCWarning(file_cache, "[%s] Overwriting %s", qPrintable(_dirname), metadata.key.c_str());
        retireFile(existing);
    }
    QSaveFile saveFile(filepath);
    if (!saveFile.open(QIODevice::WriteOnly) ||
        saveFile.write(reinterpret_cast<const char*>(data), qint64(metadata.length)) != qint64(metadata.length) ||
        !saveFile.commit()) {
        qCWarning(file_cache, "[%s] Failed to write %s", qPrintable(_dirname), metadata.key.c_str());
        return nullptr;
    }
    return addFile(Metadata(metadata), filepath);
}

void FileCache::retireFile(const FilePointer& file) {
    eraseUnusedFile(file);
    // Its path now names the new file, which the old record must never remove.
    file->_shouldPersist = true;
    file->_cache.reset();
}

void FileCache::releaseFile(File* file) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!file->_locked) {
        delete file;
        return;
    }
    FilePointer unused = wrap(file);
    file->_locked = false;
    _files[file->_key] = unused;
    _unusedFiles.insert(unused);
    _numUnusedFiles += 1;
    _unusedFilesSize += file->_length;
    clean();
    Q_EMIT dirty();
}

void FileCache::clean() {
    const uint64_t freeSpace = _freeSpace ? _freeSpace(_dirpath) : uint64_t(-1);
    size_t needed = freeSpace < _minFreeSpace ? size_t(_minFreeSpace - freeSpace) : 0;
    if (_totalFilesSize > _maxSize) {
        needed = std::max(needed, size_t(_totalFilesSize - _maxSize));
    }
    if (needed == 0) {
        return;
    }
    std::vector<FilePointer> unused(_unusedFiles.begin(), _unusedFiles.end());
    std::stable_sort(unused.begin(), unused.end(),
                     [](const FilePointer& a, const FilePointer& b) { return a->_lastAccessed < b->_lastAccessed; });
    for (const FilePointer& file : unused) {
        if (needed == 0) {
            break;
        }
        needed -= std::min(needed, file->_length);
        eraseUnusedFile(file);
    }
}

void FileCache::eraseUnusedFile(const FilePointer& file) {
    file->_locked = false;
    _files.erase(file->_key);
    _numTotalFiles -= 1;
    _totalFilesSize -= file->_length;
    if (_unusedFiles.erase(file)) {
        _numUnusedFiles -= 1;
        _unusedFilesSize -= file->_length;
    }
}

void FileCache::eraseAllUnused() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    while (!_unusedFiles.empty()) {
        const FilePointer file = *_unusedFiles.begin();
        eraseUnusedFile(file);
    }
}

} // namespace cache
