#pragma once

// How much video memory the device has and has free, by what its vendor's driver can tell. The GL
// reads go through a small table of functions so any driver's answers can be played back.

#include <cstdint>
#include <functional>

class QByteArray;

namespace gpu {
namespace gl {

enum GPUMemoryQueryKind : int32_t {
    GPU_MEMORY_ATI = 0,
    GPU_MEMORY_NVIDIA = 1,
    GPU_MEMORY_MESA = 2,
    GPU_MEMORY_NONE = 3,
};

enum : uint32_t {
    GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX = 0x9047,
    GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX = 0x9048,
    GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX = 0x9049,
    GL_TEXTURE_FREE_MEMORY_ATI = 0x87FC,
    GLX_RENDERER_VIDEO_MEMORY_MESA = 0x8187,
};

struct DeviceQueries {
    // glGetIntegerv: the ATI query writes four values, the others one.
    std::function<void(uint32_t name, int32_t* values)> getIntegerv;
    std::function<uint32_t()> getError;
    std::function<bool(int attribute, uint32_t* value)> rendererInteger;

    // The current context's.
    static DeviceQueries live();
};

struct DeviceMemory {
    GPUMemoryQueryKind kind{GPU_MEMORY_NONE};
    uint64_t total{0};
    uint64_t dedicated{0};
};

// Picks the memory source by the vendor text (case-sensitive, NVIDIA before ATI before the MESA
// renderer query) and falls back to the adapter's dedicated memory with a critical message.
DeviceMemory queryDeviceMemory(const QByteArray& vendor, const QByteArray& renderer, uint64_t adapterDedicatedMB,
                               const DeviceQueries& queries);

// Free video memory in bytes by the chosen source; 0 where the source can't tell.
uint64_t freeDeviceMemory(GPUMemoryQueryKind kind, const DeviceQueries& queries);

// The once-per-frame free-memory estimate: each vendor query is switched off for good by its first
// GL error, and with both off GL is left alone.
class FreeMemoryProbe {
public:
    explicit FreeMemoryProbe(DeviceQueries queries) : _queries(std::move(queries)) {}
    uint64_t estimate();

    bool nvidiaUsable() const { return _nvidia; }
    bool atiUsable() const { return _ati; }

private:
    DeviceQueries _queries;
    bool _nvidia{true};
    bool _ati{true};
};

} // namespace gl
} // namespace gpu
