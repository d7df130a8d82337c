#include <cmath>
#include <limits>
#include <random>

#include <QtTest/QtTest>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "RegisteredMetaTypes.h"
#include "ShapeFactory.h"
#include "ShapeInfo.h"
#include "StaticMeshShape.h"
#include "TestHome.h"

namespace {

struct ShapeDeleter {
    void operator()(btCollisionShape* shape) const { ShapeFactory::destroyShape(shape); }
};
using ShapePointer = std::unique_ptr<btCollisionShape, ShapeDeleter>;

ShapePointer build(const ShapeInfo& info) {
    return ShapePointer(ShapeFactory::buildShape(info));
}

ShapeInfo typed(ShapeType type, const glm::vec3& halfExtents) {
    ShapeInfo info;
    info.setParams(type, halfExtents);
    return info;
}

// Indices of the input points that Qhull finds on the hull.
QSet<int> qhullVertices(const QVector<glm::vec3>& points) {
    std::vector<coordT> coords;
    for (const glm::vec3& p : points) {
        coords.push_back(p.x);
        coords.push_back(p.y);
        coords.push_back(p.z);
    }
    qhT qhData;
    qhT* qh = &qhData;
    QSet<int> result;
    qh_zero(qh, stderr);
    char options[] = "qhull Qt";
    if (qh_new_qhull(qh, 3, points.size(), coords.data(), False, options, nullptr, stderr) == 0) {
        vertexT* vertex;
        FORALLvertices {
            result.insert(qh_pointid(qh, vertex->point));
        }
    }
    int curlong, totlong;
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
    return result;
}

QVector<glm::vec3> randomPoints(int count, const glm::vec3& scale, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    QVector<glm::vec3> points;
    while (points.size() < count) {
        const glm::vec3 p(unit(generator), unit(generator), unit(generator));
        if (glm::dot(p, p) <= 1.0f) {
            points.push_back(p * scale);
        }
    }
    return points;
}

} // namespace

class ShapeFactoryTests : public QObject {
    Q_OBJECT
private slots:
    void primitives_data();
    void primitives();
    void unitSphereDirectionsFollowTheIcosahedron();
    void hullMarginAndShrink();
    void hullThinsToQhullVertices_data();
    void hullThinsToQhullVertices();
    void smallHullKeepsEveryPoint();
    void compounds();
    void simpleCompoundWalksParts_data();
    void simpleCompoundWalksParts();
    void offsetWrapsOrShifts();
    void staticMeshIndexWidth_data();
    void staticMeshIndexWidth();
    void staticMeshRejectsBadIndices_data();
    void staticMeshRejectsBadIndices();
    void nonFiniteDescriptionsGiveNull_data();
    void nonFiniteDescriptionsGiveNull();
    void destroyFreesNestedCompounds();
};

