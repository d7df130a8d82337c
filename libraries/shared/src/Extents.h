#pragma once

// The smallest and largest coordinates of everything added: the bounds of a mesh or a model, grown
// point by point while it is read.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class AABox;
class QDebug;
class Transform;

class Extents {
public:
    Extents() = default;
    Extents(const glm::vec3& minimum, const glm::vec3& maximum) : minimum(minimum), maximum(maximum) {}

    // Empty: the first point added becomes both corners.
    void reset();
    // A coordinate that is NaN leaves that axis unchanged.
    void addPoint(const glm::vec3& point);
    void addBox(const AABox& box);
    void addBox(const glm::vec3& corner, const glm::vec3& scale);
    // Both bounds included; NaN is outside.
    bool containsPoint(const glm::vec3& point) const;
    // The axis-aligned bounds of the turned box.
    void rotate(const glm::quat& rotation);
    // Scale, rotation and translation of the transform, whatever its flags say.
    void applyTransform(const Transform& transform);

    bool operator==(const Extents& other) const { return minimum == other.minimum && maximum == other.maximum; }
    bool operator!=(const Extents& other) const { return !(*this == other); }

    glm::vec3 minimum{3.4028235e38f};
    glm::vec3 maximum{-3.4028235e38f};
};

QDebug operator<<(QDebug debug, const Extents& extents);
