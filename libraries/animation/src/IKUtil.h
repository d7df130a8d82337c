#pragma once

// Small numerics shared by the inverse-kinematics nodes: finiteness checks for script-written
// targets, guarded quaternion normalisation and blending, and the frame of a joint on a curve.

#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class CubicHermiteSplineFunctorWithArcLength;

namespace ik {

// Targets arrive from scripts: anything not finite is refused before it reaches a solver.
inline bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool isFinite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// Makes q unit length; false for a rotation that is zero or not finite.
inline bool toUnitRotation(glm::quat& q) {
    const float length = glm::length(q);
    if (!(length > 1.0e-6f) || !std::isfinite(length) || !isFinite(q)) {
        return false;
    }
    q /= length;
    return true;
}

inline glm::quat normalizedOrIdentity(const glm::quat& q) {
    const float length = glm::length(q);
    return length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

// The normalised lerp on the shorter arc; the identity when the sum vanishes.
inline glm::quat nlerp(const glm::quat& a, glm::quat b, float alpha) {
    if (glm::dot(a, b) < 0.0f) {
        b = -b;
    }
    return normalizedOrIdentity((1.0f - alpha) * a + alpha * b);
}

// The frame of a joint at t on a curve: +Y along the curve, +X as close as possible to the
// reference's X axis. A curve of no length has no direction: the reference's own Y stands in.
glm::quat curveFrame(const CubicHermiteSplineFunctorWithArcLength& spline, float t, const glm::quat& reference);

} // namespace ik
