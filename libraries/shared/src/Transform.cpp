#include "Transform.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include "GLMHelpers.h"
#include "JSONHelpers.h"

void warnZeroScale() {
    qWarning() << "Scale is equal to 0";
}

Transform& Transform::setScale(const glm::vec3& scale) {
    if (!isNonZeroScale(scale)) {
        return *this;
    }
    if (scale.x == scale.y && scale.y == scale.z) {
        return setUniformScale(scale.x);
    }
    _flags |= FLAG_CACHE_INVALID | FLAG_SCALING | FLAG_NON_UNIFORM;
    _scale = scale;
    return *this;
}

void Transform::rotateAfterNonUniformScale(const glm::quat& rotation) {
    glm::quat splitRotation;
    glm::vec3 splitScale;
    decomposeScaledRotation(_scale.value, rotation, splitRotation, splitScale);
    transformlanes::assign(_rotation, (_flags & FLAG_ROTATION) ? _rotation * splitRotation : splitRotation);
    if (isNonZeroScale(splitScale)) {
        storeScale(splitScale);
    }
}

Transform& Transform::setFromMatrix(const glm::mat4& matrix) {
    const float affineTolerance = 1.0e-4f;
    // Written as "not within" so that a NaN in the last row refuses the matrix too.
    if (!(std::fabs(matrix[0][3]) <= affineTolerance && std::fabs(matrix[1][3]) <= affineTolerance &&
          std::fabs(matrix[2][3]) <= affineTolerance && std::fabs(1.0f - matrix[3][3]) <= affineTolerance)) {
        return *this;
    }
    setTranslation(glm::vec3(matrix[3]));
    glm::quat rotation;
    glm::vec3 scale;
    decomposeRotationAndScale(glm::mat3(matrix), rotation, scale);
    setRotation(rotation);
    if (isNonZeroScale(scale)) {
        storeScale(scale);
    }
    return *this;
}

glm::vec3 Transform::transformPoint(const glm::vec3& point) const {
    glm::vec4 result = getMatrix() * glm::vec4(point, 1.0f);
    return glm::vec3(result) / result.w;
}

glm::vec3 Transform::transformDirection(const glm::vec3& direction) const {
    return glm::vec3(getMatrix() * glm::vec4(direction, 0.0f));
}

Transform& Transform::inverseWithShear(Transform& result) const {
    Transform inverted;
    glm::vec3 reciprocal = 1.0f / _scale.value;
    if (isNonZeroScale(reciprocal)) {
        inverted.storeScale(reciprocal);
    }
    inverted.postRotate(glm::conjugate(_rotation));
    if (_flags & FLAG_TRANSLATION) {
        inverted.postTranslate(-_translation.value);
    }
    return result = inverted;
}

Transform& Transform::multWithShear(Transform& result, const Transform& left, const Transform& right) {
    // Worked in place rather than on a copy, which would be read back whole right after its narrower
    // stores; right is read out first because result may be right.
    const Flags rightFlags = right._flags;
    const glm::vec3 translation = right._translation.value;
    const glm::quat rotation = right._rotation;
    const glm::vec3 scale = right._scale.value;
    result = left;
    if (rightFlags & FLAG_TRANSLATION) {
        result.postTranslate(translation);
    }
    result.postRotate(rotation);
    if (rightFlags & FLAG_SCALING) {
        result.postScale(scale);
    }
    return result;
}

Transform& Transform::leftInverseMult(Transform& result, const Transform& left, const Transform& right) {
    Transform product;
    if (left._flags & FLAG_SCALING) {
        glm::vec3 reciprocal = 1.0f / left._scale.value;
        if (isNonZeroScale(reciprocal)) {
            product.storeScale(reciprocal);
        }
    }
    if (left._flags & FLAG_ROTATION) {
        product.postRotate(glm::conjugate(left._rotation));
    }
    if ((left._flags | right._flags) & FLAG_TRANSLATION) {
        product.postTranslate(right._translation.value - left._translation.value);
    }
    if (right._flags & FLAG_ROTATION) {
        product.postRotate(right._rotation);
    }
    if (right._flags & FLAG_SCALING) {
        product.postScale(right._scale.value);
    }
    result = product;
    return result;
}

Transform Transform::toLocalFrame(const Transform& other) const {
    if (isIdentity()) {
        return other;
    }
    if (*this == other) {
        return Transform();
    }
    Transform result;
    return leftInverseMult(result, *this, other);
}

QJsonObject Transform::toJson(const Transform& transform) {
    QJsonObject json;
    if (transform.isIdentity()) {
        return json;
    }
    if (transform._translation.value != glm::vec3(0.0f)) {
        json["translation"] = writeVec3Json(transform._translation.value);
    }
    if (!isIdentityRotation(transform._rotation)) {
        json["rotation"] = writeQuatJson(transform._rotation);
    }
    if (transform._scale.value != glm::vec3(1.0f)) {
        json["scale"] = writeVec3Json(transform._scale.value);
    }
    return json;
}

Transform Transform::fromJson(const QJsonValue& json) {
    Transform result;
    if (!json.isObject()) {
        return result;
    }
    const QJsonObject object = json.toObject();
    if (object.contains("rotation")) {
        result.setRotation(readQuatJson(object["rotation"]));
    }
    if (object.contains("translation")) {
        result.setTranslation(readVec3Json(object["translation"]));
    }
    if (object.contains("scale")) {
        glm::vec3 scale = readVec3Json(object["scale"]);
        if (isNonZeroScale(scale)) {
            result.storeScale(scale);
        }
    }
    return result;
}
