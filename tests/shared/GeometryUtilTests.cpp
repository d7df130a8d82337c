#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "GeometryUtil.h"
#include "Plane.h"
#include "TestHome.h"

Q_DECLARE_METATYPE(glm::vec3)

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float MAXF = std::numeric_limits<float>::max();
const glm::vec3 NAN3(NaN, 0.0f, 0.0f);

QByteArray text(const glm::vec3& v) {
    return QByteArray("(") + QByteArray::number(v.x) + ", " + QByteArray::number(v.y) + ", " + QByteArray::number(v.z) +
           ")";
}

bool near(const glm::vec3& a, const glm::vec3& b, float epsilon = 1e-5f) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(epsilon)));
}

bool near(const glm::quat& a, const glm::quat& b, float epsilon = 1e-5f) {
    // q and -q are the same rotation
    return std::fabs(std::fabs(glm::dot(a, b)) - 1.0f) < epsilon;
}

glm::vec3 pathPoint(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration, float t) {
    return origin + velocity * t + 0.5f * acceleration * t * t;
}

const glm::vec3 GRAVITY(0.0f, -9.8f, 0.0f);

} // namespace

#define QVERIFY_NEAR3(actual, expected)                                                                                \
    QVERIFY2(near((actual), (expected)), text(actual) + " expected " + text(expected))

class GeometryUtilTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void triangleOperations() {
        const Triangle triangle{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
        QVERIFY_NEAR3(triangle.getNormal(), glm::vec3(0, 0, 1));
        QCOMPARE(triangle.getArea(), 2.0f);
        const Triangle degenerate{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
        QCOMPARE(degenerate.getArea(), 0.0f);

        glm::mat4 matrix(1.0f);
        matrix[3] = glm::vec4(1, 2, 3, 1);
        matrix[0][3] = 1.0f; // a projective row that must not divide
        const Triangle moved = triangle.transform(matrix);
        QVERIFY_NEAR3(moved.v0, glm::vec3(1, 2, 3));
        QVERIFY_NEAR3(moved.v1, glm::vec3(3, 2, 3));
    }

    void rayTriangle_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("direction");
        QTest::addColumn<bool>("allowBackface");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<float>("distance");
        // Triangle (0,0,0) (1,0,0) (0,1,0): front face towards +z.
        QTest::newRow("front") << glm::vec3(0.25f, 0.25f, 2) << glm::vec3(0, 0, -1) << false << true << 2.0f;
        QTest::newRow("edge") << glm::vec3(0.5f, 0.0f, 1) << glm::vec3(0, 0, -1) << false << true << 1.0f;
        QTest::newRow("vertex") << glm::vec3(1, 0, 1) << glm::vec3(0, 0, -1) << false << true << 1.0f;
        QTest::newRow("hypotenuse") << glm::vec3(0.5f, 0.5f, 1) << glm::vec3(0, 0, -1) << false << true << 1.0f;
        QTest::newRow("outside") << glm::vec3(0.6f, 0.6f, 1) << glm::vec3(0, 0, -1) << false << false << 0.0f;
        QTest::newRow("back face") << glm::vec3(0.25f, 0.25f, -1) << glm::vec3(0, 0, 1) << false << false << 0.0f;
        QTest::newRow("back face allowed") << glm::vec3(0.25f, 0.25f, -1) << glm::vec3(0, 0, 1) << true << true << 1.0f;
        QTest::newRow("in plane") << glm::vec3(-1, 0.25f, 0) << glm::vec3(1, 0, 0) << true << false << 0.0f;
        QTest::newRow("pointing away") << glm::vec3(0.25f, 0.25f, 1) << glm::vec3(0, 0, 1) << true << false << 0.0f;
        QTest::newRow("closer than tolerance")
            << glm::vec3(0.25f, 0.25f, 0.5e-6f) << glm::vec3(0, 0, -1) << false << false << 0.0f;
        QTest::newRow("zero direction") << glm::vec3(0.25f, 0.25f, 1) << glm::vec3(0) << true << false << 0.0f;
        QTest::newRow("NaN origin") << NAN3 << glm::vec3(0, 0, -1) << true << false << 0.0f;
        QTest::newRow("NaN direction") << glm::vec3(0.25f, 0.25f, 1) << glm::vec3(0, 0, NaN) << true << false << 0.0f;
    }

