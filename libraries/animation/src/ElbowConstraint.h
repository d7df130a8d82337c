#pragma once

// A hinge joint limit (elbows and knees): any swing off the hinge is removed and the angle about
// the hinge axis is clamped to a range.

#include <glm/vec3.hpp>

#include "RotationConstraint.h"

class ElbowConstraint : public RotationConstraint {
public:
    ElbowConstraint() = default;

    void setAxis(const glm::vec3& axis);
    void setAngleRange(float minAngle, float maxAngle);

    // Always true: the swing part is discarded even when nothing else changes.
    bool constrain(glm::quat& rotation) const override;
    glm::quat midRangeRotation() const override;

    const glm::vec3& getAxis() const { return _axis; }
    const glm::vec3& getPerpendicular() const { return _perpendicular; }
    float getMinAngle() const { return _minAngle; }
    float getMaxAngle() const { return _maxAngle; }

private:
    glm::vec3 _axis{0.0f};
    glm::vec3 _perpendicular{0.0f};
    float _minAngle{-3.14159265f};
    float _maxAngle{3.14159265f};
};
