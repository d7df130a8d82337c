#include "GeometryUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "NumericalConstants.h"
#include "Plane.h"

namespace geometry_util {

constexpr float MAX_FLOAT = std::numeric_limits<float>::max();
constexpr float INF = std::numeric_limits<float>::infinity();

} // namespace geometry_util

glm::vec3 Triangle::getNormal() const {
    return glm::normalize(glm::cross(v1 - v0, v2 - v0));
}

float Triangle::getArea() const {
    return 0.5f * glm::length(glm::cross(v1 - v0, v2 - v0));
}

Triangle Triangle::transform(const glm::mat4& matrix) const {
    return {glm::vec3(matrix * glm::vec4(v0, 1.0f)), glm::vec3(matrix * glm::vec4(v1, 1.0f)),
            glm::vec3(matrix * glm::vec4(v2, 1.0f))};
}

bool findRayTriangleIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& v0,
                                 const glm::vec3& v1, const glm::vec3& v2, float& distance, bool allowBackface) {
    using namespace geometry_util;
    const glm::vec3 e1 = v1 - v0;
    const glm::vec3 e2 = v2 - v0;
    const glm::vec3 p = glm::cross(direction, e2);
    const float det = glm::dot(e1, p);
    if (!allowBackface && det < EPSILON) {
        return false;
    }
    if (std::fabs(det) < EPSILON) {
        return false;
    }
    const float inverse = 1.0f / det;
    const glm::vec3 s = origin - v0;
    const float u = glm::dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(direction, q) * inverse;
    if (v < 0.0f || u + v > 1.0f) {
        return false;
    }
    const float t = glm::dot(e2, q) * inverse;
    // Written so that a NaN anywhere above ends here as a miss.
    if (!(t > EPSILON)) {
        return false;
    }
    distance = t;
    return true;
}

bool findRayTriangleIntersection(const glm::vec3& origin, const glm::vec3& direction, const Triangle& triangle,
                                 float& distance, bool allowBackface) {
    return findRayTriangleIntersection(origin, direction, triangle.v0, triangle.v1, triangle.v2, distance,
                                       allowBackface);
}

bool findRaySphereIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& center,
                               float radius, float& distance) {
    const glm::vec3 m = origin - center;
    const float c = glm::dot(m, m) - radius * radius;
    if (c < 0.0f) {
        distance = 0.0f;
        return true;
    }
    const float b = 2.0f * glm::dot(direction, m);
    const float a = glm::dot(direction, direction);
    const float discriminant = b * b - 4.0f * a * c;
    if (!(discriminant >= 0.0f)) {
        return false;
    }
    const float t = (-b - std::sqrt(discriminant)) / (2.0f * a);
    if (!(t >= 0.0f) || std::isinf(t)) {
        return false;
    }
    distance = t;
    return true;
}

bool findRayBoxIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                            const glm::vec3& corner, const glm::vec3& scale, float& distance, BoxFace& face,
                            glm::vec3& surfaceNormal) {
    using namespace geometry_util;
    float tEnter = -INF;
    float tExit = INF;
    int enterAxis = 0;
    int exitAxis = 0;
    for (int i = 0; i < 3; ++i) {
        const float t1 = (corner[i] - origin[i]) * inverseDirection[i];
        const float t2 = (corner[i] + scale[i] - origin[i]) * inverseDirection[i];
        if (std::isnan(t1) || std::isnan(t2)) {
            // 0 * infinity: the ray runs within one of this axis's face planes, which belongs to the box.
            // Any other NaN is bad input.
            const bool alongFace = direction[i] == 0.0f && corner[i] <= origin[i] && origin[i] <= corner[i] + scale[i];
            if (alongFace) {
                continue;
            }
            return false;
        }
        const float nearT = std::min(t1, t2);
        const float farT = std::max(t1, t2);
        if (nearT > tEnter) {
            tEnter = nearT;
            enterAxis = i;
        }
        if (farT < tExit) {
            tExit = farT;
            exitAxis = i;
        }
    }
    if (tExit < std::max(0.0f, tEnter)) {
        return false;
    }
    glm::vec3 normal(0.0f);
    float t;
    BoxFace hitFace;
    if (tEnter >= 0.0f) {
        const int k = enterAxis;
        t = tEnter;
        normal[k] = direction[k] > 0.0f ? -1.0f : 1.0f;
        hitFace = static_cast<BoxFace>(direction[k] > 0.0f ? 2 * k : 2 * k + 1);
    } else {
        const int k = exitAxis;
        t = tExit;
        normal[k] = direction[k] > 0.0f ? -1.0f : 1.0f;
        hitFace = static_cast<BoxFace>(direction[k] > 0.0f ? 2 * k + 1 : 2 * k);
    }
    // A zero direction from inside never leaves the box: no hit at infinity.
    if (!std::isfinite(t)) {
        return false;
    }
    distance = t + 0.0f; // no negative zero
    face = hitFace;
    surfaceNormal = normal;
    return true;
}

