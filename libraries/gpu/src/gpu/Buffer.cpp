#include "Buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "GPULogging.h"

namespace gpu {

namespace {
std::atomic<int32_t> bufferCount{0};
std::atomic<Size> bufferCPUMemSize{0};

// Large snapshots reuse the blocks of earlier ones: fresh memory costs a page fault per page, which
// would make a snapshot of a wholly dirty buffer far dearer than the copy itself.
class SnapshotBlocks {
public:
    static constexpr size_t MIN_KEPT = 64 * 1024;
    static constexpr size_t MAX_BLOCKS = 4;

    Buffer::Update::Bytes take(size_t size) {
        if (size >= MIN_KEPT) {
            std::lock_guard<std::mutex> lock(_mutex);
            for (auto block = _blocks.begin(); block != _blocks.end(); ++block) {
                if (block->capacity() >= size) {
                    Buffer::Update::Bytes found = std::move(*block);
                    _blocks.erase(block);
                    return found;
                }
            }
        }
        return Buffer::Update::Bytes();
    }
    void give(Buffer::Update::Bytes&& block) {
        if (block.capacity() < MIN_KEPT) {
            return;
        }
        block.clear();
        std::lock_guard<std::mutex> lock(_mutex);
        if (_blocks.size() < MAX_BLOCKS) {
            _blocks.push_back(std::move(block));
        }
    }

private:
    std::mutex _mutex;
    std::vector<Buffer::Update::Bytes> _blocks;
};

SnapshotBlocks& snapshotBlocks() {
    static SnapshotBlocks blocks;
    return blocks;
}
} // namespace

// Sysmem

Buffer::Sysmem::~Sysmem() {
    std::free(_data);
}

Size Buffer::Sysmem::allocate(Size size) {
    if (size == _size) {
        return _size;
    }
    if (size == 0) {
        std::free(_data);
        _data = nullptr;
        _size = 0;
        ++_stamp;
        return _size;
    }
    Byte* block = nullptr;
    if (size <= Size(std::numeric_limits<std::ptrdiff_t>::max())) {
        block = static_cast<Byte*>(std::malloc(size_t(size)));
    }
    if (!block) {
        qCWarning(gpulogging) << "Buffer::Sysmem::allocate() : Can't allocate a system memory buffer of" << size
                              << "bytes. Fails to create the buffer Sysmem.";
        return _size;
    }
    if (_data) {
        std::memcpy(block, _data, size_t(std::min(_size, size)));
        std::free(_data);
    }
    _data = block;
    _size = size;
    ++_stamp;
    return _size;
}

Size Buffer::Sysmem::setSubData(Size offset, Size size, const Byte* bytes) {
    if (!_data || size == 0 || !bytes || offset > _size || size > _size - offset) {
        return 0;
    }
    std::memcpy(_data + offset, bytes, size_t(size));
    return size;
}

// PageManager

Buffer::PageManager& Buffer::PageManager::operator=(const PageManager& other) {
    _pages = other._pages;
    _summary = other._summary;
    return *this;
}

Size Buffer::PageManager::capacityFor(Size size) const {
    const Size count = size / _pageSize + (size % _pageSize ? 1 : 0);
    if (count > std::numeric_limits<Size>::max() / _pageSize || count > Size(_pages.max_size())) {
        return 0;
    }
    return count * _pageSize;
}

Size Buffer::PageManager::accommodate(Size size) {
    const Size capacity = capacityFor(size);
    if (capacity == 0 && size != 0) {
        return 0;
    }
    try {
        _pages.resize(size_t(capacity / _pageSize), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return capacity;
}

void Buffer::PageManager::markPage(Size index, uint8_t flags) {
    if (index >= _pages.size()) {
        return;
    }
    _pages[index] |= flags;
    _summary |= flags;
}

void Buffer::PageManager::markRegion(Size offset, Size size, uint8_t flags) {
    if (size == 0) {
        return;
    }
    const Size first = offset / _pageSize;
    const Size room = _pageSize - offset % _pageSize;
    Size count = 1;
    if (size > room) {
        const Size rest = size - room;
        count = rest / _pageSize + (rest % _pageSize ? 1 : 0) + 1;
    }
    const Size pageCount = _pages.size();
    if (first >= pageCount) {
        return;
    }
    const Size last = std::min(pageCount, first + std::min(count, pageCount - first));
    for (Size page = first; page < last; ++page) {
        _pages[page] |= flags;
    }
    _summary |= flags;
}

std::vector<Size> Buffer::PageManager::getMarkedPages(uint8_t flags, bool clear) {
    std::vector<Size> marked;
    if (!hasFlags(flags)) {
        return marked;
    }
    _summary &= uint8_t(~flags);
    const Size count = _pages.size();
    for (Size page = 0; page < count; ++page) {
        if ((_pages[page] & flags) == flags) {
            marked.push_back(page);
            if (clear) {
                _pages[page] &= uint8_t(~flags);
            }
        }
    }
    return marked;
}

bool Buffer::PageManager::getNextTransferBlock(Size& offset, Size& size, Size& currentPage) {
    const Size count = _pages.size();
    while (currentPage < count && !(_pages[currentPage] & DIRTY)) {
        ++currentPage;
    }
    if (currentPage >= count) {
        return false;
    }
    offset = currentPage * _pageSize;
    while (currentPage < count && (_pages[currentPage] & DIRTY)) {
        _pages[currentPage] &= uint8_t(~DIRTY);
        ++currentPage;
    }
    size = currentPage * _pageSize - offset;
    return true;
}

// Update

Buffer::Update::Update(Buffer& source) : buffer(&source) {
    updateNumber = ++source._updatesProduced;
    size = source._sysmem.getSize();
    dirtyPages = source._pages.getMarkedPages(DIRTY, true);
    const Size pageSize = source._pages.getPageSize();
    dirtyData = snapshotBlocks().take(size_t(dirtyPages.size() * pageSize));
    dirtyData.resize(size_t(dirtyPages.size() * pageSize));
    // Consecutive pages are copied as one run.
    Byte* out = dirtyData.data();
    const Byte* in = source._sysmem.readData();
    for (size_t first = 0; first < dirtyPages.size();) {
        size_t last = first + 1;
        while (last < dirtyPages.size() && dirtyPages[last] == dirtyPages[last - 1] + 1) {
            ++last;
        }
        const size_t bytes = size_t((last - first) * pageSize);
        std::memcpy(out, in + dirtyPages[first] * pageSize, bytes);
        out += bytes;
        first = last;
    }
}

Buffer::Update::~Update() {
    if (dirtyData.capacity()) {
        snapshotBlocks().give(std::move(dirtyData));
    }
}

void Buffer::Update::apply() const {
    Buffer& target = *buffer;
    ++target._updatesApplied;
    target._renderSysmem.allocate(size);
    target._renderPages.accommodate(size);
    const Size pageSize = target._renderPages.getPageSize();
    Byte* out = target._renderSysmem.editData();
    // A render copy whose allocation failed keeps its old size: only the pages that fit are taken.
    const Size renderSize = target._renderSysmem.getSize();
    const Byte* in = dirtyData.data();
    for (size_t first = 0; first < dirtyPages.size();) {
        size_t last = first + 1;
        while (last < dirtyPages.size() && dirtyPages[last] == dirtyPages[last - 1] + 1) {
            ++last;
        }
        for (size_t k = first; k < last; ++k) {
            if ((dirtyPages[k] + 1) * pageSize <= renderSize) {
                target._renderPages.markPage(dirtyPages[k], DIRTY);
            }
        }
        // Pages past a render copy whose allocation failed are dropped.
        const Size begin = dirtyPages[first] * pageSize;
        const Size end = std::min(renderSize, (dirtyPages[last - 1] + 1) * pageSize);
        if (end > begin) {
            std::memcpy(out + begin, in, size_t(end - begin));
        }
        in += (last - first) * pageSize;
        first = last;
    }
}

// Buffer

Buffer::Buffer(Size pageSize) : _renderPages(pageSize), _pages(pageSize) {
    ++bufferCount;
}

Buffer::Buffer(Size size, const Byte* bytes, Size pageSize) : Buffer(pageSize) {
    if (size > 0) {
        setData(size, bytes);
    }
}

Buffer::~Buffer() {
    --bufferCount;
    bufferCPUMemSize -= _sysmem.getSize();
}

void Buffer::addToByteCount(Size before, Size after) {
    if (after > before) {
        bufferCPUMemSize += after - before;
    } else {
        bufferCPUMemSize -= before - after;
    }
}

Size Buffer::resize(Size size) {
    if (_sysmem.getSize() >= size) {
        _end = size;
        return _end;
    }
    const Size before = _sysmem.getSize();
    const Size capacity = _pages.capacityFor(size);
    if (capacity == 0) {
        qCWarning(gpulogging) << "Buffer::Sysmem::allocate() : Can't allocate a system memory buffer of" << size
                              << "bytes. Fails to create the buffer Sysmem.";
        return _end;
    }
    if (_sysmem.allocate(capacity) != capacity) {
        return _end;
    }
    if (_pages.accommodate(capacity) != capacity) {
        _sysmem.allocate(before);
        return _end;
    }
    _end = size;
    addToByteCount(before, capacity);
    return _end;
}

Size Buffer::setData(Size size, const Byte* bytes) {
    if (resize(size) != size) {
        return _end;
    }
    if (_sysmem.setSubData(0, size, bytes)) {
        _pages.markRegion(0, size);
    }
    return _end;
}

Size Buffer::setSubData(Size offset, Size size, const Byte* bytes) {
    const Size copied = _sysmem.setSubData(offset, size, bytes);
    if (copied) {
        _pages.markRegion(offset, copied);
    }
    return copied;
}

Size Buffer::append(Size size, const Byte* bytes) {
    const Size start = _end;
    if (size > std::numeric_limits<Size>::max() - start) {
        qCWarning(gpulogging) << "Buffer::append() : size" << size << "overflows the buffer end" << start;
        return _end;
    }
    if (resize(start + size) != start + size) {
        return _end;
    }
    if (_sysmem.setSubData(start, size, bytes)) {
        _pages.markRegion(start, size);
    }
    return _end;
}

void Buffer::markDirty(Size offset, Size size) {
    if (size == 0) {
        return;
    }
    // Owners write through the data pointer; a range past the pages is cut to them, and logged.
    if (offset > _sysmem.getSize() || size > _sysmem.getSize() - offset) {
        qCWarning(gpulogging) << "Buffer::markDirty() : range" << offset << "+" << size << "reaches past the"
                              << _sysmem.getSize() << "bytes of the buffer";
    }
    _pages.markRegion(offset, size);
}

Buffer::Update Buffer::getUpdate() {
    return Update(*this);
}

void Buffer::flush() {
    ++_updatesProduced;
    ++_updatesApplied;
    _renderPages = _pages;
    _renderSysmem.allocate(_sysmem.getSize());
    const Size pageSize = _pages.getPageSize();
    const Size renderSize = _renderSysmem.getSize();
    for (Size page : _pages.getMarkedPages(DIRTY, true)) {
        if ((page + 1) * pageSize <= renderSize) {
            std::memcpy(_renderSysmem.editData() + page * pageSize, _sysmem.readData() + page * pageSize,
                        size_t(pageSize));
        }
    }
}

int32_t Buffer::getBufferCount() {
    return bufferCount.load();
}

Size Buffer::getBufferCPUMemSize() {
    return bufferCPUMemSize.load();
}

} // namespace gpu
