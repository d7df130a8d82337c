// Nine-coefficient irradiance of a cube map, and the fixed presets for lights without one.

#include <cmath>
#include <cstring>

#include <glm/gtc/constants.hpp>

#include "GPULogging.h"
#include "ProfileRange.h"
#include "Storage.h"
#include "Texture.h"
#include "TraceCategories.h"

namespace gpu {

namespace {

constexpr float PRESETS[SphericalHarmonics::NUM_PRESETS][9][3] = {
    {{0.871297f, 0.875222f, 0.864470f},
     {0.175058f, 0.245335f, 0.312891f},
     {0.034675f, 0.036107f, 0.037362f},
     {-0.004629f, -0.029448f, -0.048028f},
     {-0.120535f, -0.121160f, -0.117507f},
     {0.003242f, 0.003624f, 0.007511f},
     {-0.028667f, -0.024926f, -0.020998f},
     {-0.077539f, -0.086325f, -0.091591f},
     {-0.161784f, -0.191783f, -0.219152f}},
    {{0.79f, 0.44f, 0.54f},
     {0.39f, 0.35f, 0.60f},
     {-0.34f, -0.18f, -0.27f},
     {-0.29f, -0.06f, 0.01f},
     {-0.11f, -0.05f, -0.12f},
     {-0.26f, -0.22f, -0.47f},
     {-0.16f, -0.09f, -0.15f},
     {0.56f, 0.21f, 0.14f},
     {0.21f, -0.05f, -0.30f}},
    {{0.38f, 0.43f, 0.45f},
     {0.29f, 0.36f, 0.41f},
     {0.04f, 0.03f, 0.01f},
     {-0.10f, -0.10f, -0.09f},
     {-0.06f, -0.06f, -0.04f},
     {0.01f, -0.01f, -0.05f},
     {-0.09f, -0.13f, -0.15f},
     {-0.06f, -0.05f, -0.04f},
     {0.02f, 0.00f, -0.05f}},
    {{0.36f, 0.26f, 0.23f},
     {0.18f, 0.14f, 0.13f},
     {-0.02f, -0.01f, 0.00f},
     {0.03f, 0.02f, -0.00f},
     {0.02f, 0.01f, -0.00f},
     {-0.05f, -0.03f, -0.01f},
     {-0.09f, -0.08f, -0.07f},
     {0.01f, 0.00f, 0.00f},
     {-0.08f, -0.03f, -0.00f}},
    {{0.32f, 0.31f, 0.35f},
     {0.37f, 0.37f, 0.43f},
     {0.00f, 0.00f, 0.00f},
     {-0.01f, -0.01f, -0.01f},
     {-0.02f, -0.02f, -0.03f},
     {-0.01f, -0.01f, -0.01f},
     {-0.28f, -0.28f, -0.32f},
     {0.00f, 0.00f, 0.00f},
     {-0.24f, -0.24f, -0.28f}},
    {{1.04f, 0.76f, 0.71f},
     {0.44f, 0.34f, 0.34f},
     {-0.22f, -0.18f, -0.17f},
     {0.71f, 0.54f, 0.56f},
     {0.64f, 0.50f, 0.52f},
     {-0.12f, -0.09f, -0.08f},
     {-0.37f, -0.28f, -0.32f},
     {-0.17f, -0.13f, -0.13f},
     {0.55f, 0.42f, 0.42f}},
    {{0.64f, 0.67f, 0.73f},
     {0.28f, 0.32f, 0.33f},
     {0.42f, 0.60f, 0.77f},
     {-0.05f, -0.04f, -0.02f},
     {-0.10f, -0.08f, -0.05f},
     {0.25f, 0.39f, 0.53f},
     {0.38f, 0.54f, 0.71f},
     {0.06f, 0.01f, -0.02f},
     {-0.03f, -0.02f, -0.03f}},
    {{0.32f, 0.36f, 0.38f},
     {0.37f, 0.41f, 0.45f},
     {-0.01f, -0.01f, -0.01f},
     {-0.10f, -0.12f, -0.12f},
     {-0.13f, -0.15f, -0.17f},
     {-0.01f, -0.02f, 0.02f},
     {-0.07f, -0.08f, -0.09f},
     {0.02f, 0.03f, 0.03f},
     {-0.29f, -0.32f, -0.36f}},
    {{0.79f, 0.94f, 0.98f},
     {0.44f, 0.56f, 0.70f},
     {-0.10f, -0.18f, -0.27f},
     {0.45f, 0.38f, 0.20f},
     {0.18f, 0.14f, 0.05f},
     {-0.14f, -0.22f, -0.31f},
     {-0.39f, -0.40f, -0.36f},
     {0.09f, 0.07f, 0.04f},
     {0.67f, 0.67f, 0.52f}},
    {{0.68f, 0.69f, 0.70f},
     {0.32f, 0.37f, 0.44f},
     {-0.17f, -0.17f, -0.17f},
     {-0.45f, -0.42f, -0.34f},
     {-0.17f, -0.17f, -0.15f},
     {-0.08f, -0.09f, -0.10f},
     {-0.03f, -0.02f, -0.01f},
     {0.16f, 0.14f, 0.10f},
     {0.37f, 0.31f, 0.20f}},
};

// Unsigned small floats (5-bit exponent, 6- or 5-bit mantissa), decoded through tables: each texel
// of a large cube is read, so the decode must cost next to nothing.
struct PackedFloatTables {
    float f11[2048];
    float f10[1024];
    float e5[32];