void ShapeFactoryTests::primitives_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<glm::vec3>("halfExtents");
    QTest::addColumn<int>("bulletType");
    QTest::addColumn<float>("radius");
    QTest::addColumn<float>("height");
    QTest::newRow("none") << int(SHAPE_TYPE_NONE) << glm::vec3(1.0f) << -1 << 0.0f << 0.0f;
    QTest::newRow("hull without points") << int(SHAPE_TYPE_HULL) << glm::vec3(1.0f) << -1 << 0.0f << 0.0f;
    QTest::newRow("plane") << int(SHAPE_TYPE_PLANE) << glm::vec3(1.0f) << -1 << 0.0f << 0.0f;
    QTest::newRow("box") << int(SHAPE_TYPE_BOX) << glm::vec3(1.0f, 2.0f, 3.0f) << int(BOX_SHAPE_PROXYTYPE) << 0.0f
                         << 0.0f;
    QTest::newRow("round sphere") << int(SHAPE_TYPE_SPHERE) << glm::vec3(2.0f) << int(SPHERE_SHAPE_PROXYTYPE) << 2.0f
                                  << 0.0f;
    QTest::newRow("stretched sphere") << int(SHAPE_TYPE_SPHERE) << glm::vec3(2.0f, 2.1f, 2.0f)
                                      << int(CONVEX_HULL_SHAPE_PROXYTYPE) << 0.0f << 0.0f;
    QTest::newRow("ellipsoid") << int(SHAPE_TYPE_ELLIPSOID) << glm::vec3(1.0f, 0.5f, 0.25f)
                               << int(CONVEX_HULL_SHAPE_PROXYTYPE) << 0.0f << 0.0f;
    QTest::newRow("capsule-y") << int(SHAPE_TYPE_CAPSULE_Y) << glm::vec3(0.2f, 0.5f, 0.2f)
                               << int(CAPSULE_SHAPE_PROXYTYPE) << 0.2f << 0.6f;
    QTest::newRow("capsule-x") << int(SHAPE_TYPE_CAPSULE_X) << glm::vec3(0.5f, 0.2f, 0.2f)
                               << int(CAPSULE_SHAPE_PROXYTYPE) << 0.2f << 0.6f;
    QTest::newRow("capsule-z") << int(SHAPE_TYPE_CAPSULE_Z) << glm::vec3(0.2f, 0.2f, 0.5f)
                               << int(CAPSULE_SHAPE_PROXYTYPE) << 0.2f << 0.6f;
    QTest::newRow("capsule wider than long")
        << int(SHAPE_TYPE_CAPSULE_Y) << glm::vec3(0.5f, 0.2f, 0.5f) << int(CAPSULE_SHAPE_PROXYTYPE) << 0.5f << 0.0f;
    QTest::newRow("cylinder-y") << int(SHAPE_TYPE_CYLINDER_Y) << glm::vec3(1.0f) << int(CYLINDER_SHAPE_PROXYTYPE)
                                << 0.0f << 0.0f;
    QTest::newRow("circle") << int(SHAPE_TYPE_CIRCLE) << glm::vec3(1.0f) << int(CYLINDER_SHAPE_PROXYTYPE) << 0.0f
                            << 0.0f;
}

void ShapeFactoryTests::primitives() {
    QFETCH(int, type);
    QFETCH(glm::vec3, halfExtents);
    QFETCH(int, bulletType);
    QFETCH(float, radius);
    QFETCH(float, height);
    ShapePointer shape = build(typed(ShapeType(type), halfExtents));
    if (bulletType < 0) {
        QVERIFY(!shape);
        return;
    }
    QVERIFY(shape);
    QCOMPARE(shape->getShapeType(), bulletType);
    if (bulletType == SPHERE_SHAPE_PROXYTYPE) {
        QCOMPARE(static_cast<btSphereShape*>(shape.get())->getRadius(), radius);
    } else if (bulletType == CAPSULE_SHAPE_PROXYTYPE) {
        auto* capsule = static_cast<btCapsuleShape*>(shape.get());
        QCOMPARE(capsule->getRadius(), radius);
        QVERIFY(std::fabs(2.0f * capsule->getHalfHeight() - height) < 1e-6f);
    } else if (bulletType == CONVEX_HULL_SHAPE_PROXYTYPE) {
        QCOMPARE(static_cast<btConvexHullShape*>(shape.get())->getNumPoints(), ShapeFactory::MAX_HULL_POINTS);
    } else if (bulletType == BOX_SHAPE_PROXYTYPE) {
        const btVector3 half = static_cast<btBoxShape*>(shape.get())->getHalfExtentsWithMargin();
        QVERIFY(std::fabs(half.getZ() - halfExtents.z) < 1e-6f);
    }
}