bool findRayRectangleIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::quat& rotation,
                                  const glm::vec3& position, const glm::vec2& dimensions, float& distance) {
    using namespace geometry_util;
    const glm::vec3 normal = rotation * glm::vec3(0.0f, 0.0f, -1.0f);
    const float along = glm::dot(direction, normal);
    const float height = glm::dot(origin - position, normal);
    float t;
    if (std::fabs(along) < EPSILON) {
        if (!(std::fabs(height) < EPSILON)) {
            return false;
        }
        t = std::max(0.0f, glm::dot(direction, position - origin));
    } else {
        t = -height / along;
        if (!(t > 0.0f)) {
            return false;
        }
    }
    const glm::vec3 local = glm::inverse(rotation) * (origin + t * direction - position);
    if (std::fabs(local.x) < dimensions.x / 2.0f && std::fabs(local.y) < dimensions.y / 2.0f && std::isfinite(t)) {
        distance = t;
        return true;
    }
    return false;
}

bool isPointInBox(const glm::vec3& point, const glm::vec3& corner, const glm::vec3& scale) {
    return corner.x <= point.x && point.x <= corner.x + scale.x && corner.y <= point.y &&
           point.y <= corner.y + scale.y && corner.z <= point.z && point.z <= corner.z + scale.z;
}

bool isPointInCapsule(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end, float radius) {
    const float length = glm::length(end - start);
    const glm::vec3 axis = (end - start) / length;
    const glm::vec3 offset = point - start;
    const float t = glm::dot(offset, axis);
    const glm::vec3 perpendicular = offset - axis * t;
    // Also outside for NaN, which is what a capsule with coincident ends produces.
    if (!(glm::dot(perpendicular, perpendicular) - radius * radius < 0.0f)) {
        return false;
    }
    if (t < 0.0f) {
        const glm::vec3 fromStart = point - start;
        return glm::dot(fromStart, fromStart) <= radius * radius;
    }
    if (t > length) {
        const glm::vec3 fromEnd = point - end;
        return glm::dot(fromEnd, fromEnd) <= radius * radius;
    }
    return true;
}

glm::vec3 segmentClosestPointOffset(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end) {
    using namespace geometry_util;
    const glm::vec3 segment = end - start;
    const float lengthSquared = glm::dot(segment, segment);
    glm::vec3 closest = start;
    if (lengthSquared >= EPSILON) {
        const float t = glm::dot(point - start, segment) / lengthSquared;
        if (t >= 1.0f) {
            closest = end;
        } else if (t > 0.0f) {
            closest = start + t * segment;
        }
    }
    return closest - point;
}

bool findSpherePenetration(const glm::vec3& offset, const glm::vec3& fallbackDirection, float radius,
                           glm::vec3& penetration) {
    using namespace geometry_util;
    const float length = glm::length(offset);
    if (length < EPSILON) {
        penetration = fallbackDirection * radius;
        return true;
    }
    if (length < radius) {
        penetration = offset * ((radius - length) / length);
        return true;
    }
    return false;
}

bool findSphereSpherePenetration(const glm::vec3& centerA, float radiusA, const glm::vec3& centerB, float radiusB,
                                 glm::vec3& penetration) {
    return findSpherePenetration(centerB - centerA, glm::vec3(0.0f, -1.0f, 0.0f), radiusA + radiusB, penetration);
}

bool findClosestApproachOfLines(const glm::vec3& pointA, const glm::vec3& directionA, const glm::vec3& pointB,
                                const glm::vec3& directionB, float& s, float& t) {
    const glm::vec3 normalB = glm::cross(directionB, glm::cross(directionA, directionB));
    const glm::vec3 normalA = glm::cross(directionA, glm::cross(directionB, directionA));
    const float denominatorA = glm::dot(directionA, normalB);
    const float denominatorB = glm::dot(directionB, normalA);
    if (denominatorA != 0.0f && denominatorB != 0.0f) {
        const float resultS = glm::dot(pointB - pointA, normalB) / denominatorA;
        const float resultT = glm::dot(pointA - pointB, normalA) / denominatorB;
        if (std::isfinite(resultS) && std::isfinite(resultT)) {
            s = resultS;
            t = resultT;
            return true;
        }
    }
    s = 0.0f;
    t = 0.0f;
    return false;
}

bool solveQuadratic(float a, float b, float c, glm::vec2& roots) {
    const float discriminant = b * b - 4.0f * a * c;
    if (!(discriminant >= 0.0f)) {
        return false;
    }
    const float root = std::sqrt(discriminant);
    roots[0] = (-b + root) / (2.0f * a);
    if (discriminant != 0.0f) {
        roots[1] = (-b - root) / (2.0f * a);
    }
    return true;
}

