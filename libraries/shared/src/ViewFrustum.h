#pragma once

#include <array>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Plane.h"

class AABox;
class AACube;
class Transform;
struct Triangle;

// What a camera sees: placement, projection, the visible volume's corners and bounding planes, and a
// central sphere around the eye whose contents count as visible whatever the planes say.
class ViewFrustum {
public:
    enum PlaneIndex { TOP_PLANE = 0, BOTTOM_PLANE, LEFT_PLANE, RIGHT_PLANE, NEAR_PLANE, FAR_PLANE, NUM_PLANES };
    // Corner codes: the images of the clip-space corners, near face first.
    enum CornerIndex {
        BOTTOM_LEFT_NEAR = 0,
        BOTTOM_RIGHT_NEAR,
        TOP_RIGHT_NEAR,
        TOP_LEFT_NEAR,
        BOTTOM_LEFT_FAR,
        BOTTOM_RIGHT_FAR,
        TOP_RIGHT_FAR,
        TOP_LEFT_FAR,
        NUM_CORNERS
    };
    // Results of classifyCube.
    enum CubeClass { OUTSIDE = 0, INTERSECT = 1, INSIDE = 2 };

    static constexpr float DEFAULT_CENTER_SPHERE_RADIUS = 3.0f;
    static constexpr float DEFAULT_FIELD_OF_VIEW_DEGREES = 55.0f;
    static constexpr float DEFAULT_NEAR_CLIP = 0.08f;
    static constexpr float DEFAULT_FAR_CLIP = 16384.0f;

    struct Corners {
        glm::vec3 topLeft;
        glm::vec3 topRight;
        glm::vec3 bottomLeft;
        glm::vec3 bottomRight;
    };

    void setPosition(const glm::vec3& position);
    void setOrientation(const glm::quat& orientation);
    // An oblique projection keeps the clip distances, field of view and aspect ratio already set.
    void setProjection(const glm::mat4& projection, bool isOblique = false);
    void setProjection(float fieldOfViewDegrees, float aspectRatio, float nearClip, float farClip);
    void setCenterRadius(float radius) { _centerSphereRadius = radius; }

    // Recomputes world corners, planes and view-projection after the setters.
    void calculate();

    const glm::vec3& getPosition() const { return _position; }
    const glm::quat& getOrientation() const { return _orientation; }
    const glm::vec3& getDirection() const { return _direction; }
    const glm::vec3& getUp() const { return _up; }
    const glm::vec3& getRight() const { return _right; }
    const glm::mat4& getView() const { return _view; }
    const glm::mat4& getProjection() const { return _projection; }
    const glm::mat4& getViewProjection() const { return _viewProjection; }
    glm::mat4 getProjectionWithClip(float nearClip, float farClip) const;
    void getViewTransform(Transform& transform) const;
    bool isPerspective() const;
    bool isOblique() const { return _isOblique; }

    float getCenterRadius() const { return _centerSphereRadius; }
    float getWidth() const { return _width; }
    float getHeight() const { return _height; }
    float getAspectRatio() const { return _aspectRatio; }
    float getFieldOfView() const { return _fieldOfView; }
    float getNearClip() const { return _nearClip; }
    float getFarClip() const { return _farClip; }

    const glm::vec3& getCorner(int corner) const { return _corners[corner]; }
    const std::array<glm::vec3, NUM_CORNERS>& getCorners() const { return _corners; }
    const glm::vec4& getEyeSpaceCorner(int corner) const { return _eyeSpaceCorners[corner]; }
    const Plane& getPlane(int plane) const { return _planes[plane]; }
    const Plane* getPlanes() const { return _planes.data(); }
    // Top, bottom, left and right.
    const Plane* getSidePlanes() const { return _planes.data(); }
    void getTransformedSidePlanes(const Transform& transform, Plane planes[4]) const;

    Corners getCornersAtDepth(float depth) const;
    // x, y in [0, 1] across the view from its top left; the origin lies on the near rectangle.
    void rayThroughView(float x, float y, glm::vec3& origin, glm::vec3& direction) const;
    float squaredDistanceToEye(const glm::vec3& point) const;

    bool containsPoint(const glm::vec3& point) const;
    bool sphereTouches(const glm::vec3& center, float radius) const;
    bool sphereVisibleWithCentralSphere(const glm::vec3& center, float radius) const;
    bool boxIntersects(const AABox& box) const;
    bool containsBox(const AABox& box) const;
    bool boxVisibleWithCentralSphere(const AABox& box) const;
    CubeClass classifyCube(const AACube& cube) const;

    static void sideTriangles(const glm::vec3 corners[NUM_CORNERS], Triangle triangles[8]);
    void sideAndFarTriangles(const Transform& transform, float depth, Triangle triangles[10]) const;

private:
    glm::mat4 _view{1.0f};
    glm::mat4 _projection{1.0f};
    std::array<Plane, NUM_PLANES> _planes;
    glm::vec3 _position{0.0f};
    glm::quat _orientation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _direction{0.0f, 0.0f, -1.0f};
    glm::vec3 _up{0.0f, 1.0f, 0.0f};
    glm::vec3 _right{1.0f, 0.0f, 0.0f};
    std::array<glm::vec4, NUM_CORNERS> _eyeSpaceCorners{};
    std::array<glm::vec3, NUM_CORNERS> _corners{};
    float _centerSphereRadius{DEFAULT_CENTER_SPHERE_RADIUS};
    float _width{1.0f};
    float _height{1.0f};
    float _aspectRatio{1.0f};
    float _fieldOfView{DEFAULT_FIELD_OF_VIEW_DEGREES};
    float _nearClip{DEFAULT_NEAR_CLIP};
    float _farClip{DEFAULT_FAR_CLIP};
    bool _isOblique{false};
    glm::mat4 _viewProjection{1.0f};
};