void ShapeFactoryTests::unitSphereDirectionsFollowTheIcosahedron() {
    const QVector<glm::vec3>& directions = ShapeFactory::unitSphereDirections();
    QCOMPARE(directions.size(), 42);
    QVERIFY(glm::distance(directions[0], glm::vec3(0.0f, 0.0f, -1.0f)) < 1e-5f);
    QVERIFY(glm::distance(directions[11], glm::vec3(0.0f, 0.0f, 1.0f)) < 1e-5f);
    for (const glm::vec3& d : directions) {
        QVERIFY(std::fabs(glm::length(d) - 1.0f) < 1e-4f);
    }
    // The icosahedron's twelve vertices lie 63.4 degrees from their nearest neighbours.
    float nearest = 0.0f;
    for (int i = 1; i < 12; ++i) {
        nearest = std::max(nearest, glm::dot(directions[0], directions[i]));
    }
    QVERIFY(std::fabs(nearest - 1.0f / std::sqrt(5.0f)) < 1e-4f);
}

void ShapeFactoryTests::hullMarginAndShrink() {
    const QVector<glm::vec3> flat = {
        {-1.0f, 0.0f, -1.0f}, {1.0f, 0.001f, -1.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 0.001f, 1.0f}};
    std::unique_ptr<btConvexHullShape> hull(ShapeFactory::buildHull(flat));
    QVERIFY(hull);
    const float margin = hull->getMargin();
    QVERIFY(std::fabs(margin - 0.0105f) < 1e-6f);
    // x spans 2: shrunk by (2 - 2 margin) / 2; y is raised to 0.021 and shrunk to nothing.
    const float factor = (2.0f - 2.0f * margin) / 2.0f;
    for (int i = 0; i < hull->getNumPoints(); ++i) {
        const btVector3& p = hull->getUnscaledPoints()[i];
        QVERIFY(std::fabs(std::fabs(p.getX()) - factor) < 1e-5f);
        QVERIFY(std::fabs(p.getY() - 0.0005f) < 1e-5f);
    }
    // Hull plus margin keeps the input's extent.
    QVERIFY(std::fabs(hull->localGetSupportingVertex(btVector3(1.0f, 0.0f, 0.0f)).getX() - 1.0f) < 1e-4f);

    std::unique_ptr<btConvexHullShape> big(ShapeFactory::buildHull(randomPoints(100, glm::vec3(1.0f), 1)));
    QCOMPARE(big->getMargin(), btConvexHullShape().getMargin());
    QVERIFY(!ShapeFactory::buildHull({}));
}

void ShapeFactoryTests::hullThinsToQhullVertices_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<glm::vec3>("scale");
    QTest::newRow("1000 in a ball") << 1000 << glm::vec3(1.0f);
    QTest::newRow("5000 in an ellipsoid") << 5000 << glm::vec3(3.0f, 0.5f, 1.0f);
    QTest::newRow("43 points") << 43 << glm::vec3(1.0f);
}

void ShapeFactoryTests::hullThinsToQhullVertices() {
    QFETCH(int, count);
    QFETCH(glm::vec3, scale);
    const QVector<glm::vec3> points = randomPoints(count, scale, 7);
    std::unique_ptr<btConvexHullShape> hull(ShapeFactory::buildHull(points));
    QVERIFY(hull);
    QVERIFY(hull->getNumPoints() <= ShapeFactory::MAX_HULL_POINTS);
    QVERIFY(hull->getNumPoints() >= 4);

    // Undo the shrink and find each kept point among the input: it must be a vertex of the hull.
    glm::vec3 lo(points[0]), hi(points[0]), sum(0.0f);
    for (const glm::vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
        sum += p;
    }
    const glm::vec3 center = sum / float(points.size());
    const glm::vec3 dims = hi - lo;
    const glm::vec3 factor = (dims - 2.0f * float(hull->getMargin())) / dims;
    const QSet<int> vertices = qhullVertices(points);
    QVERIFY(!vertices.isEmpty());
    for (int i = 0; i < hull->getNumPoints(); ++i) {
        const glm::vec3 original =
            center + (glm::vec3(hull->getUnscaledPoints()[i].getX(), hull->getUnscaledPoints()[i].getY(),
                                hull->getUnscaledPoints()[i].getZ()) -
                      center) /
                         factor;
        int match = -1;
        for (int j = 0; j < points.size(); ++j) {
            if (glm::distance(points[j], original) < 1e-4f) {
                match = j;
                break;
            }
        }
        QVERIFY2(match >= 0, "kept point is not an input point");
        QVERIFY2(vertices.contains(match), "kept point is inside the hull");
    }
}

