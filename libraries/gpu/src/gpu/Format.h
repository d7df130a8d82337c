#pragma once

// The 16-bit descriptor of one datum (vertex attribute, index, texel): semantic, dimension and
// type packed from the low bit. The value is stored in texture files, so every number is fixed.

#include <cstdint>

namespace gpu {

enum Type : uint8_t {
    F32 = 0,
    I32,
    U32,
    F16,
    I16,
    U16,
    I8,
    U8,
    NORM_I32,
    NORM_U32,
    NORM_I16,
    NORM_U16,
    NORM_I8,
    NORM_U8,
    NORM_U2,
    NORM_I10_10_10_2,
    BLOCK_COMPRESSED,
    NUM_TYPES,
};

enum Dimension : uint8_t {
    SCALAR = 0,
    VEC2,
    VEC3,
    VEC4,
    MAT2,
    MAT3,
    MAT4,
    BLOCK_4X4,
    NUM_DIMENSIONS,
};

enum Semantic : uint8_t {
    RAW = 0,
    RED = 1,
    RGB = 2,
    RGBA = 3,
    BGRA = 4,
    XY = 5,
    XYZ = 6,
    XYZW = 7,
    QUAT = 8,
    UV = 9,
    INDEX = 10,
    PART = 11,
    DEPTH = 12,
    STENCIL = 13,
    DEPTH_STENCIL = 14,
    SRED = 15,
    SRGB = 16,
    SRGBA = 17,
    SBGRA = 18,
    COMPRESSED = 19,
    COMPRESSED_BC1_SRGB = 20,
    COMPRESSED_BC1_SRGBA,
    COMPRESSED_BC3_SRGBA,
    COMPRESSED_BC4_RED,
    COMPRESSED_BC5_XY,
    COMPRESSED_BC6_RGB,
    COMPRESSED_BC7_SRGBA,
    COMPRESSED_ETC2_RGB,
    COMPRESSED_ETC2_SRGB,
    COMPRESSED_ETC2_RGB_PUNCHTHROUGH_ALPHA,
    COMPRESSED_ETC2_SRGB_PUNCHTHROUGH_ALPHA,
    COMPRESSED_ETC2_RGBA,
    COMPRESSED_ETC2_SRGBA,
    COMPRESSED_EAC_RED,
    COMPRESSED_EAC_RED_SIGNED,
    COMPRESSED_EAC_XY,
    COMPRESSED_EAC_XY_SIGNED = 36,
    _LAST_COMPRESSED = 37,
    R11G11B10 = 38,
    RGB9E5 = 39,
    UNIFORM = 40,
    UNIFORM_BUFFER = 41,
    RESOURCE_BUFFER = 42,
    SAMPLER = 43,
    SAMPLER_MULTISAMPLE = 44,
    SAMPLER_SHADOW = 45,
    NUM_SEMANTICS,
};

// Byte sizes and component counts; 0 for a value outside the tables.
uint32_t typeSize(uint32_t type);
uint32_t dimensionCount(uint32_t dimension);
uint32_t semanticSizeFactor(uint32_t semantic);

class Element {
public:
    constexpr Element() = default;
    // A field outside its table is logged once per call and kept (masked to its bit width); such an
    // element has size 0.
    Element(Dimension dimension, Type type, Semantic semantic);
    Element(uint32_t dimension, uint32_t type, uint32_t semantic);
    static constexpr Element fromValue(uint16_t value) { return Element(value, 0); }

    constexpr uint16_t getRaw() const { return _value; }
    constexpr Semantic getSemantic() const { return Semantic(_value & 0x7F); }
    constexpr Dimension getDimension() const { return Dimension((_value >> 7) & 0xF); }
    constexpr Type getType() const { return Type(_value >> 11); }
    bool isValid() const;

    // type size × dimension count × semantic size factor.
    uint32_t getSize() const;
    uint32_t getScalarCount() const { return dimensionCount(getDimension()); }
    bool isCompressed() const { return getDimension() == BLOCK_4X4; }

    constexpr bool operator==(const Element& other) const { return _value == other._value; }
    constexpr bool operator!=(const Element& other) const { return _value != other._value; }
    constexpr bool operator<(const Element& other) const { return _value < other._value; }

    static const Element COLOR_RGBA_32;            // 0x6983
    static const Element COLOR_SRGBA_32;           // 0x6991
    static const Element COLOR_BGRA_32;            // 0x6984
    static const Element COLOR_SBGRA_32;           // 0x6992
    static const Element COLOR_R_8;                // 0x6801
    static const Element COLOR_RGBA_2;             // 0x7183
    static const Element COLOR_R11G11B10;          // 0x0026
    static const Element COLOR_RGB9E5;             // 0x0027
    static const Element DEPTH24_STENCIL8;         // 0x100E
    static const Element VEC4F_COLOR_RGBA;         // 0x0183
    static const Element VEC2F_XY;                 // 0x0085
    static const Element VEC3F_XYZ;                // 0x0106
    static const Element VEC4F_XYZW;               // 0x0187
    static const Element VEC2F_UV;                 // 0x0089
    static const Element VEC4F_NORMALIZED_XYZ10W2; // 0x7987
    static const Element INDEX_UINT16;             // 0x280A
    static const Element INDEX_INT32;              // 0x080A
    static const Element PART_DRAWCALL;            // 0x118B
    static const Element SCALAR_U8_RAW;            // 0x3800, the default view element
    static const Element SCALAR_I8_RAW;            // 0x3000, a new texture's format

private:
    constexpr Element(uint16_t value, int) : _value(value) {}
    uint16_t _value{0x3800};
};

} // namespace gpu

namespace gpu {

// Shared by samplers and the depth and stencil tests.
enum ComparisonFunction : uint8_t {
    NEVER = 0,
    LESS,
    EQUAL,
    LESS_EQUAL,
    GREATER,
    NOT_EQUAL,
    GREATER_EQUAL,
    ALWAYS,
    NUM_COMPARISON_FUNCS,
};

} // namespace gpu
