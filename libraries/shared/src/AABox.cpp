#include "AABox.h"

#include <cmath>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "AACube.h"
#include "Extents.h"
#include "GLMHelpers.h"
#include "GeometryUtil.h"
#include "NumericalConstants.h"
#include "Transform.h"

namespace aabox_detail {

float planeValue(const glm::vec4& plane, const glm::vec3& point) {
    return glm::dot(glm::vec3(plane), point) + plane.w;
}

// From inside: the push out through the nearest face so far (offset runs from the shape to that face).
void keepNearestExit(const glm::vec3& offset, const glm::vec3& normal, float radius, float& best, glm::vec3& result) {
    const float distance = glm::length(offset);
    if (distance < best) {
        result = distance >= EPSILON ? offset * (distance + radius) / -distance : -normal * radius;
        best = distance;
    }
}

} // namespace aabox_detail

AABox::AABox() : _corner(std::numeric_limits<float>::infinity()), _scale(0.0f) {}

AABox::AABox(const glm::vec3& corner, const glm::vec3& dimensions) : _corner(corner), _scale(dimensions) {}

AABox::AABox(const glm::vec3& corner, float size) : _corner(corner), _scale(size) {}

AABox::AABox(const AACube& cube) : _corner(cube.getCorner()), _scale(cube.getScale()) {}

AABox::AABox(const Extents& extents) : _corner(extents.minimum), _scale(extents.maximum - extents.minimum) {}

void AABox::assign(const glm::vec3& corner, const glm::vec3& dimensions) {
    _corner = corner;
    _scale = dimensions;
}

void AABox::assign(const glm::vec3& corner, float size) {
    _corner = corner;
    _scale = glm::vec3(size);
}

void AABox::setDimensionsAroundCenter(const glm::vec3& dimensions) {
    _corner -= (dimensions - _scale) / 2.0f;
    _scale = dimensions;
}

float AABox::getLargestDimension() const {
    return glm::max(_scale.x, glm::max(_scale.y, _scale.z));
}

glm::vec3 AABox::calcCenter() const {
    return _corner + _scale / 2.0f;
}

glm::vec3 AABox::getVertex(BoxVertex vertex) const {
    const glm::vec3 max = _corner + _scale;
    switch (vertex) {
    case BOTTOM_RIGHT_NEAR:
        return glm::vec3(max.x, _corner.y, _corner.z);
    case BOTTOM_LEFT_NEAR:
        return _corner;
    case TOP_LEFT_NEAR:
        return glm::vec3(_corner.x, max.y, _corner.z);
    case TOP_RIGHT_NEAR:
        return glm::vec3(max.x, max.y, _corner.z);
    case BOTTOM_RIGHT_FAR:
        return glm::vec3(max.x, _corner.y, max.z);
    case BOTTOM_LEFT_FAR:
        return glm::vec3(_corner.x, _corner.y, max.z);
    case TOP_LEFT_FAR:
        return glm::vec3(_corner.x, max.y, max.z);
    case TOP_RIGHT_FAR:
    default:
        return max;
    }
}

glm::vec4 AABox::getPlane(BoxFace face) const {
    switch (face) {
    case MIN_X_FACE:
        return glm::vec4(-1.0f, 0.0f, 0.0f, _corner.x);
    case MAX_X_FACE:
        return glm::vec4(1.0f, 0.0f, 0.0f, -(_corner.x + _scale.x));
    case MIN_Y_FACE:
        return glm::vec4(0.0f, -1.0f, 0.0f, _corner.y);
    case MAX_Y_FACE:
        return glm::vec4(0.0f, 1.0f, 0.0f, -(_corner.y + _scale.y));
    case MIN_Z_FACE:
        return glm::vec4(0.0f, 0.0f, -1.0f, _corner.z);
    case MAX_Z_FACE:
    default:
        return glm::vec4(0.0f, 0.0f, 1.0f, -(_corner.z + _scale.z));
    }
}

