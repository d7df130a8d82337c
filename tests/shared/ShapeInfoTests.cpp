#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include "HashKey.h"
#include "RegisteredMetaTypes.h"
#include "ShapeInfo.h"
#include "TestHome.h"


class ShapeInfoTests : public QObject {
    Q_OBJECT
private slots:
    void setParamsClampsHalfExtents_data();
    void setParamsClampsHalfExtents();
    void setParamsKeepsUrlOnlyForModelShapes();
    void convenienceSetters();
    void namesAndTypes();
    void numSubShapes();
    void hashMatchesReferenceValues();
    void hashFollowsShape();
    void hashQuantisesFloats();
    void simpleHullHashesOnlyLastPointList();
    void equalityConfirmsCacheHits();
    void quantiseOutOfRange();
};

void ShapeInfoTests::setParamsClampsHalfExtents_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<glm::vec3>("input");
    QTest::addColumn<glm::vec3>("expected");
    QTest::newRow("box clamps small") << int(SHAPE_TYPE_BOX) << glm::vec3(0.0f, 0.001f, 2.0f)
                                      << glm::vec3(0.005f, 0.005f, 2.0f);
    QTest::newRow("box clamps negative") << int(SHAPE_TYPE_BOX) << glm::vec3(-3.0f, 1.0f, 1.0f)
                                         << glm::vec3(0.005f, 1.0f, 1.0f);
    QTest::newRow("none zeroes") << int(SHAPE_TYPE_NONE) << glm::vec3(4.0f, 5.0f, 6.0f) << glm::vec3(0.0f);
    QTest::newRow("circle flattens y") << int(SHAPE_TYPE_CIRCLE) << glm::vec3(1.0f) << glm::vec3(1.0f, 0.005f, 1.0f);
}

void ShapeInfoTests::setParamsClampsHalfExtents() {
    QFETCH(int, type);
    QFETCH(glm::vec3, input);
    QFETCH(glm::vec3, expected);
    ShapeInfo info;
    info.setParams(static_cast<ShapeType>(type), input);
    QCOMPARE(info.getHalfExtents().x, expected.x);
    QCOMPARE(info.getHalfExtents().y, expected.y);
    QCOMPARE(info.getHalfExtents().z, expected.z);

    // NaN is not clamped.
    info.setParams(SHAPE_TYPE_BOX, glm::vec3(std::nanf(""), 1.0f, 1.0f));
    QVERIFY(std::isnan(info.getHalfExtents().x));
}

void ShapeInfoTests::setParamsKeepsUrlOnlyForModelShapes() {
    const QString url = "http://example.com/hull.obj";
    ShapeInfo info;
    for (ShapeType type :
         {SHAPE_TYPE_COMPOUND, SHAPE_TYPE_SIMPLE_HULL, SHAPE_TYPE_SIMPLE_COMPOUND, SHAPE_TYPE_STATIC_MESH}) {
        info.setParams(type, glm::vec3(1.0f), url);
        QCOMPARE(info.getModelURL(), QUrl(url));
    }
    info.setParams(SHAPE_TYPE_BOX, glm::vec3(1.0f), url);
    QVERIFY(info.getModelURL().isEmpty());

    info.setParams(SHAPE_TYPE_COMPOUND, glm::vec3(1.0f), url);
    info.setSphere(1.0f);
    QVERIFY(info.getModelURL().isEmpty());
}

