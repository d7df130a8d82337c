#pragma once

#include <cstdint>

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

enum ShapeType : uint8_t {
    SHAPE_TYPE_NONE = 0,
    SHAPE_TYPE_BOX,
    SHAPE_TYPE_SPHERE,
    SHAPE_TYPE_CAPSULE_X,
    SHAPE_TYPE_CAPSULE_Y,
    SHAPE_TYPE_CAPSULE_Z,
    SHAPE_TYPE_CYLINDER_X,
    SHAPE_TYPE_CYLINDER_Y,
    SHAPE_TYPE_CYLINDER_Z,
    SHAPE_TYPE_HULL,
    SHAPE_TYPE_PLANE,
    SHAPE_TYPE_COMPOUND,
    SHAPE_TYPE_SIMPLE_HULL,
    SHAPE_TYPE_SIMPLE_COMPOUND,
    SHAPE_TYPE_STATIC_MESH,
    SHAPE_TYPE_ELLIPSOID,
    SHAPE_TYPE_CIRCLE,
    SHAPE_TYPE_MULTISPHERE,
    SHAPE_TYPE_COUNT
};

// Describes a collision shape without building it. Physics caches built shapes by getHash(); since
// distinct descriptions can share a hash, a cache confirms a hit with operator==.
class ShapeInfo {
public:
    using PointList = QVector<glm::vec3>;
    using PointCollection = QVector<PointList>;
    using SphereData = QVector<glm::vec4>;
    using TriangleIndices = QVector<int32_t>;

    static constexpr float MIN_HALF_EXTENT = 0.005f;

    static QString getNameForShapeType(int type);
    static ShapeType getShapeTypeForName(const QString& name);

    void clear();

    void setParams(ShapeType type, const glm::vec3& halfExtents, const QString& url = QString());
    void setSphere(float radius);
    void setCapsuleY(float radius, float cylinderHalfHeight);
    void setMultiSphere(const QVector<glm::vec3>& centers, const QVector<float>& radii);
    void setPointCollection(const PointCollection& pointCollection);
    void setTriangleIndices(const TriangleIndices& indices);
    void setOffset(const glm::vec3& offset);

    ShapeType getType() const { return _type; }
    const glm::vec3& getHalfExtents() const { return _halfExtents; }
    const glm::vec3& getOffset() const { return _offset; }
    const QUrl& getModelURL() const { return _url; }
    const PointCollection& getPointCollection() const { return _pointCollection; }
    const SphereData& getSphereData() const { return _sphereData; }
    const TriangleIndices& getTriangleIndices() const { return _triangleIndices; }

    int getNumSubShapes() const;

    // Computed on first use after a change; 0 also means "not computed", so a hash of 0 is
    // recomputed every time.
    uint64_t getHash() const;

    // Every field that shapes the built collision shape, compared exactly (the cached hash is not).
    bool operator==(const ShapeInfo& other) const;
    bool operator!=(const ShapeInfo& other) const { return !(*this == other); }

private:
    QUrl _url;
    SphereData _sphereData;
    PointCollection _pointCollection;
    TriangleIndices _triangleIndices;
    glm::vec3 _halfExtents{0.0f};
    glm::vec3 _offset{0.0f};
    mutable uint64_t _hashKey{0};
    ShapeType _type{SHAPE_TYPE_NONE};
};
