#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "AABox.h"
#include "AACube.h"
#include "Extents.h"
#include "GeometryUtil.h"
#include "TestHome.h"
#include "Transform.h"

Q_DECLARE_METATYPE(glm::vec3)

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

QByteArray text(const glm::vec3& v) {
    return QByteArray("(") + QByteArray::number(v.x) + ", " + QByteArray::number(v.y) + ", " + QByteArray::number(v.z) +
           ")";
}

bool near(const glm::vec3& a, const glm::vec3& b, float epsilon = 1e-5f) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(epsilon)));
}

// Distance from a point to the box (0 inside).
float distanceToBox(const AABox& box, const glm::vec3& point) {
    const glm::vec3 below = glm::max(glm::vec3(0.0f), box.getCorner() - point);
    const glm::vec3 above = glm::max(glm::vec3(0.0f), point - box.getMaximumPoint());
    return glm::length(below + above);
}

} // namespace

#define QVERIFY_NEAR3(actual, expected)                                                                                \
    QVERIFY2(near((actual), (expected)), text(actual) + " expected " + text(expected))

class AABoxTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void construction() {
        const AABox empty;
        QVERIFY(std::isinf(empty.getCorner().x) && empty.getCorner().x > 0.0f);
        QCOMPARE(empty.getScale(), glm::vec3(0.0f));
        QVERIFY(std::isinf(empty.calcCenter().y));

        const AACube cube(glm::vec3(1, 2, 3), 4.0f);
        const AABox fromCube(cube);
        QCOMPARE(fromCube.getCorner(), glm::vec3(1, 2, 3));
        QCOMPARE(fromCube.getScale(), glm::vec3(4.0f));
        QCOMPARE(cube.getFarCorner(), glm::vec3(5, 6, 7));
        QCOMPARE(cube.calcCenter(), glm::vec3(3, 4, 5));

        const AACube fromBox(AABox(glm::vec3(1, 1, 1), glm::vec3(1, 5, 2)));
        QCOMPARE(fromBox.getCorner(), glm::vec3(1, 1, 1));
        QCOMPARE(fromBox.getScale(), 5.0f);

        AABox box(glm::vec3(0), glm::vec3(2, 4, 6));
        box.setDimensionsAroundCenter(glm::vec3(4, 2, 6));
        QCOMPARE(box.calcCenter(), glm::vec3(1, 2, 3));
        QCOMPARE(box.getCorner(), glm::vec3(-1, 1, 0));
        const Extents extents(glm::vec3(-1, 0, 2), glm::vec3(1, 5, 3));
        QCOMPARE(AABox(extents), AABox(glm::vec3(-1, 0, 2), glm::vec3(2, 5, 1)));
        QCOMPARE(AACube(extents), AACube(glm::vec3(-1, 0, 2), 5.0f));