namespace geometry_util {

template <typename T>
struct CubicConstants;
template <>
struct CubicConstants<float> {
    static constexpr float TWO_PI = 6.2831855f;
    static constexpr float ONE_THIRD = 0.33333334f;
};
template <>
struct CubicConstants<double> {
    static constexpr double TWO_PI = 6.283185307179586;
    static constexpr double ONE_THIRD = 1.0 / 3.0;
};

template <typename T>
int solveCubic(T a, T b, T c, T roots[3]) {
    const T a2 = a * a;
    const T q = (a2 - T(3) * b) / T(9);
    const T r = (a * (T(2) * a2 - T(9) * b) + T(27) * c) / T(54);
    const T r2 = r * r;
    const T q3 = q * q * q;
    const T aThird = a / T(3);
    if (r2 < q3) {
        const T theta = std::acos(glm::clamp(r / std::sqrt(q3), T(-1), T(1)));
        const T scale = T(-2) * std::sqrt(q);
        roots[0] = scale * std::cos(theta / T(3)) - aThird;
        roots[1] = scale * std::cos((theta + CubicConstants<T>::TWO_PI) / T(3)) - aThird;
        roots[2] = scale * std::cos((theta - CubicConstants<T>::TWO_PI) / T(3)) - aThird;
        return 3;
    }
    T bigA = std::pow(std::fabs(r) + std::sqrt(r2 - q3), CubicConstants<T>::ONE_THIRD);
    if (r >= T(0)) {
        bigA = -bigA;
    }
    const T bigB = bigA == T(0) ? T(0) : q / bigA;
    roots[0] = (bigA + bigB) - aThird;
    roots[1] = T(-0.5) * (bigA + bigB) - aThird;
    roots[2] = T(0.5) * std::sqrt(T(3)) * (bigA - bigB);
    if (std::fabs(roots[2]) < T(EPSILON)) {
        roots[2] = roots[1];
        return 2;
    }
    return 1;
}

// Roots of x^2 + p x + q into two slots; complex roots (beyond a rounding-sized imaginary part) are not written.
bool writeQuadraticFactorRoots(double p, double q, glm::vec4& roots, int firstSlot) {
    const double discriminant = p * p - 4.0 * q;
    double real0;
    double real1;
    if (discriminant >= 0.0) {
        const double root = std::sqrt(discriminant);
        real0 = 0.5 * (-p + root);
        real1 = 0.5 * (-p - root);
    } else if (discriminant < 0.0 && 0.5 * std::sqrt(-discriminant) < EPSILON) {
        real0 = real1 = -0.5 * p;
    } else {
        return false;
    }
    bool written = false;
    if (!std::isnan(real0)) {
        roots[firstSlot] = float(real0);
        written = true;
    }
    if (!std::isnan(real1)) {
        roots[firstSlot + 1] = float(real1);
        written = true;
    }
    return written;
}

} // namespace geometry_util

int solveCubic(float a, float b, float c, glm::vec3& roots) {
    float result[3] = {roots[0], roots[1], roots[2]};
    const int count = geometry_util::solveCubic(a, b, c, result);
    roots = glm::vec3(result[0], result[1], result[2]);
    return count;
}

bool solveQuartic(float fa, float fb, float fc, float fd, glm::vec4& roots) {
    using namespace geometry_util;
    // Double precision inside: D = y^2 - 4d below cancels heavily, and in single precision whole real roots
    // went missing (measured against a double-precision companion-matrix solver).
    const double a = fa;
    const double b = fb;
    const double c = fc;
    const double d = fd;
    double cubicRoots[3] = {0.0, 0.0, 0.0};
    const int cubicCount = geometry_util::solveCubic(-b, a * c - 4.0 * d, 4.0 * b * d - a * a * d - c * c, cubicRoots);
    double y = cubicRoots[0];
    if (cubicCount > 1) {
        for (int i = 1; i < 3; ++i) {
            if (std::fabs(cubicRoots[i]) > std::fabs(y)) {
                y = cubicRoots[i];
            }
        }
    }

    double g;
    double h;
    double l;
    double m;
    const double bigD = y * y - 4.0 * d;
    if (std::fabs(bigD) < EPSILON) {
        g = h = 0.5 * y;
        const double bigE = a * a - 4.0 * (b - y);
        if (std::fabs(bigE) < EPSILON) {
            l = m = 0.5 * a;
        } else {
            const double root = std::sqrt(bigE);
            l = 0.5 * (a + root);
            m = 0.5 * (a - root);
        }
    } else {
        const double root = std::sqrt(bigD);
        h = 0.5 * (y - root);
        g = 0.5 * (y + root);
        l = (g * a - c) / (g - h);
        m = (c - h * a) / (g - h);
        // When g and h are close the division above loses most of its digits. l and m are also the roots of
        // z^2 - a z + (b - y); take that pair, matched to g and h through l h + m g = c, when it fits better.
        const double bigE = a * a - 4.0 * (b - y);
        if (bigE >= 0.0) {
            const double rootE = std::sqrt(bigE);
            double otherL = 0.5 * (a + rootE);
            double otherM = 0.5 * (a - rootE);
            if (std::fabs(otherM * h + otherL * g - c) < std::fabs(otherL * h + otherM * g - c)) {
                std::swap(otherL, otherM);
            }
            auto misfit = [&](double pl, double pm) {
                return std::fabs(pl * pm + y - b) + std::fabs(pl * h + pm * g - c);
            };
            const double current = misfit(l, m);
            if (misfit(otherL, otherM) < current || !std::isfinite(current)) {
                l = otherL;
                m = otherM;
            }
        }
    }

    const bool first = writeQuadraticFactorRoots(l, g, roots, 0);
    const bool second = writeQuadraticFactorRoots(m, h, roots, 2);
    return first || second;
}

