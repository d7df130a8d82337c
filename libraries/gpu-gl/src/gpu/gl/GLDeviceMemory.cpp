// Video memory by vendor query, with the adapter's figure as the fallback.

#include "GLDeviceMemory.h"

#include <QtCore/QByteArray>

#include "gl/Config.h"
#include "gl/GLHelpers.h"

#include "GLLogging.h"

namespace gpu {
namespace gl {

DeviceQueries DeviceQueries::live() {
    DeviceQueries queries;
    queries.getIntegerv = [](uint32_t name, int32_t* values) { glGetIntegerv(name, values); };
    queries.getError = [] { return uint32_t(glGetError()); };
    queries.rendererInteger = [](int attribute, uint32_t* value) {
        return ::gl::queryCurrentRendererIntegerMESA(attribute, value);
    };
    return queries;
}

DeviceMemory queryDeviceMemory(const QByteArray& vendor, const QByteArray& renderer, uint64_t adapterDedicatedMB,
                               const DeviceQueries& queries) {
    DeviceMemory memory;
    if (vendor.contains("NVIDIA")) {
        qCDebug(gpugllogging) << "NVIDIA card detected";
        int32_t dedicated = 0, total = 0, available = 0;
        queries.getIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &dedicated);
        queries.getIntegerv(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, &total);
        queries.getIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, &available);
        qCDebug(gpugllogging) << "GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX: " << dedicated;
        qCDebug(gpugllogging) << "GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX: " << total;
        qCDebug(gpugllogging) << "GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX: " << available;
        // A negative answer is no memory, not 16 EiB of it.
        memory.total = uint64_t(std::max(total, 0)) * 1024;
        memory.dedicated = uint64_t(std::max(dedicated, 0)) * 1024;
        memory.kind = GPU_MEMORY_NVIDIA;
    } else if (vendor.contains("ATI")) {
        qCDebug(gpugllogging) << "ATI card detected";
        int32_t values[4] = {0, 0, 0, 0};
        queries.getIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, values);
        memory.total = memory.dedicated = uint64_t(std::max(values[0], 0)) * 1024;
        memory.kind = GPU_MEMORY_ATI;
    } else {
        uint32_t mebibytes = 0;
        if (queries.rendererInteger && queries.rendererInteger(GLX_RENDERER_VIDEO_MEMORY_MESA, &mebibytes)) {
            qCDebug(gpugllogging) << "MESA card detected";
            memory.total = memory.dedicated = uint64_t(mebibytes) << 20;
            memory.kind = GPU_MEMORY_MESA;
        } else {
            qCCritical(gpugllogging).noquote() << "Don't know how to get memory for OpenGL vendor " +
                                                      QString::fromUtf8(vendor) + "; renderer " +
                                                      QString::fromUtf8(renderer) + ", trying fallback";
            memory.total = memory.dedicated = adapterDedicatedMB << 20;
            memory.kind = GPU_MEMORY_NONE;
        }
    }
    return memory;
}

uint64_t freeDeviceMemory(GPUMemoryQueryKind kind, const DeviceQueries& queries) {
    int32_t values[4] = {0, 0, 0, 0};
    switch (kind) {
    case GPU_MEMORY_ATI:
        queries.getIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, values);
        break;
    case GPU_MEMORY_NVIDIA:
        queries.getIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, values);
        break;
    default:
        return 0;
    }
    return uint64_t(std::max(values[0], 0)) * 1024;
}

uint64_t FreeMemoryProbe::estimate() {
    int32_t values[4] = {0, 0, 0, 0};
    if (_nvidia) {
        _queries.getIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, values);
        if (_queries.getError() == 0) {
            return uint64_t(std::max(values[0], 0)) * 1024;
        }
        _nvidia = false;
        return 0;
    }
    if (_ati) {
        _queries.getIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, values);
        if (_queries.getError() == 0) {
            return uint64_t(std::max(values[0], 0)) * 1024;
        }
        _ati = false;
        return 0;
    }
    return 0;
}

} // namespace gl
} // namespace gpu
