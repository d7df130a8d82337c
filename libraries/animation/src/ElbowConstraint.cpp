// A hinge joint limit (elbows and knees): any swing off the hinge is removed and the angle about
// the hinge axis is clamped to a range.

#include "ElbowConstraint.h"

#include <algorithm>
#include <cmath>

#include "AnimUtil.h"
#include "GeometryUtil.h"

namespace rotation_constraint {

float signedTwistAngle(const glm::quat& twist, const glm::vec3& axis, const glm::vec3& perpendicular) {
    const float magnitude = 2.0f * std::acos(std::min(1.0f, std::fabs(twist.w)));
    const glm::vec3 turned = twist * perpendicular;
    return glm::dot(axis, glm::cross(perpendicular, turned)) < 0.0f ? -magnitude : magnitude;
}

} // namespace rotation_constraint

void ElbowConstraint::setAxis(const glm::vec3& axis) {
    _axis = axis / glm::length(axis);
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(_axis[k]) > 0.57735f) {
            glm::vec3 perpendicular(0.0f);
            perpendicular[k] = -_axis[(k + 1) % 3];
            perpendicular[(k + 1) % 3] = _axis[k];
            _perpendicular = glm::normalize(perpendicular);
            return;
        }
    }
}

void ElbowConstraint::setAngleRange(float minAngle, float maxAngle) {
    _minAngle = std::min(minAngle, maxAngle);
    _maxAngle = std::max(minAngle, maxAngle);
}

bool ElbowConstraint::constrain(glm::quat& rotation) const {
    const glm::quat rel = rotation * glm::inverse(_restRotation);
    glm::quat swing, twist;
    swingTwistDecomposition(rel, _axis, swing, twist);
    const float angle = rotation_constraint::signedTwistAngle(twist, _axis, _perpendicular);
    const float clamped = std::min(_maxAngle, std::max(_minAngle, angle));
    if (clamped != angle) {
        twist = glm::angleAxis(clamped, _axis);
    }
    rotation = twist * _restRotation;
    return true;
}

glm::quat ElbowConstraint::midRangeRotation() const {
    const glm::quat ends[2] = {glm::angleAxis(_minAngle, _axis) * _restRotation,
                               glm::angleAxis(_maxAngle, _axis) * _restRotation};
    return averageRotations(2, ends);
}