namespace geometry_util {

enum class Crossing { Both, Rising, Falling };

// One axis's share of the parabola/box test.
class ParabolaBoxAxis {
public:
    ParabolaBoxAxis(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                    const glm::vec3& corner, const glm::vec3& scale, int axis, float& best, BoxFace& face,
                    glm::vec3& normal)
        : _origin(origin), _velocity(velocity), _acceleration(acceleration), _corner(corner), _scale(scale),
          _axis(axis), _best(best), _face(face), _normal(normal) {}

    // Accepts t when it is the earliest so far and the path is then within the face's bounds.
    bool tryCandidate(float t) {
        if (!(0.0f < t && t < _best)) {
            return false;
        }
        const glm::vec3 point = _origin + _velocity * t + 0.5f * _acceleration * t * t;
        for (int j = 0; j < 3; ++j) {
            if (j != _axis && !(_corner[j] <= point[j] && point[j] <= _corner[j] + _scale[j])) {
                return false;
            }
        }
        _best = t;
        return true;
    }

    bool tryPlane(float plane, Crossing crossing) {
        const float a = _acceleration[_axis];
        const float v = _velocity[_axis];
        glm::vec2 roots(MAX_FLOAT);
        if (!solveQuadratic(0.5f * a, v, _origin[_axis] - plane, roots)) {
            return false;
        }
        bool accepted = false;
        for (int slot = 0; slot < 2; ++slot) {
            const float t = roots[slot];
            const float slope = a * t + v;
            if ((crossing == Crossing::Rising && !(slope > 0.0f)) ||
                (crossing == Crossing::Falling && !(slope < 0.0f))) {
                continue;
            }
            accepted = tryCandidate(t) || accepted;
        }
        return accepted;
    }

    void record(bool maxFace, float normalSign) {
        _face = static_cast<BoxFace>(2 * _axis + (maxFace ? 1 : 0));
        _normal = glm::vec3(0.0f);
        _normal[_axis] = normalSign;
    }

    bool overFace() const {
        for (int j = 0; j < 3; ++j) {
            if (j != _axis && !(_corner[j] < _origin[j] && _origin[j] < _corner[j] + _scale[j])) {
                return false;
            }
        }
        return true;
    }

