#include "ShapeInfo.h"

#include <algorithm>

#include <QtCore/QByteArray>

#include "HashKey.h"

namespace shape_info_detail {

const char* const SHAPE_TYPE_NAMES[SHAPE_TYPE_COUNT] = {
    "none",        "box",        "sphere", "capsule-x",   "capsule-y", "capsule-z",   "cylinder-x",
    "cylinder-y",  "cylinder-z", "hull",   "plane",       "compound",  "simple-hull", "simple-compound",
    "static-mesh", "ellipsoid",  "circle", "multisphere",
};

// NaN passes through unchanged: it compares false against the minimum.
float clampHalfExtent(float value) {
    return value < ShapeInfo::MIN_HALF_EXTENT ? ShapeInfo::MIN_HALF_EXTENT : value;
}

} // namespace shape_info_detail

QString ShapeInfo::getNameForShapeType(int type) {
    if (type < 0 || type >= SHAPE_TYPE_COUNT) {
        type = SHAPE_TYPE_NONE;
    }
    return QString::fromLatin1(shape_info_detail::SHAPE_TYPE_NAMES[type]);
}

ShapeType ShapeInfo::getShapeTypeForName(const QString& name) {
    for (int type = 0; type < SHAPE_TYPE_COUNT; ++type) {
        if (name == QLatin1String(shape_info_detail::SHAPE_TYPE_NAMES[type])) {
            return static_cast<ShapeType>(type);
        }
    }
    return SHAPE_TYPE_NONE;
}

void ShapeInfo::clear() {
    _url.clear();
    _sphereData.clear();
    _pointCollection.clear();
    _triangleIndices.clear();
    _halfExtents = glm::vec3(0.0f);
    _offset = glm::vec3(0.0f);
    _hashKey = 0;
    _type = SHAPE_TYPE_NONE;
}

void ShapeInfo::setParams(ShapeType type, const glm::vec3& halfExtents, const QString& url) {
    _url = QUrl();
    _type = type;
    _halfExtents =
        glm::vec3(shape_info_detail::clampHalfExtent(halfExtents.x), shape_info_detail::clampHalfExtent(halfExtents.y),
                  shape_info_detail::clampHalfExtent(halfExtents.z));
    _hashKey = 0;
    switch (type) {
    case SHAPE_TYPE_NONE:
        _halfExtents = glm::vec3(0.0f);
        break;
    case SHAPE_TYPE_COMPOUND:
    case SHAPE_TYPE_SIMPLE_HULL:
    case SHAPE_TYPE_SIMPLE_COMPOUND:
    case SHAPE_TYPE_STATIC_MESH:
        _url = QUrl(url);
        break;
    case SHAPE_TYPE_CIRCLE:
        _halfExtents.y = MIN_HALF_EXTENT;
        break;
    default:
        break;
    }
}

void ShapeInfo::setSphere(float radius) {
    _url = QUrl();
    _type = SHAPE_TYPE_SPHERE;
    const float r = std::max(radius, MIN_HALF_EXTENT);
    _halfExtents = glm::vec3(r);
    _hashKey = 0;
}

void ShapeInfo::setCapsuleY(float radius, float cylinderHalfHeight) {
    _url = QUrl();
    _type = SHAPE_TYPE_CAPSULE_Y;
    const float r = std::max(radius, MIN_HALF_EXTENT);
    _halfExtents = glm::vec3(r, std::max(0.0f, cylinderHalfHeight) + r, r);
    _hashKey = 0;
}

void ShapeInfo::setMultiSphere(const QVector<glm::vec3>& centers, const QVector<float>& radii) {
    _url = QUrl();
    _type = SHAPE_TYPE_MULTISPHERE;
    // The two arrays are parallel; a short radius list gives no sphere for the unmatched centres.
    const int count = std::min(centers.size(), radii.size());
    for (int i = 0; i < count; ++i) {
        _sphereData.push_back(glm::vec4(centers[i], radii[i]));
    }
    _hashKey = 0;
}

void ShapeInfo::setPointCollection(const PointCollection& pointCollection) {
    if (pointCollection != _pointCollection) {
        _pointCollection = pointCollection;
    }
    _hashKey = 0;
}

void ShapeInfo::setTriangleIndices(const TriangleIndices& indices) {
    _triangleIndices = indices;
    _hashKey = 0;
}

void ShapeInfo::setOffset(const glm::vec3& offset) {
    _offset = offset;
    _hashKey = 0;
}

int ShapeInfo::getNumSubShapes() const {
    switch (_type) {
    case SHAPE_TYPE_NONE:
        return 0;
    case SHAPE_TYPE_COMPOUND:
    case SHAPE_TYPE_SIMPLE_COMPOUND:
        return _pointCollection.size();
    default:
        return 1;
    }
}

uint64_t ShapeInfo::getHash() const {
    if (_hashKey != 0) {
        return _hashKey;
    }
    if (_type == SHAPE_TYPE_NONE) {
        return 0;
    }
    HashKey key;
    key.addInteger(_type);
    if (_type == SHAPE_TYPE_MULTISPHERE) {
        for (const auto& sphere : _sphereData) {
            key.addVec3(glm::vec3(sphere));
            key.addFloat(sphere.w);
        }
    } else if (_type == SHAPE_TYPE_SIMPLE_HULL) {
        if (!_pointCollection.isEmpty()) {
            for (const auto& point : _pointCollection.last()) {
                key.addVec3(point);
            }
        }
    } else {
        key.addVec3(_halfExtents);
        key.addVec3(_offset);
    }

    const QString urlText = _url.toString();
    if (!urlText.isEmpty()) {
        const QByteArray bytes = urlText.toLocal8Bit();
        key.addInteger(qChecksum(bytes.constData(), static_cast<uint>(bytes.size())));
    }

    if (_type == SHAPE_TYPE_COMPOUND || _type == SHAPE_TYPE_SIMPLE_COMPOUND) {
        key.addInteger(static_cast<uint64_t>(_pointCollection.size()));
    } else if (_type == SHAPE_TYPE_MULTISPHERE) {
        key.addInteger(static_cast<uint64_t>(_sphereData.size()));
    } else if (_type == SHAPE_TYPE_SIMPLE_HULL) {
        key.addInteger(1);
    }

    _hashKey = key.getHash();
    return _hashKey;
}

bool ShapeInfo::operator==(const ShapeInfo& other) const {
    return _type == other._type && _halfExtents == other._halfExtents && _offset == other._offset &&
           _url == other._url && _sphereData == other._sphereData && _pointCollection == other._pointCollection &&
           _triangleIndices == other._triangleIndices;
}