bool AABox::contains(const glm::vec3& point) const {
    return isPointInBox(point, _corner, _scale);
}

bool AABox::contains(const glm::vec3& v0, const glm::vec3& v1, const glm::vec3& v2) const {
    return contains(v0) && contains(v1) && contains(v2);
}

namespace aabox_detail {

bool boxesTouch(const glm::vec3& cornerA, const glm::vec3& scaleA, const glm::vec3& cornerB, const glm::vec3& scaleB) {
    const glm::vec3 centreOffset = glm::abs((cornerA - cornerB) + (scaleA - scaleB) / 2.0f);
    const glm::vec3 reach = (scaleA + scaleB) / 2.0f;
    return centreOffset.x <= reach.x && centreOffset.y <= reach.y && centreOffset.z <= reach.z;
}

bool boxTouchesSphere(const glm::vec3& corner, const glm::vec3& scale, const glm::vec3& center, float radius) {
    const glm::vec3 below = glm::max(glm::vec3(0.0f), corner - center);
    const glm::vec3 above = glm::max(glm::vec3(0.0f), center - corner - scale);
    const glm::vec3 distance = below + above;
    return glm::dot(distance, distance) <= radius * radius;
}

glm::vec3 cornerAlong(const glm::vec3& corner, const glm::vec3& scale, const glm::vec3& normal, float sign) {
    glm::vec3 result = corner;
    for (int i = 0; i < 3; ++i) {
        if (normal[i] * sign > 0.0f) {
            result[i] += scale[i];
        }
    }
    return result;
}

} // namespace aabox_detail

bool AABox::touches(const AABox& other) const {
    return aabox_detail::boxesTouch(_corner, _scale, other._corner, other._scale);
}

bool AABox::touches(const AACube& other) const {
    return aabox_detail::boxesTouch(_corner, _scale, other.getCorner(), other.getDimensions());
}

bool AABox::touchesSphere(const glm::vec3& center, float radius) const {
    return aabox_detail::boxTouchesSphere(_corner, _scale, center, radius);
}

bool AABox::touchesEllipsoid(const glm::vec3& center, const glm::vec3& radii) const {
    if (!isPointInBox(center, _corner - radii, _scale + 2.0f * radii)) {
        return false;
    }
    if (contains(center)) {
        return true;
    }
    for (int face = MIN_X_FACE; face < NUM_FACES; ++face) {
        const glm::vec3 scaled = (nearestPointOnFace(center, static_cast<BoxFace>(face)) - center) / radii;
        if (glm::dot(scaled, scaled) < 1.0f) {
            return true;
        }
    }
    return false;
}

glm::vec3 AABox::maxCornerAlong(const glm::vec3& normal) const {
    return aabox_detail::cornerAlong(_corner, _scale, normal, 1.0f);
}

glm::vec3 AABox::minCornerAlong(const glm::vec3& normal) const {
    return aabox_detail::cornerAlong(_corner, _scale, normal, -1.0f);
}

AABox AABox::clamp(float min, float max) const {
    const glm::vec3 clampedCorner = glm::clamp(_corner, glm::vec3(min), glm::vec3(max));
    const glm::vec3 clampedMax = glm::clamp(_corner + _scale, glm::vec3(min), glm::vec3(max));
    return AABox(clampedCorner, clampedMax - clampedCorner);
}

void AABox::rotate(const glm::quat& rotation) {
    glm::vec3 minimum(std::numeric_limits<float>::infinity());
    glm::vec3 maximum(-std::numeric_limits<float>::infinity());
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner =
            _corner + _scale * glm::vec3((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f);
        const glm::vec3 turned = rotation * corner;
        minimum = glm::min(minimum, turned);
        maximum = glm::max(maximum, turned);
    }
    _corner = minimum;
    _scale = maximum - minimum;
}

void AABox::transform(const Transform& transform) {
    _corner *= transform.getScale();
    _scale *= transform.getScale();
    rotate(transform.getRotation());
    _corner += transform.getTranslation();
}

