#pragma once

// How a texture is sampled: 28 bytes, cached by value in batches and stored with cached textures.

#include <cstdint>

#include <glm/vec4.hpp>

#include "Format.h"

class QJsonObject;

namespace gpu {

class Sampler {
public:
    enum Filter : uint8_t {
        FILTER_MIN_MAG_POINT = 0,
        FILTER_MIN_POINT_MAG_LINEAR,
        FILTER_MIN_LINEAR_MAG_POINT,
        FILTER_MIN_MAG_LINEAR,
        FILTER_MIN_MAG_MIP_POINT,
        FILTER_MIN_MAG_POINT_MIP_LINEAR,
        FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
        FILTER_MIN_POINT_MAG_MIP_LINEAR,
        FILTER_MIN_LINEAR_MAG_MIP_POINT,
        FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
        FILTER_MIN_MAG_LINEAR_MIP_POINT,
        FILTER_MIN_MAG_MIP_LINEAR,
        FILTER_ANISOTROPIC,
        NUM_FILTERS,
    };
    enum WrapMode : uint8_t {
        WRAP_REPEAT = 0,
        WRAP_MIRROR,
        WRAP_CLAMP,
        WRAP_BORDER,
        WRAP_MIRROR_ONCE,
        NUM_WRAP_MODES,
    };

    struct Desc {
        glm::vec4 _borderColor{1.0f};
        uint32_t _maxAnisotropy{16};
        uint8_t _filter{FILTER_MIN_MAG_MIP_LINEAR};
        uint8_t _comparisonFunc{ALWAYS};
        uint8_t _wrapModeU{WRAP_REPEAT};
        uint8_t _wrapModeV{WRAP_REPEAT};
        uint8_t _wrapModeW{WRAP_REPEAT};
        uint8_t _mipOffset{0};
        uint8_t _minMip{0};
        uint8_t _maxMip{255};
    };

    Sampler() = default;
    explicit Sampler(const Desc& desc) : _desc(desc) {}
    explicit Sampler(Filter filter, WrapMode wrap = WRAP_REPEAT) {
        _desc._filter = filter;
        _desc._wrapModeU = _desc._wrapModeV = _desc._wrapModeW = wrap;
    }

    const Desc& getDesc() const { return _desc; }
    const glm::vec4& getBorderColor() const { return _desc._borderColor; }
    uint32_t getMaxAnisotropy() const { return _desc._maxAnisotropy; }
    Filter getFilter() const { return Filter(_desc._filter); }
    ComparisonFunction getComparisonFunction() const { return ComparisonFunction(_desc._comparisonFunc); }
    WrapMode getWrapModeU() const { return WrapMode(_desc._wrapModeU); }
    WrapMode getWrapModeV() const { return WrapMode(_desc._wrapModeV); }
    WrapMode getWrapModeW() const { return WrapMode(_desc._wrapModeW); }
    uint8_t getMipOffset() const { return _desc._mipOffset; }
    uint8_t getMinMip() const { return _desc._minMip; }
    uint8_t getMaxMip() const { return _desc._maxMip; }

    bool operator==(const Sampler& other) const;
    bool operator!=(const Sampler& other) const { return !(*this == other); }

private:
    Desc _desc;
};

static_assert(sizeof(Sampler) == 28, "the sampler is a 28-byte record");

// A sampler from a material's JSON description; values of the wrong JSON type count as absent.
Sampler parseSamplerDescription(const QJsonObject& description);

} // namespace gpu
