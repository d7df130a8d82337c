// Small numerics shared by the inverse-kinematics nodes.

#include "IKUtil.h"

#include <glm/mat3x3.hpp>

#include "CubicHermiteSpline.h"
#include "GLMHelpers.h"

namespace ik {

glm::quat curveFrame(const CubicHermiteSplineFunctorWithArcLength& spline, float t, const glm::quat& reference) {
    glm::vec3 y = spline.d(t);
    const float length = glm::length(y);
    y = length > 1.0e-6f ? y / length : reference * Vectors::UNIT_Y;
    glm::vec3 u, v, w;
    generateBasisVectors(y, reference * Vectors::UNIT_X, u, v, w);
    return normalizedOrIdentity(glm::quat_cast(glm::mat3(v, u, glm::cross(v, u))));
}

} // namespace ik