        box.assign(glm::vec3(1), 2.0f);
        QCOMPARE(box, AABox(glm::vec3(1), glm::vec3(2)));
    }

    void verticesAndPlanes() {
        const AABox box(glm::vec3(1, 2, 3), glm::vec3(1, 2, 3));
        const glm::vec3 expected[NUM_BOX_VERTICES] = {{2, 2, 3}, {1, 2, 3}, {1, 4, 3}, {2, 4, 3},
                                                      {2, 2, 6}, {1, 2, 6}, {1, 4, 6}, {2, 4, 6}};
        for (int i = 0; i < NUM_BOX_VERTICES; ++i) {
            QCOMPARE(box.getVertex(static_cast<BoxVertex>(i)), expected[i]);
            QCOMPARE(AACube(glm::vec3(1, 2, 3), 1.0f).getVertex(static_cast<BoxVertex>(i)),
                     glm::min(expected[i], glm::vec3(2, 3, 4)));
        }
        const glm::vec3 centre = box.calcCenter();
        for (int f = MIN_X_FACE; f < NUM_FACES; ++f) {
            const BoxFace face = static_cast<BoxFace>(f);
            const glm::vec4 plane = box.getPlane(face);
            const glm::vec3 onFace = box.nearestPointOnFace(centre, face);
            QCOMPARE(glm::dot(glm::vec3(plane), onFace) + plane.w, 0.0f);
            QVERIFY(glm::dot(glm::vec3(plane), centre) + plane.w < 0.0f);
            QVERIFY(glm::dot(glm::vec3(plane), onFace + glm::vec3(plane)) + plane.w > 0.0f);
            QCOMPARE(oppositeFace(face), static_cast<BoxFace>(f ^ 1));
            QCOMPARE(faceAxis(face), f / 2);
        }
    }

    void faceNames() {
        const char* names[] = {"MIN_X_FACE", "MAX_X_FACE", "MIN_Y_FACE",  "MAX_Y_FACE",
                               "MIN_Z_FACE", "MAX_Z_FACE", "UNKNOWN_FACE"};
        for (int f = 0; f <= UNKNOWN_FACE; ++f) {
            QCOMPARE(boxFaceToString(static_cast<BoxFace>(f)), QString(names[f]));
            QCOMPARE(int(boxFaceFromString(names[f])), f);
        }
        QCOMPARE(boxFaceToString(static_cast<BoxFace>(42)), QString("UNKNOWN_FACE"));
        QCOMPARE(boxFaceFromString("min_x_face"), UNKNOWN_FACE);
        QCOMPARE(boxFaceFromString(""), UNKNOWN_FACE);
    }

    void containsAndTouches() {
        const AABox box(glm::vec3(0), glm::vec3(1, 2, 3));
        QVERIFY(box.contains(glm::vec3(1, 2, 3)));
        QVERIFY(!box.contains(glm::vec3(1, 2, 3.01f)));
        QVERIFY(box.contains(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 2, 3)));
        QVERIFY(!box.contains(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 2, 4)));

        // Sharing one face touches; any gap does not.
        QVERIFY(box.touches(AABox(glm::vec3(1, 0, 0), glm::vec3(1))));
        QVERIFY(!box.touches(AABox(glm::vec3(1.001f, 0, 0), glm::vec3(1))));
        QVERIFY(box.touches(AABox(glm::vec3(1, 2, 3), glm::vec3(1)))); // a corner only
        QVERIFY(box.touches(AACube(glm::vec3(-1, -1, -1), 1.0f)));
        QVERIFY(!box.touches(AACube(glm::vec3(-1, -1, -1.5f), 1.0f)));
        QVERIFY(AACube(glm::vec3(0), 1.0f).touches(AACube(glm::vec3(0.5f), 10.0f)));
        QVERIFY(AACube(glm::vec3(0), 1.0f).touches(AABox(glm::vec3(0, 1, 0), glm::vec3(1))));

        const AACube cube(glm::vec3(0), 4.0f);
        QVERIFY(cube.contains(glm::vec3(4, 0, 2)));
        QVERIFY(cube.contains(AACube(glm::vec3(1), 3.0f)));
        QVERIFY(!cube.contains(AACube(glm::vec3(1), 3.1f)));
        QVERIFY(cube.contains(AABox(glm::vec3(0), glm::vec3(4, 1, 1))));
        QVERIFY(!cube.contains(AABox(glm::vec3(-0.1f, 0, 0), glm::vec3(1))));
    }

    void touchesSphereAndEllipsoid() {
        const AABox box(glm::vec3(0), glm::vec3(1));
        QVERIFY(box.touchesSphere(glm::vec3(3, 0.5f, 0.5f), 2.0f)); // the surface just reaches the face
        QVERIFY(!box.touchesSphere(glm::vec3(3, 0.5f, 0.5f), 1.99f));
        QVERIFY(box.touchesSphere(glm::vec3(2, 2, 1), 1.5f));
        QVERIFY(!box.touchesSphere(glm::vec3(2, 2, 1), 1.4f));
        QVERIFY(AACube(glm::vec3(0), 1.0f).touchesSphere(glm::vec3(0.5f), 0.1f));

        QVERIFY(box.touchesEllipsoid(glm::vec3(0.5f), glm::vec3(0.1f)));
        QVERIFY(box.touchesEllipsoid(glm::vec3(2.5f, 0.5f, 0.5f), glm::vec3(2, 0.1f, 0.1f)));
        QVERIFY(!box.touchesEllipsoid(glm::vec3(0.5f, 2.5f, 0.5f), glm::vec3(2, 0.1f, 0.1f)));
        // Inside the grown box but past the rounded corner.
        QVERIFY(!box.touchesEllipsoid(glm::vec3(1.9f, 1.9f, 0.5f), glm::vec3(1.0f)));
        QVERIFY(box.touchesEllipsoid(glm::vec3(1.5f, 1.5f, 0.5f), glm::vec3(1.0f)));
    }

    void cornersAlong() {
        const AABox box(glm::vec3(1, 2, 3), glm::vec3(1));
        QCOMPARE(box.maxCornerAlong(glm::vec3(0)), glm::vec3(1, 2, 3));
        QCOMPARE(box.minCornerAlong(glm::vec3(0)), glm::vec3(1, 2, 3));
        QCOMPARE(box.maxCornerAlong(glm::vec3(1, -1, 0)), glm::vec3(2, 2, 3));
        QCOMPARE(box.minCornerAlong(glm::vec3(1, -1, 0)), glm::vec3(1, 3, 3));
        const AACube cube(glm::vec3(0), 2.0f);
        QCOMPARE(cube.maxCornerAlong(glm::vec3(0, 1, 1)), glm::vec3(0, 2, 2));
        QCOMPARE(cube.minCornerAlong(glm::vec3(-1, 0, 1)), glm::vec3(2, 0, 0));
    }

    void cubeChanges() {
        AACube cube(glm::vec3(0), 2.0f);
        cube.addPoint(glm::vec3(1, 2, 0));
        QCOMPARE(cube, AACube(glm::vec3(0), 2.0f));
        cube.addPoint(glm::vec3(-1, 0.5f, 0));
        QCOMPARE(cube.getCorner(), glm::vec3(-1, 0, 0));
        QCOMPARE(cube.getScale(), 3.0f);
        QVERIFY(cube.contains(glm::vec3(2)));
        cube.addPoint(glm::vec3(0, 0, 5));
        QCOMPARE(cube.getScale(), 5.0f);

        QVERIFY(!cube.hasNaN());
        QVERIFY(AACube(glm::vec3(0, NaN, 0), 1.0f).hasNaN());
        QVERIFY(AACube(glm::vec3(0), NaN).hasNaN());

        const AABox clamped = AABox(glm::vec3(-5, 0, 1), glm::vec3(10, 1, 1)).clamp(-2.0f, 1.5f);
        QCOMPARE(clamped.getCorner(), glm::vec3(-2, 0, 1));
        QCOMPARE(clamped.getScale(), glm::vec3(3.5f, 1, 0.5f));
        const AABox clampedCube = AACube(glm::vec3(-1), 4.0f).clamp(0.0f, 1.0f);
        QCOMPARE(clampedCube, AABox(glm::vec3(0), glm::vec3(1)));
    }

    void rotateAndTransform() {
        AABox box(glm::vec3(0), glm::vec3(1));
        box.rotate(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
        QVERIFY_NEAR3(box.getCorner(), glm::vec3(0, 0, -1));
        QVERIFY_NEAR3(box.getScale(), glm::vec3(1));

        // About the origin, not the centre.
        AABox offset(glm::vec3(2, 0, 0), glm::vec3(1));
        offset.rotate(glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 0, 1)));
        QVERIFY_NEAR3(offset.getCorner(), glm::vec3(-3, -1, 0));

        AABox moved(glm::vec3(0), glm::vec3(2, 2, 2));
        moved.transform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                        glm::rotate(glm::mat4(1.0f), glm::radians(45.0f), glm::vec3(0, 0, 1)));
        const float half = std::sqrt(2.0f);
        QVERIFY_NEAR3(moved.calcCenter(), glm::vec3(1, 2 + half, 4));
        QVERIFY_NEAR3(moved.getScale(), glm::vec3(2 * half, 2 * half, 2));

        // Scale, then rotation about the origin, then translation.
        AABox placed(glm::vec3(0), glm::vec3(1));
        placed.transform(
            Transform(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)), glm::vec3(2, 1, 1), glm::vec3(1, 2, 3)));
        QVERIFY_NEAR3(placed.getCorner(), glm::vec3(1, 2, 1));
        QVERIFY_NEAR3(placed.getScale(), glm::vec3(1, 1, 2));

        // The centre goes through the w divide.
        glm::mat4 projective(1.0f);
        projective[3][3] = 2.0f;
        AABox divided(glm::vec3(2), glm::vec3(2));
        divided.transform(projective);
        QVERIFY_NEAR3(divided.calcCenter(), glm::vec3(1.5f));
        QVERIFY_NEAR3(divided.getScale(), glm::vec3(2));
    }

    void rayAndParabola() {
        const AABox box(glm::vec3(0), glm::vec3(1));
        const glm::vec3 direction(1, 0, 0);
        float distance = -1.0f;
        BoxFace face = UNKNOWN_FACE;
        glm::vec3 normal;
        QVERIFY(
            box.findRayIntersection(glm::vec3(-2, 0.5f, 0.5f), direction, 1.0f / direction, distance, face, normal));
        QCOMPARE(distance, 2.0f);
        QCOMPARE(face, MIN_X_FACE);
        const AACube cube(glm::vec3(0), 1.0f);
        QVERIFY(cube.findRayIntersection(glm::vec3(0.5f), direction, 1.0f / direction, distance, face, normal));
        QCOMPARE(distance, 0.5f);
        QCOMPARE(face, MAX_X_FACE);
        QCOMPARE(normal, glm::vec3(-1, 0, 0));
        QVERIFY(cube.findParabolaIntersection(glm::vec3(0.5f, 2, 0.5f), glm::vec3(0), glm::vec3(0, -2, 0), distance,
                                              face, normal));
        QCOMPARE(distance, 1.0f);
        QCOMPARE(face, MAX_Y_FACE);
        QVERIFY(box.findParabolaIntersection(glm::vec3(0.5f, 2, 0.5f), glm::vec3(0), glm::vec3(0, -2, 0), distance,
                                             face, normal));
        QVERIFY(!box.findParabolaIntersection(glm::vec3(1.5f, 2, 0.5f), glm::vec3(0), glm::vec3(0, -2, 0), distance,
                                              face, normal));
        // A zero-size box is still hit where the path passes through it.
        const AABox point(glm::vec3(1, 0, 0), glm::vec3(0));
        QVERIFY(point.findRayIntersection(glm::vec3(0), direction, 1.0f / direction, distance, face, normal));
        QCOMPARE(distance, 1.0f);
        QVERIFY(!point.findRayIntersection(glm::vec3(0, 0.1f, 0), direction, 1.0f / direction, distance, face, normal));
    }

    void boundingSpherePrefilters() {
        const AABox box(glm::vec3(-1), glm::vec3(2)); // bounding sphere radius sqrt(3)
        QVERIFY(box.rayNearBoundingSphere(glm::vec3(0.5f), glm::vec3(1, 0, 0)));
        QVERIFY(box.rayNearBoundingSphere(glm::vec3(-5, 1.5f, 0), glm::vec3(1, 0, 0)));
        QVERIFY(box.rayNearBoundingSphere(glm::vec3(5, 1.5f, 0), glm::vec3(1, 0, 0))); // behind also passes
        QVERIFY(!box.rayNearBoundingSphere(glm::vec3(-5, 1.8f, 0), glm::vec3(1, 0, 0)));

        const glm::vec3 planeNormal(0, 0, 1);
        QVERIFY(box.parabolaNearBoundingSphere(glm::vec3(-5, 0, 1.5f), glm::vec3(1, 1, 0), glm::vec3(0, -1, 0),
                                               planeNormal));
        QVERIFY(!box.parabolaNearBoundingSphere(glm::vec3(-5, 0, 1.8f), glm::vec3(1, 1, 0), glm::vec3(0, -1, 0),
                                                planeNormal));
        // No acceleration: the ray test along the velocity.
        QVERIFY(box.parabolaNearBoundingSphere(glm::vec3(-5, 1.5f, 0), glm::vec3(3, 0, 0), glm::vec3(0), planeNormal));
        QVERIFY(!box.parabolaNearBoundingSphere(glm::vec3(-5, 1.8f, 0), glm::vec3(3, 0, 0), glm::vec3(0), planeNormal));
    }

    void sphereInsideNearMinX() {
        const AABox box(glm::vec3(0), glm::vec3(2));
        glm::vec3 penetration;
        QVERIFY(box.penetrationOfSphere(glm::vec3(0.2f, 1, 1), 0.5f, penetration));
        QVERIFY_NEAR3(penetration, glm::vec3(0.7f, 0, 0));
        QVERIFY(AACube(glm::vec3(0), 2.0f).penetrationOfSphere(glm::vec3(0.2f, 1, 1), 0.5f, penetration));
        QVERIFY_NEAR3(penetration, glm::vec3(0.7f, 0, 0));
    }

    void penetrationOfSphere_data() {
        QTest::addColumn<glm::vec3>("center");
        QTest::addColumn<float>("radius");
        QTest::addColumn<bool>("penetrates");
        QTest::addColumn<glm::vec3>("expected");
        // Box (0, 0, 0) .. (2, 2, 2).
        QTest::newRow("on the min x face") << glm::vec3(0, 1, 1) << 0.5f << true << glm::vec3(0.5f, 0, 0);
        QTest::newRow("on the max y face") << glm::vec3(1, 2, 1) << 0.5f << true << glm::vec3(0, -0.5f, 0);
        QTest::newRow("outside, overlapping") << glm::vec3(2.25f, 1, 1) << 0.5f << true << glm::vec3(-0.25f, 0, 0);
        QTest::newRow("outside a corner") << glm::vec3(2.3f, 2.4f, 1) << 0.6f << true << glm::vec3(-0.06f, -0.08f, 0);
        QTest::newRow("touching") << glm::vec3(2.5f, 1, 1) << 0.5f << false << glm::vec3(0);
        QTest::newRow("far") << glm::vec3(5, 1, 1) << 0.5f << false << glm::vec3(0);
        QTest::newRow("inside near max z") << glm::vec3(1, 1, 1.9f) << 0.5f << true << glm::vec3(0, 0, -0.6f);
    }

    void penetrationOfSphere() {
        QFETCH(glm::vec3, center);
        QFETCH(float, radius);
        QFETCH(bool, penetrates);
        QFETCH(glm::vec3, expected);
        const AABox box(glm::vec3(0), glm::vec3(2));
        glm::vec3 penetration(7.0f);
        QCOMPARE(box.penetrationOfSphere(center, radius, penetration), penetrates);
        if (penetrates) {
            QVERIFY_NEAR3(penetration, expected);
            // Moving by -penetration separates the sphere from the box.
            QVERIFY(distanceToBox(box, center - penetration) >= radius - 1e-5f);
        } else {
            QCOMPARE(penetration, glm::vec3(7.0f));
        }
    }

    void penetrationOfCapsule_data() {
        QTest::addColumn<glm::vec3>("start");
        QTest::addColumn<glm::vec3>("end");
        QTest::addColumn<float>("radius");
        QTest::addColumn<bool>("penetrates");
        QTest::addColumn<bool>("separates");
        // Box (0, 0, 0) .. (2, 2, 2).
        QTest::newRow("lying above, sunk in")
            << glm::vec3(-1, 2.2f, 1) << glm::vec3(3, 2.2f, 1) << 0.5f << true << true;
        QTest::newRow("standing beside") << glm::vec3(2.3f, -1, 1) << glm::vec3(2.3f, 3, 1) << 0.5f << true << true;
        QTest::newRow("end poking in") << glm::vec3(1, 5, 1) << glm::vec3(1, 2.1f, 1) << 0.5f << true << true;
        // A capsule piercing the box gets the push through the face its axis crosses, which can't free it.
        QTest::newRow("through the middle") << glm::vec3(-1, 1, 1.2f) << glm::vec3(3, 1, 1.2f) << 0.3f << true << false;
        QTest::newRow("lying above, clear") << glm::vec3(-1, 3, 1) << glm::vec3(3, 3, 1) << 0.5f << false << false;
        QTest::newRow("diagonal, clear") << glm::vec3(3, 0, 1) << glm::vec3(0, 3, 1) << 0.5f << false << false;
    }

    void penetrationOfCapsule() {
        QFETCH(glm::vec3, start);
        QFETCH(glm::vec3, end);
        QFETCH(float, radius);
        QFETCH(bool, penetrates);
        QFETCH(bool, separates);
        const AABox box(glm::vec3(0), glm::vec3(2));
        glm::vec3 penetration(7.0f);
        QCOMPARE(box.penetrationOfCapsule(start, end, radius, penetration), penetrates);
        if (separates) {
            // Moving by -penetration separates the capsule from the box: sample along the segment.
            for (int i = 0; i <= 100; ++i) {
                const glm::vec3 point = glm::mix(start, end, i / 100.0f) - penetration;
                QVERIFY2(distanceToBox(box, point) >= radius - 1e-4f, text(penetration));
            }
        } else if (!penetrates) {
            QCOMPARE(penetration, glm::vec3(7.0f));
        }
    }

    void nearestPointOnFaceToLine() {
        const AABox box(glm::vec3(0), glm::vec3(2));
        // A line crossing the x slab above the box: nearest point on the top face under the crossing.
        glm::vec4 point = box.nearestPointOnFace(glm::vec4(-1, 3, 1, 1), glm::vec4(1, 0, 0, 0), MAX_Y_FACE);
        QVERIFY_NEAR3(glm::vec3(point), glm::vec3(0, 2, 1));
        QCOMPARE(point.w, 1.0f);
        // A line through the box's interior along y: its own x, z on the face.
        point = box.nearestPointOnFace(glm::vec4(0.5f, -3, 1.5f, 1), glm::vec4(0, 1, 0, 0), MAX_Y_FACE);
        QVERIFY_NEAR3(glm::vec3(point), glm::vec3(0.5f, 2, 1.5f));
        // Point form clamps the other two coordinates.
        QVERIFY_NEAR3(box.nearestPointOnFace(glm::vec3(5, -1, 1), MIN_Z_FACE), glm::vec3(2, 0, 0));
    }
};

ZORB_TEST_MAIN(AABoxTests)
#include "AABoxTests.moc"
