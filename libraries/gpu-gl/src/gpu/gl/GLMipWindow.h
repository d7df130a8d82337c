#pragma once

// Promotion and demotion of a streamed texture, shared by both GL versions: new storage under a new
// name for another mip window, the populated mips copied over on the GPU, the old name deleted.
// Included only by the version's texture sources.

#include <algorithm>
#include <cstdint>

#include "gl/Config.h"
#include "gpu/Context.h"

#include "GLTexture.h"

namespace gpu {
namespace gl {

// Mirror: a GLTexture and GLVariableAllocationSupport with newName(), allocateStorage(mip) and
// forgetSampler(). Returns the change in bytes of GPU storage (positive when it grew).
template <typename Mirror>
int64_t moveMipWindow(Mirror& mirror, uint16_t allocatedMip) {
    const uint32_t oldName = mirror._id;
    const Size oldSize = mirror._size;
    const uint16_t oldAllocatedMip = mirror._allocatedMip;
    const uint16_t oldPopulatedMip = mirror._populatedMip;
    mirror._id = mirror.newName();
    mirror.allocateStorage(allocatedMip);
    // A smaller window drops the mips it no longer holds.
    mirror._populatedMip = std::max(mirror._populatedMip, mirror._allocatedMip);
    mirror.copyTextureMipsInGPUMem(oldName, mirror._id, oldAllocatedMip, mirror._allocatedMip, mirror._populatedMip);
    glDeleteTextures(1, &oldName);
    mirror.forgetSampler();
    mirror.syncSampler(mirror._gpuObject.getSampler());
    if (oldSize) {
        Context::updateTextureGPUMemSize(Context::RESOURCE_KIND, oldSize, 0);
    }
    for (uint16_t mip = oldPopulatedMip; mip < mirror._populatedMip; ++mip) {
        mirror.decrementPopulatedSize(GLVariableAllocationSupport::mipSize(mirror._gpuObject, mip));
    }
    return int64_t(mirror._size) - int64_t(oldSize);
}

} // namespace gl
} // namespace gpu