void ShapeInfoTests::convenienceSetters() {
    ShapeInfo info;
    QCOMPARE(info.getType(), SHAPE_TYPE_NONE);
    QCOMPARE(info.getHash(), uint64_t(0));

    info.setSphere(0.001f);
    QCOMPARE(info.getType(), SHAPE_TYPE_SPHERE);
    QCOMPARE(info.getHalfExtents(), glm::vec3(0.005f));

    info.setCapsuleY(0.5f, -2.0f);
    QCOMPARE(info.getType(), SHAPE_TYPE_CAPSULE_Y);
    QCOMPARE(info.getHalfExtents(), glm::vec3(0.5f, 0.5f, 0.5f));
    info.setCapsuleY(0.5f, 1.0f);
    QCOMPARE(info.getHalfExtents(), glm::vec3(0.5f, 1.5f, 0.5f));

    // Spheres accumulate; the radius list shorter than the centre list adds no stray sphere.
    info.setMultiSphere({glm::vec3(1.0f, 0.0f, 0.0f)}, {0.5f});
    info.setMultiSphere({glm::vec3(2.0f), glm::vec3(3.0f)}, {0.25f});
    QCOMPARE(info.getType(), SHAPE_TYPE_MULTISPHERE);
    QCOMPARE(info.getSphereData().size(), 2);
    QCOMPARE(info.getSphereData()[1], glm::vec4(2.0f, 2.0f, 2.0f, 0.25f));

    info.clear();
    QCOMPARE(info.getType(), SHAPE_TYPE_NONE);
    QVERIFY(info.getSphereData().isEmpty());
    QCOMPARE(info.getHalfExtents(), glm::vec3(0.0f));
}

void ShapeInfoTests::namesAndTypes() {
    for (int type = 0; type < SHAPE_TYPE_COUNT; ++type) {
        QCOMPARE(int(ShapeInfo::getShapeTypeForName(ShapeInfo::getNameForShapeType(type))), type);
    }
    QCOMPARE(ShapeInfo::getNameForShapeType(SHAPE_TYPE_STATIC_MESH), QString("static-mesh"));
    QCOMPARE(ShapeInfo::getNameForShapeType(17), QString("multisphere"));
    QCOMPARE(ShapeInfo::getNameForShapeType(18), QString("none"));
    QCOMPARE(ShapeInfo::getNameForShapeType(0), QString("none"));
    QCOMPARE(ShapeInfo::getNameForShapeType(-1), QString("none"));
    QCOMPARE(ShapeInfo::getShapeTypeForName("Sphere"), SHAPE_TYPE_NONE);
    QCOMPARE(ShapeInfo::getShapeTypeForName("capsule-z"), SHAPE_TYPE_CAPSULE_Z);
}

void ShapeInfoTests::numSubShapes() {
    ShapeInfo info;
    QCOMPARE(info.getNumSubShapes(), 0);
    info.setParams(SHAPE_TYPE_HULL, glm::vec3(1.0f));
    QCOMPARE(info.getNumSubShapes(), 1);
    info.setParams(SHAPE_TYPE_COMPOUND, glm::vec3(1.0f));
    QCOMPARE(info.getNumSubShapes(), 0);
    info.setPointCollection({{glm::vec3(0.0f)}, {glm::vec3(1.0f)}, {}});
    QCOMPARE(info.getNumSubShapes(), 3);
}

void ShapeInfoTests::hashMatchesReferenceValues() {
    // Values from an independent implementation of the mixing rule: a change here breaks every
    // cache that was keyed by the old hash.
    ShapeInfo box;
    box.setParams(SHAPE_TYPE_BOX, glm::vec3(1.0f, 2.0f, 3.0f));
    box.setOffset(glm::vec3(0.0f, -0.5f, 0.25f));
    QCOMPARE(box.getHash(), uint64_t(0xfb7b9339b0140b75ULL));

    ShapeInfo compound;
    compound.setParams(SHAPE_TYPE_COMPOUND, glm::vec3(0.5f), "http://x/a.fbx");
    compound.setPointCollection({{glm::vec3(1.0f)}, {glm::vec3(2.0f)}});
    QCOMPARE(compound.getHash(), uint64_t(0x6579770784ffc621ULL));

    ShapeInfo spheres;
    spheres.setMultiSphere({glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f)}, {0.5f, 0.25f});
    QCOMPARE(spheres.getHash(), uint64_t(0xaa9aadf7abe28e6fULL));
}

