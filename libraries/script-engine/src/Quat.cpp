// The "Quat" global: stateless quaternion arithmetic for scripts (x, y, z, w; w the scalar part).

#include "Quat.h"

#include <cmath>
#include <limits>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <GLMHelpers.h>
#include <NumericalConstants.h>

#include "MathPrinting.h"

namespace {

// Above this dot product the arc is too short for sines: interpolate linearly.
constexpr float LINEAR_THRESHOLD = 1.0f - std::numeric_limits<float>::epsilon();
constexpr float VERTICAL_LIMIT = 0.9999991f;

// Spherical interpolation along the arc as given (no shortest-arc flip), not normalised.
glm::quat interpolate(const glm::quat& q1, const glm::quat& q2, float t) {
    const float c = glm::dot(q1, q2);
    if (c > LINEAR_THRESHOLD) {
        return q1 + (q2 - q1) * t;
    }
    const float theta = std::acos(c);
    return (std::sin((1.0f - t) * theta) * q1 + std::sin(t * theta) * q2) / std::sin(theta);
}

} // namespace

glm::quat Quat::multiply(const glm::quat& q1, const glm::quat& q2) const {
    return q1 * q2;
}

glm::quat Quat::normalize(const glm::quat& q) const {
    const float length = std::sqrt(glm::dot(q, q));
    if (!(length > 0.0f)) {
        return IDENTITY();
    }
    return q / length;
}

glm::quat Quat::conjugate(const glm::quat& q) const {
    return glm::conjugate(q);
}

glm::quat Quat::lookAt(const glm::vec3& eye, const glm::vec3& center, const glm::vec3& up) const {
    return inverse(glm::quat_cast(glm::lookAtRH(eye, center, up)));
}

glm::quat Quat::lookAtSimple(const glm::vec3& eye, const glm::vec3& center) const {
    const glm::vec3 direction = glm::normalize(center - eye);
    // Looking straight up or down, world up is no use as the view's up.
    const glm::vec3 up =
        std::fabs(direction.y) > VERTICAL_LIMIT ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    return lookAt(eye, center, up);
}

glm::quat Quat::rotationBetween(const glm::vec3& v1, const glm::vec3& v2) const {
    return rotationBetweenVectors(v1, v2);
}

glm::quat Quat::fromVec3Degrees(const glm::vec3& vec3) const {
    return fromVec3Radians(vec3 * RADIANS_PER_DEGREE);
}

glm::quat Quat::fromVec3Radians(const glm::vec3& vec3) const {
    return glm::quat(vec3);
}

glm::quat Quat::fromPitchYawRollDegrees(float pitch, float yaw, float roll) const {
    return fromVec3Degrees(glm::vec3(pitch, yaw, roll));
}

glm::quat Quat::fromPitchYawRollRadians(float pitch, float yaw, float roll) const {
    return fromVec3Radians(glm::vec3(pitch, yaw, roll));
}

glm::quat Quat::inverse(const glm::quat& q) const {
    return glm::conjugate(q) / glm::dot(q, q);
}

glm::vec3 Quat::getFront(const glm::quat& orientation) const {
    return orientation * glm::vec3(0.0f, 0.0f, -1.0f);
}

glm::vec3 Quat::getForward(const glm::quat& orientation) const {
    return getFront(orientation);
}

glm::vec3 Quat::getRight(const glm::quat& orientation) const {
    return orientation * glm::vec3(1.0f, 0.0f, 0.0f);
}

glm::vec3 Quat::getUp(const glm::quat& orientation) const {
    return orientation * glm::vec3(0.0f, 1.0f, 0.0f);
}

glm::vec3 Quat::safeEulerAngles(const glm::quat& orientation) const {
    return ::safeEulerAngles(orientation) * DEGREES_PER_RADIAN;
}

glm::quat Quat::angleAxis(float angle, const glm::vec3& v) const {
    const float half = angle * RADIANS_PER_DEGREE * 0.5f;
    const glm::vec3 axisPart = v * std::sin(half);
    return glm::quat(std::cos(half), axisPart.x, axisPart.y, axisPart.z);
}

glm::vec3 Quat::axis(const glm::quat& orientation) const {
    const float t = 1.0f - orientation.w * orientation.w;
    if (t <= 0.0f) {
        return glm::vec3(0.0f, 0.0f, 1.0f);
    }
    return glm::vec3(orientation.x, orientation.y, orientation.z) / std::sqrt(t);
}

float Quat::angle(const glm::quat& orientation) const {
    return 2.0f * std::acos(orientation.w);
}

glm::quat Quat::mix(const glm::quat& q1, const glm::quat& q2, float alpha) const {
    return slerpShortestPath(q1, q2, alpha);
}

glm::quat Quat::slerp(const glm::quat& q1, const glm::quat& q2, float alpha) const {
    glm::quat target = q2;
    if (glm::dot(q1, q2) < 0.0f) {
        target = -q2;
    }
    return interpolate(q1, target, alpha);
}

glm::quat Quat::squad(const glm::quat& q1, const glm::quat& q2, const glm::quat& s1, const glm::quat& s2,
                      float h) const {
    return interpolate(interpolate(q1, q2, h), interpolate(s1, s2, h), 2.0f * (1.0f - h) * h);
}

float Quat::dot(const glm::quat& q1, const glm::quat& q2) const {
    return glm::dot(q1, q2);
}

void Quat::print(const QString& label, const glm::quat& q, bool asDegrees) const {
    MathPrinting::print(label, asDegrees ? MathPrinting::toText(safeEulerAngles(q)) : MathPrinting::toText(q));
}

void Quat::print(const QString& label, const glm::quat& q) const {
    print(label, q, false);
}

bool Quat::equal(const glm::quat& q1, const glm::quat& q2) const {
    return q1.x == q2.x && q1.y == q2.y && q1.z == q2.z && q1.w == q2.w;
}

glm::quat Quat::cancelOutRollAndPitch(const glm::quat& q) const {
    return yawOnlyOrientation(q);
}

glm::quat Quat::cancelOutRoll(const glm::quat& q) const {
    return lookAlongWithWorldUp(q);
}
