// Builds Bullet collision shapes from shape descriptions and destroys them again.
#include "ShapeFactory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "StaticMeshShape.h"

namespace shape_factory {

constexpr float MIN_HULL_DIMENSION = 0.021f;
constexpr int MAX_16_BIT_INDEX_COUNT = 32767;
constexpr int MAX_16_BIT_INDEX = 65535;

// The sphere sampling of Bullet's shape hull, which only its subclasses may read.
struct UnitSphere : public btShapeHull {
    static const btVector3* points() { return getUnitSpherePoints(0); }
};

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

btCompoundShape* newCompound() {
    return new btCompoundShape(true, 0);
}

btCollisionShape* buildSpheroid(const glm::vec3& halfExtents) {
    ShapeInfo::PointList points;
    points.reserve(ShapeFactory::MAX_HULL_POINTS);
    for (const glm::vec3& d : ShapeFactory::unitSphereDirections()) {
        points.push_back(halfExtents * d);
    }
    return ShapeFactory::buildHull(points);
}

btCollisionShape* buildCompound(const ShapeInfo::PointCollection& lists) {
    if (lists.size() == 1) {
        return ShapeFactory::buildHull(lists[0]);
    }
    btCompoundShape* compound = newCompound();
    btTransform identity;
    identity.setIdentity();
    for (const ShapeInfo::PointList& list : lists) {
        if (btConvexHullShape* hull = ShapeFactory::buildHull(list)) {
            compound->addChildShape(identity, hull);
        }
    }
    return compound;
}

btCollisionShape* buildSimpleCompound(const ShapeInfo& info) {
    const ShapeInfo::PointCollection& lists = info.getPointCollection();
    const ShapeInfo::TriangleIndices& indices = info.getTriangleIndices();
    if (lists.isEmpty() || indices.size() < 3) {
        return nullptr;
    }
    QVector<btConvexHullShape*> hulls;
    int cursor = 0;
    const int count = indices.size();
    for (int listIndex = 0; listIndex < lists.size() && cursor < count; ++listIndex) {
        const ShapeInfo::PointList& list = lists[listIndex];
        bool nextList = false;
        while (cursor < count && !nextList) {
            ShapeInfo::PointList part;
            while (cursor < count && indices[cursor] != -1) {
                const int32_t index = indices[cursor++];
                // A downloaded model may name points it does not have: such indices select nothing.
                if (index >= 0 && index < list.size()) {
                    part.push_back(list[index]);
                }
            }
            if (!part.isEmpty()) {
                if (btConvexHullShape* hull = ShapeFactory::buildHull(part)) {
                    hulls.push_back(hull);
                }
            }
            if (cursor < count) {
                ++cursor; // the -1
                if (cursor < count && indices[cursor] == -2) {
                    ++cursor;
                    nextList = true;
                }
            }
        }
    }
    if (hulls.size() == 1) {
        return hulls[0];
    }
    btCompoundShape* compound = newCompound();
    btTransform identity;
    identity.setIdentity();
    for (btConvexHullShape* hull : hulls) {
        compound->addChildShape(identity, hull);
    }
    return compound;
}

btCollisionShape* buildMultiSphere(const ShapeInfo::SphereData& spheres) {
    if (spheres.isEmpty()) {
        return nullptr;
    }
    btAlignedObjectArray<btVector3> positions;
    btAlignedObjectArray<btScalar> radii;
    for (const glm::vec4& s : spheres) {
        positions.push_back(btVector3(s.x, s.y, s.z));
        radii.push_back(s.w);
    }
    auto* shape = new btMultiSphereShape(&positions[0], &radii[0], positions.size());
    shape->setMargin(0.001f);
    return shape;
}

btCollisionShape* applyOffset(btCollisionShape* shape, const glm::vec3& offset) {
    if (!shape || glm::dot(offset, offset) <= 1.0e-6f) {
        return shape;
    }
    const btVector3 shift(offset.x, offset.y, offset.z);
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            btTransform transform = compound->getChildTransform(i);
            transform.setOrigin(transform.getOrigin() + shift);
            compound->updateChildTransform(i, transform, false);
        }
        compound->recalculateLocalAabb();
        return compound;
    }
    btCompoundShape* compound = newCompound();
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(shift);
    compound->addChildShape(transform, shape);
    return compound;
}

} // namespace shape_factory

using namespace shape_factory;

const QVector<glm::vec3>& ShapeFactory::unitSphereDirections() {
    static const QVector<glm::vec3> directions = [] {
        QVector<glm::vec3> result;
        const btVector3* points = UnitSphere::points();
        for (int i = 0; i < MAX_HULL_POINTS; ++i) {
            result.push_back(glm::vec3(points[i].getX(), points[i].getY(), points[i].getZ()));
        }
        return result;
    }();
    return directions;
}