void ShapeInfoTests::hashFollowsShape() {
    ShapeInfo a;
    ShapeInfo b;
    a.setParams(SHAPE_TYPE_BOX, glm::vec3(1.0f));
    b.setParams(SHAPE_TYPE_BOX, glm::vec3(1.0f));
    QCOMPARE(a.getHash(), b.getHash());
    QVERIFY(a.getHash() != 0);

    b.setParams(SHAPE_TYPE_SPHERE, glm::vec3(1.0f));
    QVERIFY(a.getHash() != b.getHash());

    // Setters drop the cached hash.
    const uint64_t before = a.getHash();
    a.setOffset(glm::vec3(0.0f, 1.0f, 0.0f));
    QVERIFY(a.getHash() != before);

    ShapeInfo none;
    none.setParams(SHAPE_TYPE_NONE, glm::vec3(1.0f));
    QCOMPARE(none.getHash(), uint64_t(0));
}

void ShapeInfoTests::hashQuantisesFloats() {
    ShapeInfo a;
    ShapeInfo b;
    a.setParams(SHAPE_TYPE_BOX, glm::vec3(1.0f));
    b.setParams(SHAPE_TYPE_BOX, glm::vec3(1.001f));
    QCOMPARE(a.getHash(), b.getHash());
    b.setParams(SHAPE_TYPE_BOX, glm::vec3(1.01f));
    QVERIFY(a.getHash() != b.getHash());
}

void ShapeInfoTests::simpleHullHashesOnlyLastPointList() {
    ShapeInfo a;
    ShapeInfo b;
    a.setParams(SHAPE_TYPE_SIMPLE_HULL, glm::vec3(1.0f));
    b.setParams(SHAPE_TYPE_SIMPLE_HULL, glm::vec3(5.0f));
    a.setPointCollection({{glm::vec3(9.0f)}, {glm::vec3(1.0f), glm::vec3(2.0f)}});
    b.setPointCollection({{glm::vec3(1.0f), glm::vec3(2.0f)}});
    QCOMPARE(a.getHash(), b.getHash());
    QVERIFY(a != b);
}

void ShapeInfoTests::equalityConfirmsCacheHits() {
    // Compounds hash only the number of parts: two different models collide.
    ShapeInfo a;
    ShapeInfo b;
    a.setParams(SHAPE_TYPE_COMPOUND, glm::vec3(1.0f));
    b.setParams(SHAPE_TYPE_COMPOUND, glm::vec3(1.0f));
    a.setPointCollection({{glm::vec3(0.0f), glm::vec3(1.0f)}});
    b.setPointCollection({{glm::vec3(0.0f), glm::vec3(-1.0f)}});
    QCOMPARE(a.getHash(), b.getHash());
    QVERIFY(a != b);

    b.setPointCollection(a.getPointCollection());
    QVERIFY(a == b);

    // URLs enter the hash through a 16-bit checksum only.
    ShapeInfo c = a;
    c.setTriangleIndices({0, 1, 2});
    QVERIFY(c != a);

    ShapeInfo urlA;
    ShapeInfo urlB;
    urlA.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(1.0f), "http://example.com/a.fbx");
    urlB.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(1.0f), "http://example.com/b.fbx");
    QVERIFY(urlA != urlB);
    urlB.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(1.0f), "http://example.com/a.fbx");
    QVERIFY(urlA == urlB);

    // The cached hash is no part of equality.
    urlA.getHash();
    QVERIFY(urlA == urlB);
}

void ShapeInfoTests::quantiseOutOfRange() {
    QCOMPARE(HashKey::quantise(1.0f), int64_t(250));
    QCOMPARE(HashKey::quantise(-0.003f), int64_t(0));
    QCOMPARE(HashKey::quantise(-0.005f), int64_t(-1));
    QCOMPARE(HashKey::quantise(std::nanf("")), std::numeric_limits<int64_t>::min());
    QCOMPARE(HashKey::quantise(std::numeric_limits<float>::infinity()), std::numeric_limits<int64_t>::min());
    QCOMPARE(HashKey::quantise(1e30f), std::numeric_limits<int64_t>::min());
}

ZORB_TEST_MAIN(ShapeInfoTests)
#include "ShapeInfoTests.moc"
