#include "ViewFrustum.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "AABox.h"
#include "AACube.h"
#include "GeometryUtil.h"
#include "Transform.h"

namespace view_frustum_detail {

const glm::vec4 CLIP_SPACE_CORNERS[ViewFrustum::NUM_CORNERS] = {
    {-1.0f, -1.0f, -1.0f, 1.0f}, {1.0f, -1.0f, -1.0f, 1.0f}, {1.0f, 1.0f, -1.0f, 1.0f}, {-1.0f, 1.0f, -1.0f, 1.0f},
    {-1.0f, -1.0f, 1.0f, 1.0f},  {1.0f, -1.0f, 1.0f, 1.0f},  {1.0f, 1.0f, 1.0f, 1.0f},  {-1.0f, 1.0f, 1.0f, 1.0f},
};

// The corner triples of each plane, wound so that normals point inwards.
const int PLANE_CORNERS[ViewFrustum::NUM_PLANES][3] = {
    {2, 3, 7}, {0, 1, 5}, {0, 4, 7}, {5, 1, 6}, {1, 0, 3}, {4, 5, 6},
};

glm::vec3 transformPointWithDivide(const glm::mat4& matrix, const glm::vec3& point) {
    const glm::vec4 result = matrix * glm::vec4(point, 1.0f);
    return glm::vec3(result) / result.w;
}

} // namespace view_frustum_detail

namespace vfd = view_frustum_detail;

void ViewFrustum::setPosition(const glm::vec3& position) {
    _position = position;
    _view = glm::translate(glm::mat4(1.0f), _position) * glm::mat4_cast(_orientation);
}

void ViewFrustum::setOrientation(const glm::quat& orientation) {
    _orientation = orientation;
    _right = orientation * glm::vec3(1.0f, 0.0f, 0.0f);
    _up = orientation * glm::vec3(0.0f, 1.0f, 0.0f);
    _direction = orientation * glm::vec3(0.0f, 0.0f, -1.0f);
    _view = glm::translate(glm::mat4(1.0f), _position) * glm::mat4_cast(_orientation);
}

void ViewFrustum::setProjection(const glm::mat4& projection, bool isOblique) {
    _projection = projection;
    const glm::mat4 inverse = glm::inverse(projection);
    for (int i = 0; i < NUM_CORNERS; ++i) {
        const glm::vec4 corner = inverse * vfd::CLIP_SPACE_CORNERS[i];
        _eyeSpaceCorners[i] = corner / corner.w;
    }
    if (!isOblique) {
        const auto& c = _eyeSpaceCorners;
        _nearClip = -c[BOTTOM_LEFT_NEAR].z;
        _farClip = -c[BOTTOM_LEFT_FAR].z;
        _aspectRatio = (c[TOP_RIGHT_NEAR].x - c[BOTTOM_LEFT_NEAR].x) / (c[TOP_RIGHT_NEAR].y - c[BOTTOM_LEFT_NEAR].y);
        glm::vec4 top = inverse * glm::vec4(0.0f, 1.0f, -1.0f, 1.0f);
        top /= top.w;
        const glm::vec3 topDirection = glm::normalize(glm::vec3(top));
        const float angle = std::acos(glm::clamp(glm::dot(topDirection, glm::vec3(0.0f, 0.0f, -1.0f)), -1.0f, 1.0f));
        _fieldOfView = std::abs(2.0f * angle) * 57.29578f;
        _height = c[TOP_RIGHT_NEAR].y - c[BOTTOM_RIGHT_NEAR].y;
        _width = c[TOP_RIGHT_NEAR].x - c[TOP_LEFT_NEAR].x;
    }
    _isOblique = isOblique;
}

void ViewFrustum::setProjection(float fieldOfViewDegrees, float aspectRatio, float nearClip, float farClip) {
    const float t = std::tan(fieldOfViewDegrees * 0.017453292f * 0.5f);
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / (t * aspectRatio);
    projection[1][1] = 1.0f / t;
    projection[2][2] = -(farClip + nearClip) / (farClip - nearClip);
    projection[2][3] = -1.0f;
    projection[3][2] = -2.0f * farClip * nearClip / (farClip - nearClip);
    setProjection(projection, false);
}

