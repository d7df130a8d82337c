#include "AACube.h"

#include <cmath>

#include <glm/glm.hpp>

#include "AABox.h"
#include "Extents.h"
#include "GeometryUtil.h"

AACube::AACube(const AABox& box) : _corner(box.getCorner()), _scale(box.getLargestDimension()) {}

AACube::AACube(const Extents& extents) : AACube(AABox(extents)) {}

void AACube::setBox(const glm::vec3& corner, float size) {
    _corner = corner;
    _scale = size;
}

glm::vec3 AACube::calcCenter() const {
    return _corner + glm::vec3(_scale / 2.0f);
}

glm::vec3 AACube::getFarCorner() const {
    return _corner + glm::vec3(_scale);
}

glm::vec3 AACube::getVertex(BoxVertex vertex) const {
    return AABox(*this).getVertex(vertex);
}

bool AACube::contains(const glm::vec3& point) const {
    return isPointInBox(point, _corner, glm::vec3(_scale));
}

bool AACube::contains(const AACube& other) const {
    for (int i = 0; i < NUM_BOX_VERTICES; ++i) {
        if (!contains(other.getVertex(static_cast<BoxVertex>(i)))) {
            return false;
        }
    }
    return true;
}

bool AACube::contains(const AABox& other) const {
    for (int i = 0; i < NUM_BOX_VERTICES; ++i) {
        if (!contains(other.getVertex(static_cast<BoxVertex>(i)))) {
            return false;
        }
    }
    return true;
}

bool AACube::touches(const AACube& other) const {
    return AABox(*this).touches(other);
}

bool AACube::touches(const AABox& other) const {
    return AABox(*this).touches(other);
}

bool AACube::touchesSphere(const glm::vec3& center, float radius) const {
    return AABox(*this).touchesSphere(center, radius);
}

glm::vec3 AACube::maxCornerAlong(const glm::vec3& normal) const {
    return AABox(*this).maxCornerAlong(normal);
}

glm::vec3 AACube::minCornerAlong(const glm::vec3& normal) const {
    return AABox(*this).minCornerAlong(normal);
}

bool AACube::hasNaN() const {
    return std::isnan(_corner.x) || std::isnan(_corner.y) || std::isnan(_corner.z) || std::isnan(_scale);
}

AABox AACube::clamp(float min, float max) const {
    return AABox(*this).clamp(min, max);
}

void AACube::addPoint(const glm::vec3& point) {
    const glm::vec3 oldFarCorner = getFarCorner();
    const glm::vec3 newCorner = glm::min(_corner, point);
    const glm::vec3 toPoint = point - newCorner;
    const glm::vec3 toOldFar = oldFarCorner - newCorner;
    float newScale = _scale;
    for (int i = 0; i < 3; ++i) {
        newScale = glm::max(newScale, glm::max(toPoint[i], toOldFar[i]));
    }
    _corner = newCorner;
    _scale = newScale;
}

bool AACube::findRayIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                                 float& distance, BoxFace& face, glm::vec3& surfaceNormal) const {
    return findRayBoxIntersection(origin, direction, inverseDirection, _corner, glm::vec3(_scale), distance, face,
                                  surfaceNormal);
}

bool AACube::findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                      float& parabolicDistance, BoxFace& face, glm::vec3& surfaceNormal) const {
    return findParabolaBoxIntersection(origin, velocity, acceleration, _corner, glm::vec3(_scale), parabolicDistance,
                                       face, surfaceNormal);
}

bool AACube::penetrationOfSphere(const glm::vec3& center, float radius, glm::vec3& penetration) const {
    return AABox(*this).penetrationOfSphere(center, radius, penetration);
}

glm::vec3 AACube::nearestPointOnFace(const glm::vec3& point, BoxFace face) const {
    return AABox(*this).nearestPointOnFace(point, face);
}
