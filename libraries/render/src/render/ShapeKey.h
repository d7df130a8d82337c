#pragma once

// The flag set by which a shape asks the plumber for its pipeline, and the filters that describe
// families of keys.

#include <bitset>
#include <cstdint>
#include <functional>

class QDebug;

namespace render {

class ShapeKey {
public:
    enum FlagBit {
        MATERIAL = 0,
        TRANSLUCENT,
        LIGHTMAP,
        TANGENTS,
        UNLIT,
        DEFORMED,
        DUAL_QUAT_SKINNED,
        DEPTH_BIAS,
        WIREFRAME,
        FADE,
        CULL_FACE_NONE,
        CULL_FACE_FRONT,
        MTOON,
        TRIPLANAR,
        OWN_PIPELINE,
        INVALID,
        CUSTOM_0,
        NUM_FLAGS = CUSTOM_0 + 8,
        NUM_ENUMERABLE = OWN_PIPELINE,
    };
    static constexpr uint32_t ALL_BITS = 0x00FFFFFFu;
    static constexpr uint32_t CUSTOM_MASK = 0x00FF0000u;

    // Material cull-face modes.
    enum CullFaceMode { CULL_NONE = 0, CULL_FRONT = 1, CULL_BACK = 2 };

    ShapeKey() = default;
    explicit ShapeKey(uint32_t flags) : _flags(flags & ALL_BITS) {}

    class Builder {
    public:
        Builder() = default;
        Builder(ShapeKey key) : _flags(key._flags) {}
        ShapeKey build() const { return ShapeKey(_flags); }

        Builder& withMaterial() { return set(MATERIAL); }
        Builder& withTranslucent() { return set(TRANSLUCENT); }
        Builder& withLightMap() { return set(LIGHTMAP); }
        Builder& withTangents() { return set(TANGENTS); }
        Builder& withUnlit() { return set(UNLIT); }
        Builder& withDeformed() { return set(DEFORMED); }
        Builder& withDualQuatSkinned() { return set(DUAL_QUAT_SKINNED); }
        Builder& withDepthBias() { return set(DEPTH_BIAS); }
        Builder& withWireframe() { return set(WIREFRAME); }
        Builder& withFade() { return set(FADE); }
        Builder& withMToon() { return set(MTOON); }
        Builder& withTriplanar() { return set(TRIPLANAR); }
        Builder& withOwnPipeline() { return set(OWN_PIPELINE); }
        Builder& invalidate() { return set(INVALID); }
        Builder& withCullFaceMode(int mode) {
            switch (mode) {
            case CULL_NONE:
                set(CULL_FACE_NONE);
                clear(CULL_FACE_FRONT);
                break;
            case CULL_FRONT:
                set(CULL_FACE_FRONT);
                clear(CULL_FACE_NONE);
                break;
            default:
                clear(CULL_FACE_NONE);
                clear(CULL_FACE_FRONT);
                break;
            }
            return *this;
        }
        Builder& withCustom(uint8_t index) {
            _flags = (_flags & ~CUSTOM_MASK) | (uint32_t(index) << CUSTOM_0);
            return *this;
        }

        static ShapeKey ownPipeline() { return Builder().withOwnPipeline().build(); }
        static ShapeKey invalid() { return Builder().invalidate().build(); }

    private:
        Builder& set(int bit) {
            _flags |= 1u << bit;
            return *this;
        }
        Builder& clear(int bit) {
            _flags &= ~(1u << bit);
            return *this;
        }
        uint32_t _flags{0};
    };

    // A family of keys: required values under a mask of fixed bits.
    class Filter {
    public:
        Filter(uint32_t flags, uint32_t mask) : _flags(flags & ALL_BITS), _mask(mask & ALL_BITS) {}
        Filter(ShapeKey key) : _flags(key._flags), _mask(ALL_BITS) {}

        class Builder {
        public:
            Builder() { _mask = (1u << OWN_PIPELINE) | (1u << INVALID); }
            Filter build() const { return Filter(_flags, _mask); }

            Builder& with(int bit) {
                _flags |= 1u << bit;
                _mask |= 1u << bit;
                return *this;
            }
            Builder& without(int bit) {
                _flags &= ~(1u << bit);
                _mask |= 1u << bit;
                return *this;
            }
            Builder& withMaterial() { return with(MATERIAL); }
            Builder& withoutMaterial() { return without(MATERIAL); }
            Builder& withTranslucent() { return with(TRANSLUCENT); }
            Builder& withOpaque() { return without(TRANSLUCENT); }
            Builder& withDeformed() { return with(DEFORMED); }
            Builder& withoutDeformed() { return without(DEFORMED); }
            Builder& withFade() { return with(FADE); }
            Builder& withoutFade() { return without(FADE); }
            Builder& withWireframe() { return with(WIREFRAME); }
            Builder& withoutWireframe() { return without(WIREFRAME); }
            Builder& withCustom(uint8_t index) {
                _flags = (_flags & ~CUSTOM_MASK) | (uint32_t(index) << CUSTOM_0);
                _mask |= CUSTOM_MASK;
                return *this;
            }

        private:
            uint32_t _flags{0};
            uint32_t _mask{0};
        };

        uint32_t _flags;
        uint32_t _mask;
    };

    bool has(int bit) const { return (_flags >> bit) & 1u; }
    bool useMaterial() const { return has(MATERIAL); }
    bool isTranslucent() const { return has(TRANSLUCENT); }
    bool hasLightmap() const { return has(LIGHTMAP); }
    bool hasTangents() const { return has(TANGENTS); }
    bool isUnlit() const { return has(UNLIT); }
    bool isDeformed() const { return has(DEFORMED); }
    bool isDualQuatSkinned() const { return has(DUAL_QUAT_SKINNED); }
    bool isDepthBiased() const { return has(DEPTH_BIAS); }
    bool isWireframe() const { return has(WIREFRAME); }
    bool isCullFace() const { return !has(CULL_FACE_NONE) && !has(CULL_FACE_FRONT); }
    bool isFaded() const { return has(FADE); }
    bool isMToon() const { return has(MTOON); }
    bool isTriplanar() const { return has(TRIPLANAR); }
    bool hasOwnPipeline() const { return has(OWN_PIPELINE); }
    bool isValid() const { return !has(INVALID); }
    uint8_t getCustom() const { return uint8_t((_flags & CUSTOM_MASK) >> CUSTOM_0); }

    uint32_t getFlags() const { return _flags; }
    bool operator==(const ShapeKey& other) const { return _flags == other._flags; }
    bool operator!=(const ShapeKey& other) const { return _flags != other._flags; }
    ShapeKey operator|(const ShapeKey& other) const { return ShapeKey(_flags | other._flags); }

    struct Hash {
        size_t operator()(const ShapeKey& key) const { return std::hash<uint32_t>()(key._flags); }
    };
    struct KeyEqual {
        bool operator()(const ShapeKey& a, const ShapeKey& b) const { return a._flags == b._flags; }
    };

private:
    uint32_t _flags{0};
};

QDebug operator<<(QDebug debug, const ShapeKey& key);

} // namespace render