void ViewFrustum::calculate() {
    const glm::mat4 eyeToWorld = glm::translate(glm::mat4(1.0f), _position) *
                                 glm::mat4(glm::vec4(_right, 0.0f), glm::vec4(_up, 0.0f), glm::vec4(-_direction, 0.0f),
                                           glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    for (int i = 0; i < NUM_CORNERS; ++i) {
        const glm::vec4 corner = eyeToWorld * _eyeSpaceCorners[i];
        _corners[i] = glm::vec3(corner) / corner.w;
    }

    if (_isOblique) {
        // An oblique near plane makes the stored corners useless for culling: cut the side edges at
        // the stored distances instead.
        const Corners nearCorners = getCornersAtDepth(_nearClip);
        const Corners farCorners = getCornersAtDepth(_farClip);
        glm::vec3 points[NUM_CORNERS];
        points[BOTTOM_LEFT_NEAR] = nearCorners.bottomLeft;
        points[BOTTOM_RIGHT_NEAR] = nearCorners.bottomRight;
        points[TOP_RIGHT_NEAR] = nearCorners.topRight;
        points[TOP_LEFT_NEAR] = nearCorners.topLeft;
        points[BOTTOM_LEFT_FAR] = farCorners.bottomLeft;
        points[BOTTOM_RIGHT_FAR] = farCorners.bottomRight;
        points[TOP_RIGHT_FAR] = farCorners.topRight;
        points[TOP_LEFT_FAR] = farCorners.topLeft;
        for (int i = 0; i < NUM_PLANES; ++i) {
            const int* triple = vfd::PLANE_CORNERS[i];
            _planes[i].setFromPoints(points[triple[0]], points[triple[1]], points[triple[2]]);
        }
    } else {
        for (int i = 0; i < NUM_PLANES; ++i) {
            const int* triple = vfd::PLANE_CORNERS[i];
            _planes[i].setFromPoints(_corners[triple[0]], _corners[triple[1]], _corners[triple[2]]);
        }
    }

    _viewProjection = _projection * glm::lookAt(_position, _position + _direction, _up);
}

glm::mat4 ViewFrustum::getProjectionWithClip(float nearClip, float farClip) const {
    glm::mat4 projection = _projection;
    projection[2][2] = -(farClip + nearClip) / (farClip - nearClip);
    projection[3][2] = -2.0f * farClip * nearClip / (farClip - nearClip);
    return projection;
}

void ViewFrustum::getViewTransform(Transform& transform) const {
    transform.setTranslation(_position);
    transform.setRotation(_orientation);
}

bool ViewFrustum::isPerspective() const {
    return _projection[3][2] != 0.0f && _projection[2][3] != 0.0f && _projection[3][3] == 0.0f;
}

void ViewFrustum::getTransformedSidePlanes(const Transform& transform, Plane planes[4]) const {
    const glm::mat4 matrix = transform.getMatrix();
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 normal = glm::vec3(matrix * glm::vec4(_planes[i].getNormal(), 0.0f));
        const glm::vec3 point = vfd::transformPointWithDivide(matrix, _planes[i].getPoint());
        planes[i].setFromNormalAndPoint(normal, point);
    }
}

ViewFrustum::Corners ViewFrustum::getCornersAtDepth(float depth) const {
    const glm::vec3 normalDirection = glm::normalize(_direction);
    auto alongEdge = [&](int first, int second) {
        const glm::vec3 edge = glm::normalize(_corners[first] - _corners[second]);
        return _position + edge * (depth / glm::dot(edge, normalDirection));
    };
    Corners corners;
    corners.topLeft = alongEdge(TOP_LEFT_NEAR, TOP_LEFT_FAR);
    corners.topRight = alongEdge(TOP_RIGHT_NEAR, TOP_RIGHT_FAR);
    corners.bottomLeft = alongEdge(BOTTOM_LEFT_NEAR, BOTTOM_LEFT_FAR);
    corners.bottomRight = alongEdge(BOTTOM_RIGHT_NEAR, BOTTOM_RIGHT_FAR);
    return corners;
}

void ViewFrustum::rayThroughView(float x, float y, glm::vec3& origin, glm::vec3& direction) const {
    origin = _corners[TOP_LEFT_NEAR] + (_corners[TOP_RIGHT_NEAR] - _corners[TOP_LEFT_NEAR]) * x +
             (_corners[BOTTOM_LEFT_NEAR] - _corners[TOP_LEFT_NEAR]) * y;
    direction = glm::normalize(origin - _position);
}

float ViewFrustum::squaredDistanceToEye(const glm::vec3& point) const {
    const glm::vec3 offset = point - _position;
    return glm::dot(offset, offset);
}

