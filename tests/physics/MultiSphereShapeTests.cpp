#include <cmath>

#include <QtTest/QtTest>

#include "MultiSphereShape.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"

Q_DECLARE_METATYPE(ExtractionMode)

namespace {

// Points on the surface of a box with the given half extents around a centre.
QVector<glm::vec4> boxCloud(const glm::vec3& half, const glm::vec3& center = glm::vec3(0.0f), int steps = 4) {
    QVector<glm::vec4> points;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j) {
            for (int k = 0; k <= steps; ++k) {
                if (i != 0 && i != steps && j != 0 && j != steps && k != 0 && k != steps) {
                    continue;
                }
                const glm::vec3 t = glm::vec3(i, j, k) / float(steps) * 2.0f - 1.0f;
                points.push_back(glm::vec4(center + t * half, 1.0f));
            }
        }
    }
    return points;
}

bool allFinite(const MultiSphereShape::Lines& lines) {
    for (const auto& line : lines) {
        for (const glm::vec3& p : {line.first, line.second}) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

class MultiSphereShapeTests : public QObject {
    Q_OBJECT
private slots:
    void modeForJointName_data();
    void modeForJointName();
    void tooFewOrIdenticalPointsGiveNothing();
    void cubeBecomesOneSphere();
    void longCloudBecomesTwoSpheres();
    void boxCornersAndPlanes_data();
    void boxCornersAndPlanes();
    void rescaleScalesEverything();
    void boundingBoxOfOneSphere();
    void debugLinesPerLayout();
    void fourSpheresWithCornersLeftOver();
};

void MultiSphereShapeTests::modeForJointName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ExtractionMode>("mode");
    QTest::newRow("finger") << "LEFTHANDINDEX1" << ExtractionMode::SpheresY;
    QTest::newRow("neck") << "NECK" << ExtractionMode::SpheresY;
    QTest::newRow("hand") << "LEFTHAND" << ExtractionMode::SpheresXY;
    QTest::newRow("shoulder") << "LEFTSHOULDER" << ExtractionMode::SphereCollapse;
    QTest::newRow("sim") << "SIM_HAIR" << ExtractionMode::None;
    QTest::newRow("toe") << "LEFTTOEBASE" << ExtractionMode::None;
    QTest::newRow("eye") << "RIGHTEYE" << ExtractionMode::None;
    QTest::newRow("hips") << "HIPS" << ExtractionMode::Automatic;
}

void MultiSphereShapeTests::modeForJointName() {
    QFETCH(QString, name);
    QFETCH(ExtractionMode, mode);
    QCOMPARE(MultiSphereShape::modeForJointName(name), mode);
}

void MultiSphereShapeTests::tooFewOrIdenticalPointsGiveNothing() {
    MultiSphereShape shape;
    QVERIFY(!shape.fitToPoints(1, "HIPS", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, 1.0f));
    QVERIFY(shape.getSpheres().isEmpty());
    QVERIFY(!shape.fitToPoints(1, "HIPS", QVector<glm::vec4>(10, glm::vec4(1, 2, 3, 1)), 1.0f));
    QVERIFY(!shape.fitToPoints(1, "LEFTTOEBASE", boxCloud(glm::vec3(1.0f)), 1.0f));
    QVERIFY(shape.getSpheres().isEmpty());
    QCOMPARE(shape.getModeNames().size(), 12);
    QCOMPARE(shape.getModeNames()[int(ExtractionMode::SpheresXYZ)], QString("SpheresXYZ"));
}

void MultiSphereShapeTests::cubeBecomesOneSphere() {
    MultiSphereShape shape;
    const glm::vec3 center(1.0f, 2.0f, 3.0f);
    QVERIFY(shape.fitToPoints(0, "HIPS", boxCloud(glm::vec3(0.1f), center), 1.0f));
    QCOMPARE(shape.getSpheres().size(), 1);
    const FittedSphere& sphere = shape.getSpheres()[0];
    QVERIFY(std::fabs(sphere.radius - 0.6f / 6.0f) < 1e-5f);
    QVERIFY(glm::distance(sphere.position, center) < 1e-5f);
}

void MultiSphereShapeTests::longCloudBecomesTwoSpheres() {
    MultiSphereShape shape;
    const glm::vec3 center(0.5f, 0.0f, -0.5f);
    QVERIFY(shape.fitToPoints(0, "SPINE", boxCloud(glm::vec3(0.05f, 0.4f, 0.05f), center), 1.0f));
    // The layout reached through "Automatic" keeps that name.
    QCOMPARE(shape.getMode(), ExtractionMode::Automatic);
    QCOMPARE(shape.getSpheres().size(), 2);
    const FittedSphere& a = shape.getSpheres()[0];
    const FittedSphere& b = shape.getSpheres()[1];
    QVERIFY(std::fabs(a.position.x - center.x) < 1e-5f && std::fabs(a.position.z - center.z) < 1e-5f);
    QVERIFY(a.position.y < center.y && b.position.y > center.y);
    QVERIFY(a.radius > 0.0f && std::fabs(a.radius - b.radius) < 1e-5f);
}

void MultiSphereShapeTests::boxCornersAndPlanes_data() {
    QTest::addColumn<QString>("joint");
    QTest::addColumn<glm::vec3>("half");
    QTest::addColumn<int>("spheres");
    QTest::newRow("hand plate") << "LEFTHAND" << glm::vec3(0.3f, 0.3f, 0.02f) << 4;
    QTest::newRow("odd box") << "HIPS" << glm::vec3(0.5f, 0.47f, 0.15f) << 8;
    QTest::newRow("flat box") << "HIPS" << glm::vec3(0.1f, 0.3f, 0.6f) << 2;
    QTest::newRow("collapsed shoulder") << "LEFTSHOULDER" << glm::vec3(0.2f, 0.3f, 0.1f) << 1;
}

void MultiSphereShapeTests::boxCornersAndPlanes() {
    QFETCH(QString, joint);
    QFETCH(glm::vec3, half);
    QFETCH(int, spheres);
    MultiSphereShape shape;
    QVERIFY(shape.fitToPoints(0, joint, boxCloud(half), 1.0f));
    QCOMPARE(shape.getSpheres().size(), spheres);
    for (const FittedSphere& sphere : shape.getSpheres()) {
        QVERIFY(sphere.radius > 0.0f);
        QVERIFY(glm::all(glm::lessThanEqual(glm::abs(sphere.position), half + 1e-5f)));
    }
    if (spheres == 1) {
        QVERIFY(std::fabs(shape.getSpheres()[0].radius - 0.1f) < 1e-5f);
    }
}

void MultiSphereShapeTests::rescaleScalesEverything() {
    MultiSphereShape shape;
    QVERIFY(shape.fitToPoints(0, "SPINE", boxCloud(glm::vec3(0.05f, 0.4f, 0.05f), glm::vec3(1.0f)), 1.0f));
    shape.buildDebugLines();
    const QVector<FittedSphere> before = shape.getSpheres();
    const MultiSphereShape::Lines lines = shape.getDebugLines();
    shape.rescale(1.0f);
    QCOMPARE(shape.getSpheres()[0].radius, before[0].radius);
    shape.rescale(2.0f);
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(shape.getSpheres()[i].radius, 2.0f * before[i].radius);
        QCOMPARE(shape.getSpheres()[i].position, 2.0f * before[i].position);
        QCOMPARE(shape.getSpheres()[i].axis, 2.0f * before[i].axis);
    }
    QCOMPARE(shape.getDebugLines().size(), lines.size());
    QCOMPARE(shape.getDebugLines()[5].second, 2.0f * lines[5].second);
    QCOMPARE(shape.getScale(), 2.0f);
}

