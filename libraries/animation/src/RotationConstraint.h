#pragma once

// A joint limit: pulls a joint's rotation relative to its parent back into an allowed range that
// is expressed relative to a rest rotation.

#include <glm/gtc/quaternion.hpp>

class RotationConstraint {
public:
    RotationConstraint() = default;
    virtual ~RotationConstraint() = default;

    virtual void setRestRotation(const glm::quat& rotation) { _restRotation = rotation; }
    const glm::quat& getRestRotation() const { return _restRotation; }

    // Clamps rotation in place; answers whether it was changed.
    virtual bool constrain(glm::quat& rotation) const = 0;
    virtual bool isLowerSpineJoint() const { return false; }
    // Widens the limits just enough to allow rotation (undoing the previous widening first).
    virtual void adaptLimitsTo(const glm::quat& rotation) {}
    virtual void clearTwistMemory() {}
    virtual glm::quat midRangeRotation() const = 0;

protected:
    glm::quat _restRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

namespace rotation_constraint {
// The signed angle of twist about axis, measured by where it carries the reference perpendicular.
float signedTwistAngle(const glm::quat& twist, const glm::vec3& axis, const glm::vec3& perpendicular);
} // namespace rotation_constraint
