#pragma once

// Rotation, scale and translation, applied to a point in the order scale, rotation, translation.
// A flags word records which components differ from identity so that composition, inversion and
// matrix building skip the neutral ones. A rotation applied after a non-uniform scale is re-split
// into a rotation and an axis scale, so the product stays a rotation times a scale.

#include <cmath>
#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class QJsonObject;
class QJsonValue;

// Four-lane arithmetic for the composition hot paths (GCC and Clang vector extensions).
namespace transformlanes {
typedef float Lanes __attribute__((vector_size(16)));
// Memory seen as one vector. A memcpy of lanes that are only moved may be split into 8-byte moves, and
// a whole-vector load right after those stalls.
typedef float LanesInMemory __attribute__((vector_size(16), aligned(4), may_alias));

inline Lanes loadLanes(const void* address) {
    return *static_cast<const LanesInMemory*>(address);
}
inline void storeLanes(void* address, Lanes lanes) {
    *static_cast<LanesInMemory*>(address) = lanes;
}
inline Lanes load(const glm::quat& q) {
    return loadLanes(&q);
}
inline void store(glm::quat& q, Lanes lanes) {
    storeLanes(&q, lanes);
}
// A stored quaternion is later read as one vector, so it is written as one too.
inline void assign(glm::quat& q, const glm::quat& value) {
    store(q, Lanes{value.x, value.y, value.z, value.w});
}
// A vec3 stored with a fourth float so that it loads and stores as one vector. The fourth lane means
// nothing: no lane operation mixes it into the first three.
struct alignas(16) PaddedVec3 {
    PaddedVec3() = default;
    PaddedVec3(const glm::vec3& v) { *this = v; }
    // One 16-byte store: a whole-vector load soon after a narrower store cannot be forwarded and stalls.
    PaddedVec3& operator=(const glm::vec3& v) {
        storeLanes(this, Lanes{v.x, v.y, v.z, 0.0f});
        return *this;
    }
    glm::vec3 value;
    float pad{0.0f};
};
inline Lanes load(const PaddedVec3& v) {
    return loadLanes(&v);
}
inline void store(PaddedVec3& v, Lanes lanes) {
    storeLanes(&v, lanes);
}
inline Lanes cross(Lanes a, Lanes b) {
    Lanes c = a * __builtin_shufflevector(b, b, 1, 2, 0, 3) - __builtin_shufflevector(a, a, 1, 2, 0, 3) * b;
    return __builtin_shufflevector(c, c, 1, 2, 0, 3);
}
// q * v for a quaternion in x, y, z, w order and a vector with a zero fourth lane.
inline Lanes rotate(Lanes q, Lanes v) {
    Lanes u = __builtin_shufflevector(q, Lanes{0.0f, 0.0f, 0.0f, 0.0f}, 0, 1, 2, 4);
    Lanes w = __builtin_shufflevector(q, q, 3, 3, 3, 3);
    Lanes uv = cross(u, v);
    Lanes uuv = cross(u, uv);
    return v + (uv * w + uuv) * 2.0f;
}
// Hamilton product a * b.
inline Lanes multiply(Lanes a, Lanes b) {
    const Lanes signsX{1.0f, -1.0f, 1.0f, -1.0f};
    const Lanes signsY{1.0f, 1.0f, -1.0f, -1.0f};
    const Lanes signsZ{-1.0f, 1.0f, 1.0f, -1.0f};
    return __builtin_shufflevector(a, a, 3, 3, 3, 3) * b +
           __builtin_shufflevector(a, a, 0, 0, 0, 0) * __builtin_shufflevector(b, b, 3, 2, 1, 0) * signsX +
           __builtin_shufflevector(a, a, 1, 1, 1, 1) * __builtin_shufflevector(b, b, 2, 3, 0, 1) * signsY +
           __builtin_shufflevector(a, a, 2, 2, 2, 2) * __builtin_shufflevector(b, b, 1, 0, 3, 2) * signsZ;
}
} // namespace transformlanes

void warnZeroScale();
// False, with the warning "Scale is equal to 0", when a component is zero; NaN counts as non-zero.
inline bool isNonZeroScale(const glm::vec3& scale) {
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) {
        warnZeroScale();
        return false;
    }
    return true;
}

class Transform {
public:
    using Flags = uint32_t;
    enum Flag : Flags {
        FLAG_CACHE_INVALID = 1, // derived matrix stale; set by every change, never read to skip work
        FLAG_TRANSLATION = 2,
        FLAG_ROTATION = 4,
        FLAG_SCALING = 8,
        FLAG_NON_UNIFORM = 16,
        FLAG_ZERO_VALUES = 0x7E, // the bits that make a transform differ from identity
    };