    void run() {
        const float o = _origin[_axis];
        const float v = _velocity[_axis];
        const float a = _acceleration[_axis];
        const float lo = _corner[_axis];
        const float hi = _corner[_axis] + _scale[_axis];
        const bool minFace = false;
        const bool maxFace = true;

        if (std::fabs(a) < EPSILON) {
            if (o < lo) {
                if (v > 0.0f && tryCandidate((lo - o) / v)) {
                    record(minFace, -1.0f);
                }
            } else if (o > hi) {
                if (v < 0.0f && tryCandidate((hi - o) / v)) {
                    record(maxFace, 1.0f);
                }
            } else if (v < 0.0f) {
                if (tryCandidate((lo - o) / v)) {
                    record(minFace, 1.0f);
                }
            } else if (v > 0.0f) {
                if (tryCandidate((hi - o) / v)) {
                    record(maxFace, -1.0f);
                }
            }
            return;
        }

        const bool over = overFace();
        if (o < lo) {
            if (over) {
                if ((v > 0.0f || a > 0.0f) && tryPlane(lo, Crossing::Both)) {
                    record(minFace, -1.0f);
                }
            } else if (a > 0.0f) {
                if (tryPlane(lo, Crossing::Both)) {
                    record(minFace, -1.0f);
                }
            } else if (a < 0.0f && v > 0.0f) {
                if (tryPlane(lo, Crossing::Rising)) {
                    record(minFace, -1.0f);
                } else if (tryPlane(hi, Crossing::Falling)) {
                    record(maxFace, 1.0f);
                }
            }
        } else if (o > hi) {
            if (over) {
                if ((v < 0.0f || a < 0.0f) && tryPlane(hi, Crossing::Both)) {
                    record(maxFace, 1.0f);
                }
            } else if (a < 0.0f) {
                if (tryPlane(hi, Crossing::Both)) {
                    record(maxFace, 1.0f);
                }
            } else if (a > 0.0f && v < 0.0f) {
                if (tryPlane(hi, Crossing::Falling)) {
                    record(maxFace, 1.0f);
                } else if (tryPlane(lo, Crossing::Rising)) {
                    record(minFace, -1.0f);
                }
            }
        } else if (over) {
            // Inside the box: the path leaves through the face it crosses.
            if (v < 0.0f && a < 0.0f) {
                if (tryPlane(lo, Crossing::Both)) {
                    record(minFace, 1.0f);
                }
            } else if (v > 0.0f && a > 0.0f) {
                if (tryPlane(hi, Crossing::Both)) {
                    record(maxFace, -1.0f);
                }
            } else {
                if (tryPlane(lo, Crossing::Falling)) {
                    record(minFace, 1.0f);
                }
                if (tryPlane(hi, Crossing::Rising)) {
                    record(maxFace, -1.0f);
                }
            }
        } else if (v < 0.0f && a > 0.0f) {
            if (tryPlane(lo, Crossing::Rising)) {
                record(minFace, -1.0f);
            }
        } else if (v > 0.0f && a < 0.0f) {
            if (tryPlane(hi, Crossing::Falling)) {
                record(maxFace, 1.0f);
            }
        }
    }

private:
    const glm::vec3& _origin;
    const glm::vec3& _velocity;
    const glm::vec3& _acceleration;
    const glm::vec3& _corner;
    const glm::vec3& _scale;
    const int _axis;
    float& _best;
    BoxFace& _face;
    glm::vec3& _normal;
};

// Earliest t > 0 at which a path of the given height, speed and acceleration across a plane reaches it
// and accept(t) agrees; MAX_FLOAT when there is none.
template <typename Accept>
float earliestPlaneCrossing(float height, float speed, float acceleration, Accept accept) {
    float best = MAX_FLOAT;
    auto consider = [&](float t) {
        if (0.0f < t && t < best && accept(t)) {
            best = t;
        }
    };
    if (std::fabs(acceleration) < EPSILON) {
        if (std::fabs(speed) > EPSILON) {
            consider(-height / speed);
        }
    } else {
        glm::vec2 roots(MAX_FLOAT);
        solveQuadratic(0.5f * acceleration, speed, height, roots);
        consider(roots[0]);
        consider(roots[1]);
    }
    return best;
}

// Smallest slot that is a positive time; MAX_FLOAT when there is none.
template <typename Roots>
float smallestPositiveRoot(const Roots& roots, float best = MAX_FLOAT) {
    for (int i = 0; i < Roots::length(); ++i) {
        if (0.0f < roots[i] && roots[i] < best) {
            best = roots[i];
        }
    }
    return best;
}

} // namespace geometry_util

bool findParabolaBoxIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                 const glm::vec3& corner, const glm::vec3& scale, float& parabolicDistance,
                                 BoxFace& face, glm::vec3& surfaceNormal) {
    using namespace geometry_util;
    float best = MAX_FLOAT;
    BoxFace bestFace = UNKNOWN_FACE;
    glm::vec3 bestNormal(0.0f);
    for (int axis = 0; axis < 3; ++axis) {
        ParabolaBoxAxis(origin, velocity, acceleration, corner, scale, axis, best, bestFace, bestNormal).run();
    }
    if (best < MAX_FLOAT) {
        parabolicDistance = best;
        face = bestFace;
        surfaceNormal = bestNormal;
        return true;
    }
    return false;
}

