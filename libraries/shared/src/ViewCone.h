#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

class ViewFrustum;

// The compact form of a view sent with octree queries and used to rank objects: a cone around the
// view direction, a central sphere and a far distance.
class ViewCone {
public:
    static constexpr int SERIALIZED_SIZE = 32;

    void setFromFrustum(const ViewFrustum& frustum);
    // The far clip follows the radius; direction and angle stay.
    void set(const glm::vec3& position, float radius);

    // offset: object centre minus cone position; distance: its length.
    bool intersects(const glm::vec3& offset, float distance, float objectRadius) const;
    bool isNearlyEqual(const ViewCone& other) const;

    // Both return the bytes written or read: SERIALIZED_SIZE, or 0 when the buffer is too short, in
    // which case nothing is written or read.
    int serialize(uint8_t* buffer, int capacity) const;
    int deserialize(const uint8_t* buffer, int length);

    const glm::vec3& getPosition() const { return _position; }
    const glm::vec3& getDirection() const { return _direction; }
    float getAngle() const { return _angle; }
    float getRadius() const { return _radius; }
    float getFarClip() const { return _farClip; }
    float getSinAngle() const { return _sinAngle; }
    float getCosAngle() const { return _cosAngle; }

private:
    void setAngle(float angle);

    glm::vec3 _position{0.0f};
    glm::vec3 _direction{0.0f, 0.0f, 1.0f};
    float _angle{1.0f};
    float _radius{10.0f};
    float _farClip{100.0f};
    float _sinAngle{0.70710677f};
    float _cosAngle{0.70710677f};
};