    static float decodeSmallFloat(uint32_t bits, uint32_t mantissaBits) {
        const uint32_t exponent = bits >> mantissaBits;
        const uint32_t mantissa = bits & ((1u << mantissaBits) - 1);
        const float scale = float(1u << mantissaBits);
        if (exponent == 0) {
            return std::ldexp(float(mantissa) / scale, -14);
        }
        if (exponent == 31) {
            return mantissa ? NAN : INFINITY;
        }
        return std::ldexp(1.0f + float(mantissa) / scale, int(exponent) - 15);
    }

    PackedFloatTables() {
        for (uint32_t bits = 0; bits < 2048; ++bits) {
            f11[bits] = decodeSmallFloat(bits, 6);
        }
        for (uint32_t bits = 0; bits < 1024; ++bits) {
            f10[bits] = decodeSmallFloat(bits, 5);
        }
        // Shared exponent: value = mantissa × 2^(exponent − 15 − 9).
        for (int exponent = 0; exponent < 32; ++exponent) {
            e5[exponent] = std::ldexp(1.0f, exponent - 24);
        }
    }
};

const PackedFloatTables& packedFloatTables() {
    static const PackedFloatTables tables;
    return tables;
}

struct SrgbTable {
    float values[256];
    SrgbTable() {
        for (int c = 0; c < 256; ++c) {
            values[c] = std::pow(float(c) / 255.0f, 2.2f);
        }
    }
};

const SrgbTable& srgbTable() {
    static const SrgbTable table;
    return table;
}

enum class TexelDecoding { BGRA8, R11G11B10, RGB9E5 };

// Two texels a step into separate running sums, so consecutive additions don't wait on each other.
template <TexelDecoding DECODING>
inline void addTexel(const PackedFloatTables& tables, uint32_t packed, float& r, float& g, float& b) {
    if (DECODING == TexelDecoding::R11G11B10) {
        r += tables.f11[packed & 0x7FF];
        g += tables.f11[(packed >> 11) & 0x7FF];
        b += tables.f10[packed >> 22];
    } else {
        const float scale = tables.e5[packed >> 27];
        r += float(packed & 0x1FF) * scale;
        g += float((packed >> 9) & 0x1FF) * scale;
        b += float((packed >> 18) & 0x1FF) * scale;
    }
}

template <TexelDecoding DECODING>
glm::vec3 sumPackedBlock(const Byte* face, uint32_t width, uint32_t left, uint32_t top, uint32_t n) {
    const PackedFloatTables& tables = packedFloatTables();
    float r0 = 0.0f, g0 = 0.0f, b0 = 0.0f, r1 = 0.0f, g1 = 0.0f, b1 = 0.0f;
    const uint32_t whole = n & ~1u;
    for (uint32_t row = top; row < top + n; ++row) {
        const Byte* texel = face + (size_t(row) * width + left) * 4;
        uint32_t column = 0;
        for (; column < whole; column += 2, texel += 8) {
            uint32_t packed[2];
            std::memcpy(packed, texel, sizeof(packed));
            addTexel<DECODING>(tables, packed[0], r0, g0, b0);
            addTexel<DECODING>(tables, packed[1], r1, g1, b1);
        }
        if (column < n) {
            uint32_t packed;
            std::memcpy(&packed, texel, 4);
            addTexel<DECODING>(tables, packed, r0, g0, b0);
        }
    }
    return glm::vec3(r0 + r1, g0 + g1, b0 + b1);
}

glm::vec3 sumBlock(const Byte* face, uint32_t width, uint32_t left, uint32_t top, uint32_t n, TexelDecoding decoding) {
    if (decoding == TexelDecoding::R11G11B10) {
        return sumPackedBlock<TexelDecoding::R11G11B10>(face, width, left, top, n);
    }
    if (decoding == TexelDecoding::RGB9E5) {
        return sumPackedBlock<TexelDecoding::RGB9E5>(face, width, left, top, n);
    }
    const float* srgb = srgbTable().values;
    glm::vec3 sum(0.0f);
    for (uint32_t row = top; row < top + n; ++row) {
        const Byte* texel = face + (size_t(row) * width + left) * 4;
        for (uint32_t column = 0; column < n; ++column, texel += 4) {
            sum.r += srgb[texel[2]];
            sum.g += srgb[texel[1]];
            sum.b += srgb[texel[0]];
        }
    }
    return sum;
}

} // namespace

void SphericalHarmonics::assignPreset(int preset) {
    if (preset < 0 || preset >= NUM_PRESETS) {
        return;
    }
    for (int i = 0; i < 9; ++i) {
        coefficient(i) = glm::vec3(PRESETS[preset][i][0], PRESETS[preset][i][1], PRESETS[preset][i][2]);
    }
}

bool sphericalHarmonicsFromTexture(const Texture& texture, std::vector<glm::vec3>& output, uint32_t order,
                                   BackendTarget target) {
    output.clear();
    const uint32_t width = texture.getWidth();
    if (width != texture.getHeight() || order != 3 || width == 0) {
        return false;
    }
    ProfileRange range(traceRenderGpu(), QStringLiteral("sphericalHarmonicsFromTexture"), 0xff00ff00);

    TexelDecoding decoding = TexelDecoding::BGRA8;
    if (target != BackendTarget::GLES32) {
        const Semantic semantic = texture.getStoredMipFormat().getSemantic();
        if (semantic == R11G11B10) {
            decoding = TexelDecoding::R11G11B10;
        } else if (semantic == RGB9E5) {
            decoding = TexelDecoding::RGB9E5;
        } else {
            qCCritical(gpulogging) << "sphericalHarmonicsFromTexture() : cannot read the stored mip format"
                                   << texture.getStoredMipFormat().getRaw();
            return false;
        }
    }

    constexpr uint32_t COUNT = 9;
    float red[COUNT] = {};
    float green[COUNT] = {};
    float blue[COUNT] = {};
    float weightSum = 0.0f;
    const uint32_t stride = width / std::min(width, 32u);
    const uint32_t half = stride / 2;
    const Size faceBytes = Size(width) * width * 4;
    const float basisConstants[5] = {float(0.282095), float(0.488603), float(1.092548), float(0.946175),
                                     float(0.315392)};
    const float halfConstant = float(0.546274);

    for (uint8_t face = 0; face < Texture::CUBE_FACE_COUNT; ++face) {
        const storage::StoragePointer bytes =
            texture.getStorage() ? texture.getStorage()->getMipFace(0, face) : storage::StoragePointer();
        if (!bytes || bytes->size() == 0) {
            continue;
        }
        if (bytes->size() < faceBytes) {
            qCWarning(gpulogging) << "sphericalHarmonicsFromTexture() : face" << face << "holds" << bytes->size()
                                  << "bytes, fewer than" << faceBytes << "; skipped";
            continue;
        }
        ProfileRange faceRange(traceRenderGpu(), QStringLiteral("ProcessFace"), 0xff0000ff);
        const Byte* data = bytes->data();
        for (uint32_t y = half; y + half < width; y += stride) {
            const float v = float(2 * y + 1) / float(width) - 1.0f;
            for (uint32_t x = half; x + half < width; x += stride) {
                const float u = float(2 * x + 1) / float(width) - 1.0f;
                glm::vec3 direction;
                switch (face) {
                case 0:
                    direction = glm::vec3(-1.0f, v, u);
                    break;
                case 1:
                    direction = glm::vec3(1.0f, v, -u);
                    break;
                case 2:
                    direction = glm::vec3(-u, -1.0f, -v);
                    break;
                case 3:
                    direction = glm::vec3(-u, 1.0f, v);
                    break;
                case 4:
                    direction = glm::vec3(u, -v, 1.0f);
                    break;
                default:
                    direction = glm::vec3(-u, -v, -1.0f);
                    break;
                }
                direction = glm::normalize(direction);
                const float temp = 1.0f + u * u + v * v;
                const float weight = 4.0f / (temp * std::sqrt(temp));
                weightSum += weight;

                const float dx = direction.x, dy = direction.y, dz = direction.z;
                const float basis[COUNT] = {basisConstants[0],
                                            -basisConstants[1] * dy,
                                            basisConstants[1] * dz,
                                            -basisConstants[1] * dx,
                                            basisConstants[2] * dx * dy,
                                            -basisConstants[2] * dy * dz,
                                            basisConstants[3] * dz * dz - basisConstants[4],
                                            -basisConstants[2] * dx * dz,
                                            halfConstant * (dx * dx - dy * dy)};
                const glm::vec3 colour = sumBlock(data, width, x - half, y - half, stride, decoding) * weight;
                for (uint32_t i = 0; i < COUNT; ++i) {
                    red[i] += basis[i] * colour.r;
                    green[i] += basis[i] * colour.g;
                    blue[i] += basis[i] * colour.b;
                }
            }
        }
    }

    output.assign(COUNT, glm::vec3(0.0f));
    if (weightSum > 0.0f) {
        const float normalization = 12.566371f / (float(stride * stride) * weightSum);
        for (uint32_t i = 0; i < COUNT; ++i) {
            output[i] = glm::vec3(red[i], green[i], blue[i]) * normalization;
        }
    }
    return true;
}

} // namespace gpu