bool findParabolaSphereIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                    const glm::vec3& center, float radius, float& parabolicDistance) {
    using namespace geometry_util;
    const float accelerationLength = glm::length(acceleration);
    float best = MAX_FLOAT;
    if (accelerationLength < EPSILON) {
        const glm::vec3 offset = origin - center;
        glm::vec2 roots(MAX_FLOAT);
        solveQuadratic(glm::dot(velocity, velocity), 2.0f * glm::dot(velocity, offset),
                       glm::dot(offset, offset) - radius * radius, roots);
        best = smallestPositiveRoot(roots);
    } else {
        const glm::vec3 up = acceleration / accelerationLength;
        const float h = 0.5f * accelerationLength;
        // The plane of the path contains the acceleration and the velocity's part across it. Taking that
        // part explicitly keeps the plane exactly along the acceleration when the two are nearly parallel.
        const glm::vec3 sideways = velocity - up * glm::dot(velocity, up);
        const glm::vec3 planeNormal = glm::cross(sideways, up);
        const float planeNormalLength = glm::length(planeNormal);
        if (!(planeNormalLength > EPSILON * glm::length(velocity))) {
            // No sideways motion: the path runs along one line. Find where that line enters and leaves the
            // sphere, s along the line from the origin, then when the path is there.
            const glm::vec3 offset = origin - center;
            const float along = glm::dot(offset, up);
            const float discriminant = along * along - (glm::dot(offset, offset) - radius * radius);
            if (!(discriminant >= 0.0f)) {
                return false;
            }
            const float root = std::sqrt(discriminant);
            const float speed = glm::dot(velocity, up);
            for (float s : {-along - root, -along + root}) {
                glm::vec2 roots(MAX_FLOAT);
                solveQuadratic(h, speed, -s, roots);
                best = smallestPositiveRoot(roots, best);
            }
        } else {
            const glm::vec3 normal = planeNormal / planeNormalLength;
            const float g = glm::dot(normal, center - origin);
            if (std::fabs(g) > radius) {
                return false;
            }
            const float circleRadiusSquared = radius * radius - g * g;
            const glm::vec3 circleCenter = center - normal * g;
            const glm::vec3 across = glm::cross(normal, up);
            const glm::vec3 offset = origin - circleCenter;
            const float x0 = glm::dot(up, offset);
            const float y0 = glm::dot(across, offset);
            const float vx = glm::dot(up, velocity);
            const float vy = glm::dot(across, velocity);
            const float h2 = h * h;
            glm::vec4 roots(MAX_FLOAT);
            solveQuartic(2.0f * h * vx / h2, (2.0f * h * x0 + vx * vx + vy * vy) / h2,
                         (2.0f * vx * x0 + 2.0f * vy * y0) / h2, (x0 * x0 + y0 * y0 - circleRadiusSquared) / h2, roots);
            best = smallestPositiveRoot(roots);
        }
    }
    if (best < MAX_FLOAT) {
        parabolicDistance = best;
        return true;
    }
    return false;
}

bool findParabolaCapsuleIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                     const glm::vec3& start, const glm::vec3& end, float radius,
                                     const glm::quat& rotation, float& parabolicDistance) {
    using namespace geometry_util;
    if (start == end) {
        return findParabolaSphereIntersection(origin, velocity, acceleration, start, radius, parabolicDistance);
    }
    const float radiusSquared = radius * radius;
    const glm::vec3 toStart = start - origin;
    const glm::vec3 toEnd = end - origin;
    const bool insideStart = glm::dot(toStart, toStart) < radiusSquared;
    const bool insideEnd = glm::dot(toEnd, toEnd) < radiusSquared;
    if (insideStart) {
        float startDistance = MAX_FLOAT;
        const bool startHit =
            findParabolaSphereIntersection(origin, velocity, acceleration, start, radius, startDistance);
        if (insideEnd) {
            float endDistance = MAX_FLOAT;
            const bool endHit =
                findParabolaSphereIntersection(origin, velocity, acceleration, end, radius, endDistance);
            if (endDistance < startDistance) {
                if (endHit) {
                    parabolicDistance = endDistance;
                }
                return endHit;
            }
        }
        if (startHit) {
            parabolicDistance = startDistance;
        }
        return startHit;
    }
    if (insideEnd) {
        return findParabolaSphereIntersection(origin, velocity, acceleration, end, radius, parabolicDistance);
    }

    float startDistance = MAX_FLOAT;
    float endDistance = MAX_FLOAT;
    findParabolaSphereIntersection(origin, velocity, acceleration, start, radius, startDistance);
    findParabolaSphereIntersection(origin, velocity, acceleration, end, radius, endDistance);

    const glm::quat inverseRotation = glm::inverse(rotation);
    const glm::vec3 p = inverseRotation * (origin - start);
    const glm::vec3 v = inverseRotation * velocity;
    const glm::vec3 a = inverseRotation * acceleration;
    const float height = glm::length(end - start);
    const float c = p.x * p.x + p.z * p.z - radiusSquared;
    float cylinderDistance = MAX_FLOAT;
    auto tryCylinderRoot = [&](float t) {
        if (0.0f < t && t < cylinderDistance) {
            const float y = 0.5f * a.y * t * t + v.y * t + p.y;
            if (0.0f < y && y < height) {
                cylinderDistance = t;
            }
        }
    };
    const float sidewaysAcceleration = a.x * a.x + a.z * a.z;
    if (sidewaysAcceleration < 0.00001f) {
        glm::vec2 roots(MAX_FLOAT);
        solveQuadratic(v.x * v.x + v.z * v.z, 2.0f * (p.x * v.x + p.z * v.z), c, roots);
        tryCylinderRoot(roots[0]);
        tryCylinderRoot(roots[1]);
    } else {
        const float l = sidewaysAcceleration / 4.0f;
        glm::vec4 roots(MAX_FLOAT);
        solveQuartic((v.x * a.x + v.z * a.z) / l, (p.x * a.x + p.z * a.z + v.x * v.x + v.z * v.z) / l,
                     2.0f * (p.x * v.x + p.z * v.z) / l, c / l, roots);
        for (int i = 0; i < 4; ++i) {
            tryCylinderRoot(roots[i]);
        }
    }
    const float best = std::min(cylinderDistance, std::min(startDistance, endDistance));
    if (best < MAX_FLOAT) {
        parabolicDistance = best;
        return true;
    }
    return false;
}

