#pragma once

#include <glm/fwd.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "BoxBase.h"

class AACube;
class Extents;
class Transform;

// Axis-aligned box: minimum corner plus size. The default box is empty (corner at +infinity, size 0).
class AABox {
public:
    AABox();
    AABox(const glm::vec3& corner, const glm::vec3& dimensions);
    AABox(const glm::vec3& corner, float size);
    explicit AABox(const AACube& cube);
    explicit AABox(const Extents& extents);

    void assign(const glm::vec3& corner, const glm::vec3& dimensions);
    void assign(const glm::vec3& corner, float size);
    // Keeps the centre where it is.
    void setDimensionsAroundCenter(const glm::vec3& dimensions);

    const glm::vec3& getCorner() const { return _corner; }
    const glm::vec3& getScale() const { return _scale; }
    const glm::vec3& getDimensions() const { return _scale; }
    const glm::vec3& getMinimumPoint() const { return _corner; }
    glm::vec3 getMaximumPoint() const { return _corner + _scale; }
    float getLargestDimension() const;

    glm::vec3 calcCenter() const;
    glm::vec3 getVertex(BoxVertex vertex) const;
    // (normal, d) with normal . p + d positive outside the box.
    glm::vec4 getPlane(BoxFace face) const;

    bool contains(const glm::vec3& point) const;
    bool contains(const glm::vec3& v0, const glm::vec3& v1, const glm::vec3& v2) const;
    // Inclusive: boxes sharing only a face or an edge touch.
    bool touches(const AABox& other) const;
    bool touches(const AACube& other) const;
    bool touchesSphere(const glm::vec3& center, float radius) const;
    bool touchesEllipsoid(const glm::vec3& center, const glm::vec3& radii) const;

    // The corners farthest and nearest along a direction (zero components take the minimum side), so a
    // plane test needs one corner instead of eight.
    glm::vec3 maxCornerAlong(const glm::vec3& normal) const;
    glm::vec3 minCornerAlong(const glm::vec3& normal) const;

    AABox clamp(float min, float max) const;

    // About the world origin, not the box centre; the box becomes the bounds of the turned corners.
    void rotate(const glm::quat& rotation);
    // Scale, then rotation, then translation, whatever the transform's flags say.
    void transform(const Transform& transform);
    // The centre goes through the full projective transform; the size through the absolute upper 3x3.
    void transform(const glm::mat4& matrix);

    bool findRayIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                             float& distance, BoxFace& face, glm::vec3& surfaceNormal) const;
    bool findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                  float& parabolicDistance, BoxFace& face, glm::vec3& surfaceNormal) const;
    // Cheap prefilters on the bounding sphere. The ray test doesn't look at which side the sphere is on.
    bool rayNearBoundingSphere(const glm::vec3& origin, const glm::vec3& direction) const;
    bool parabolaNearBoundingSphere(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                    const glm::vec3& planeNormal) const;

    // penetration: moving the sphere (capsule) by -penetration separates it from the box.
    bool penetrationOfSphere(const glm::vec3& center, float radius, glm::vec3& penetration) const;
    bool penetrationOfCapsule(const glm::vec3& start, const glm::vec3& end, float radius, glm::vec3& penetration) const;

    glm::vec3 nearestPointOnFace(const glm::vec3& point, BoxFace face) const;
    // Point of the face nearest to a line: origin with w = 1, direction with w = 0.
    glm::vec4 nearestPointOnFace(const glm::vec4& origin, const glm::vec4& direction, BoxFace face) const;

    bool operator==(const AABox& other) const { return _corner == other._corner && _scale == other._scale; }
    bool operator!=(const AABox& other) const { return !(*this == other); }

private:
    glm::vec3 _corner;
    glm::vec3 _scale;
};