void MultiSphereShapeTests::boundingBoxOfOneSphere() {
    MultiSphereShape shape;
    PointCloudSummary summary;
    summary.valid = true;
    summary.dimensions = glm::vec3(0.2f);
    QCOMPARE(shape.computeSpheres(ExtractionMode::Sphere, summary), ExtractionMode::None);
    const AABox box = shape.computeBoundingBox(glm::vec3(1.0f, 2.0f, 3.0f), glm::quat());
    QVERIFY(glm::distance(box.getCorner(), glm::vec3(0.9f, 1.9f, 2.9f)) < 1e-5f);
    QVERIFY(glm::distance(box.getMaximumPoint(), glm::vec3(1.1f, 2.1f, 3.1f)) < 1e-5f);
    QCOMPARE(shape.getBoundingBox(), box);
}

void MultiSphereShapeTests::debugLinesPerLayout() {
    // A full sphere wire of 16 subdivisions: 8 rings of 17 segments, each with a ring and a meridian line.
    MultiSphereShape one;
    QVERIFY(one.fitToPoints(0, "HIPS", boxCloud(glm::vec3(0.1f)), 1.0f));
    one.buildDebugLines();
    QCOMPARE(one.getDebugLines().size(), 8 * 17 * 2);

    MultiSphereShape two;
    QVERIFY(two.fitToPoints(0, "SPINE", boxCloud(glm::vec3(0.05f, 0.4f, 0.05f)), 1.0f));
    two.buildDebugLines();
    QVERIFY(two.getDebugLines().size() > 8 * 17 * 2);
    QVERIFY(allFinite(two.getDebugLines()));

    MultiSphereShape eight;
    QVERIFY(eight.fitToPoints(0, "HIPS", boxCloud(glm::vec3(0.5f, 0.47f, 0.15f)), 1.0f));
    QCOMPARE(eight.getSpheres().size(), 8);
    eight.buildDebugLines();
    QVERIFY(!eight.getDebugLines().isEmpty());
    QVERIFY(allFinite(eight.getDebugLines()));
    // Every line lies within the box of the spheres.
    const AABox bounds = eight.computeBoundingBox(glm::vec3(0.0f), glm::quat());
    for (const auto& line : eight.getDebugLines()) {
        QVERIFY(glm::all(glm::greaterThanEqual(line.first, bounds.getCorner() - 1e-4f)));
        QVERIFY(glm::all(glm::lessThanEqual(line.first, bounds.getMaximumPoint() + 1e-4f)));
    }
}

void MultiSphereShapeTests::fourSpheresWithCornersLeftOver() {
    // One point far off the first diagonal: its sphere swallows the others' room and sits at the centre,
    // so four box corners find no sphere of their own.
    PointCloudSummary summary;
    summary.valid = true;
    summary.dimensions = glm::vec3(2.0f, 2.0f, 2.0f);
    summary.relativePoints = {glm::vec3(5.0f, 5.0f, 20.0f), glm::vec3(1.0f, -1.0f, 0.5f), glm::vec3(-1.0f, -1.0f, 0.5f),
                              glm::vec3(-1.0f, 1.0f, 0.5f)};
    MultiSphereShape shape;
    shape.computeSpheres(ExtractionMode::SpheresXY, summary);
    QCOMPARE(shape.getSpheres().size(), 4);
    QCOMPARE(shape.getSpheres()[0].position, glm::vec3(0.0f));
    QVERIFY(shape.getSpheres()[1].radius > 0.0f);
    shape.buildDebugLines();
    QVERIFY(!shape.getDebugLines().isEmpty());
    QVERIFY(allFinite(shape.getDebugLines()));
}

ZORB_TEST_MAIN(MultiSphereShapeTests)
#include "MultiSphereShapeTests.moc"
