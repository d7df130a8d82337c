#pragma once

// Bytes in system memory with per-page change tracking. The recording side writes and marks pages;
// a snapshot of the changed pages (Update) crosses to the present thread inside a frame and is
// applied to a second, render-side copy that the backend uploads run by run.

#include <atomic>
#include <memory>
#include <vector>

#include "Resource.h"

namespace gpu {

// Leaves new elements uninitialised: snapshot bytes are always written before they are read.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class Buffer : public Resource {
public:
    static constexpr Size DEFAULT_PAGE_SIZE = 4096;
    enum Flag : uint8_t { DIRTY = 1 };

    class Sysmem {
    public:
        Sysmem() = default;
        ~Sysmem();
        Sysmem(const Sysmem&) = delete;
        Sysmem& operator=(const Sysmem&) = delete;

        // Exactly size bytes; the old size when the allocation failed (nothing changes then).
        Size allocate(Size size);
        // size, or 0 with nothing copied when the range doesn't fit, size is 0 or bytes is null.
        Size setSubData(Size offset, Size size, const Byte* bytes);

        Stamp getStamp() const { return _stamp; }
        Size getSize() const { return _size; }
        const Byte* readData() const { return _data; }
        Byte* editData() { return _data; }

    private:
        Stamp _stamp{0};
        Size _size{0};
        Byte* _data{nullptr};
    };

    class PageManager {
    public:
        explicit PageManager(Size pageSize = DEFAULT_PAGE_SIZE) : _pageSize(pageSize ? pageSize : 1) {}
        PageManager(const PageManager& other) = default;
        PageManager& operator=(const PageManager& other);

        bool hasFlags(uint8_t flags) const { return (_summary & flags) == flags; }
        // Page count for size bytes; returns the bytes those pages hold (0 when that overflows).
        Size accommodate(Size size);
        Size capacityFor(Size size) const;
        void markPage(Size index, uint8_t flags = DIRTY);
        // Ranges reaching past the pages are cut at the last page.
        void markRegion(Size offset, Size size, uint8_t flags = DIRTY);
        std::vector<Size> getMarkedPages(uint8_t flags = DIRTY, bool clear = true);
        bool getNextTransferBlock(Size& offset, Size& size, Size& currentPage);

        Size getPageSize() const { return _pageSize; }
        Size getPageCount() const { return _pages.size(); }
        uint8_t getSummary() const { return _summary; }
        uint8_t getPageFlags(Size index) const { return index < _pages.size() ? _pages[index] : 0; }

    private:
        std::vector<uint8_t> _pages;
        uint8_t _summary{0};
        Size _pageSize;
    };

    class Update {
    public:
        explicit Update(Buffer& buffer);
        Update(const Update& other) = default;
        Update(Update&& other) = default;
        Update& operator=(const Update& other) = default;
        Update& operator=(Update&& other) = default;
        // Gives the snapshot bytes back for the next snapshot to reuse.
        ~Update();
        void apply() const;

        // The frame that carries an update also holds the batches that hold the buffer.
        Buffer* buffer;
        Size updateNumber{0};
        Size size{0};
        std::vector<Size> dirtyPages;
        using Bytes = std::vector<Byte, UninitializedAllocator<Byte>>;
        Bytes dirtyData;
    };
    using Updates = std::vector<Update>;

    explicit Buffer(Size pageSize = DEFAULT_PAGE_SIZE);
    Buffer(Size size, const Byte* bytes, Size pageSize = DEFAULT_PAGE_SIZE);
    ~Buffer() override;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    Size getSize() const override { return _end; }
    Size getCapacity() const { return _sysmem.getSize(); }
    // End becomes size, growing the allocation in whole pages. When the allocation fails, end and
    // the allocation stay as they were and the old end comes back.
    Size resize(Size size);
    Size setData(Size size, const Byte* bytes);
    Size setSubData(Size offset, Size size, const Byte* bytes);
    Size append(Size size, const Byte* bytes);
    void markDirty(Size offset, Size size);

    template <typename T>
    Size append(const T& value) {
        return append(sizeof(T), reinterpret_cast<const Byte*>(&value));
    }
    template <typename T>
    Size setSubData(Size index, const T& value) {
        return setSubData(index * sizeof(T), sizeof(T), reinterpret_cast<const Byte*>(&value));
    }

    const Byte* getData() const { return _sysmem.readData(); }
    Byte* editData() { return _sysmem.editData(); }
    template <typename T>
    const T& get(Size index = 0) const {
        return reinterpret_cast<const T*>(_sysmem.readData())[index];
    }

    bool isDirty() const { return _pages.hasFlags(DIRTY); }
    Update getUpdate();
    void flush();
    const PageManager& getPages() const { return _pages; }

    // Render side, owned by the present thread.
    const Sysmem& getRenderSysmem() const { return _renderSysmem; }
    PageManager& getRenderPages() { return _renderPages; }
    bool getNextTransferBlock(Size& offset, Size& size, Size& currentPage) {
        return _renderPages.getNextTransferBlock(offset, size, currentPage);
    }
    Size getUpdatesProduced() const { return _updatesProduced.load(); }
    Size getUpdatesApplied() const { return _updatesApplied.load(); }

    static int32_t getBufferCount();
    static Size getBufferCPUMemSize();

private:
    void addToByteCount(Size before, Size after);

    PageManager _renderPages;
    Sysmem _renderSysmem;
    std::atomic<Size> _updatesProduced{0};
    std::atomic<Size> _updatesApplied{0};
    PageManager _pages;
    Size _end{0};
    Sysmem _sysmem;
};

} // namespace gpu