void ShapeFactoryTests::smallHullKeepsEveryPoint() {
    const QVector<glm::vec3> points = randomPoints(42, glm::vec3(1.0f), 3);
    std::unique_ptr<btConvexHullShape> hull(ShapeFactory::buildHull(points));
    QCOMPARE(hull->getNumPoints(), 42);
}

void ShapeFactoryTests::compounds() {
    ShapeInfo none;
    none.setParams(SHAPE_TYPE_COMPOUND, glm::vec3(1.0f));
    ShapePointer empty = build(none);
    QVERIFY(empty);
    QCOMPARE(empty->getShapeType(), int(COMPOUND_SHAPE_PROXYTYPE));
    QCOMPARE(static_cast<btCompoundShape*>(empty.get())->getNumChildShapes(), 0);

    ShapeInfo one = none;
    one.setPointCollection({randomPoints(10, glm::vec3(1.0f), 4)});
    QCOMPARE(build(one)->getShapeType(), int(CONVEX_HULL_SHAPE_PROXYTYPE));

    ShapeInfo two = none;
    two.setPointCollection({randomPoints(10, glm::vec3(1.0f), 4), randomPoints(10, glm::vec3(2.0f), 5), {}});
    ShapePointer compound = build(two);
    QCOMPARE(compound->getShapeType(), int(COMPOUND_SHAPE_PROXYTYPE));
    QCOMPARE(static_cast<btCompoundShape*>(compound.get())->getNumChildShapes(), 2);

    ShapeInfo simpleHull;
    simpleHull.setParams(SHAPE_TYPE_SIMPLE_HULL, glm::vec3(1.0f));
    QVERIFY(!build(simpleHull));
}

void ShapeFactoryTests::simpleCompoundWalksParts_data() {
    QTest::addColumn<QVector<int32_t>>("indices");
    QTest::addColumn<int>("lists");
    QTest::addColumn<int>("expectedHulls");
    QTest::newRow("two parts of one list") << QVector<int32_t>{0, 1, 2, -1, 3, 4, 5, -1, -2} << 1 << 2;
    QTest::newRow("one part per list") << QVector<int32_t>{0, 1, 2, 3, -1, -2, 0, 1, 2, 3, -1, -2} << 2 << 2;
    QTest::newRow("one part gives a hull") << QVector<int32_t>{0, 1, 2, 3} << 1 << 1;
    QTest::newRow("out of range indices select nothing") << QVector<int32_t>{0, 1, 2, -1, 6, 70, -5, -1, -2} << 1 << 1;
    QTest::newRow("too few indices") << QVector<int32_t>{0, 1} << 1 << -1;
}

void ShapeFactoryTests::simpleCompoundWalksParts() {
    QFETCH(QVector<int32_t>, indices);
    QFETCH(int, lists);
    QFETCH(int, expectedHulls);
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_SIMPLE_COMPOUND, glm::vec3(1.0f));
    ShapeInfo::PointCollection collection;
    for (int i = 0; i < lists; ++i) {
        collection.push_back(randomPoints(6, glm::vec3(1.0f + i), 9 + i));
    }
    info.setPointCollection(collection);
    info.setTriangleIndices(indices);
    ShapePointer shape = build(info);
    if (expectedHulls < 0) {
        QVERIFY(!shape);
    } else if (expectedHulls == 1) {
        QCOMPARE(shape->getShapeType(), int(CONVEX_HULL_SHAPE_PROXYTYPE));
    } else {
        QCOMPARE(shape->getShapeType(), int(COMPOUND_SHAPE_PROXYTYPE));
        QCOMPARE(static_cast<btCompoundShape*>(shape.get())->getNumChildShapes(), expectedHulls);
    }
}