void AABox::transform(const glm::mat4& matrix) {
    const glm::vec3 half = glm::abs(_scale) / 2.0f;
    const glm::vec3 newCenter = transformPointProjective(matrix, calcCenter());
    glm::mat3 absolute(matrix);
    for (int column = 0; column < 3; ++column) {
        absolute[column] = glm::abs(absolute[column]);
    }
    const glm::vec3 newHalf = absolute * half;
    _corner = newCenter - newHalf;
    _scale = 2.0f * newHalf;
}

bool AABox::findRayIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                                float& distance, BoxFace& face, glm::vec3& surfaceNormal) const {
    return findRayBoxIntersection(origin, direction, inverseDirection, _corner, _scale, distance, face, surfaceNormal);
}

bool AABox::findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                     float& parabolicDistance, BoxFace& face, glm::vec3& surfaceNormal) const {
    return findParabolaBoxIntersection(origin, velocity, acceleration, _corner, _scale, parabolicDistance, face,
                                       surfaceNormal);
}

bool AABox::rayNearBoundingSphere(const glm::vec3& origin, const glm::vec3& direction) const {
    const glm::vec3 toCenter = calcCenter() - origin;
    const float radiusSquared = glm::dot(_scale, _scale) / 4.0f;
    if (glm::dot(toCenter, toCenter) < radiusSquared) {
        return true;
    }
    const float projection = glm::dot(toCenter, direction);
    if (projection != 0.0f) {
        const glm::vec3 perpendicular = toCenter - projection * direction;
        return glm::dot(perpendicular, perpendicular) < radiusSquared;
    }
    return false;
}

bool AABox::parabolaNearBoundingSphere(const glm::vec3& origin, const glm::vec3& velocity,
                                       const glm::vec3& acceleration, const glm::vec3& planeNormal) const {
    const glm::vec3 toCenter = calcCenter() - origin;
    const float radiusSquared = glm::dot(_scale, _scale) / 4.0f;
    if (glm::dot(toCenter, toCenter) < radiusSquared) {
        return true;
    }
    if (glm::dot(acceleration, acceleration) < 0.000001f) {
        return rayNearBoundingSphere(origin, glm::normalize(velocity));
    }
    const float offPlane = glm::dot(toCenter, planeNormal);
    return offPlane * offPlane < radiusSquared;
}

namespace aabox_detail {

// Face by face: the first face whose outside holds the shape decides; a shape inside every face is pushed
// out through the nearest one. faceOffset(face, plane, outside) gives the offset from the shape towards the
// face and says whether the shape is outside that face.
template <typename FaceOffset>
bool penetrationThroughFaces(const AABox& box, float radius, glm::vec3& penetration, FaceOffset faceOffset) {
    float best = std::numeric_limits<float>::max();
    glm::vec3 result(0.0f);
    for (int i = MIN_X_FACE; i < NUM_FACES; ++i) {
        const BoxFace face = static_cast<BoxFace>(i);
        const glm::vec4 plane = box.getPlane(face);
        const glm::vec3 normal(plane);
        bool outside = false;
        const glm::vec3 offset = faceOffset(face, plane, outside);
        if (outside) {
            return findSpherePenetration(offset, -normal, radius, penetration);
        }
        keepNearestExit(offset, normal, radius, best, result);
    }
    penetration = result;
    return true;
}

} // namespace aabox_detail

bool AABox::penetrationOfSphere(const glm::vec3& center, float radius, glm::vec3& penetration) const {
    return aabox_detail::penetrationThroughFaces(*this, radius, penetration,
                                                 [&](BoxFace face, const glm::vec4& plane, bool& outside) {
                                                     outside = aabox_detail::planeValue(plane, center) >= 0.0f;
                                                     return nearestPointOnFace(center, face) - center;
                                                 });
}

