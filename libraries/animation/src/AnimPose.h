#pragma once

// One joint's scale, rotation and translation; products and inverses go through 4x4 matrices.

#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class QDebug;

class AnimPose {
public:
    AnimPose() = default;
    explicit AnimPose(const glm::mat4& matrix);
    AnimPose(const glm::quat& rot, const glm::vec3& trans) : _rot(rot), _trans(trans) {}
    AnimPose(const glm::vec3& scale, const glm::quat& rot, const glm::vec3& trans)
        : _scale(scale), _rot(rot), _trans(trans) {}

    static const AnimPose identity;

    glm::vec3 xformPoint(const glm::vec3& point) const { return _rot * (_scale * point) + _trans; }
    // For normals and other covectors: the inverse transpose of the rotation-and-scale part.
    glm::vec3 xformVector(const glm::vec3& vector) const;
    glm::vec3 xformVectorFast(const glm::vec3& vector) const { return _rot * (_scale * vector); }

    glm::vec3 operator*(const glm::vec3& point) const { return xformPoint(point); }
    AnimPose operator*(const AnimPose& rhs) const;
    AnimPose compose(const AnimPose& rhs) const { return *this * rhs; }
    AnimPose inverse() const;
    AnimPose mirror() const;
    // In place: alpha 0 gives src, alpha 1 keeps this pose. Alpha is not clamped.
    void blend(const AnimPose& srcPose, float alpha);

    glm::mat4 toMatrix() const;
    operator glm::mat4() const { return toMatrix(); }

    const glm::vec3& scale() const { return _scale; }
    glm::vec3& scale() { return _scale; }
    const glm::quat& rot() const { return _rot; }
    glm::quat& rot() { return _rot; }
    const glm::vec3& trans() const { return _trans; }
    glm::vec3& trans() { return _trans; }

private:
    glm::vec3 _scale{1.0f};
    glm::quat _rot{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _trans{0.0f};
};

using AnimPoseVec = std::vector<AnimPose>;

QDebug operator<<(QDebug debug, const AnimPose& pose);