bool ShapeFactory::isFinite(const ShapeInfo& info) {
    if (!finite(info.getHalfExtents()) || !finite(info.getOffset())) {
        return false;
    }
    for (const ShapeInfo::PointList& list : info.getPointCollection()) {
        for (const glm::vec3& p : list) {
            if (!finite(p)) {
                return false;
            }
        }
    }
    for (const glm::vec4& s : info.getSphereData()) {
        if (!finite(glm::vec3(s)) || !std::isfinite(s.w)) {
            return false;
        }
    }
    return true;
}

int ShapeFactory::countPoints(const ShapeInfo& info) {
    int total = 0;
    for (const ShapeInfo::PointList& list : info.getPointCollection()) {
        total += list.size();
    }
    return total;
}

btConvexHullShape* ShapeFactory::buildHull(const ShapeInfo::PointList& points) {
    if (points.isEmpty()) {
        return nullptr;
    }
    glm::vec3 minCorner(points[0]);
    glm::vec3 maxCorner(points[0]);
    glm::vec3 sum(0.0f);
    for (const glm::vec3& p : points) {
        minCorner = glm::min(minCorner, p);
        maxCorner = glm::max(maxCorner, p);
        sum += p;
    }
    const glm::vec3 center = sum / float(points.size());
    if (!finite(center)) {
        return nullptr;
    }
    auto* hull = new btConvexHullShape();
    glm::vec3 dims = maxCorner - minCorner;
    float smallest = std::min(dims.x, std::min(dims.y, dims.z));
    if (smallest < MIN_HULL_DIMENSION) {
        for (int i = 0; i < 3; ++i) {
            dims[i] = std::max(dims[i], MIN_HULL_DIMENSION);
        }
        smallest = MIN_HULL_DIMENSION;
    }
    const float margin = std::min(float(hull->getMargin()), std::max(0.01f, smallest * 0.5f));
    hull->setMargin(margin);
    const glm::vec3 factor = (dims - 2.0f * margin) / dims;
    for (const glm::vec3& p : points) {
        const glm::vec3 shrunk = center + (p - center) * factor;
        hull->addPoint(btVector3(shrunk.x, shrunk.y, shrunk.z), false);
    }
    if (hull->getNumPoints() > MAX_HULL_POINTS) {
        const btVector3* hullPoints = hull->getUnscaledPoints();
        const int numPoints = hull->getNumPoints();
        const btVector3 bulletCenter(center.x, center.y, center.z);
        QVector<int> chosen;
        chosen.reserve(MAX_HULL_POINTS);
        for (const glm::vec3& d : unitSphereDirections()) {
            const btVector3 direction(d.x, d.y, d.z);
            int best = 0;
            btScalar bestDot = (hullPoints[0] - bulletCenter).dot(direction);
            for (int i = 1; i < numPoints; ++i) {
                const btScalar dot = (hullPoints[i] - bulletCenter).dot(direction);
                if (dot > bestDot) {
                    bestDot = dot;
                    best = i;
                }
            }
            if (!chosen.contains(best)) {
                chosen.push_back(best);
            }
        }
        auto* thinned = new btConvexHullShape();
        // The points were shrunk for this margin, so the thinned hull keeps it.
        thinned->setMargin(margin);
        for (int index : chosen) {
            thinned->addPoint(hullPoints[index], false);
        }
        delete hull;
        hull = thinned;
    }
    hull->recalcLocalAabb();
    return hull;
}