bool findParabolaTriangleIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                      const glm::vec3& v0, const glm::vec3& v1, const glm::vec3& v2,
                                      float& parabolicDistance, bool allowBackface) {
    using namespace geometry_util;
    const glm::vec3 cross = glm::cross(v1 - v0, v2 - v0);
    const float crossLength = glm::length(cross);
    if (!(crossLength > 0.0f) || std::isinf(crossLength)) {
        return false; // degenerate triangle
    }
    const glm::vec3 normal = cross / crossLength;

    // A frame in which the triangle's normal is -z: the path's z is then its height above the plane.
    const glm::vec3 up = std::fabs(normal.y) > 0.9999991f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::quat toPlane = glm::quat_cast(glm::lookAtRH(glm::vec3(0.0f), normal, up));
    const glm::vec3 p = toPlane * (origin - v0);
    const glm::vec3 v = toPlane * velocity;
    const glm::vec3 a = toPlane * acceleration;

    const float best = earliestPlaneCrossing(p.z, v.z, a.z, [&](float t) {
        if (!allowBackface && a.z * t + v.z < 0.0f) {
            return false;
        }
        const glm::vec3 point = origin + velocity * t + 0.5f * acceleration * t * t;
        return glm::dot(glm::cross(point - v1, v0 - v1), normal) > 0.0f &&
               glm::dot(glm::cross(v2 - v1, point - v1), normal) > 0.0f &&
               glm::dot(glm::cross(point - v0, v2 - v0), normal) > 0.0f;
    });
    if (best < MAX_FLOAT) {
        parabolicDistance = best;
        return true;
    }
    return false;
}

bool findParabolaTriangleIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                      const Triangle& triangle, float& parabolicDistance, bool allowBackface) {
    return findParabolaTriangleIntersection(origin, velocity, acceleration, triangle.v0, triangle.v1, triangle.v2,
                                            parabolicDistance, allowBackface);
}

bool findParabolaRectangleIntersection(const glm::vec3& origin, const glm::vec3& velocity,
                                       const glm::vec3& acceleration, const glm::vec2& dimensions,
                                       float& parabolicDistance) {
    using namespace geometry_util;
    const glm::vec2 half = 0.5f * dimensions;
    const float best = earliestPlaneCrossing(origin.z, velocity.z, acceleration.z, [&](float t) {
        const glm::vec3 point = origin + velocity * t + 0.5f * acceleration * t * t;
        return -half.x <= point.x && point.x <= half.x && -half.y <= point.y && point.y <= half.y;
    });
    if (best < MAX_FLOAT) {
        parabolicDistance = best;
        return true;
    }
    return false;
}

int clipTriangleByPlane(const Triangle& triangle, const Plane& plane, Triangle* clipped, int capacity) {
    if (capacity < 1) {
        return 0;
    }
    const glm::vec3 v[3] = {triangle.v0, triangle.v1, triangle.v2};
    const float d[3] = {plane.signedDistance(v[0]), plane.signedDistance(v[1]), plane.signedDistance(v[2])};
    int outside = 0;
    for (float distance : d) {
        outside += distance < 0.0f ? 1 : 0;
    }
    // Where the edge from x to y crosses the plane, always measured from x.
    auto cut = [&](int x, int y) { return v[x] + (v[y] - v[x]) * (d[x] / (d[x] - d[y])); };
    switch (outside) {
    case 0:
        clipped[0] = triangle;
        return 1;
    case 1: {
        const int f = d[0] < 0.0f ? 0 : (d[1] < 0.0f ? 1 : 2);
        const int a = f == 0 ? 2 : 0;
        const int b = f == 1 ? 2 : 1;
        clipped[0] = {v[a], v[b], cut(f, b)};
        if (capacity < 2) {
            return 1;
        }
        clipped[1] = {v[a], cut(f, a), cut(f, b)};
        return 2;
    }
    case 2: {
        const int k = d[0] >= 0.0f ? 0 : (d[1] >= 0.0f ? 1 : 2);
        if (k == 2) {
            clipped[0] = {v[2], cut(2, 0), cut(2, 1)};
        } else if (k == 1) {
            clipped[0] = {v[1], cut(1, 0), cut(1, 2)};
        } else {
            clipped[0] = {v[0], cut(0, 2), cut(0, 1)};
        }
        return 1;
    }
    default:
        return 0;
    }
}

