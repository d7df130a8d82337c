#include "Plane.h"

#include <glm/geometric.hpp>

void Plane::setFromPoints(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    _normal = glm::normalize(glm::cross(b - a, c - a));
    _point = b;
    _dCoefficient = -glm::dot(_normal, _point);
}

void Plane::setFromNormalAndPoint(const glm::vec3& normal, const glm::vec3& point) {
    _normal = normal;
    _point = point;
    _dCoefficient = -glm::dot(_normal, _point);
}

float Plane::signedDistance(const glm::vec3& point) const {
    return glm::dot(_normal, point) + _dCoefficient;
}
