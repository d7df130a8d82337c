// Named animation variables and the triggers of one evaluation, with the rig-to-geometry
// transform. Lookups never fail: an empty or missing name gives the default.

#include "AnimVariantMap.h"

#include <cmath>
#include <limits>

#include "GLMHelpers.h"

namespace {
// Truncation toward zero that stays defined for NaN and values beyond an int.
int truncateToInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483520.0f) {
        return std::numeric_limits<int>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int>::min();
    }
    return (int)value;
}
} // namespace

const AnimVariant* AnimVariantMap::find(const QString& key) const {
    if (key.isEmpty()) {
        return nullptr;
    }
    auto found = _map.find(key);
    return found != _map.end() ? &found->second : nullptr;
}

bool AnimVariantMap::lookup(const QString& key, bool defaultValue) const {
    if (key.isEmpty()) {
        return defaultValue;
    }
    if (_triggers.count(key) > 0) {
        return true;
    }
    const AnimVariant* value = find(key);
    if (!value) {
        return defaultValue;
    }
    switch (value->getType()) {
    case AnimVariant::Type::Bool:
        return value->getBool();
    case AnimVariant::Type::Int:
        return value->getInt() != 0;
    default:
        return false;
    }
}

int AnimVariantMap::lookup(const QString& key, int defaultValue) const {
    const AnimVariant* value = find(key);
    if (!value) {
        return defaultValue;
    }
    switch (value->getType()) {
    case AnimVariant::Type::Int:
        return value->getInt();
    case AnimVariant::Type::Float:
        return truncateToInt(value->getFloat());
    default:
        return 0;
    }
}

float AnimVariantMap::lookup(const QString& key, float defaultValue) const {
    const AnimVariant* value = find(key);
    if (!value) {
        return defaultValue;
    }
    switch (value->getType()) {
    case AnimVariant::Type::Float:
        return value->getFloat();
    case AnimVariant::Type::Int:
        return (float)value->getInt();
    default:
        return 0.0f;
    }
}

glm::vec3 AnimVariantMap::lookup(const QString& key, const glm::vec3& defaultValue) const {
    const AnimVariant* value = find(key);
    return value ? value->getVec3() : defaultValue;
}

glm::quat AnimVariantMap::lookup(const QString& key, const glm::quat& defaultValue) const {
    const AnimVariant* value = find(key);
    return value ? value->getQuat() : defaultValue;
}

QString AnimVariantMap::lookup(const QString& key, const QString& defaultValue) const {
    const AnimVariant* value = find(key);
    return value ? value->getString() : defaultValue;
}

glm::quat AnimVariantMap::lookupRigToGeometry(const QString& key, const glm::quat& defaultValue) const {
    const AnimVariant* value = find(key);
    return value ? _rigToGeometryRotation * value->getQuat() : defaultValue;
}

glm::vec3 AnimVariantMap::lookupRigToGeometry(const QString& key, const glm::vec3& defaultValue) const {
    const AnimVariant* value = find(key);
    return value ? transformPointProjective(_rigToGeometryMatrix, value->getVec3()) : defaultValue;
}

glm::vec3 AnimVariantMap::lookupRigToGeometryVector(const QString& key, const glm::vec3& defaultValue) const {
    const AnimVariant* value = find(key);
    return value ? transformDirection(_rigToGeometryMatrix, value->getVec3()) : defaultValue;
}

void AnimVariantMap::setRigToGeometryTransform(const glm::mat4& rigToGeometry) {
    _rigToGeometryMatrix = rigToGeometry;
    _rigToGeometryRotation = glm::normalize(extractRotationFromScaledMatrix(rigToGeometry));
}
