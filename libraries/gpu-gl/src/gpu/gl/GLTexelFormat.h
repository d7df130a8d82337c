#pragma once

// The GL internal format, pixel format and pixel type of a texel format, as textures are
// allocated (the texel format) and uploaded (the stored format).

#include <cstdint>

#include "gpu/Format.h"

namespace gpu {
namespace gl {

// Enums the loader's headers don't carry.
constexpr uint32_t GL_COMPRESSED_SRGB_S3TC_DXT1 = 0x8C4C;
constexpr uint32_t GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1 = 0x8C4D;
constexpr uint32_t GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5 = 0x8C4F;
constexpr uint32_t GL_SLUMINANCE8_FORMAT = 0x8C47;
constexpr uint32_t GL_SR8 = 0x8FBD;

struct GLTexelFormat {
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;

    bool operator==(const GLTexelFormat& other) const {
        return internalFormat == other.internalFormat && format == other.format && type == other.type;
    }
};

// dst is the texel format the texture has on the GPU, src the layout its mips are stored in.
GLTexelFormat toGLTexelFormat(const Element& dst, const Element& src);
uint32_t toGLInternalFormat(const Element& dst);
bool isCompressedGLFormat(uint32_t internalFormat);
bool isCompressedGLFormat(const GLTexelFormat& format);

// Bytes GL reads for a width × height upload in this format with 4-byte row alignment; 0 when the
// format or type is unknown.
uint64_t glUploadByteCount(uint32_t width, uint32_t height, const GLTexelFormat& format);

// Core profiles have no scalar sRGB luminance format: where the driver offers a single-channel sRGB
// format it stands in, else a three-channel one. Set once with the context current (detect) or by
// tests (set).
void detectSingleChannelSRGB();
void setSingleChannelSRGBAvailable(bool available);
uint32_t singleChannelSRGBFormat();

} // namespace gl
} // namespace gpu
