#pragma once

#include <glm/vec3.hpp>

#include "BoxBase.h"

class AABox;
class Extents;

// Axis-aligned cube: minimum corner plus one edge length.
class AACube {
public:
    AACube() : _corner(0.0f), _scale(0.0f) {}
    AACube(const glm::vec3& corner, float size) : _corner(corner), _scale(size) {}
    // The smallest cube at the box's corner that holds the box.
    explicit AACube(const AABox& box);
    explicit AACube(const Extents& extents);

    void setBox(const glm::vec3& corner, float size);

    const glm::vec3& getCorner() const { return _corner; }
    float getScale() const { return _scale; }
    glm::vec3 getDimensions() const { return glm::vec3(_scale); }
    glm::vec3 getMinimumPoint() const { return _corner; }
    glm::vec3 getMaximumPoint() const { return getFarCorner(); }
    float getLargestDimension() const { return _scale; }

    glm::vec3 calcCenter() const;
    glm::vec3 getFarCorner() const;
    glm::vec3 getVertex(BoxVertex vertex) const;

    bool contains(const glm::vec3& point) const;
    bool contains(const AACube& other) const;
    bool contains(const AABox& other) const;
    bool touches(const AACube& other) const;
    bool touches(const AABox& other) const;
    bool touchesSphere(const glm::vec3& center, float radius) const;

    glm::vec3 maxCornerAlong(const glm::vec3& normal) const;
    glm::vec3 minCornerAlong(const glm::vec3& normal) const;

    bool hasNaN() const;
    AABox clamp(float min, float max) const;
    // Grows to hold the point, keeping everything it held.
    void addPoint(const glm::vec3& point);

    bool findRayIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                             float& distance, BoxFace& face, glm::vec3& surfaceNormal) const;
    bool findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                  float& parabolicDistance, BoxFace& face, glm::vec3& surfaceNormal) const;
    bool penetrationOfSphere(const glm::vec3& center, float radius, glm::vec3& penetration) const;
    glm::vec3 nearestPointOnFace(const glm::vec3& point, BoxFace face) const;

    bool operator==(const AACube& other) const { return _corner == other._corner && _scale == other._scale; }
    bool operator!=(const AACube& other) const { return !(*this == other); }

private:
    glm::vec3 _corner;
    float _scale;
};
