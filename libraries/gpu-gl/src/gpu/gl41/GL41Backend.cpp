// The OpenGL 4.1 executor.

#include "GL41Backend.h"

#include "gpu/Format.h"

namespace gpu {
namespace gl41 {

GL41Backend::~GL41Backend() {
    resetStages();
}

bool GL41Backend::supportedTextureFormat(const Element& format) {
    // Of the compressed formats only S3TC and RGTC: 4.1 drivers need not have BPTC, ETC2 or EAC.
    const Semantic semantic = format.getSemantic();
    return semantic < COMPRESSED_BC6_RGB || semantic > COMPRESSED_EAC_XY_SIGNED;
}

} // namespace gl41
} // namespace gpu