    Transform() = default;
    Transform(const glm::quat& rotation, const glm::vec3& scale, const glm::vec3& translation) {
        setRotation(rotation);
        setScale(scale);
        setTranslation(translation);
    }
    explicit Transform(const glm::mat4& matrix) { setFromMatrix(matrix); }
    Transform(const Transform& other) { *this = other; }
    // Whole-vector moves: member-wise copies go float by float.
    Transform& operator=(const Transform& other) {
        using namespace transformlanes;
        const Lanes rotation = load(other._rotation);
        const Lanes scale = load(other._scale);
        const Lanes translation = load(other._translation);
        store(_rotation, rotation);
        store(_scale, scale);
        store(_translation, translation);
        _flags = other._flags | FLAG_CACHE_INVALID;
        return *this;
    }

    // The ten components compare as floats; the flags don't count.
    bool operator==(const Transform& other) const {
        return _rotation.x == other._rotation.x && _rotation.y == other._rotation.y &&
               _rotation.z == other._rotation.z && _rotation.w == other._rotation.w &&
               _scale.value == other._scale.value && _translation.value == other._translation.value;
    }
    bool operator!=(const Transform& other) const { return !(*this == other); }

    Transform& setIdentity() {
        transformlanes::assign(_rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        _scale = glm::vec3(1.0f);
        _translation = glm::vec3(0.0f);
        _flags = FLAG_CACHE_INVALID;
        return *this;
    }

    const glm::vec3& getTranslation() const { return _translation.value; }
    const glm::quat& getRotation() const { return _rotation; }
    const glm::vec3& getScale() const { return _scale.value; }
    Flags getFlags() const { return _flags; }

    bool isIdentity() const { return (_flags & FLAG_ZERO_VALUES) == 0; }
    bool isTranslating() const { return _flags & FLAG_TRANSLATION; }
    bool isRotating() const { return _flags & FLAG_ROTATION; }
    bool isScaling() const { return _flags & FLAG_SCALING; }
    bool isUniform() const { return !(_flags & FLAG_NON_UNIFORM); }
    bool isNonUniform() const { return _flags & FLAG_NON_UNIFORM; }

    bool hasNaN() const {
        return std::isnan(_rotation.x) || std::isnan(_rotation.y) || std::isnan(_rotation.z) ||
               std::isnan(_rotation.w) || std::isnan(glm::dot(_scale.value, _translation.value));
    }

    Transform& setTranslation(const glm::vec3& translation) {
        _flags |= FLAG_CACHE_INVALID;
        setFlag(FLAG_TRANSLATION, translation != glm::vec3(0.0f));
        _translation = translation;
        return *this;
    }
    // Stored as given: never normalised here.
    Transform& setRotation(const glm::quat& rotation) {
        _flags |= FLAG_CACHE_INVALID;
        setFlag(FLAG_ROTATION, !isIdentityRotation(rotation));
        transformlanes::assign(_rotation, rotation);
        return *this;
    }
    // 0, NaN and infinity are ignored.
    Transform& setUniformScale(float scale) {
        if (scale == 0.0f || !std::isfinite(scale)) {
            return *this;
        }
        _flags = (_flags | FLAG_CACHE_INVALID) & ~Flags(FLAG_NON_UNIFORM);
        setFlag(FLAG_SCALING, scale != 1.0f);
        _scale = glm::vec3(scale);
        return *this;
    }
    Transform& setScale(float scale) { return setUniformScale(scale); }
    Transform& setScale(const glm::vec3& scale);

    Transform& postTranslate(const glm::vec3& translation) {
        if (translation == glm::vec3(0.0f)) {
            return *this;
        }
        using namespace transformlanes;
        Lanes offset{translation.x, translation.y, translation.z, 0.0f};
        if (_flags & FLAG_SCALING) {
            offset *= load(_scale);
        }
        if (_flags & FLAG_ROTATION) {
            offset = rotate(load(_rotation), offset);
        }
        _flags |= FLAG_CACHE_INVALID | FLAG_TRANSLATION;
        store(_translation, load(_translation) + offset);
        return *this;
    }
    Transform& postRotate(const glm::quat& rotation) {
        if (isIdentityRotation(rotation)) {
            return *this;
        }
        _flags |= FLAG_CACHE_INVALID;
        if (_flags & FLAG_NON_UNIFORM) {
            rotateAfterNonUniformScale(rotation);
        } else {
            transformlanes::assign(_rotation, (_flags & FLAG_ROTATION) ? _rotation * rotation : rotation);
        }
        _flags |= FLAG_ROTATION;
        return *this;
    }
    Transform& postScale(const glm::vec3& scale) {
        if (!isNonZeroScale(scale)) {
            return *this;
        }
        _flags |= FLAG_CACHE_INVALID;
        if (scale.x != scale.y || scale.y != scale.z) {
            _flags |= FLAG_NON_UNIFORM;
        }
        _scale = (_flags & FLAG_SCALING) ? _scale.value * scale : scale;
        _flags |= FLAG_SCALING;
        return *this;
    }
    Transform& postScale(float scale) {
        if (scale == 0.0f || scale == 1.0f || !std::isfinite(scale)) {
            return *this;
        }
        if (!(_flags & FLAG_SCALING)) {
            return setUniformScale(scale);
        }
        _flags |= FLAG_CACHE_INVALID;
        _scale = _scale.value * scale;
        return *this;
    }

    // Ignored unless the matrix is affine within 1e-4.
    Transform& setFromMatrix(const glm::mat4& matrix);
    glm::mat4 getMatrix() const {
        glm::mat4 matrix(1.0f);
        getMatrix(matrix);
        return matrix;
    }
    glm::mat4& getMatrix(glm::mat4& matrix) const {
        if (_flags & FLAG_ROTATION) {
            // Unit rotation matrix of the stored quaternion, with the scale folded into its columns.
            const float x = _rotation.x, y = _rotation.y, z = _rotation.z, w = _rotation.w;
            const float xx = x * x, yy = y * y, zz = z * z, xz = x * z, xy = x * y, yz = y * z;
            const float wx = w * x, wy = w * y, wz = w * z;
            glm::vec3 scale = (_flags & FLAG_SCALING) ? _scale.value : glm::vec3(1.0f);
            matrix[0] = glm::vec4(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f) * scale.x;
            matrix[1] = glm::vec4(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f) * scale.y;
            matrix[2] = glm::vec4(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f) * scale.z;
        } else {
            matrix[0] = glm::vec4(_scale.value.x, 0.0f, 0.0f, 0.0f);
            matrix[1] = glm::vec4(0.0f, _scale.value.y, 0.0f, 0.0f);
            matrix[2] = glm::vec4(0.0f, 0.0f, _scale.value.z, 0.0f);
        }
        matrix[3] = glm::vec4(_translation.value, 1.0f);
        return matrix;
    }

    glm::vec3 transformPoint(const glm::vec3& point) const;
    glm::vec3 transformDirection(const glm::vec3& direction) const;

    Transform inverse() const {
        Transform result;
        inverse(result);
        return result;
    }
    Transform& inverse(Transform& result) const {
        if (isIdentity()) {
            return result.setIdentity();
        }
        if ((_flags & (FLAG_NON_UNIFORM | FLAG_ROTATION)) == (FLAG_NON_UNIFORM | FLAG_ROTATION)) {
            return inverseWithShear(result);
        }
        // Inverse scale, then the conjugate rotation, then the negated translation in that frame.
        glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
        glm::vec3 scale(1.0f);
        transformlanes::Lanes translation{0.0f, 0.0f, 0.0f, 0.0f};
        Flags flags = FLAG_CACHE_INVALID;
        if (_flags & FLAG_SCALING) {
            if (_flags & FLAG_NON_UNIFORM) {
                scale = 1.0f / _scale.value;
                const bool uniform = scale.x == scale.y && scale.y == scale.z;
                if (!isNonZeroScale(scale) || (uniform && !std::isfinite(scale.x))) {
                    scale = glm::vec3(1.0f);
                } else {
                    flags |= scaleFlags(scale);
                }
            } else {
                float inverseScale = 1.0f / _scale.value.x;
                if (inverseScale != 0.0f && std::isfinite(inverseScale)) {
                    scale = glm::vec3(inverseScale);
                    flags |= (inverseScale != 1.0f) ? Flags(FLAG_SCALING) : Flags(0);
                }
            }
        }
        if ((_flags & FLAG_ROTATION) && !isIdentityRotation(glm::conjugate(_rotation))) {
            rotation = glm::conjugate(_rotation);
            flags |= FLAG_ROTATION;
        }
        if ((_flags & FLAG_TRANSLATION) && _translation.value != glm::vec3(0.0f)) {
            using namespace transformlanes;
            Lanes offset = -load(_translation);
            if (flags & FLAG_SCALING) {
                offset *= Lanes{scale.x, scale.y, scale.z, 0.0f};
            }
            if (flags & FLAG_ROTATION) {
                offset = rotate(Lanes{rotation.x, rotation.y, rotation.z, rotation.w}, offset);
            }
            translation = offset;
            flags |= FLAG_TRANSLATION;
        }
        transformlanes::assign(result._rotation, rotation);
        result._scale = scale;
        transformlanes::store(result._translation, translation);
        result._flags = flags;
        return result;
    }

    // result = left * right: right applies to a point first. result may be either operand.
    static Transform& mult(Transform& result, const Transform& left, const Transform& right) {
        if (right.isIdentity()) {
            return result = left;
        }
        if (left.isIdentity()) {
            return result = right;
        }
        const Flags leftFlags = left._flags;
        const Flags rightFlags = right._flags;
        if ((leftFlags & FLAG_NON_UNIFORM) && (rightFlags & FLAG_ROTATION) && !isIdentityRotation(right._rotation)) {
            return multWithShear(result, left, right);
        }
        // The post-operations of right on a copy of left, without the copy. Right's flags are trusted
        // without testing its values: a flagged component that happens to be neutral composes to the
        // same values and only leaves a conservative bit set.
        // Checked before any vector work: the warning is a call, and vectors live across a call spill.
        const bool scaling = (rightFlags & FLAG_SCALING) && isNonZeroScale(right._scale.value);
        using namespace transformlanes;
        Flags flags = leftFlags | FLAG_CACHE_INVALID;
        Lanes translation = load(left._translation);
        if (rightFlags & FLAG_TRANSLATION) {
            Lanes offset = load(right._translation);
            if (leftFlags & FLAG_SCALING) {
                offset *= load(left._scale);
            }
            if (leftFlags & FLAG_ROTATION) {
                offset = rotate(load(left._rotation), offset);
            }
            translation += offset;
            flags |= FLAG_TRANSLATION;
        }
        Lanes rotation = load(left._rotation);
        if (rightFlags & FLAG_ROTATION) {
            rotation = (leftFlags & FLAG_ROTATION) ? multiply(rotation, load(right._rotation)) : load(right._rotation);
            flags |= FLAG_ROTATION;
        }
        Lanes scale = load(left._scale);
        if (scaling) {
            const glm::vec3& factor = right._scale.value;
            if (factor.x != factor.y || factor.y != factor.z) {
                flags |= FLAG_NON_UNIFORM;
            }
            scale = (leftFlags & FLAG_SCALING) ? scale * load(right._scale) : load(right._scale);
            flags |= FLAG_SCALING;
        }
        store(result._rotation, rotation);
        store(result._scale, scale);
        store(result._translation, translation);
        result._flags = flags;
        return result;
    }
    // result = inverse(left) * right, without building the inverse first.
    static Transform& leftInverseMult(Transform& result, const Transform& left, const Transform& right);
    // other, expressed in this transform's frame.
    Transform toLocalFrame(const Transform& other) const;

    static QJsonObject toJson(const Transform& transform);
    static Transform fromJson(const QJsonValue& json);

private:
    static bool isIdentityRotation(const glm::quat& rotation) {
        return rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f && rotation.w == 1.0f;
    }
    void setFlag(Flag flag, bool set) { _flags = set ? (_flags | flag) : (_flags & ~Flags(flag)); }
    // Stores a scale already accepted by isNonZeroScale.
    void storeScale(const glm::vec3& scale) {
        if (scale.x == scale.y && scale.y == scale.z) {
            setUniformScale(scale.x);
        } else {
            _flags |= FLAG_CACHE_INVALID | FLAG_SCALING | FLAG_NON_UNIFORM;
            _scale = scale;
        }
    }
    static Flags scaleFlags(const glm::vec3& scale) {
        if (scale.x != scale.y || scale.y != scale.z) {
            return FLAG_SCALING | FLAG_NON_UNIFORM;
        }
        return scale.x != 1.0f ? Flags(FLAG_SCALING) : Flags(0);
    }
    void rotateAfterNonUniformScale(const glm::quat& rotation);
    // The cases where a rotation follows a non-uniform scale and the product has to be re-split.
    Transform& inverseWithShear(Transform& result) const;
    static Transform& multWithShear(Transform& result, const Transform& left, const Transform& right);

    glm::quat _rotation{1.0f, 0.0f, 0.0f, 0.0f};
    transformlanes::PaddedVec3 _scale{glm::vec3(1.0f)};
    transformlanes::PaddedVec3 _translation{glm::vec3(0.0f)};
    Flags _flags{FLAG_CACHE_INVALID};
};

#include "HashCombine.h"

namespace std {
template <>
struct hash<Transform> {
    size_t operator()(const Transform& transform) const {
        uint64_t seed = 0;
        hashCombine(seed, transform.getTranslation(), transform.getRotation(), transform.getScale());
        return size_t(seed);
    }
};
} // namespace std