void ShapeFactoryTests::offsetWrapsOrShifts() {
    ShapeInfo small = typed(SHAPE_TYPE_BOX, glm::vec3(1.0f));
    small.setOffset(glm::vec3(0.0f, 0.0005f, 0.0f));
    QCOMPARE(build(small)->getShapeType(), int(BOX_SHAPE_PROXYTYPE));

    ShapeInfo wrapped = typed(SHAPE_TYPE_BOX, glm::vec3(1.0f));
    wrapped.setOffset(glm::vec3(0.0f, 0.002f, 0.0f));
    ShapePointer shape = build(wrapped);
    QCOMPARE(shape->getShapeType(), int(COMPOUND_SHAPE_PROXYTYPE));
    auto* compound = static_cast<btCompoundShape*>(shape.get());
    QCOMPARE(compound->getNumChildShapes(), 1);
    QCOMPARE(compound->getChildTransform(0).getOrigin().getY(), 0.002f);

    ShapeInfo shifted;
    shifted.setParams(SHAPE_TYPE_COMPOUND, glm::vec3(1.0f));
    shifted.setPointCollection({randomPoints(8, glm::vec3(1.0f), 1), randomPoints(8, glm::vec3(1.0f), 2)});
    shifted.setOffset(glm::vec3(5.0f, 0.0f, 0.0f));
    ShapePointer moved = build(shifted);
    auto* movedCompound = static_cast<btCompoundShape*>(moved.get());
    QCOMPARE(movedCompound->getNumChildShapes(), 2);
    QCOMPARE(movedCompound->getChildTransform(1).getOrigin().getX(), 5.0f);
    btTransform identity;
    identity.setIdentity();
    btVector3 lo, hi;
    movedCompound->getAabb(identity, lo, hi);
    QVERIFY(lo.getX() > 3.5f);
}

void ShapeFactoryTests::staticMeshIndexWidth_data() {
    QTest::addColumn<int>("indexCount");
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<int>("indexType");
    QTest::newRow("32766 indices") << 32766 << 3 << int(PHY_SHORT);
    QTest::newRow("32769 indices") << 32769 << 3 << int(PHY_INTEGER);
    // Few triangles but points beyond what 16 bits can name.
    QTest::newRow("index above 65535") << 6 << 70000 << int(PHY_INTEGER);
}

void ShapeFactoryTests::staticMeshIndexWidth() {
    QFETCH(int, indexCount);
    QFETCH(int, pointCount);
    QFETCH(int, indexType);
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(1.0f));
    ShapeInfo::PointList points;
    for (int i = 0; i < pointCount; ++i) {
        points.push_back(glm::vec3(float(i % 7), float(i % 3), float(i / 7) * 0.01f));
    }
    info.setPointCollection({points});
    QVector<int32_t> indices;
    for (int i = 0; i < indexCount; ++i) {
        indices.push_back(i % 3 == 0 ? pointCount - 1 - (i / 3) % pointCount : i % 3 - 1 + (i / 3) % 2);
    }
    info.setTriangleIndices(indices);
    std::unique_ptr<btTriangleIndexVertexArray> mesh(ShapeFactory::buildTriangleMesh(info));
    QVERIFY(mesh);
    const btIndexedMesh& indexed = mesh->getIndexedMeshArray()[0];
    QCOMPARE(int(indexed.m_indexType), indexType);
    QCOMPARE(indexed.m_numTriangles, indexCount / 3);
    QCOMPARE(indexed.m_numVertices, pointCount);
    QCOMPARE(indexed.m_triangleIndexStride, indexType == PHY_SHORT ? 6 : 12);
    if (indexType == PHY_INTEGER) {
        QCOMPARE(reinterpret_cast<const int32_t*>(indexed.m_triangleIndexBase)[0], pointCount - 1);
    }
    ShapePointer shape(new StaticMeshShape(mesh.release()));
    QCOMPARE(shape->getShapeType(), int(TRIANGLE_MESH_SHAPE_PROXYTYPE));
}

