#pragma once

// Read-mostly byte containers shared by pointer: memory, mapped files and windows on either.

#include <cstdint>
#include <memory>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QFile>

namespace storage {

class Storage;
class MemoryStorage;
class FileStorage;
using StoragePointer = std::shared_ptr<const Storage>;

class Storage : public std::enable_shared_from_this<Storage> {
public:
    virtual ~Storage() = default;
    virtual const uint8_t* data() const = 0;
    virtual uint8_t* mutableData() = 0;
    virtual uint64_t size() const = 0;
    virtual bool isValid() const = 0;

    // A window on these bytes that keeps this storage alive; size 0 means all of it. Null when the
    // window does not fit. This storage must already be owned by a shared pointer.
    StoragePointer createView(uint64_t size = 0, uint64_t offset = 0) const;
    std::shared_ptr<MemoryStorage> copyToMemory() const;
};

class MemoryStorage : public Storage {
public:
    MemoryStorage(uint64_t size, const uint8_t* data = nullptr);

    const uint8_t* data() const override { return _data.data(); }
    uint8_t* mutableData() override { return _data.data(); }
    uint64_t size() const override { return _data.size(); }
    bool isValid() const override { return true; }

private:
    std::vector<uint8_t> _data;
};

class FileStorage : public Storage {
public:
    // Writes a file of the given size, copying data into it when given, and opens it.
    static std::shared_ptr<FileStorage> create(const QString& path, uint64_t size, const uint8_t* data = nullptr);

    explicit FileStorage(const QString& path);
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    const uint8_t* data() const override { return _bytes; }
    uint8_t* mutableData() override { return _writable ? _bytes : nullptr; }
    uint64_t size() const override { return uint64_t(_size); }
    bool isValid() const override { return _valid; }

private:
    // Holds the file only when it could not be mapped.
    QByteArray _fallback;
    int64_t _size{0};
    bool _valid{false};
    bool _writable{false};
    QFile _file;
    uint8_t* _bytes{nullptr};
};

class ViewStorage : public Storage {
public:
    ViewStorage(const StoragePointer& owner, uint64_t size, const uint8_t* data);

    const uint8_t* data() const override { return _data; }
    uint8_t* mutableData() override;
    uint64_t size() const override { return _size; }
    bool isValid() const override { return _owner->isValid(); }

private:
    const StoragePointer _owner;
    const uint64_t _size;
    const uint8_t* const _data;
};

} // namespace storage
