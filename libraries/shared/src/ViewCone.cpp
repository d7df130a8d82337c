#include "ViewCone.h"

#include <cmath>
#include <cstring>

#include <QtCore/QtEndian>

#include <glm/geometric.hpp>

#include "GLMHelpers.h"
#include "SharedUtil.h"
#include "ViewFrustum.h"

namespace view_cone_detail {

uint8_t* writeFloat(uint8_t* out, float value) {
    quint32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    qToLittleEndian(bits, out);
    return out + sizeof(bits);
}

const uint8_t* readFloat(const uint8_t* in, float& value) {
    const quint32 bits = qFromLittleEndian<quint32>(in);
    std::memcpy(&value, &bits, sizeof(value));
    return in + sizeof(bits);
}

} // namespace view_cone_detail

void ViewCone::setAngle(float angle) {
    _angle = angle;
    _cosAngle = std::cos(angle);
    _sinAngle = std::sqrt(1.0f - _cosAngle * _cosAngle);
}

void ViewCone::setFromFrustum(const ViewFrustum& frustum) {
    _position = frustum.getPosition();
    _radius = frustum.getCenterRadius();
    _farClip = frustum.getFarClip();

    glm::vec3 sum(0.0f);
    for (int i = ViewFrustum::BOTTOM_LEFT_NEAR; i <= ViewFrustum::TOP_LEFT_NEAR; ++i) {
        sum += frustum.getCorner(i) - _position;
    }
    _direction = glm::normalize(sum * 0.25f);

    float angle = 0.0f;
    for (int i = ViewFrustum::BOTTOM_LEFT_NEAR; i <= ViewFrustum::TOP_LEFT_NEAR; ++i) {
        angle = std::max(angle, angleBetween(_direction, frustum.getCorner(i) - _position));
    }
    // The intersection test reads the sine and cosine, so they must describe this angle too.
    setAngle(angle);
}

void ViewCone::set(const glm::vec3& position, float radius) {
    _position = position;
    _radius = radius;
    _farClip = radius * 0.5f;
}

bool ViewCone::intersects(const glm::vec3& offset, float distance, float objectRadius) const {
    if (distance < objectRadius + _radius) {
        return true;
    }
    if (distance > objectRadius + _farClip) {
        return false;
    }
    // Accepts spheres whose angular extent reaches the cone.
    return glm::dot(_direction, offset) >
           std::sqrt(distance * distance - objectRadius * objectRadius) * _cosAngle - objectRadius * _sinAngle;
}

bool ViewCone::isNearlyEqual(const ViewCone& other) const {
    const glm::vec3 offset = _position - other._position;
    const float MAX_POSITION_DISTANCE_SQUARED = 25.0f;
    const float MAX_DIRECTION_ANGLE = 0.174533f;
    const float TOLERANCE = 0.01f;
    return glm::dot(offset, offset) < MAX_POSITION_DISTANCE_SQUARED &&
           angleBetween(_direction, other._direction) < MAX_DIRECTION_ANGLE &&
           isRelativelyClose(_angle, other._angle, TOLERANCE) &&
           isRelativelyClose(_farClip, other._farClip, TOLERANCE) &&
           isRelativelyClose(_radius, other._radius, TOLERANCE);
}

int ViewCone::serialize(uint8_t* buffer, int capacity) const {
    namespace vcd = view_cone_detail;
    if (!buffer || capacity < SERIALIZED_SIZE) {
        return 0;
    }
    uint8_t* out = buffer;
    for (float value : {_position.x, _position.y, _position.z, _direction.x, _direction.y, _direction.z}) {
        out = vcd::writeFloat(out, value);
    }
    // Radians go through the degree packing unchanged and come back as radians.
    out += packAngleToTwoBytes(out, _angle);
    out += packClipValueToTwoBytes(out, _farClip);
    out = vcd::writeFloat(out, _radius);
    return static_cast<int>(out - buffer);
}

int ViewCone::deserialize(const uint8_t* buffer, int length) {
    namespace vcd = view_cone_detail;
    if (!buffer || length < SERIALIZED_SIZE) {
        return 0;
    }
    const uint8_t* in = buffer;
    for (float* value : {&_position.x, &_position.y, &_position.z, &_direction.x, &_direction.y, &_direction.z}) {
        in = vcd::readFloat(in, *value);
    }
    float angle = 0.0f;
    in += unpackAngleFromTwoBytes(in, angle);
    in += unpackClipValueFromTwoBytes(in, _farClip);
    in = vcd::readFloat(in, _radius);
    setAngle(angle);
    return static_cast<int>(in - buffer);
}