void ShapeFactoryTests::staticMeshRejectsBadIndices_data() {
    QTest::addColumn<QVector<int32_t>>("indices");
    QTest::addColumn<int>("triangles");
    QTest::newRow("all good") << QVector<int32_t>{0, 1, 2, 2, 1, 3} << 2;
    QTest::newRow("one index past the points") << QVector<int32_t>{0, 1, 2, 2, 1, 4} << 1;
    QTest::newRow("negative index") << QVector<int32_t>{0, -1, 2, 2, 1, 3} << 1;
    QTest::newRow("nothing left") << QVector<int32_t>{0, 1, 9} << 0;
    QTest::newRow("not a multiple of 3") << QVector<int32_t>{0, 1, 2, 3} << 0;
}

void ShapeFactoryTests::staticMeshRejectsBadIndices() {
    QFETCH(QVector<int32_t>, indices);
    QFETCH(int, triangles);
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(1.0f));
    info.setPointCollection({{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}});
    info.setTriangleIndices(indices);
    ShapePointer shape = build(info);
    if (triangles == 0) {
        QVERIFY(!shape);
        return;
    }
    QVERIFY(shape);
    auto* mesh = static_cast<btBvhTriangleMeshShape*>(shape.get());
    QCOMPARE(
        static_cast<btTriangleIndexVertexArray*>(mesh->getMeshInterface())->getIndexedMeshArray()[0].m_numTriangles,
        triangles);
}

void ShapeFactoryTests::nonFiniteDescriptionsGiveNull_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("NaN half extent") << 0;
    QTest::newRow("infinite offset") << 1;
    QTest::newRow("NaN hull point") << 2;
    QTest::newRow("infinite sphere radius") << 3;
}

void ShapeFactoryTests::nonFiniteDescriptionsGiveNull() {
    QFETCH(int, which);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ShapeInfo info;
    switch (which) {
    case 0:
        info.setParams(SHAPE_TYPE_BOX, glm::vec3(1.0f, nan, 1.0f));
        break;
    case 1:
        info.setParams(SHAPE_TYPE_BOX, glm::vec3(1.0f));
        info.setOffset(glm::vec3(inf, 0.0f, 0.0f));
        break;
    case 2:
        info.setParams(SHAPE_TYPE_SIMPLE_HULL, glm::vec3(1.0f));
        info.setPointCollection({{{0, 0, 0}, {1, nan, 0}, {0, 0, 1}, {1, 1, 1}}});
        break;
    default:
        info.setMultiSphere({glm::vec3(0.0f), glm::vec3(1.0f)}, {0.5f, inf});
        break;
    }
    QVERIFY(!build(info));
}

void ShapeFactoryTests::destroyFreesNestedCompounds() {
    // The sanitizer build reports any child left behind.
    auto* inner = new btCompoundShape(true, 0);
    btTransform identity;
    identity.setIdentity();
    inner->addChildShape(identity, new btBoxShape(btVector3(1, 1, 1)));
    auto* outer = new btCompoundShape(true, 0);
    outer->addChildShape(identity, inner);
    outer->addChildShape(identity, new btSphereShape(1.0f));
    ShapeFactory::destroyShape(outer);

    ShapeInfo multi;
    multi.setMultiSphere({glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f)}, {0.5f, 0.25f});
    ShapePointer shape = build(multi);
    QCOMPARE(shape->getShapeType(), int(MULTI_SPHERE_SHAPE_PROXYTYPE));
    QCOMPARE(static_cast<btMultiSphereShape*>(shape.get())->getSphereCount(), 2);
    QCOMPARE(shape->getMargin(), 0.001f);
}

ZORB_TEST_MAIN(ShapeFactoryTests)
#include "ShapeFactoryTests.moc"