bool AABox::penetrationOfCapsule(const glm::vec3& start, const glm::vec3& end, float radius,
                                 glm::vec3& penetration) const {
    return aabox_detail::penetrationThroughFaces(
        *this, radius, penetration, [&](BoxFace face, const glm::vec4& plane, bool& outside) {
            const glm::vec3 normal(plane);
            // Start the line from the end that lies deeper inside this face.
            const bool fromEnd = glm::dot(normal, end) < glm::dot(normal, start);
            const glm::vec3 lineOrigin = fromEnd ? end : start;
            const glm::vec3 lineDirection = fromEnd ? start - end : end - start;
            const glm::vec3 facePoint =
                glm::vec3(nearestPointOnFace(glm::vec4(lineOrigin, 1.0f), glm::vec4(lineDirection, 0.0f), face));
            const glm::vec3 toFace = -segmentClosestPointOffset(facePoint, start, end);
            outside = glm::dot(normal, toFace) < 0.0f;
            return toFace;
        });
}

glm::vec3 AABox::nearestPointOnFace(const glm::vec3& point, BoxFace face) const {
    const glm::vec3 max = _corner + _scale;
    glm::vec3 result = glm::clamp(point, _corner, max);
    const int index = static_cast<int>(face);
    if (index >= MIN_X_FACE && index < NUM_FACES) {
        const int axis = index / 2;
        result[axis] = (index & 1) ? max[axis] : _corner[axis];
    }
    return result;
}

glm::vec4 AABox::nearestPointOnFace(const glm::vec4& origin, const glm::vec4& direction, BoxFace face) const {
    using namespace aabox_detail;
    const int faceIndex = static_cast<int>(face);
    const int faceAxisIndex = faceIndex / 2;
    bool originOutside = false;
    bool found = false;
    glm::vec4 point = origin;

    for (int i = MIN_X_FACE; i < NUM_FACES && !found; ++i) {
        if (i / 2 == faceAxisIndex) {
            continue;
        }
        const glm::vec4 plane = getPlane(static_cast<BoxFace>(i));
        const float originValue = glm::dot(plane, origin);
        if (originValue >= 0.0f) {
            originOutside = true;
        }
        const float directionValue = glm::dot(plane, direction);
        if (std::fabs(directionValue) < EPSILON) {
            continue;
        }
        const glm::vec4 crossing = origin + (-originValue / directionValue) * direction;
        // The crossing counts when it lies within the slab of the one remaining axis.
        const int remainingAxis = 3 - faceAxisIndex - i / 2;
        if (glm::dot(getPlane(static_cast<BoxFace>(2 * remainingAxis)), crossing) <= 0.0f &&
            glm::dot(getPlane(static_cast<BoxFace>(2 * remainingAxis + 1)), crossing) <= 0.0f) {
            point = crossing;
            found = true;
        }
    }

    if (!found && originOutside) {
        // Diagonal planes through the centre that hold the face's axis.
        const int axisA = (faceAxisIndex + 1) % 3;
        const int axisB = (faceAxisIndex + 2) % 3;
        const float shift = (_scale[axisA] + _scale[axisB]) / 2.0f;
        glm::vec4 diagonals[2] = {
            getPlane(static_cast<BoxFace>(2 * axisA)) + getPlane(static_cast<BoxFace>(2 * axisB + 1)),
            getPlane(static_cast<BoxFace>(2 * axisB + 1)) + getPlane(static_cast<BoxFace>(2 * axisA + 1)),
        };
        float bestT = std::numeric_limits<float>::max();
        bool haveT = false;
        for (glm::vec4& diagonal : diagonals) {
            diagonal.w += shift;
            const float directionValue = glm::dot(diagonal, direction);
            if (std::fabs(directionValue) >= EPSILON) {
                const float t = -glm::dot(diagonal, origin) / directionValue;
                if (!haveT || t < bestT) {
                    bestT = t;
                    haveT = true;
                }
            }
        }
        if (haveT) {
            point = origin + bestT * direction;
        }
    }

    return glm::vec4(nearestPointOnFace(glm::vec3(point), face), 1.0f);
}
