// The OpenGL 4.1 executor.

#include "GL41Backend.h"

#include "gpu/Format.h"

namespace gpu {
namespace gl41 {

GL41Backend::~GL41Backend() {
    resetStages();
}

bool GL41Backend::supportedTextureFormat(const Element& format) {
    // Compressed texel formats come with the texture objects; until then only plain ones.
    return !format.isCompressed();
}

} // namespace gl41
} // namespace gpu
