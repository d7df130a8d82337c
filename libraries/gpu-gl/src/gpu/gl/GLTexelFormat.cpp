// Texel formats to GL formats: one table per component count, indexed by element type.

#include "GLTexelFormat.h"

#include <atomic>
#include <cstring>

#include "gl/Config.h"

#include "GLLogging.h"

namespace gpu {
namespace gl {

namespace {

std::atomic<bool> singleChannelSRGB{false};

// Element type to GL type; 0 where the type has none (compressed).
constexpr uint32_t GL_TYPES[NUM_TYPES] = {
    GL_FLOAT, GL_INT,           GL_UNSIGNED_INT,  GL_HALF_FLOAT,         GL_SHORT, GL_UNSIGNED_SHORT,
    GL_BYTE,  GL_UNSIGNED_BYTE, GL_INT,           GL_UNSIGNED_INT,       GL_SHORT, GL_UNSIGNED_SHORT,
    GL_BYTE,  GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_INT_2_10_10_10_REV, 0,
};

// Internal formats by element type for one, two and four channels; 0 keeps RGBA8.
constexpr uint32_t R_FORMATS[NUM_TYPES] = {
    GL_R32F, GL_R32I,      GL_R32UI, GL_R16F,     GL_R16I, GL_R16UI, GL_R8I, GL_R8UI, GL_R8_SNORM,
    GL_R8,   GL_R16_SNORM, GL_R16,   GL_R8_SNORM, GL_R8,   GL_RED,   GL_RED, GL_RED,
};
constexpr uint32_t RG_FORMATS[NUM_TYPES] = {
    GL_RG32F, GL_RG32I,      GL_RG32UI, GL_RG16F,     GL_RG16I, GL_RG16UI, GL_RG8I, GL_RG8UI, 0,
    0,        GL_RG16_SNORM, GL_RG16,   GL_RG8_SNORM, GL_RG8,   0,         0,       0,
};
constexpr uint32_t RGBA_FORMATS[NUM_TYPES] = {
    GL_RGBA32F, GL_RGBA32I,      GL_RGBA32UI, GL_RGBA16F,     GL_RGBA16I, GL_RGBA16UI, GL_RGBA8I,   GL_RGBA8UI, 0,
    0,          GL_RGBA16_SNORM, GL_RGBA16,   GL_RGBA8_SNORM, 0,          GL_RGBA2,    GL_RGB10_A2, 0,
};

// Integer internal formats take integer pixel formats; GL refuses the plain ones.
bool isIntegerType(Type type) {
    return type == I32 || type == U32 || type == I16 || type == U16 || type == I8 || type == U8;
}

uint32_t compressedInternalFormat(Semantic semantic) {
    switch (semantic) {
    case COMPRESSED_BC1_SRGB:
        return GL_COMPRESSED_SRGB_S3TC_DXT1;
    case COMPRESSED_BC1_SRGBA:
        return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1;
    case COMPRESSED_BC3_SRGBA:
        return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5;
    case COMPRESSED_BC4_RED:
        return GL_COMPRESSED_RED_RGTC1;
    case COMPRESSED_BC5_XY:
        return GL_COMPRESSED_RG_RGTC2;
    case COMPRESSED_BC6_RGB:
        return GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
    case COMPRESSED_BC7_SRGBA:
        return GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM;
    case COMPRESSED_ETC2_RGB:
        return GL_COMPRESSED_RGB8_ETC2;
    case COMPRESSED_ETC2_SRGB:
        return GL_COMPRESSED_SRGB8_ETC2;
    case COMPRESSED_ETC2_RGB_PUNCHTHROUGH_ALPHA:
        return GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2;
    case COMPRESSED_ETC2_SRGB_PUNCHTHROUGH_ALPHA:
        return GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2;
    case COMPRESSED_ETC2_RGBA:
        return GL_COMPRESSED_RGBA8_ETC2_EAC;
    case COMPRESSED_ETC2_SRGBA:
        return GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC;
    case COMPRESSED_EAC_RED:
        return GL_COMPRESSED_R11_EAC;
    case COMPRESSED_EAC_RED_SIGNED:
        return GL_COMPRESSED_SIGNED_R11_EAC;
    case COMPRESSED_EAC_XY:
        return GL_COMPRESSED_RG11_EAC;
    case COMPRESSED_EAC_XY_SIGNED:
        return GL_COMPRESSED_SIGNED_RG11_EAC;
    default:
        return 0;
    }
}

// Bytes of one 4×4 block, 0 for a format that isn't compressed.
uint32_t compressedBlockBytes(uint32_t internalFormat) {
    switch (internalFormat) {
    case GL_COMPRESSED_SRGB_S3TC_DXT1:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1:
    case GL_COMPRESSED_RED_RGTC1:
    case GL_COMPRESSED_RGB8_ETC2:
    case GL_COMPRESSED_SRGB8_ETC2:
    case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
    case GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
    case GL_COMPRESSED_R11_EAC:
    case GL_COMPRESSED_SIGNED_R11_EAC:
        return 8;
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5:
    case GL_COMPRESSED_RG_RGTC2:
    case GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT:
    case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM:
    case GL_COMPRESSED_RGBA8_ETC2_EAC:
    case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
    case GL_COMPRESSED_RG11_EAC:
    case GL_COMPRESSED_SIGNED_RG11_EAC:
        return 16;
    default:
        return 0;
    }
}

bool isBGRA(Semantic semantic) {
    return semantic == BGRA || semantic == SBGRA;
}

uint32_t glType(Type type) {
    return type < NUM_TYPES && GL_TYPES[type] ? GL_TYPES[type] : GL_UNSIGNED_BYTE;
}

uint32_t formatForDimension(Dimension dimension) {
    switch (dimension) {
    case SCALAR:
        return GL_RED;
    case VEC2:
        return GL_RG;
    case VEC3:
        return GL_RGB;
    default:
        return GL_RGBA;
    }
}

void warnUnknown(const Element& dst, const Element& src) {
    qCWarning(gpugllogging).nospace() << "Unknown combination of texel format 0x" << Qt::hex << dst.getRaw()
                                      << " stored as 0x" << src.getRaw();
}

// The formats of a texel format stored as it is; false outside the tables.
bool sameFormat(const Element& dst, const Element& src, GLTexelFormat& texel) {
    const Type type = dst.getType();
    const Semantic semantic = dst.getSemantic();
    const bool integer = isIntegerType(type);
    switch (dst.getDimension()) {
    case SCALAR:
        switch (semantic) {
        case RED:
        case RGB:
        case RGBA:
        case SRGB:
        case SRGBA:
            texel.format = integer ? GL_RED_INTEGER : GL_RED;
            texel.internalFormat = R_FORMATS[type];
            if (type == NORM_U8 && (semantic == SRGB || semantic == SRGBA)) {
                texel.internalFormat = singleChannelSRGBFormat();
            }
            return true;
        case DEPTH:
            texel.format = GL_DEPTH_COMPONENT;
            switch (type) {
            case F32:
                texel.internalFormat = GL_DEPTH_COMPONENT32F;
                break;
            case F16:
            case I16:
            case U16:
            case NORM_I16:
            case NORM_U16:
                texel.internalFormat = GL_DEPTH_COMPONENT16;
                break;
            case I8:
            case U8:
            case NORM_I8:
            case NORM_U8:
                texel.internalFormat = GL_DEPTH_COMPONENT24;
                break;
            default:
                texel.internalFormat = GL_DEPTH_COMPONENT32;
                break;
            }
            return true;
        case DEPTH_STENCIL:
            texel = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
            return true;
        case R11G11B10:
            texel = {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV};
            return true;
        case RGB9E5:
            texel = {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV};
            return true;
        default:
            return false;
        }
    case VEC2:
        if (semantic != RGB && semantic != RGBA && semantic != XY) {
            return false;
        }
        texel.format = integer ? GL_RG_INTEGER : GL_RG;
        if (RG_FORMATS[type]) {
            texel.internalFormat = RG_FORMATS[type];
        }
        return true;
    case VEC3:
        if (semantic == RGB || semantic == RGBA) {
            texel.format = GL_RGB;
            texel.internalFormat = GL_RGB8;
            return true;
        }
        if (semantic == SRGB || semantic == SRGBA) {
            texel.format = GL_RGB;
            texel.internalFormat = GL_SRGB8;
            return true;
        }
        return false;
    case VEC4:
        switch (semantic) {
        case RGB:
            texel.internalFormat = GL_RGB8;
            break;
        case RGBA:
            if (RGBA_FORMATS[type]) {
                texel.internalFormat = RGBA_FORMATS[type];
            }
            if (integer) {
                texel.format = GL_RGBA_INTEGER;
                return true;
            }
            break;
        case SRGB:
            texel.internalFormat = GL_SRGB8;
            break;
        case SRGBA:
            texel.internalFormat = GL_SRGB8_ALPHA8;
            break;
        default:
            return false;
        }
        texel.format = GL_RGBA;
        return true;
    case BLOCK_4X4: {
        const uint32_t compressed = compressedInternalFormat(semantic);
        if (!compressed) {
            return false;
        }
        texel.format = isBGRA(src.getSemantic()) ? GL_BGRA : GL_RGBA;
        texel.internalFormat = compressed;
        return true;
    }
    default:
        return false;
    }
}

// The formats of a texel format whose mips are stored in another layout; false outside the tables.
bool convertedFormat(const Element& dst, const Element& src, GLTexelFormat& texel) {
    const Semantic semantic = dst.getSemantic();
    switch (dst.getDimension()) {
    case SCALAR:
        switch (semantic) {
        case RED:
        case RGB:
        case RGBA:
            texel.format = GL_RED;
            texel.internalFormat = GL_R8;
            return true;
        case DEPTH:
            texel.format = GL_DEPTH_COMPONENT;
            texel.internalFormat = GL_DEPTH_COMPONENT32;
            return true;
        case DEPTH_STENCIL:
            texel = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
            return true;
        default:
            return false;
        }
    case VEC2:
        if (semantic != RGB && semantic != RGBA && semantic != XY) {
            return false;
        }
        texel.format = GL_RG;
        texel.internalFormat = GL_RG8;
        return true;
    case VEC3:
        if (semantic != RGB && semantic != RGBA) {
            return false;
        }
        texel.format = GL_RGB;
        texel.internalFormat = GL_RGB8;
        return true;
    case VEC4:
        switch (semantic) {
        case RGB:
            texel.internalFormat = GL_RGB8;
            break;
        case RGBA:
            texel.internalFormat = GL_RGBA8;
            break;
        case SRGB:
            texel.internalFormat = GL_SRGB8;
            break;
        case SRGBA:
            texel.internalFormat = GL_SRGB8_ALPHA8;
            break;
        default:
            return false;
        }
        texel.format = isBGRA(src.getSemantic()) ? GL_BGRA : GL_RGBA;
        return true;
    case BLOCK_4X4:
        return sameFormat(dst, src, texel);
    default:
        return false;
    }
}

} // namespace

GLTexelFormat toGLTexelFormat(const Element& dst, const Element& src) {
    const bool same = dst == src;
    GLTexelFormat texel{same ? uint32_t(GL_RGBA8) : uint32_t(GL_RGBA), GL_RGBA, GL_UNSIGNED_BYTE};
    const Dimension dimension = dst.getDimension();
    if (dimension == BLOCK_4X4) {
        texel.type = glType(src.getType());
    } else if (dimension <= VEC4) {
        texel.type = glType(dst.getType());
    }
    const bool known = same ? sameFormat(dst, src, texel) : convertedFormat(dst, src, texel);
    if (!known) {
        warnUnknown(dst, src);
        texel.format = formatForDimension(dimension);
    }
    return texel;
}

uint32_t toGLInternalFormat(const Element& dst) {
    GLTexelFormat texel{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    if (!sameFormat(dst, dst, texel)) {
        warnUnknown(dst, dst);
        return GL_RGBA8;
    }
    return texel.internalFormat;
}

bool isCompressedGLFormat(uint32_t internalFormat) {
    return compressedBlockBytes(internalFormat) != 0;
}

bool isCompressedGLFormat(const GLTexelFormat& format) {
    return isCompressedGLFormat(format.internalFormat);
}

uint64_t glUploadByteCount(uint32_t width, uint32_t height, const GLTexelFormat& format) {
    if (const uint32_t block = compressedBlockBytes(format.internalFormat)) {
        return uint64_t((width + 3) / 4) * ((height + 3) / 4) * block;
    }
    uint64_t texelBytes = 0;
    switch (format.type) {
    case GL_UNSIGNED_INT_24_8:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        texelBytes = 4;
        break;
    default: {
        uint64_t componentBytes = 0;
        switch (format.type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            componentBytes = 1;
            break;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
        case GL_HALF_FLOAT:
            componentBytes = 2;
            break;
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_FLOAT:
            componentBytes = 4;
            break;
        default:
            return 0;
        }
        uint64_t components = 0;
        switch (format.format) {
        case GL_RED:
        case GL_RED_INTEGER:
        case GL_DEPTH_COMPONENT:
            components = 1;
            break;
        case GL_RG:
        case GL_RG_INTEGER:
            components = 2;
            break;
        case GL_RGB:
        case GL_RGB_INTEGER:
            components = 3;
            break;
        case GL_RGBA:
        case GL_BGRA:
        case GL_RGBA_INTEGER:
            components = 4;
            break;
        default:
            return 0;
        }
        texelBytes = componentBytes * components;
    }
    }
    const uint64_t row = (uint64_t(width) * texelBytes + 3) & ~uint64_t(3);
    return row * height;
}

void detectSingleChannelSRGB() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    bool found = false;
    for (GLint i = 0; i < count && !found; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        found = name && std::strcmp(name, "GL_EXT_texture_sRGB_R8") == 0;
    }
    singleChannelSRGB = found;
}

void setSingleChannelSRGBAvailable(bool available) {
    singleChannelSRGB = available;
}

uint32_t singleChannelSRGBFormat() {
    return singleChannelSRGB ? GL_SR8 : uint32_t(GL_SRGB8);
}

} // namespace gl
} // namespace gpu