    void rayTriangle() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, direction);
        QFETCH(bool, allowBackface);
        QFETCH(bool, hit);
        QFETCH(float, distance);
        float result = -1.0f;
        QCOMPARE(findRayTriangleIntersection(origin, direction, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, result, allowBackface),
                 hit);
        if (hit) {
            QVERIFY(qFuzzyCompare(result, distance));
        } else {
            QCOMPARE(result, -1.0f);
        }
    }

    void rayTriangleDegenerate() {
        float distance = -1.0f;
        QVERIFY(!findRayTriangleIntersection({0, 0, 1}, {0, 0, -1}, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, distance, true));
        QCOMPARE(distance, -1.0f);
    }

    void raySphere_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("direction");
        QTest::addColumn<float>("radius");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<float>("distance");
        // Sphere at (0, 0, 0).
        QTest::newRow("outside") << glm::vec3(-5, 0, 0) << glm::vec3(1, 0, 0) << 1.0f << true << 4.0f;
        QTest::newRow("unnormalised direction") << glm::vec3(-5, 0, 0) << glm::vec3(2, 0, 0) << 1.0f << true << 2.0f;
        QTest::newRow("inside") << glm::vec3(0.5f, 0, 0) << glm::vec3(1, 0, 0) << 1.0f << true << 0.0f;
        QTest::newRow("surface inwards") << glm::vec3(1, 0, 0) << glm::vec3(-1, 0, 0) << 1.0f << true << 0.0f;
        QTest::newRow("surface outwards") << glm::vec3(1, 0, 0) << glm::vec3(1, 0, 0) << 1.0f << false << 0.0f;
        QTest::newRow("behind") << glm::vec3(5, 0, 0) << glm::vec3(1, 0, 0) << 1.0f << false << 0.0f;
        QTest::newRow("beside") << glm::vec3(-5, 2, 0) << glm::vec3(1, 0, 0) << 1.0f << false << 0.0f;
        QTest::newRow("zero direction") << glm::vec3(-5, 0, 0) << glm::vec3(0) << 1.0f << false << 0.0f;
        QTest::newRow("NaN origin") << NAN3 << glm::vec3(1, 0, 0) << 1.0f << false << 0.0f;
        QTest::newRow("NaN radius") << glm::vec3(-5, 0, 0) << glm::vec3(1, 0, 0) << NaN << false << 0.0f;
    }

    void raySphere() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, direction);
        QFETCH(float, radius);
        QFETCH(bool, hit);
        QFETCH(float, distance);
        float result = -1.0f;
        QCOMPARE(findRaySphereIntersection(origin, direction, glm::vec3(0), radius, result), hit);
        QCOMPARE(result, hit ? distance : -1.0f);
    }

    void rayBox_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("direction");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<float>("distance");
        QTest::addColumn<int>("face");
        QTest::addColumn<glm::vec3>("normal");
        // Unit box at the origin.
        QTest::newRow("enter min x") << glm::vec3(-1, 0.5f, 0.5f) << glm::vec3(1, 0, 0) << true << 1.0f
                                     << int(MIN_X_FACE) << glm::vec3(-1, 0, 0);
        QTest::newRow("enter max y") << glm::vec3(0.5f, 3, 0.5f) << glm::vec3(0, -1, 0) << true << 2.0f
                                     << int(MAX_Y_FACE) << glm::vec3(0, 1, 0);
        QTest::newRow("enter diagonal") << glm::vec3(-1, -2, 0.5f) << glm::vec3(1, 1, 0) << true << 2.0f
                                        << int(MIN_Y_FACE) << glm::vec3(0, -1, 0);
        QTest::newRow("exit max x") << glm::vec3(0.25f, 0.5f, 0.5f) << glm::vec3(1, 0, 0) << true << 0.75f
                                    << int(MAX_X_FACE) << glm::vec3(-1, 0, 0);
        QTest::newRow("exit min z") << glm::vec3(0.5f, 0.5f, 0.25f) << glm::vec3(0, 0, -1) << true << 0.25f
                                    << int(MIN_Z_FACE) << glm::vec3(0, 0, 1);
        QTest::newRow("on min x face, inwards")
            << glm::vec3(0, 0.5f, 0.5f) << glm::vec3(1, 0, 0) << true << 0.0f << int(MIN_X_FACE) << glm::vec3(-1, 0, 0);
        QTest::newRow("on min x face, outwards")
            << glm::vec3(0, 0.5f, 0.5f) << glm::vec3(-1, 0, 0) << true << 0.0f << int(MIN_X_FACE) << glm::vec3(1, 0, 0);
        QTest::newRow("along a face plane")
            << glm::vec3(-1, 0, 0.5f) << glm::vec3(1, 0, 0) << true << 1.0f << int(MIN_X_FACE) << glm::vec3(-1, 0, 0);
        QTest::newRow("edge tie goes to lower axis")
            << glm::vec3(-1, -1, 0.5f) << glm::vec3(1, 1, 0) << true << 1.0f << int(MIN_X_FACE) << glm::vec3(-1, 0, 0);
        QTest::newRow("miss beside") << glm::vec3(-1, 2, 0.5f) << glm::vec3(1, 0, 0) << false << 0.0f << 0
                                     << glm::vec3(0);
        QTest::newRow("miss behind") << glm::vec3(2, 0.5f, 0.5f) << glm::vec3(1, 0, 0) << false << 0.0f << 0
                                     << glm::vec3(0);
        QTest::newRow("zero direction inside") << glm::vec3(0.5f) << glm::vec3(0) << false << 0.0f << 0 << glm::vec3(0);
        QTest::newRow("zero direction outside")
            << glm::vec3(2.0f) << glm::vec3(0) << false << 0.0f << 0 << glm::vec3(0);
        QTest::newRow("NaN origin") << NAN3 << glm::vec3(1, 0, 0) << false << 0.0f << 0 << glm::vec3(0);
        QTest::newRow("NaN direction") << glm::vec3(-1, 0.5f, 0.5f) << glm::vec3(1, NaN, 0) << false << 0.0f << 0
                                       << glm::vec3(0);
    }

    void rayBox() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, direction);
        QFETCH(bool, hit);
        QFETCH(float, distance);
        QFETCH(int, face);
        QFETCH(glm::vec3, normal);
        float resultDistance = -1.0f;
        BoxFace resultFace = UNKNOWN_FACE;
        glm::vec3 resultNormal(7.0f);
        QCOMPARE(findRayBoxIntersection(origin, direction, 1.0f / direction, glm::vec3(0), glm::vec3(1), resultDistance,
                                        resultFace, resultNormal),
                 hit);
        if (hit) {
            QVERIFY(std::fabs(resultDistance - distance) < 1e-6f);
            QCOMPARE(int(resultFace), face);
            QVERIFY_NEAR3(resultNormal, normal);
        } else {
            QCOMPARE(resultDistance, -1.0f);
            QCOMPARE(resultFace, UNKNOWN_FACE);
        }
    }

    void rayRectangle_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("direction");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<float>("distance");
        // A 2 x 1 rectangle centred on (0, 0, 5), turned a quarter about +y (so it spans z 4..6 along its width).
        QTest::newRow("through") << glm::vec3(-3, 0, 5) << glm::vec3(1, 0, 0) << true << 3.0f;
        QTest::newRow("from behind") << glm::vec3(3, 0, 5) << glm::vec3(-1, 0, 0) << true << 3.0f;
        QTest::newRow("beside") << glm::vec3(-3, 0, 7) << glm::vec3(1, 0, 0) << false << 0.0f;
        QTest::newRow("on the border") << glm::vec3(-3, 0.5f, 5) << glm::vec3(1, 0, 0) << false << 0.0f;
        QTest::newRow("away") << glm::vec3(-3, 0, 5) << glm::vec3(-1, 0, 0) << false << 0.0f;
        QTest::newRow("in plane, along it") << glm::vec3(0, 0, 3) << glm::vec3(0, 0, 1) << true << 2.0f;
        QTest::newRow("in plane, inside") << glm::vec3(0, 0, 5.5f) << glm::vec3(0, 0, 1) << true << 0.0f;
        QTest::newRow("parallel off plane") << glm::vec3(1, 0, 3) << glm::vec3(0, 0, 1) << false << 0.0f;
        QTest::newRow("NaN") << NAN3 << glm::vec3(1, 0, 0) << false << 0.0f;
    }

    void rayRectangle() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, direction);
        QFETCH(bool, hit);
        QFETCH(float, distance);
        const glm::quat rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
        float result = -1.0f;
        QCOMPARE(findRayRectangleIntersection(origin, direction, rotation, glm::vec3(0, 0, 5), glm::vec2(2, 1), result),
                 hit);
        if (hit) {
            QVERIFY(std::fabs(result - distance) < 1e-5f);
        }
    }

    void pointTests() {
        QVERIFY(isPointInBox({1, 0.5f, 0}, glm::vec3(0), glm::vec3(1)));
        QVERIFY(!isPointInBox({1.001f, 0.5f, 0}, glm::vec3(0), glm::vec3(1)));
        QVERIFY(!isPointInBox(NAN3, glm::vec3(-1), glm::vec3(2)));

        const glm::vec3 start(0, 0, 0);
        const glm::vec3 end(0, 2, 0);
        QVERIFY(isPointInCapsule({0.5f, 1, 0}, start, end, 1.0f));
        QVERIFY(!isPointInCapsule({1.0f, 1, 0}, start, end, 1.0f)); // at the radius from the axis: outside
        QVERIFY(isPointInCapsule({0, 3, 0}, start, end, 1.0f));     // at the radius from an end beyond it
        QVERIFY(isPointInCapsule({0, -0.9f, 0}, start, end, 1.0f));
        QVERIFY(!isPointInCapsule({0.8f, 2.8f, 0}, start, end, 1.0f));
        QVERIFY(!isPointInCapsule({0, 0, 0}, start, start, 1.0f)); // coincident ends
        QVERIFY(!isPointInCapsule(NAN3, start, end, 1.0f));

        QVERIFY_NEAR3(segmentClosestPointOffset({1, 1, 0}, start, end), glm::vec3(-1, 0, 0));
        QVERIFY_NEAR3(segmentClosestPointOffset({0, -1, 0}, start, end), glm::vec3(0, 1, 0));
        QVERIFY_NEAR3(segmentClosestPointOffset({0, 5, 1}, start, end), glm::vec3(0, -3, -1));
        QVERIFY_NEAR3(segmentClosestPointOffset({1, 5, 0}, start, start), glm::vec3(-1, -5, 0));
    }

    void penetration() {
        glm::vec3 result(7.0f);
        QVERIFY(findSpherePenetration({0.25f, 0, 0}, {0, 0, 1}, 1.0f, result));
        QVERIFY_NEAR3(result, glm::vec3(0.75f, 0, 0));
        QVERIFY(findSpherePenetration(glm::vec3(0), {0, 0, 1}, 2.0f, result));
        QVERIFY_NEAR3(result, glm::vec3(0, 0, 2));
        result = glm::vec3(7.0f);
        QVERIFY(!findSpherePenetration({1, 0, 0}, {0, 0, 1}, 1.0f, result));
        QVERIFY(!findSpherePenetration(NAN3, {0, 0, 1}, 1.0f, result));
        QCOMPARE(result, glm::vec3(7.0f));

        QVERIFY(findSphereSpherePenetration({1, 1, 1}, 1.0f, {1, 1, 1}, 2.0f, result));
        QVERIFY_NEAR3(result, glm::vec3(0, -3, 0));
        QVERIFY(findSphereSpherePenetration({0, 0, 0}, 1.0f, {2, 0, 0}, 2.0f, result));
        QVERIFY_NEAR3(result, glm::vec3(1, 0, 0));
        QVERIFY(!findSphereSpherePenetration({0, 0, 0}, 1.0f, {3, 0, 0}, 2.0f, result)); // touching
    }

    void closestApproachOfLines() {
        float s = 7.0f;
        float t = 7.0f;
        QVERIFY(findClosestApproachOfLines({0, 0, 0}, {1, 0, 0}, {0, 1, 5}, {0, 1, 0}, s, t));
        QCOMPARE(s, 0.0f);
        QCOMPARE(t, -1.0f);
        QVERIFY(findClosestApproachOfLines({0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {0, 0, 1}, s, t));
        QVERIFY(std::fabs(s - 1.5f) < 1e-6f);
        QVERIFY(std::fabs(t - 0.0f) < 1e-6f);
        QVERIFY(!findClosestApproachOfLines({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, s, t));
        QCOMPARE(s, 0.0f);
        QCOMPARE(t, 0.0f);
        s = t = 7.0f;
        QVERIFY(!findClosestApproachOfLines({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, glm::vec3(0), s, t));
        QCOMPARE(s, 0.0f);
        QVERIFY(!findClosestApproachOfLines(NAN3, {1, 0, 0}, {0, 1, 5}, {0, 1, 0}, s, t));
        QCOMPARE(t, 0.0f);
    }

    void quadratic() {
        glm::vec2 roots(MAXF);
        QVERIFY(solveQuadratic(1, -3, 2, roots));
        QCOMPARE(roots, glm::vec2(2, 1));
        roots = glm::vec2(MAXF);
        QVERIFY(solveQuadratic(1, -2, 1, roots)); // double root: slot 0 only
        QCOMPARE(roots, glm::vec2(1, MAXF));
        roots = glm::vec2(MAXF);
        QVERIFY(!solveQuadratic(1, 0, 1, roots));
        QVERIFY(!solveQuadratic(NaN, 0, 1, roots));
        QCOMPARE(roots, glm::vec2(MAXF));
    }

    void cubic() {
        glm::vec3 roots(MAXF);
        QCOMPARE(solveCubic(-6, 11, -6, roots), 3); // (x - 1)(x - 2)(x - 3)
        QVERIFY_NEAR3(roots, glm::vec3(1, 3, 2));
        roots = glm::vec3(MAXF);
        QCOMPARE(solveCubic(0, 0, -1, roots), 1); // x^3 - 1
        QVERIFY(std::fabs(roots[0] - 1.0f) < 1e-6f);
        QVERIFY_NEAR3(glm::vec3(roots[1], roots[2], 0), glm::vec3(-0.5f, std::sqrt(3.0f) / 2.0f, 0));
        QCOMPARE(solveCubic(0, -3, 2, roots), 2); // (x - 1)^2 (x + 2)
        QVERIFY_NEAR3(roots, glm::vec3(-2, 1, 1));
    }

    void quartic() {
        glm::vec4 roots(MAXF);
        QVERIFY(solveQuartic(0, -5, 0, 4, roots)); // (x^2 - 1)(x^2 - 4)
        std::vector<float> sorted{roots[0], roots[1], roots[2], roots[3]};
        std::sort(sorted.begin(), sorted.end());
        QVERIFY_NEAR3(glm::vec3(sorted[0], sorted[1], sorted[2]), glm::vec3(-2, -1, 1));
        QVERIFY(std::fabs(sorted[3] - 2.0f) < 1e-5f);

        roots = glm::vec4(MAXF);
        QVERIFY(!solveQuartic(0, 0, 0, 1, roots)); // x^4 + 1
        QCOMPARE(roots, glm::vec4(MAXF));

        // (x - 1)(x - 2)(x^2 + 1): two real roots, the complex pair not written.
        roots = glm::vec4(MAXF);
        QVERIFY(solveQuartic(-3, 3, -3, 2, roots));
        int written = 0;
        for (int i = 0; i < 4; ++i) {
            if (roots[i] != MAXF) {
                ++written;
                QVERIFY(std::fabs(roots[i] - 1.0f) < 1e-4f || std::fabs(roots[i] - 2.0f) < 1e-4f);
            }
        }
        QCOMPARE(written, 2);
    }

    void parabolaBox_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("velocity");
        QTest::addColumn<glm::vec3>("acceleration");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<int>("face");
        QTest::addColumn<glm::vec3>("normal");
        // Unit box at the origin; the reported distance is checked by putting the point back on the path.
        QTest::newRow("lands on top") << glm::vec3(0.5f, 3, 0.5f) << glm::vec3(0) << GRAVITY << true << int(MAX_Y_FACE)
                                      << glm::vec3(0, 1, 0);
        QTest::newRow("thrown up, lands on top") << glm::vec3(-0.5f, 0.5f, 0.5f) << glm::vec3(1, 5, 0) << GRAVITY
                                                 << true << int(MAX_Y_FACE) << glm::vec3(0, 1, 0);
        QTest::newRow("rises into bottom") << glm::vec3(0.5f, -1, 0.5f) << glm::vec3(0, 10, 0) << GRAVITY << true
                                           << int(MIN_Y_FACE) << glm::vec3(0, -1, 0);
        QTest::newRow("straight into side") << glm::vec3(-2, 0.5f, 0.5f) << glm::vec3(1, 0, 0) << glm::vec3(0) << true
                                            << int(MIN_X_FACE) << glm::vec3(-1, 0, 0);
        QTest::newRow("straight out from inside")
            << glm::vec3(0.5f) << glm::vec3(0, 0, 2) << glm::vec3(0) << true << int(MAX_Z_FACE) << glm::vec3(0, 0, -1);
        QTest::newRow("falls out through the bottom")
            << glm::vec3(0.5f) << glm::vec3(0) << GRAVITY << true << int(MIN_Y_FACE) << glm::vec3(0, 1, 0);
        QTest::newRow("thrown up out through the top")
            << glm::vec3(0.5f) << glm::vec3(0, 10, 0) << GRAVITY << true << int(MAX_Y_FACE) << glm::vec3(0, -1, 0);
        QTest::newRow("grazes an edge") << glm::vec3(-1, 1, 0.5f) << glm::vec3(1, 0, 0) << glm::vec3(0) << true
                                        << int(MIN_X_FACE) << glm::vec3(-1, 0, 0);
        QTest::newRow("falls beside") << glm::vec3(2, 3, 0.5f) << glm::vec3(0) << GRAVITY << false << 0 << glm::vec3(0);
        QTest::newRow("falls short") << glm::vec3(-2, 0.5f, 0.5f) << glm::vec3(1, 0, 0) << GRAVITY << false << 0
                                     << glm::vec3(0);
        QTest::newRow("no motion") << glm::vec3(-2) << glm::vec3(0) << glm::vec3(0) << false << 0 << glm::vec3(0);
        QTest::newRow("NaN origin") << NAN3 << glm::vec3(1, 0, 0) << GRAVITY << false << 0 << glm::vec3(0);
        QTest::newRow("NaN acceleration")
            << glm::vec3(0.5f, 3, 0.5f) << glm::vec3(0) << glm::vec3(0, NaN, 0) << false << 0 << glm::vec3(0);
    }

    void parabolaBox() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, velocity);
        QFETCH(glm::vec3, acceleration);
        QFETCH(bool, hit);
        QFETCH(int, face);
        QFETCH(glm::vec3, normal);
        float distance = -1.0f;
        BoxFace resultFace = UNKNOWN_FACE;
        glm::vec3 resultNormal(7.0f);
        QCOMPARE(findParabolaBoxIntersection(origin, velocity, acceleration, glm::vec3(0), glm::vec3(1), distance,
                                             resultFace, resultNormal),
                 hit);
        if (hit) {
            QCOMPARE(int(resultFace), face);
            QVERIFY_NEAR3(resultNormal, normal);
            const glm::vec3 point = pathPoint(origin, velocity, acceleration, distance);
            const int axis = face / 2;
            QVERIFY(std::fabs(point[axis] - ((face & 1) ? 1.0f : 0.0f)) < 1e-5f);
        } else {
            QCOMPARE(distance, -1.0f);
        }
    }

    void parabolaSphere_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("velocity");
        QTest::addColumn<glm::vec3>("acceleration");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<float>("distance");
        // Sphere of radius 1 at (0, 0, 0). A negative expected distance means: check the point lands on the surface.
        QTest::newRow("straight") << glm::vec3(-5, 0, 0) << glm::vec3(1, 0, 0) << glm::vec3(0) << true << 4.0f;
        QTest::newRow("straight from inside") << glm::vec3(0) << glm::vec3(0, 0, 2) << glm::vec3(0) << true << 0.5f;
        QTest::newRow("arc") << glm::vec3(-3, 0, 0) << glm::vec3(3, 3, 0) << GRAVITY << true << -1.0f;
        QTest::newRow("arc from inside") << glm::vec3(0) << glm::vec3(1, 1, 0) << GRAVITY << true << -1.0f;
        QTest::newRow("arc over") << glm::vec3(-3, 0, 0) << glm::vec3(1, 8, 0) << GRAVITY << false << 0.0f;
        QTest::newRow("plane misses sphere") << glm::vec3(-3, 0, 2) << glm::vec3(2, 4, 0) << GRAVITY << false << 0.0f;
        // Paths along a single line: zero velocity, or velocity along the acceleration.
        QTest::newRow("dropped") << glm::vec3(0.5f, 3, 0) << glm::vec3(0) << GRAVITY << true << -1.0f;
        QTest::newRow("thrown down") << glm::vec3(0, 5, 0) << glm::vec3(0, -2, 0) << GRAVITY << true << -1.0f;
        QTest::newRow("thrown straight up") << glm::vec3(0, 3, 0) << glm::vec3(0, 4, 0) << GRAVITY << true << -1.0f;
        QTest::newRow("thrown up from below") << glm::vec3(0, -3, 0) << glm::vec3(0, 10, 0) << GRAVITY << true << -1.0f;
        QTest::newRow("dropped from inside") << glm::vec3(0, 0.5f, 0) << glm::vec3(0) << GRAVITY << true << -1.0f;
        QTest::newRow("dropped beside") << glm::vec3(1.5f, 3, 0) << glm::vec3(0) << GRAVITY << false << 0.0f;
        QTest::newRow("thrown up, too short") << glm::vec3(0, -5, 0) << glm::vec3(0, 2, 0) << GRAVITY << false << 0.0f;
        QTest::newRow("no motion") << glm::vec3(0, 3, 0) << glm::vec3(0) << glm::vec3(0) << false << 0.0f;
        QTest::newRow("NaN origin") << NAN3 << glm::vec3(1, 0, 0) << GRAVITY << false << 0.0f;
        QTest::newRow("NaN velocity") << glm::vec3(0, 3, 0) << NAN3 << GRAVITY << false << 0.0f;
    }

    void parabolaSphere() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, velocity);
        QFETCH(glm::vec3, acceleration);
        QFETCH(bool, hit);
        QFETCH(float, distance);
        float result = -1.0f;
        QCOMPARE(findParabolaSphereIntersection(origin, velocity, acceleration, glm::vec3(0), 1.0f, result), hit);
        if (!hit) {
            QCOMPARE(result, -1.0f);
        } else if (distance >= 0.0f) {
            QVERIFY(std::fabs(result - distance) < 1e-5f);
        } else {
            QVERIFY(result > 0.0f);
            const float radius = glm::length(pathPoint(origin, velocity, acceleration, result));
            QVERIFY2(std::fabs(radius - 1.0f) < 1e-3f, QByteArray::number(radius));
        }
    }

    void parabolaCapsule() {
        // Upright capsule from (0, 0, 0) to (0, 2, 0), radius 0.5.
        const glm::vec3 start(0, 0, 0);
        const glm::vec3 end(0, 2, 0);
        const glm::quat upright(1, 0, 0, 0);
        float distance = -1.0f;

        // Sideways into the cylinder.
        QVERIFY(
            findParabolaCapsuleIntersection({-3, 1, 0}, {1, 0, 0}, glm::vec3(0), start, end, 0.5f, upright, distance));
        QVERIFY(std::fabs(distance - 2.5f) < 1e-5f);
        // An arc into the cylinder (quartic in the capsule's frame when it is lying down).
        const glm::quat lying = glm::rotation(glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
        QVERIFY(findParabolaCapsuleIntersection({1, 3, 0}, glm::vec3(0, 0, 0), GRAVITY, start, {2, 0, 0}, 0.5f, lying,
                                                distance));
        QVERIFY(std::fabs(pathPoint({1, 3, 0}, glm::vec3(0), GRAVITY, distance).y - 0.5f) < 1e-3f);
        // Dropped onto the top cap (the path has no sideways motion at all).
        QVERIFY(findParabolaCapsuleIntersection({0, 5, 0}, glm::vec3(0), GRAVITY, start, end, 0.5f, upright, distance));
        QVERIFY(std::fabs(pathPoint({0, 5, 0}, glm::vec3(0), GRAVITY, distance).y - 2.5f) < 1e-3f);
        // Thrown straight up into the bottom cap.
        QVERIFY(findParabolaCapsuleIntersection({0, -3, 0}, {0, 10, 0}, GRAVITY, start, end, 0.5f, upright, distance));
        QVERIFY(std::fabs(pathPoint({0, -3, 0}, {0, 10, 0}, GRAVITY, distance).y + 0.5f) < 1e-3f);
        // Equal ends: a sphere.
        QVERIFY(findParabolaCapsuleIntersection({-3, 0, 0}, {1, 0, 0}, glm::vec3(0), start, start, 0.5f, upright,
                                                distance));
        QVERIFY(std::fabs(distance - 2.5f) < 1e-5f);
        // From inside the start sphere: that sphere's exit only (the cylinder is not tested).
        QVERIFY(findParabolaCapsuleIntersection({0, -0.1f, 0}, {1, 0, 0}, glm::vec3(0), start, end, 0.5f, upright,
                                                distance));
        QVERIFY(std::fabs(distance - std::sqrt(0.25f - 0.01f)) < 1e-5f);
        // Misses.
        distance = -1.0f;
        QVERIFY(
            !findParabolaCapsuleIntersection({-3, 3, 0}, {1, 0, 0}, glm::vec3(0), start, end, 0.5f, upright, distance));
        QVERIFY(
            !findParabolaCapsuleIntersection({1, 5, 0}, glm::vec3(0), GRAVITY, start, end, 0.5f, upright, distance));
        QVERIFY(!findParabolaCapsuleIntersection(NAN3, {1, 0, 0}, GRAVITY, start, end, 0.5f, upright, distance));
        QCOMPARE(distance, -1.0f);
    }

    void parabolaTriangle_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("velocity");
        QTest::addColumn<glm::vec3>("acceleration");
        QTest::addColumn<bool>("allowBackface");
        QTest::addColumn<bool>("hit");
        // Floor triangle (0,0,0) (0,0,1) (1,0,0), front face up (+y).
        QTest::newRow("dropped onto front") << glm::vec3(0.25f, 2, 0.25f) << glm::vec3(0) << GRAVITY << false << true;
        QTest::newRow("arc onto front") << glm::vec3(-1, 0, 0.25f) << glm::vec3(1, 5, 0) << GRAVITY << false << true;
        QTest::newRow("straight onto front")
            << glm::vec3(0.25f, 2, 0.25f) << glm::vec3(0, -1, 0) << glm::vec3(0) << false << true;
        QTest::newRow("thrown up into back")
            << glm::vec3(0.25f, -0.5f, 0.1f) << glm::vec3(0, 4, 2) << GRAVITY << false << false;
        QTest::newRow("thrown up into back, allowed")
            << glm::vec3(0.25f, -0.5f, 0.1f) << glm::vec3(0, 4, 2) << GRAVITY << true << true;
        QTest::newRow("on an edge") << glm::vec3(0.5f, 2, 0) << glm::vec3(0) << GRAVITY << true << false;
        QTest::newRow("beside") << glm::vec3(0.75f, 2, 0.75f) << glm::vec3(0) << GRAVITY << true << false;
        QTest::newRow("parallel to the plane")
            << glm::vec3(-1, 1, 0.25f) << glm::vec3(1, 0, 0) << glm::vec3(0) << true << false;
        QTest::newRow("NaN") << NAN3 << glm::vec3(0) << GRAVITY << true << false;
    }

    void parabolaTriangle() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, velocity);
        QFETCH(glm::vec3, acceleration);
        QFETCH(bool, allowBackface);
        QFETCH(bool, hit);
        const Triangle floor{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
        QVERIFY_NEAR3(floor.getNormal(), glm::vec3(0, 1, 0));
        float distance = -1.0f;
        QCOMPARE(findParabolaTriangleIntersection(origin, velocity, acceleration, floor, distance, allowBackface), hit);
        if (hit) {
            QVERIFY(std::fabs(pathPoint(origin, velocity, acceleration, distance).y) < 1e-4f);
        } else {
            QCOMPARE(distance, -1.0f);
        }
    }

    void parabolaTriangleTilted() {
        // A wall facing -x, hit by an arc; the same arc hits the back of the mirrored wall only when allowed.
        const Triangle wall{{2, 0, -1}, {2, 0, 1}, {2, 3, 0}};
        QVERIFY_NEAR3(wall.getNormal(), glm::vec3(-1, 0, 0));
        float distance = -1.0f;
        QVERIFY(findParabolaTriangleIntersection({0, 1, 0}, {4, 3, 0}, GRAVITY, wall, distance));
        QVERIFY(std::fabs(pathPoint({0, 1, 0}, {4, 3, 0}, GRAVITY, distance).x - 2.0f) < 1e-4f);
        const Triangle back{wall.v1, wall.v0, wall.v2};
        QVERIFY(!findParabolaTriangleIntersection({0, 1, 0}, {4, 3, 0}, GRAVITY, back, distance, false));
        QVERIFY(findParabolaTriangleIntersection({0, 1, 0}, {4, 3, 0}, GRAVITY, back, distance, true));
        const Triangle degenerate{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        distance = -1.0f;
        QVERIFY(!findParabolaTriangleIntersection({0.5f, 1, 0}, glm::vec3(0), GRAVITY, degenerate, distance, true));
        QCOMPARE(distance, -1.0f);
    }

    void parabolaRectangle_data() {
        QTest::addColumn<glm::vec3>("origin");
        QTest::addColumn<glm::vec3>("velocity");
        QTest::addColumn<glm::vec3>("acceleration");
        QTest::addColumn<bool>("hit");
        // A 2 x 1 rectangle in z = 0.
        const glm::vec3 down(0, 0, -2);
        QTest::newRow("straight") << glm::vec3(0.5f, 0, 3) << glm::vec3(0, 0, -1) << glm::vec3(0) << true;
        QTest::newRow("curved") << glm::vec3(0.5f, 0, 3) << glm::vec3(0) << down << true;
        QTest::newRow("on the border") << glm::vec3(1, 0.5f, 3) << glm::vec3(0) << down << true;
        QTest::newRow("beside") << glm::vec3(1.1f, 0, 3) << glm::vec3(0) << down << false;
        QTest::newRow("away") << glm::vec3(0, 0, 3) << glm::vec3(0, 0, 1) << glm::vec3(0) << false;
        QTest::newRow("parallel") << glm::vec3(0, 0, 3) << glm::vec3(1, 0, 0) << glm::vec3(0) << false;
        QTest::newRow("NaN") << NAN3 << glm::vec3(0) << down << false;
    }

    void parabolaRectangle() {
        QFETCH(glm::vec3, origin);
        QFETCH(glm::vec3, velocity);
        QFETCH(glm::vec3, acceleration);
        QFETCH(bool, hit);
        float distance = -1.0f;
        QCOMPARE(findParabolaRectangleIntersection(origin, velocity, acceleration, glm::vec2(2, 1), distance), hit);
        if (hit) {
            QVERIFY(std::fabs(pathPoint(origin, velocity, acceleration, distance).z) < 1e-5f);
        }
    }

    void clipByOnePlane() {
        const Triangle triangle{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
        Plane keepAll;
        keepAll.setFromNormalAndPoint({1, 0, 0}, {-1, 0, 0});
        Triangle out[2];
        QCOMPARE(clipTriangleByPlane(triangle, keepAll, out, 2), 1);
        QCOMPARE(out[0].v1, triangle.v1);

        // A vertex exactly on the plane is kept.
        Plane throughVertex;
        throughVertex.setFromNormalAndPoint({1, 0, 0}, {0, 0, 0});
        QCOMPARE(clipTriangleByPlane(triangle, throughVertex, out, 2), 1);
        QCOMPARE(out[0].v2, triangle.v2);

        Plane cutAll;
        cutAll.setFromNormalAndPoint({0, 0, 1}, {0, 0, 1});
        QCOMPARE(clipTriangleByPlane(triangle, cutAll, out, 2), 0);

        // V0 behind x + y = 0.5: two pieces (V2, V1, P(0, 1)) and (V2, P(0, 2), P(0, 1)).
        Plane cutCorner;
        cutCorner.setFromNormalAndPoint(glm::normalize(glm::vec3(1, 1, 0)), {0.25f, 0.25f, 0});
        QCOMPARE(clipTriangleByPlane(triangle, cutCorner, out, 2), 2);
        QVERIFY_NEAR3(out[0].v0, triangle.v2);
        QVERIFY_NEAR3(out[0].v1, triangle.v1);
        QVERIFY_NEAR3(out[0].v2, glm::vec3(0.5f, 0, 0));
        QVERIFY_NEAR3(out[1].v1, glm::vec3(0, 0.5f, 0));
        QVERIFY_NEAR3(out[1].v2, glm::vec3(0.5f, 0, 0));
        QVERIFY(std::fabs(out[0].getArea() + out[1].getArea() - 1.875f) < 1e-5f);
        // With room for one, only the first piece.
        Triangle single[1];
        QCOMPARE(clipTriangleByPlane(triangle, cutCorner, single, 1), 1);
        QVERIFY_NEAR3(single[0].v2, glm::vec3(0.5f, 0, 0));

        // V1 and V2 behind x + y = 1 (seen from V0): one piece (V0, P(0, 2), P(0, 1)).
        Plane keepCorner;
        keepCorner.setFromNormalAndPoint(glm::normalize(glm::vec3(-1, -1, 0)), {0.5f, 0.5f, 0});
        QCOMPARE(clipTriangleByPlane(triangle, keepCorner, out, 2), 1);
        QVERIFY_NEAR3(out[0].v0, triangle.v0);
        QVERIFY_NEAR3(out[0].v1, glm::vec3(0, 1, 0));
        QVERIFY_NEAR3(out[0].v2, glm::vec3(1, 0, 0));
    }

    void clipByPlanes() {
        // A big triangle cut down to the square |x|, |y| <= 1.
        const Triangle triangle{{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};
        Plane planes[4];
        planes[0].setFromNormalAndPoint({1, 0, 0}, {-1, 0, 0});
        planes[1].setFromNormalAndPoint({-1, 0, 0}, {1, 0, 0});
        planes[2].setFromNormalAndPoint({0, 1, 0}, {0, -1, 0});
        planes[3].setFromNormalAndPoint({0, -1, 0}, {0, 1, 0});
        Triangle out[16];
        const int count = clipTriangleByPlanes(triangle, planes, 4, out, 16);
        QVERIFY(count > 1 && count <= 16);
        float area = 0.0f;
        for (int i = 0; i < count; ++i) {
            area += out[i].getArea();
            for (const glm::vec3& v : {out[i].v0, out[i].v1, out[i].v2}) {
                QVERIFY(std::fabs(v.x) <= 1.0f + 1e-5f && std::fabs(v.y) <= 1.0f + 1e-5f);
            }
        }
        QVERIFY(std::fabs(area - 4.0f) < 1e-4f);

        // Out of room: stops as soon as the output is full.
        QCOMPARE(clipTriangleByPlanes(triangle, planes, 4, out, 2), 2);
        // Behind the first plane: nothing, whatever follows.
        Plane behind;
        behind.setFromNormalAndPoint({0, 0, 1}, {0, 0, 5});
        const Plane mixed[2] = {behind, planes[0]};
        QCOMPARE(clipTriangleByPlanes(triangle, mixed, 2, out, 16), 0);
        // In front of every plane: unchanged.
        const Triangle small{{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
        QCOMPARE(clipTriangleByPlanes(small, planes, 4, out, 16), 1);
        QCOMPARE(out[0].v1, small.v1);
    }

    void swingTwist() {
        const glm::vec3 axis(0, 1, 0);
        glm::quat swing;
        glm::quat twist;

        const glm::quat pureTwist = glm::angleAxis(0.7f, axis);
        swingTwistDecomposition(pureTwist, axis, swing, twist);
        QVERIFY(near(twist, pureTwist));
        QVERIFY(near(swing, glm::quat(1, 0, 0, 0)));

        const glm::quat halfTurn(0, 1, 0, 0); // exactly half a turn about x
        swingTwistDecomposition(halfTurn, axis, swing, twist);
        QCOMPARE(twist, glm::quat(1, 0, 0, 0));
        QVERIFY(near(swing, halfTurn));

        const glm::quat mixed = glm::angleAxis(0.5f, glm::normalize(glm::vec3(1, 0, 1))) * glm::angleAxis(1.2f, axis);
        swingTwistDecomposition(mixed, axis, swing, twist);
        QVERIFY(near(swing * twist, mixed));
        QVERIFY_NEAR3(glm::cross(glm::vec3(twist.x, twist.y, twist.z), axis), glm::vec3(0));
        QVERIFY(std::fabs(glm::dot(glm::vec3(swing.x, swing.y, swing.z), axis)) < 1e-5f);
    }

    void kdopEdges() {
        std::vector<float> dots(14, 10.0f);
        for (int i = 0; i < 6; ++i) {
            dots[i] = 0.5f;
        }
        std::vector<glm::vec3> edges;
        const glm::vec3 offset(10, 20, 30);
        computeKdopEdges(dots, offset, edges);
        QCOMPARE(int(edges.size()), 24);
        QSet<QString> corners;
        for (size_t i = 0; i < edges.size(); i += 2) {
            const glm::vec3 a = edges[i] - offset;
            const glm::vec3 b = edges[i + 1] - offset;
            QVERIFY_NEAR3(glm::abs(a), glm::vec3(0.5f));
            QVERIFY(std::fabs(glm::length(b - a) - 1.0f) < 1e-5f); // cube edges, no diagonals
            corners.insert(QString(text(a)));
            corners.insert(QString(text(b)));
        }
        QCOMPARE(corners.size(), 8);

        // With the diagonal planes touching the corners, each corner comes from several triples.
        const float tight = 1.5f / std::sqrt(3.0f);
        for (int i = 6; i < 14; ++i) {
            dots[i] = tight;
        }
        edges.clear();
        computeKdopEdges(dots, glm::vec3(0), edges);
        QVERIFY(edges.size() > 24);
        for (const glm::vec3& point : edges) {
            QVERIFY_NEAR3(glm::abs(point), glm::vec3(0.5f));
        }

        edges.clear();
        computeKdopEdges(std::vector<float>(13, 1.0f), glm::vec3(0), edges);
        QVERIFY(edges.empty());
    }
};

ZORB_TEST_MAIN(GeometryUtilTests)
#include "GeometryUtilTests.moc"
