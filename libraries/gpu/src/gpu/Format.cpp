#include "Format.h"

#include "GPULogging.h"

namespace gpu {

namespace {

constexpr uint8_t TYPE_SIZES[NUM_TYPES] = {4, 4, 4, 2, 2, 2, 1, 1, 4, 4, 2, 2, 1, 1, 1, 1, 1};
constexpr uint8_t DIMENSION_COUNTS[NUM_DIMENSIONS] = {1, 2, 3, 4, 4, 9, 16, 1};
// Bytes of one 4×4 block for the block-compressed semantics 20 to 36; 1 for every other semantic.
constexpr uint8_t COMPRESSED_BLOCK_SIZES[] = {8, 8, 16, 8, 16, 16, 16, 8, 8, 8, 8, 16, 16, 8, 8, 16, 16};

} // namespace

uint32_t typeSize(uint32_t type) {
    return type < NUM_TYPES ? TYPE_SIZES[type] : 0;
}

uint32_t dimensionCount(uint32_t dimension) {
    return dimension < NUM_DIMENSIONS ? DIMENSION_COUNTS[dimension] : 0;
}

uint32_t semanticSizeFactor(uint32_t semantic) {
    if (semantic >= NUM_SEMANTICS) {
        return 0;
    }
    if (semantic >= COMPRESSED_BC1_SRGB && semantic <= COMPRESSED_EAC_XY_SIGNED) {
        return COMPRESSED_BLOCK_SIZES[semantic - COMPRESSED_BC1_SRGB];
    }
    return 1;
}

Element::Element(Dimension dimension, Type type, Semantic semantic)
    : Element(uint32_t(dimension), uint32_t(type), uint32_t(semantic)) {}

Element::Element(uint32_t dimension, uint32_t type, uint32_t semantic)
    : _value(uint16_t((semantic & 0x7F) | ((dimension & 0xF) << 7) | ((type & 0x1F) << 11))) {
    if (semantic >= NUM_SEMANTICS || dimension >= NUM_DIMENSIONS || type >= NUM_TYPES) {
        qCWarning(gpulogging) << "Element out of range: semantic" << semantic << "dimension" << dimension << "type"
                              << type;
    }
}

bool Element::isValid() const {
    return getSemantic() < NUM_SEMANTICS && getDimension() < NUM_DIMENSIONS && getType() < NUM_TYPES;
}

uint32_t Element::getSize() const {
    return typeSize(getType()) * dimensionCount(getDimension()) * semanticSizeFactor(getSemantic());
}

const Element Element::COLOR_RGBA_32 = Element::fromValue(0x6983);
const Element Element::COLOR_SRGBA_32 = Element::fromValue(0x6991);
const Element Element::COLOR_BGRA_32 = Element::fromValue(0x6984);
const Element Element::COLOR_SBGRA_32 = Element::fromValue(0x6992);
const Element Element::COLOR_R_8 = Element::fromValue(0x6801);
const Element Element::COLOR_RGBA_2 = Element::fromValue(0x7183);
const Element Element::COLOR_R11G11B10 = Element::fromValue(0x0026);
const Element Element::COLOR_RGB9E5 = Element::fromValue(0x0027);
const Element Element::DEPTH24_STENCIL8 = Element::fromValue(0x100E);
const Element Element::VEC4F_COLOR_RGBA = Element::fromValue(0x0183);
const Element Element::VEC2F_XY = Element::fromValue(0x0085);
const Element Element::VEC3F_XYZ = Element::fromValue(0x0106);
const Element Element::VEC4F_XYZW = Element::fromValue(0x0187);
const Element Element::VEC2F_UV = Element::fromValue(0x0089);
const Element Element::VEC4F_NORMALIZED_XYZ10W2 = Element::fromValue(0x7987);
const Element Element::INDEX_UINT16 = Element::fromValue(0x280A);
const Element Element::INDEX_INT32 = Element::fromValue(0x080A);
const Element Element::PART_DRAWCALL = Element::fromValue(0x118B);
const Element Element::SCALAR_U8_RAW = Element::fromValue(0x3800);
const Element Element::SCALAR_I8_RAW = Element::fromValue(0x3000);

} // namespace gpu