btTriangleIndexVertexArray* ShapeFactory::buildTriangleMesh(const ShapeInfo& info) {
    const ShapeInfo::PointCollection& lists = info.getPointCollection();
    const ShapeInfo::TriangleIndices& indices = info.getTriangleIndices();
    if (lists.isEmpty() || lists[0].size() < 3 || indices.size() < 3 || indices.size() % 3 != 0 ||
        indices.size() / 3 > MAX_MESH_TRIANGLES) {
        return nullptr;
    }
    const ShapeInfo::PointList& points = lists[0];
    const int numPoints = points.size();
    // Triangles that name points the list lacks would make Bullet read past the vertices.
    QVector<int32_t> kept;
    kept.reserve(indices.size());
    int32_t largest = 0;
    for (int i = 0; i + 2 < indices.size(); i += 3) {
        const int32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= numPoints || b >= numPoints || c >= numPoints) {
            continue;
        }
        kept.push_back(a);
        kept.push_back(b);
        kept.push_back(c);
        largest = std::max(largest, std::max(a, std::max(b, c)));
    }
    if (kept.isEmpty()) {
        return nullptr;
    }
    btIndexedMesh mesh;
    mesh.m_numTriangles = kept.size() / 3;
    mesh.m_numVertices = numPoints;
    // Short indices also need every value to fit in 16 bits.
    if (kept.size() < MAX_16_BIT_INDEX_COUNT && largest <= MAX_16_BIT_INDEX) {
        auto* buffer = new unsigned char[kept.size() * sizeof(uint16_t)];
        auto* out = reinterpret_cast<uint16_t*>(buffer);
        for (int i = 0; i < kept.size(); ++i) {
            out[i] = uint16_t(kept[i]);
        }
        mesh.m_triangleIndexBase = buffer;
        mesh.m_triangleIndexStride = 3 * sizeof(uint16_t);
        mesh.m_indexType = PHY_SHORT;
    } else {
        auto* buffer = new unsigned char[kept.size() * sizeof(int32_t)];
        std::memcpy(buffer, kept.constData(), kept.size() * sizeof(int32_t));
        mesh.m_triangleIndexBase = buffer;
        mesh.m_triangleIndexStride = 3 * sizeof(int32_t);
        mesh.m_indexType = PHY_INTEGER;
    }
    auto* vertices = new unsigned char[numPoints * 3 * sizeof(float)];
    auto* floats = reinterpret_cast<float*>(vertices);
    for (int i = 0; i < numPoints; ++i) {
        floats[3 * i] = points[i].x;
        floats[3 * i + 1] = points[i].y;
        floats[3 * i + 2] = points[i].z;
    }
    mesh.m_vertexBase = vertices;
    mesh.m_vertexStride = 3 * sizeof(float);
    mesh.m_vertexType = PHY_FLOAT;
    auto* array = new btTriangleIndexVertexArray();
    array->addIndexedMesh(mesh, mesh.m_indexType);
    return array;
}

btCollisionShape* ShapeFactory::buildShape(const ShapeInfo& info) {
    if (!isFinite(info)) {
        return nullptr;
    }
    const glm::vec3 h = info.getHalfExtents();
    btCollisionShape* shape = nullptr;
    switch (info.getType()) {
    case SHAPE_TYPE_BOX:
        shape = new btBoxShape(btVector3(h.x, h.y, h.z));
        break;
    case SHAPE_TYPE_SPHERE:
    case SHAPE_TYPE_ELLIPSOID:
        if (h.x > 0.001f && std::fabs(h.x - h.y) / h.x < 0.001f && std::fabs(h.x - h.z) / h.x < 0.001f) {
            shape = new btSphereShape(h.x);
        } else {
            shape = buildSpheroid(h);
        }
        break;
    // A cylinder part shorter than nothing would turn the capsule inside out.
    case SHAPE_TYPE_CAPSULE_X:
        shape = new btCapsuleShapeX(h.y, std::max(0.0f, 2.0f * (h.x - h.y)));
        break;
    case SHAPE_TYPE_CAPSULE_Y:
        shape = new btCapsuleShape(h.x, std::max(0.0f, 2.0f * (h.y - h.x)));
        break;
    case SHAPE_TYPE_CAPSULE_Z:
        shape = new btCapsuleShapeZ(h.x, std::max(0.0f, 2.0f * (h.z - h.x)));
        break;
    case SHAPE_TYPE_CYLINDER_X:
        shape = new btCylinderShapeX(btVector3(h.x, h.y, h.z));
        break;
    case SHAPE_TYPE_CYLINDER_Y:
    case SHAPE_TYPE_CIRCLE:
        shape = new btCylinderShape(btVector3(h.x, h.y, h.z));
        break;
    case SHAPE_TYPE_CYLINDER_Z:
        shape = new btCylinderShapeZ(btVector3(h.x, h.y, h.z));
        break;
    case SHAPE_TYPE_SIMPLE_HULL:
        if (!info.getPointCollection().isEmpty()) {
            shape = buildHull(info.getPointCollection()[0]);
        }
        break;
    case SHAPE_TYPE_COMPOUND:
        shape = buildCompound(info.getPointCollection());
        break;
    case SHAPE_TYPE_SIMPLE_COMPOUND:
        shape = buildSimpleCompound(info);
        break;
    case SHAPE_TYPE_STATIC_MESH:
        if (btTriangleIndexVertexArray* mesh = buildTriangleMesh(info)) {
            shape = new StaticMeshShape(mesh);
        }
        break;
    case SHAPE_TYPE_MULTISPHERE:
        shape = buildMultiSphere(info.getSphereData());
        break;
    default:
        break;
    }
    return applyOffset(shape, info.getOffset());
}

void ShapeFactory::destroyShape(const btCollisionShape* shape) {
    if (!shape) {
        return;
    }
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = const_cast<btCompoundShape*>(static_cast<const btCompoundShape*>(shape));
        for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) {
            const btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            destroyShape(child);
        }
    }
    delete shape;
}

ShapeFactory::Worker::Worker(const ShapeInfo& info) : shapeInfo(info) {}

void ShapeFactory::Worker::run() {
    shape = buildShape(shapeInfo);
    Q_EMIT submitWork(this);
}
