#pragma once

#include <QtCore/QMetaType>

#include <glm/vec3.hpp>

// Base of the shapes a pick can be cast along.
struct MathPick {
    virtual ~MathPick() = default;
};

// The ray of a pick: origin + t * direction, t >= 0.
struct PickRay : public MathPick {
    PickRay() = default;
    PickRay(const glm::vec3& origin, const glm::vec3& direction) : origin(origin), direction(direction) {}
    bool operator==(const PickRay& other) const { return origin == other.origin && direction == other.direction; }
    bool operator!=(const PickRay& other) const { return !(*this == other); }

    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
};

Q_DECLARE_METATYPE(PickRay)

#include "HashCombine.h"

namespace std {
template <>
struct hash<PickRay> {
    size_t operator()(const PickRay& ray) const {
        uint64_t seed = 0;
        hashCombine(seed, ray.origin, ray.direction);
        return size_t(seed);
    }
};
} // namespace std
