// The "Vec3" global: stateless vector arithmetic for scripts.

#include "Vec3.h"

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include <NumericalConstants.h>

#include "MathPrinting.h"

namespace {

constexpr float POLAR_EPSILON = 1e-6f;
constexpr float FLOAT_LIMIT = std::numeric_limits<float>::max();

const glm::vec3 UNIT_X_VALUE(1.0f, 0.0f, 0.0f);
const glm::vec3 UNIT_Y_VALUE(0.0f, 1.0f, 0.0f);
const glm::vec3 UNIT_Z_VALUE(0.0f, 0.0f, 1.0f);
const glm::vec3 UNIT_XY_VALUE = glm::normalize(UNIT_X_VALUE + UNIT_Y_VALUE);
const glm::vec3 UNIT_XZ_VALUE = glm::normalize(UNIT_X_VALUE + UNIT_Z_VALUE);
const glm::vec3 UNIT_YZ_VALUE = glm::normalize(UNIT_Y_VALUE + UNIT_Z_VALUE);
const glm::vec3 UNIT_XYZ_VALUE = glm::normalize(UNIT_X_VALUE + UNIT_Y_VALUE + UNIT_Z_VALUE);

float zeroIfTiny(float value) {
    return std::fabs(value) < POLAR_EPSILON ? 0.0f : value;
}

} // namespace

glm::vec3 Vec3::UNIT_X() const {
    return UNIT_X_VALUE;
}
glm::vec3 Vec3::UNIT_Y() const {
    return UNIT_Y_VALUE;
}
glm::vec3 Vec3::UNIT_Z() const {
    return UNIT_Z_VALUE;
}
glm::vec3 Vec3::UNIT_NEG_X() const {
    return -UNIT_X_VALUE;
}
glm::vec3 Vec3::UNIT_NEG_Y() const {
    return -UNIT_Y_VALUE;
}
glm::vec3 Vec3::UNIT_NEG_Z() const {
    return -UNIT_Z_VALUE;
}
glm::vec3 Vec3::UNIT_XY() const {
    return UNIT_XY_VALUE;
}
glm::vec3 Vec3::UNIT_XZ() const {
    return UNIT_XZ_VALUE;
}
glm::vec3 Vec3::UNIT_YZ() const {
    return UNIT_YZ_VALUE;
}
glm::vec3 Vec3::UNIT_XYZ() const {
    return UNIT_XYZ_VALUE;
}
glm::vec3 Vec3::FLOAT_MAX() const {
    return glm::vec3(FLOAT_LIMIT);
}
// The most negative float, not the smallest positive one.
glm::vec3 Vec3::FLOAT_MIN() const {
    return glm::vec3(-FLOAT_LIMIT);
}
glm::vec3 Vec3::ZERO() const {
    return glm::vec3(0.0f);
}
glm::vec3 Vec3::ONE() const {
    return glm::vec3(1.0f);
}
glm::vec3 Vec3::TWO() const {
    return glm::vec3(2.0f);
}
glm::vec3 Vec3::HALF() const {
    return glm::vec3(0.5f);
}
glm::vec3 Vec3::RIGHT() const {
    return UNIT_X_VALUE;
}
glm::vec3 Vec3::UP() const {
    return UNIT_Y_VALUE;
}
glm::vec3 Vec3::FRONT() const {
    return -UNIT_Z_VALUE;
}

glm::vec3 Vec3::reflect(const glm::vec3& v1, const glm::vec3& v2) const {
    return v1 - 2.0f * glm::dot(v2, v1) * v2;
}

glm::vec3 Vec3::cross(const glm::vec3& v1, const glm::vec3& v2) const {
    return glm::cross(v1, v2);
}

float Vec3::dot(const glm::vec3& v1, const glm::vec3& v2) const {
    return glm::dot(v1, v2);
}

glm::vec3 Vec3::multiply(const glm::vec3& v1, float f) const {
    return v1 * f;
}

glm::vec3 Vec3::multiply(float f, const glm::vec3& v1) const {
    return v1 * f;
}

glm::vec3 Vec3::multiplyVbyV(const glm::vec3& v1, const glm::vec3& v2) const {
    return v1 * v2;
}

glm::vec3 Vec3::multiplyQbyV(const glm::quat& q, const glm::vec3& v) const {
    return q * v;
}

glm::vec3 Vec3::sum(const glm::vec3& v1, const glm::vec3& v2) const {
    return v1 + v2;
}

glm::vec3 Vec3::subtract(const glm::vec3& v1, const glm::vec3& v2) const {
    return v1 - v2;
}

float Vec3::length(const glm::vec3& v) const {
    return glm::length(v);
}

float Vec3::distance(const glm::vec3& v1, const glm::vec3& v2) const {
    return glm::distance(v1, v2);
}

float Vec3::orientedAngle(const glm::vec3& v1, const glm::vec3& v2, const glm::vec3& v3) const {
    const glm::vec3 a = glm::normalize(v1);
    const glm::vec3 b = glm::normalize(v2);
    const glm::vec3 reference = glm::normalize(v3);
    float angle = std::acos(glm::clamp(glm::dot(a, b), -1.0f, 1.0f));
    if (glm::dot(glm::cross(a, b), reference) < 0.0f) {
        angle = -angle;
    }
    return angle * DEGREES_PER_RADIAN;
}

glm::vec3 Vec3::normalize(const glm::vec3& v) const {
    return v / glm::length(v);
}

glm::vec3 Vec3::mix(const glm::vec3& v1, const glm::vec3& v2, float m) const {
    return v1 + (v2 - v1) * m;
}

void Vec3::print(const QString& label, const glm::vec3& v) const {
    MathPrinting::print(label, MathPrinting::toText(v));
}

bool Vec3::equal(const glm::vec3& v1, const glm::vec3& v2) const {
    return v1.x == v2.x && v1.y == v2.y && v1.z == v2.z;
}

bool Vec3::withinEpsilon(const glm::vec3& v1, const glm::vec3& v2, float epsilon) const {
    const glm::vec3 difference = v2 - v1;
    return glm::dot(difference, difference) <= epsilon * epsilon;
}

glm::vec3 Vec3::toPolar(const glm::vec3& v) const {
    const float radius = glm::length(v);
    if (std::fabs(radius) < POLAR_EPSILON) {
        return glm::vec3(0.0f);
    }
    const float elevation = zeroIfTiny(std::asin(-v.y / radius));
    const float azimuth = zeroIfTiny(std::atan2(v.x, v.z));
    return glm::vec3(elevation, azimuth, radius);
}

glm::vec3 Vec3::fromPolar(const glm::vec3& polar) const {
    return fromPolar(polar.x, polar.y) * polar.z;
}

glm::vec3 Vec3::fromPolar(float elevation, float azimuth) const {
    return glm::vec3(zeroIfTiny(std::sin(azimuth) * std::cos(elevation)), zeroIfTiny(-std::sin(elevation)),
                     zeroIfTiny(std::cos(azimuth) * std::cos(elevation)));
}

float Vec3::getAngle(const glm::vec3& v1, const glm::vec3& v2) const {
    return std::acos(glm::dot(glm::normalize(v1), glm::normalize(v2)));
}