int clipTriangleByPlanes(const Triangle& triangle, const Plane* planes, int planeCount, Triangle* clipped,
                         int capacity) {
    if (capacity < 1) {
        return 0;
    }
    clipped[0] = triangle;
    int count = 1;
    std::vector<Triangle> pieces;
    for (int p = 0; p < planeCount && count > 0; ++p) {
        pieces.assign(clipped, clipped + count);
        count = 0;
        for (const Triangle& piece : pieces) {
            count += clipTriangleByPlane(piece, planes[p], clipped + count, capacity - count);
            if (count >= capacity) {
                return count;
            }
        }
    }
    return count;
}

void swingTwistDecomposition(const glm::quat& rotation, const glm::vec3& direction, glm::quat& swing,
                             glm::quat& twist) {
    const float along = glm::dot(direction, glm::vec3(rotation.x, rotation.y, rotation.z));
    const glm::vec3 axisPart = direction * along;
    glm::quat result(rotation.w, axisPart.x, axisPart.y, axisPart.z);
    const float length = std::sqrt(glm::dot(axisPart, axisPart) + rotation.w * rotation.w);
    if (length > 0.0f) {
        result = glm::quat(result.w / length, result.x / length, result.y / length, result.z / length);
    } else {
        result = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    twist = result;
    swing = rotation * glm::inverse(result);
}

namespace geometry_util {

struct KdopTables {
    glm::vec3 directions[14];
    struct Triple {
        int i;
        int j;
        int k;
    };
    std::vector<Triple> triples;

    KdopTables() {
        const float a = 1.0f / std::sqrt(3.0f);
        const glm::vec3 axes[7] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {a, a, a},
                                   {a, -a, a},         {a, a, -a},         {a, -a, -a}};
        for (int axis = 0; axis < 7; ++axis) {
            directions[2 * axis] = axes[axis];
            directions[2 * axis + 1] = -axes[axis];
        }
        // Three planes from three different axes, k < j < i, ordered by k, then j, then i.
        for (int k = 0; k < 14; ++k) {
            for (int j = k + 1; j < 14; ++j) {
                if (j / 2 == k / 2) {
                    continue;
                }
                for (int i = j + 1; i < 14; ++i) {
                    if (i / 2 == j / 2 || i / 2 == k / 2) {
                        continue;
                    }
                    triples.push_back({i, j, k});
                }
            }
        }
    }
};

const KdopTables& kdopTables() {
    static const KdopTables tables;
    return tables;
}

} // namespace geometry_util

void computeKdopEdges(const std::vector<float>& dots, const glm::vec3& offset, std::vector<glm::vec3>& edges) {
    constexpr size_t KDOP_PLANES = 14;
    constexpr float TOLERANCE = 0.01f;
    if (dots.size() != KDOP_PLANES) {
        return;
    }
    const auto& tables = geometry_util::kdopTables();
    const glm::vec3* directions = tables.directions;
    auto insideHull = [&](const glm::vec3& point) {
        for (size_t m = 0; m < KDOP_PLANES; ++m) {
            if (!(glm::dot(directions[m], point) <= dots[m] + TOLERANCE)) {
                return false;
            }
        }
        return true;
    };

    std::vector<glm::vec3> vertices;
    for (const auto& triple : tables.triples) {
        const glm::vec3& di = directions[triple.i];
        const glm::vec3& dj = directions[triple.j];
        const glm::vec3& dk = directions[triple.k];
        const glm::vec3 jk = glm::cross(dj, dk);
        const float determinant = glm::dot(di, jk);
        if (std::fabs(determinant) < 0.000001f) {
            continue;
        }
        const glm::vec3 point =
            (dots[triple.i] * jk + dots[triple.j] * glm::cross(dk, di) + dots[triple.k] * glm::cross(di, dj)) /
            determinant;
        if (insideHull(point)) {
            vertices.push_back(point);
        }
    }

    for (size_t i = 0; i < vertices.size(); ++i) {
        for (size_t j = i + 1; j < vertices.size(); ++j) {
            const glm::vec3 middle = 0.5f * (vertices[i] + vertices[j]);
            int planesHolding = 0;
            for (size_t m = 0; m < KDOP_PLANES; ++m) {
                const float distance = glm::dot(directions[m], middle);
                if (dots[m] - TOLERANCE < distance && distance < dots[m] + TOLERANCE) {
                    ++planesHolding;
                }
            }
            if (planesHolding >= 2) {
                edges.push_back(vertices[i] + offset);
                edges.push_back(vertices[j] + offset);
            }
        }
    }
}