bool ViewFrustum::containsPoint(const glm::vec3& point) const {
    for (const auto& plane : _planes) {
        if (plane.signedDistance(point) < 0.0f) {
            return false;
        }
    }
    return true;
}

bool ViewFrustum::sphereTouches(const glm::vec3& center, float radius) const {
    for (const auto& plane : _planes) {
        if (plane.signedDistance(center) < -radius) {
            return false;
        }
    }
    return true;
}

bool ViewFrustum::sphereVisibleWithCentralSphere(const glm::vec3& center, float radius) const {
    if (glm::length(center - _position) <= radius + _centerSphereRadius) {
        return true;
    }
    return sphereTouches(center, radius);
}

bool ViewFrustum::boxIntersects(const AABox& box) const {
    for (const auto& plane : _planes) {
        if (plane.signedDistance(box.maxCornerAlong(plane.getNormal())) < 0.0f) {
            return false;
        }
    }
    return true;
}

bool ViewFrustum::containsBox(const AABox& box) const {
    for (const auto& plane : _planes) {
        if (plane.signedDistance(box.minCornerAlong(plane.getNormal())) < 0.0f) {
            return false;
        }
    }
    return true;
}

bool ViewFrustum::boxVisibleWithCentralSphere(const AABox& box) const {
    if (box.touchesSphere(_position, _centerSphereRadius)) {
        return true;
    }
    return boxIntersects(box);
}

ViewFrustum::CubeClass ViewFrustum::classifyCube(const AACube& cube) const {
    const float radius = _centerSphereRadius;
    const glm::vec3 offset = cube.calcCenter() - _position;
    const float distance = glm::length(offset);
    CubeClass sphereResult;
    if (distance <= 1e-6f) {
        // Half the cube's diagonal.
        if (cube.getScale() * 0.8660254f < radius) {
            return INSIDE;
        }
        sphereResult = INTERSECT;
    } else {
        const glm::vec3 farthest = cube.maxCornerAlong(offset);
        if (glm::dot(farthest - _position, offset) < radius * distance) {
            return INSIDE;
        }
        sphereResult = cube.touchesSphere(_position, radius) ? INTERSECT : OUTSIDE;
    }

    CubeClass planeResult = INSIDE;
    for (const auto& plane : _planes) {
        const glm::vec3& normal = plane.getNormal();
        if (plane.signedDistance(cube.maxCornerAlong(normal)) < 0.0f) {
            planeResult = OUTSIDE;
            break;
        }
        if (plane.signedDistance(cube.minCornerAlong(normal)) < 0.0f) {
            planeResult = INTERSECT;
        }
    }
    return planeResult == OUTSIDE ? sphereResult : planeResult;
}

void ViewFrustum::sideTriangles(const glm::vec3 corners[NUM_CORNERS], Triangle triangles[8]) {
    static const int SIDE_TRIANGLES[8][3] = {
        {0, 4, 5}, {0, 1, 5}, {1, 2, 6}, {1, 5, 6}, {2, 3, 6}, {3, 6, 7}, {0, 3, 7}, {0, 4, 7},
    };
    for (int i = 0; i < 8; ++i) {
        triangles[i] =
            Triangle{corners[SIDE_TRIANGLES[i][0]], corners[SIDE_TRIANGLES[i][1]], corners[SIDE_TRIANGLES[i][2]]};
    }
}

void ViewFrustum::sideAndFarTriangles(const Transform& transform, float depth, Triangle triangles[10]) const {
    const glm::mat4 matrix = transform.getMatrix();
    glm::vec3 points[NUM_CORNERS];
    for (int i = BOTTOM_LEFT_NEAR; i <= TOP_LEFT_NEAR; ++i) {
        points[i] = vfd::transformPointWithDivide(matrix, _corners[i]);
    }
    const Corners far = getCornersAtDepth(depth);
    points[BOTTOM_LEFT_FAR] = transform.transformPoint(far.bottomLeft);
    points[BOTTOM_RIGHT_FAR] = transform.transformPoint(far.bottomRight);
    points[TOP_RIGHT_FAR] = transform.transformPoint(far.topRight);
    points[TOP_LEFT_FAR] = transform.transformPoint(far.topLeft);
    sideTriangles(points, triangles);
    triangles[8] = Triangle{points[BOTTOM_LEFT_FAR], points[BOTTOM_RIGHT_FAR], points[TOP_RIGHT_FAR]};
    triangles[9] = Triangle{points[BOTTOM_LEFT_FAR], points[TOP_LEFT_FAR], points[TOP_RIGHT_FAR]};
}
