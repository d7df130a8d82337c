// One joint's scale, rotation and translation; products and inverses go through 4x4 matrices.

#include "AnimPose.h"

#include <cmath>

#include <QtCore/QDebug>

#include <glm/gtc/matrix_transform.hpp>

#include "GLMHelpers.h"

const AnimPose AnimPose::identity = AnimPose();

AnimPose::AnimPose(const glm::mat4& matrix) {
    const glm::mat3 m(matrix);
    _scale = glm::vec3(glm::length(m[0]), glm::length(m[1]), glm::length(m[2]));
    if (glm::determinant(m) < 0.0f) {
        _scale = -_scale;
    }
    // A zero column has no direction; its axis then contributes nothing to the rotation.
    glm::mat3 unit;
    for (int i = 0; i < 3; ++i) {
        unit[i] = _scale[i] != 0.0f ? m[i] / _scale[i] : glm::vec3(0.0f);
    }
    _rot = glm::quat_cast(unit);
    const float lengthSquared = glm::dot(_rot, _rot);
    if (std::fabs(lengthSquared - 1.0f) > 1.0e-6f && lengthSquared > 0.0f) {
        _rot = _rot / std::sqrt(lengthSquared);
    }
    _trans = extractTranslationFromMatrix(matrix);
}

glm::vec3 AnimPose::xformVector(const glm::vec3& vector) const {
    const glm::mat3 m = glm::mat3_cast(_rot) * glm::mat3(glm::scale(glm::mat4(1.0f), _scale));
    return glm::inverse(glm::transpose(m)) * vector;
}

AnimPose AnimPose::operator*(const AnimPose& rhs) const {
    return AnimPose(toMatrix() * rhs.toMatrix());
}

AnimPose AnimPose::inverse() const {
    return AnimPose(glm::inverse(toMatrix()));
}

AnimPose AnimPose::mirror() const {
    return AnimPose(_scale, glm::quat(_rot.w, _rot.x, -_rot.y, -_rot.z), glm::vec3(-_trans.x, _trans.y, _trans.z));
}

void AnimPose::blend(const AnimPose& srcPose, float alpha) {
    _scale = (1.0f - alpha) * srcPose._scale + alpha * _scale;
    _trans = (1.0f - alpha) * srcPose._trans + alpha * _trans;
    glm::quat rot = _rot;
    if (glm::dot(srcPose._rot, rot) < 0.0f) {
        rot = -rot;
    }
    const glm::quat sum = (1.0f - alpha) * srcPose._rot + alpha * rot;
    const float length = glm::length(sum);
    _rot = length > 0.0f ? sum / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

glm::mat4 AnimPose::toMatrix() const {
    const glm::mat3 rs = glm::mat3_cast(_rot);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(rs[0] * _scale.x, 0.0f);
    m[1] = glm::vec4(rs[1] * _scale.y, 0.0f);
    m[2] = glm::vec4(rs[2] * _scale.z, 0.0f);
    m[3] = glm::vec4(_trans, 1.0f);
    return m;
}

QDebug operator<<(QDebug debug, const AnimPose& pose) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "AnimPose(scale (" << pose.scale().x << ", " << pose.scale().y << ", " << pose.scale().z
                    << "), rot (" << pose.rot().x << ", " << pose.rot().y << ", " << pose.rot().z << ", "
                    << pose.rot().w << "), trans (" << pose.trans().x << ", " << pose.trans().y << ", "
                    << pose.trans().z << "))";
    return debug;
}
