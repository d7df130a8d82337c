#pragma once

#include <glm/vec3.hpp>

// normal . p + d = 0 on the plane; signed distances are positive on the normal's side.
class Plane {
public:
    Plane() = default;
    Plane(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) { setFromPoints(a, b, c); }

    // The normal is normalised and follows a, b, c counter-clockwise.
    void setFromPoints(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);
    // The normal is taken as given.
    void setFromNormalAndPoint(const glm::vec3& normal, const glm::vec3& point);

    const glm::vec3& getNormal() const { return _normal; }
    const glm::vec3& getPoint() const { return _point; }
    float getDCoefficient() const { return _dCoefficient; }

    float signedDistance(const glm::vec3& point) const;

private:
    glm::vec3 _normal{0.0f};
    glm::vec3 _point{0.0f};
    float _dCoefficient{0.0f};
};
