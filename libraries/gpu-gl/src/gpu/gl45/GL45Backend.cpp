// The OpenGL 4.5 executor.

#include "GL45Backend.h"

#include "gpu/Format.h"

namespace gpu {
namespace gl45 {

GL45Backend::~GL45Backend() {
    resetStages();
}

bool GL45Backend::supportedTextureFormat(const Element& format) {
    // Compressed texel formats come with the texture objects; until then only plain ones.
    return !format.isCompressed();
}

} // namespace gl45
} // namespace gpu
