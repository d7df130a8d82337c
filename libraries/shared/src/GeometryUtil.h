#pragma once

// Closed-form intersection and point tests used by every pick: rays and parabolic paths against
// triangles, spheres, capsules, boxes and rectangles, the polynomial solvers behind the curved
// tests, and a few small operations on triangles, lines and rotations.
//
// Out parameters are written only when a test reports a hit or success.

#include <vector>

#include <glm/fwd.hpp>
#include <glm/vec3.hpp>

#include "BoxBase.h"

class Plane;

struct Triangle {
    glm::vec3 v0;
    glm::vec3 v1;
    glm::vec3 v2;

    // Front face is the side from which v0, v1, v2 run counter-clockwise.
    glm::vec3 getNormal() const;
    float getArea() const;
    // Affine use only: no division by w.
    Triangle transform(const glm::mat4& transform) const;
};

// Rays: origin + t * direction, t >= 0. Distances are in units of the direction's length.
bool findRayTriangleIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& v0,
                                 const glm::vec3& v1, const glm::vec3& v2, float& distance, bool allowBackface = false);
bool findRayTriangleIntersection(const glm::vec3& origin, const glm::vec3& direction, const Triangle& triangle,
                                 float& distance, bool allowBackface = false);
bool findRaySphereIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& center,
                               float radius, float& distance);
// inverseDirection is 1 / direction per component, computed once by the caller.
bool findRayBoxIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                            const glm::vec3& corner, const glm::vec3& scale, float& distance, BoxFace& face,
                            glm::vec3& surfaceNormal);
bool findRayRectangleIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::quat& rotation,
                                  const glm::vec3& position, const glm::vec2& dimensions, float& distance);

bool isPointInBox(const glm::vec3& point, const glm::vec3& corner, const glm::vec3& scale);
bool isPointInCapsule(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end, float radius);
// Closest point of the segment minus the point.
glm::vec3 segmentClosestPointOffset(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end);
// offset is the closest point of the other shape minus the sphere's centre.
bool findSpherePenetration(const glm::vec3& offset, const glm::vec3& fallbackDirection, float radius,
                           glm::vec3& penetration);
bool findSphereSpherePenetration(const glm::vec3& centerA, float radiusA, const glm::vec3& centerB, float radiusB,
                                 glm::vec3& penetration);
// Writes s = t = 0 and returns false for parallel lines.
bool findClosestApproachOfLines(const glm::vec3& pointA, const glm::vec3& directionA, const glm::vec3& pointB,
                                const glm::vec3& directionB, float& s, float& t);

// Polynomial roots. A slot is written only for a real root: callers preset the slots (usually to the
// largest float) so an unwritten slot never passes a "t < best" filter.
bool solveQuadratic(float a, float b, float c, glm::vec2& roots);
// x^3 + a x^2 + b x + c. Returns 3 (three real roots), 2 (a real double root in slots 1 and 2) or
// 1 (slot 0 real; slots 1 and 2 the real and imaginary parts of the complex pair).
int solveCubic(float a, float b, float c, glm::vec3& roots);
// x^4 + a x^3 + b x^2 + c x + d. True when at least one real root was written.
bool solveQuartic(float a, float b, float c, float d, glm::vec4& roots);

// Parabolic paths: origin + velocity * t + 0.5 * acceleration * t^2, t > 0. The distance reported
// is that t, not an arc length.
bool findParabolaBoxIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                 const glm::vec3& corner, const glm::vec3& scale, float& parabolicDistance,
                                 BoxFace& face, glm::vec3& surfaceNormal);
bool findParabolaSphereIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                    const glm::vec3& center, float radius, float& parabolicDistance);
// rotation turns the capsule's local +y onto the direction from start to end.
bool findParabolaCapsuleIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                     const glm::vec3& start, const glm::vec3& end, float radius,
                                     const glm::quat& rotation, float& parabolicDistance);
bool findParabolaTriangleIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                      const glm::vec3& v0, const glm::vec3& v1, const glm::vec3& v2,
                                      float& parabolicDistance, bool allowBackface = false);
bool findParabolaTriangleIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                      const Triangle& triangle, float& parabolicDistance, bool allowBackface = false);
// The path is given in the rectangle's own frame: the rectangle lies in z = 0, centred on the origin.
bool findParabolaRectangleIntersection(const glm::vec3& origin, const glm::vec3& velocity,
                                       const glm::vec3& acceleration, const glm::vec2& dimensions,
                                       float& parabolicDistance);

// Cuts away what lies behind the plane (negative signed distance). Writes 0, 1 or 2 triangles, at most
// capacity (at least 1); the pieces don't keep the input's winding.
int clipTriangleByPlane(const Triangle& triangle, const Plane& plane, Triangle* clipped, int capacity);
// Clips by each plane in turn; stops, with what it has, as soon as the output is full.
int clipTriangleByPlanes(const Triangle& triangle, const Plane* planes, int planeCount, Triangle* clipped,
                         int capacity);

// Rotation q = swing * twist, twist being a rotation about the (unit) direction.
void swingTwistDecomposition(const glm::quat& rotation, const glm::vec3& direction, glm::quat& swing, glm::quat& twist);

// Hull of 14 planes (three axes and four diagonals, both ways): appends each edge as two points,
// moved by offset. Does nothing unless there are exactly 14 values.
void computeKdopEdges(const std::vector<float>& dots, const glm::vec3& offset, std::vector<glm::vec3>& edges);
