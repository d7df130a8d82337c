#include <cmath>
#include <cstring>

#include <QtTest/QtTest>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "AABox.h"
#include "AACube.h"
#include "GLMHelpers.h"
#include "GeometryUtil.h"
#include "RegisteredMetaTypes.h"
#include "SharedUtil.h"
#include "TestHome.h"
#include "Transform.h"
#include "ViewCone.h"
#include "ViewFrustum.h"

namespace {

bool near(const glm::vec3& a, const glm::vec3& b, float epsilon = 1e-4f) {
    return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(epsilon)));
}

// Eye at the origin looking down -z, 90 degrees wide, near 1, far 100.
ViewFrustum makeFrustum(const glm::vec3& position = glm::vec3(0.0f), const glm::quat& orientation = glm::quat()) {
    ViewFrustum frustum;
    frustum.setProjection(90.0f, 1.0f, 1.0f, 100.0f);
    frustum.setPosition(position);
    frustum.setOrientation(orientation);
    frustum.calculate();
    return frustum;
}

} // namespace

class ViewFrustumTests : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void perspectiveProjectionDerivesValues();
    void obliqueProjectionKeepsValues();
    void planesAndCorners();
    void pointOnPlaneIsInside();
    void spheres();
    void boxes();
    void classifyCube_data();
    void classifyCube();
    void rayThroughCentre();
    void cornersAtDepthAndTriangles();
    void transformedSidePlanes();
    void coneFromFrustumSetsSineAndCosine();
    void coneIntersects();
    void coneWireForm();
    void coneRefusesShortBuffers();
    void coneNearlyEqual();
};

void ViewFrustumTests::defaults() {
    ViewFrustum frustum;
    QCOMPARE(frustum.getCenterRadius(), 3.0f);
    QCOMPARE(frustum.getFieldOfView(), 55.0f);
    QCOMPARE(frustum.getNearClip(), 0.08f);
    QCOMPARE(frustum.getFarClip(), 16384.0f);
    QCOMPARE(frustum.getDirection(), glm::vec3(0.0f, 0.0f, -1.0f));
    QVERIFY(!frustum.isPerspective());

    ViewCone cone;
    QCOMPARE(cone.getDirection(), glm::vec3(0.0f, 0.0f, 1.0f));
    QCOMPARE(cone.getAngle(), 1.0f);
    QCOMPARE(cone.getSinAngle(), 0.70710677f);
}

void ViewFrustumTests::perspectiveProjectionDerivesValues() {
    ViewFrustum frustum;
    frustum.setProjection(55.0f, 1.0f, 0.08f, 16384.0f);
    QVERIFY(frustum.isPerspective());
    QVERIFY(qAbs(frustum.getNearClip() - 0.08f) < 1e-5f);
    QVERIFY(qAbs(frustum.getFieldOfView() - 55.0f) < 1e-2f);
    QVERIFY(qAbs(frustum.getAspectRatio() - 1.0f) < 1e-4f);
    const float height = 2.0f * 0.08f * std::tan(glm::radians(27.5f));
    QVERIFY(qAbs(frustum.getHeight() - height) < 1e-5f);
    QVERIFY(qAbs(frustum.getWidth() - height) < 1e-5f);
    QVERIFY(qAbs(frustum.getFarClip() - 16384.0f) / 16384.0f < 1e-2f);

    frustum.setProjection(60.0f, 2.0f, 0.5f, 50.0f);
    QVERIFY(qAbs(frustum.getAspectRatio() - 2.0f) < 1e-4f);
    QVERIFY(qAbs(frustum.getFarClip() - 50.0f) < 1e-2f);

    const glm::mat4 clipped = frustum.getProjectionWithClip(1.0f, 10.0f);
    QCOMPARE(clipped[2][2], -11.0f / 9.0f);
    QCOMPARE(clipped[3][2], -20.0f / 9.0f);
    QCOMPARE(clipped[0][0], frustum.getProjection()[0][0]);

    ViewFrustum ortho;
    ortho.setProjection(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10.0f));
    QVERIFY(!ortho.isPerspective());
}

void ViewFrustumTests::obliqueProjectionKeepsValues() {
    ViewFrustum frustum;
    frustum.setProjection(90.0f, 1.0f, 0.1f, 100.0f);
    const float width = frustum.getWidth();
    frustum.setProjection(glm::perspective(glm::radians(60.0f), 2.0f, 1.0f, 10.0f), true);
    QVERIFY(frustum.isOblique());
    QVERIFY(qAbs(frustum.getNearClip() - 0.1f) < 1e-5f);
    QVERIFY(qAbs(frustum.getFarClip() - 100.0f) < 1e-2f);
    QVERIFY(qAbs(frustum.getFieldOfView() - 90.0f) < 1e-2f);
    QCOMPARE(frustum.getWidth(), width);
    frustum.calculate();
    // Planes sit at the kept distances, not at the matrix's 1 and 10.
    QVERIFY(frustum.containsPoint(glm::vec3(0.0f, 0.0f, -0.5f)));
    QVERIFY(frustum.containsPoint(glm::vec3(0.0f, 0.0f, -50.0f)));
    QVERIFY(!frustum.containsPoint(glm::vec3(0.0f, 0.0f, -150.0f)));
}

void ViewFrustumTests::planesAndCorners() {
    const glm::quat turn = glm::angleAxis(float(M_PI / 2.0), glm::vec3(0.0f, 1.0f, 0.0f));
    ViewFrustum frustum = makeFrustum(glm::vec3(10.0f, 0.0f, 0.0f), turn);
    // A quarter turn about y looks down -x.
    QVERIFY(near(frustum.getDirection(), glm::vec3(-1.0f, 0.0f, 0.0f)));
    QVERIFY(near(frustum.getCorner(ViewFrustum::BOTTOM_LEFT_NEAR), glm::vec3(9.0f, -1.0f, 1.0f)));
    QVERIFY(near(frustum.getCorner(ViewFrustum::TOP_RIGHT_FAR), glm::vec3(-90.0f, 100.0f, -100.0f), 1e-2f));
    QVERIFY(frustum.containsPoint(glm::vec3(0.0f)));
    QVERIFY(!frustum.containsPoint(glm::vec3(20.0f, 0.0f, 0.0f)));
    QVERIFY(!frustum.containsPoint(glm::vec3(5.0f, 0.0f, 8.0f)));
    // Normals point inwards.
    QVERIFY(frustum.getPlane(ViewFrustum::NEAR_PLANE).signedDistance(glm::vec3(0.0f)) > 0.0f);
    QVERIFY(near(frustum.getPlane(ViewFrustum::FAR_PLANE).getNormal(), glm::vec3(1.0f, 0.0f, 0.0f)));

    Transform view;
    frustum.getViewTransform(view);
    QCOMPARE(view.getTranslation(), glm::vec3(10.0f, 0.0f, 0.0f));
    QCOMPARE(frustum.squaredDistanceToEye(glm::vec3(10.0f, 3.0f, 4.0f)), 25.0f);
    const glm::vec4 clip = frustum.getViewProjection() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    QVERIFY(qAbs(clip.x / clip.w) < 1e-4f && qAbs(clip.y / clip.w) < 1e-4f);
}

void ViewFrustumTests::pointOnPlaneIsInside() {
    ViewFrustum frustum;
    frustum.setProjection(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10.0f));
    frustum.calculate();
    QVERIFY(frustum.containsPoint(glm::vec3(1.0f, 0.0f, -5.0f)));
    QVERIFY(frustum.containsPoint(glm::vec3(0.0f, 0.0f, -1.0f)));
    QVERIFY(!frustum.containsPoint(glm::vec3(1.001f, 0.0f, -5.0f)));
}

void ViewFrustumTests::spheres() {
    const ViewFrustum frustum = makeFrustum();
    QVERIFY(frustum.sphereTouches(glm::vec3(0.0f, 0.0f, -50.0f), 1.0f));
    QVERIFY(frustum.sphereTouches(glm::vec3(0.0f, 0.0f, -100.5f), 1.0f));
    QVERIFY(!frustum.sphereTouches(glm::vec3(0.0f, 0.0f, 5.0f), 1.0f));
    // Behind the camera but within radius + 3 of the eye.
    QVERIFY(frustum.sphereVisibleWithCentralSphere(glm::vec3(0.0f, 0.0f, 3.9f), 1.0f));
    QVERIFY(!frustum.sphereVisibleWithCentralSphere(glm::vec3(0.0f, 0.0f, 4.1f), 1.0f));
}

void ViewFrustumTests::boxes() {
    const ViewFrustum frustum = makeFrustum();
    const AABox inside(glm::vec3(-1.0f, -1.0f, -20.0f), glm::vec3(2.0f));
    const AABox straddling(glm::vec3(-1.0f, -1.0f, -101.0f), glm::vec3(2.0f));
    const AABox outside(glm::vec3(50.0f, 0.0f, -20.0f), glm::vec3(2.0f));
    const AABox behind(glm::vec3(-1.0f, -1.0f, 2.0f), glm::vec3(1.0f));
    QVERIFY(frustum.boxIntersects(inside));
    QVERIFY(frustum.containsBox(inside));
    QVERIFY(frustum.boxIntersects(straddling));
    QVERIFY(!frustum.containsBox(straddling));
    QVERIFY(!frustum.boxIntersects(outside));
    QVERIFY(!frustum.boxVisibleWithCentralSphere(outside));
    QVERIFY(!frustum.boxIntersects(behind));
    QVERIFY(frustum.boxVisibleWithCentralSphere(behind));
}

void ViewFrustumTests::classifyCube_data() {
    QTest::addColumn<glm::vec3>("corner");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("expected");
    QTest::newRow("around the eye") << glm::vec3(-1.0f) << 2.0f << int(ViewFrustum::INSIDE);
    QTest::newRow("big around the eye") << glm::vec3(-5.0f) << 10.0f << int(ViewFrustum::INTERSECT);
    QTest::newRow("within the sphere") << glm::vec3(0.5f, 0.0f, 0.0f) << 1.0f << int(ViewFrustum::INSIDE);
    QTest::newRow("ahead") << glm::vec3(-1.0f, -1.0f, -20.0f) << 2.0f << int(ViewFrustum::INSIDE);
    QTest::newRow("across far plane") << glm::vec3(-1.0f, -1.0f, -101.0f) << 2.0f << int(ViewFrustum::INTERSECT);
    QTest::newRow("behind touching sphere") << glm::vec3(-1.0f, -1.0f, 2.5f) << 2.0f << int(ViewFrustum::INTERSECT);
    QTest::newRow("behind beyond sphere") << glm::vec3(-1.0f, -1.0f, 5.0f) << 2.0f << int(ViewFrustum::OUTSIDE);
    QTest::newRow("aside") << glm::vec3(50.0f, 0.0f, -20.0f) << 2.0f << int(ViewFrustum::OUTSIDE);
}

void ViewFrustumTests::classifyCube() {
    QFETCH(glm::vec3, corner);
    QFETCH(float, scale);
    QFETCH(int, expected);
    QCOMPARE(int(makeFrustum().classifyCube(AACube(corner, scale))), expected);
}

void ViewFrustumTests::rayThroughCentre() {
    const glm::quat turn = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.0f)));
    const ViewFrustum frustum = makeFrustum(glm::vec3(1.0f, 2.0f, 3.0f), turn);
    glm::vec3 origin;
    glm::vec3 direction;
    frustum.rayThroughView(0.5f, 0.5f, origin, direction);
    QVERIFY(near(origin, frustum.getPosition() + frustum.getDirection()));
    QVERIFY(near(direction, frustum.getDirection()));
    frustum.rayThroughView(0.0f, 0.0f, origin, direction);
    QVERIFY(near(origin, frustum.getCorner(ViewFrustum::TOP_LEFT_NEAR)));
}

void ViewFrustumTests::cornersAtDepthAndTriangles() {
    const ViewFrustum frustum = makeFrustum();
    const ViewFrustum::Corners corners = frustum.getCornersAtDepth(10.0f);
    QVERIFY(near(corners.topLeft, glm::vec3(-10.0f, 10.0f, -10.0f), 1e-3f));
    QVERIFY(near(corners.bottomRight, glm::vec3(10.0f, -10.0f, -10.0f), 1e-3f));

    Triangle triangles[10];
    Transform shift;
    shift.setTranslation(glm::vec3(0.0f, 5.0f, 0.0f));
    frustum.sideAndFarTriangles(shift, 10.0f, triangles);
    // The far pair closes the slice at the given depth.
    QVERIFY(near(triangles[8].v0, glm::vec3(-10.0f, -5.0f, -10.0f), 1e-3f));
    QVERIFY(near(triangles[9].v1, glm::vec3(-10.0f, 15.0f, -10.0f), 1e-3f));
    QVERIFY(near(triangles[0].v0, frustum.getCorner(ViewFrustum::BOTTOM_LEFT_NEAR) + glm::vec3(0.0f, 5.0f, 0.0f)));
}

void ViewFrustumTests::transformedSidePlanes() {
    const ViewFrustum frustum = makeFrustum();
    Transform shift;
    shift.setTranslation(glm::vec3(100.0f, 0.0f, 0.0f));
    Plane planes[4];
    frustum.getTransformedSidePlanes(shift, planes);
    const glm::vec3 point(100.0f, 0.0f, -10.0f);
    for (const auto& plane : planes) {
        QVERIFY(plane.signedDistance(point) > 0.0f);
    }
    QVERIFY(planes[ViewFrustum::RIGHT_PLANE].signedDistance(glm::vec3(0.0f, 0.0f, -10.0f)) > 0.0f);
    QVERIFY(planes[ViewFrustum::LEFT_PLANE].signedDistance(glm::vec3(0.0f, 0.0f, -10.0f)) < 0.0f);
}

void ViewFrustumTests::coneFromFrustumSetsSineAndCosine() {
    ViewFrustum frustum = makeFrustum(glm::vec3(1.0f, 2.0f, 3.0f));
    ViewCone cone;
    cone.setFromFrustum(frustum);
    QVERIFY(near(cone.getDirection(), glm::vec3(0.0f, 0.0f, -1.0f)));
    // A 90 degree square view: the corners lie atan(sqrt 2) off the axis.
    QVERIFY(qAbs(cone.getAngle() - std::atan(std::sqrt(2.0f))) < 1e-4f);
    QVERIFY(qAbs(cone.getCosAngle() - std::cos(cone.getAngle())) < 1e-6f);
    QVERIFY(qAbs(cone.getSinAngle() - std::sin(cone.getAngle())) < 1e-6f);
    QCOMPARE(cone.getRadius(), 3.0f);
    QCOMPARE(cone.getPosition(), glm::vec3(1.0f, 2.0f, 3.0f));

    // An object just outside the view's corner ray is outside the cone, which it would not be with
    // the 45 degree defaults.
    ViewFrustum narrow;
    narrow.setProjection(20.0f, 1.0f, 1.0f, 100.0f);
    narrow.calculate();
    cone.setFromFrustum(narrow);
    const glm::vec3 offset(0.0f, 30.0f, -50.0f);
    QVERIFY(!cone.intersects(offset, glm::length(offset), 0.1f));
}

void ViewFrustumTests::coneIntersects() {
    ViewCone cone;
    cone.set(glm::vec3(0.0f), 20.0f);
    QCOMPARE(cone.getFarClip(), 10.0f);
    QVERIFY(cone.intersects(glm::vec3(0.0f, 0.0f, -19.0f), 19.0f, 0.5f));
    ViewCone far;
    QVERIFY(!far.intersects(glm::vec3(0.0f, 0.0f, 150.0f), 150.0f, 1.0f));
    QVERIFY(far.intersects(glm::vec3(0.0f, 0.0f, 50.0f), 50.0f, 1.0f));
    QVERIFY(!far.intersects(glm::vec3(0.0f, 0.0f, -50.0f), 50.0f, 1.0f));
}

void ViewFrustumTests::coneWireForm() {
    ViewCone cone;
    cone.setFromFrustum(makeFrustum(glm::vec3(1.5f, -2.0f, 3.25f)));
    uint8_t buffer[40];
    std::memset(buffer, 0xAB, sizeof(buffer));
    QCOMPARE(cone.serialize(buffer, sizeof(buffer)), 32);
    QCOMPARE(buffer[32], uint8_t(0xAB));
    // Little-endian 1.5f.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), 4), QByteArray::fromHex("0000c03f"));
    // The angle's two bytes, then the far clip's, then the radius (3.0f).
    uint8_t packed[4];
    packAngleToTwoBytes(packed, cone.getAngle());
    packClipValueToTwoBytes(packed + 2, cone.getFarClip());
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer + 24), 4), QByteArray(reinterpret_cast<char*>(packed), 4));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer + 28), 4), QByteArray::fromHex("00004040"));

    ViewCone read;
    QCOMPARE(read.deserialize(buffer, 32), 32);
    QCOMPARE(read.getPosition(), cone.getPosition());
    QCOMPARE(read.getDirection(), cone.getDirection());
    QCOMPARE(read.getRadius(), cone.getRadius());
    QVERIFY(qAbs(read.getAngle() - cone.getAngle()) <= 360.0f / 65535.0f);
    // Whole numbers above 10.
    QVERIFY(qAbs(read.getFarClip() - cone.getFarClip()) <= 1.0f);
    QVERIFY(qAbs(read.getCosAngle() - std::cos(read.getAngle())) < 1e-6f);
}

void ViewFrustumTests::coneRefusesShortBuffers() {
    ViewCone cone;
    cone.set(glm::vec3(7.0f), 4.0f);
    uint8_t buffer[32] = {};
    QCOMPARE(cone.serialize(buffer, 31), 0);
    QCOMPARE(buffer[0], uint8_t(0));
    QCOMPARE(cone.serialize(nullptr, 32), 0);

    QCOMPARE(cone.serialize(buffer, 32), 32);
    ViewCone target;
    for (int length : {0, 1, 24, 31}) {
        QCOMPARE(target.deserialize(buffer, length), 0);
        QCOMPARE(target.getPosition(), glm::vec3(0.0f));
        QCOMPARE(target.getRadius(), 10.0f);
    }
    QCOMPARE(target.deserialize(nullptr, 32), 0);
}

void ViewFrustumTests::coneNearlyEqual() {
    ViewCone a;
    a.setFromFrustum(makeFrustum());
    ViewCone b = a;
    QVERIFY(a.isNearlyEqual(b));
    b.setFromFrustum(makeFrustum(glm::vec3(4.0f, 0.0f, 0.0f)));
    QVERIFY(a.isNearlyEqual(b));
    b.setFromFrustum(makeFrustum(glm::vec3(6.0f, 0.0f, 0.0f)));
    QVERIFY(!a.isNearlyEqual(b));
    b.setFromFrustum(makeFrustum(glm::vec3(0.0f), glm::angleAxis(0.2f, glm::vec3(0.0f, 1.0f, 0.0f))));
    QVERIFY(!a.isNearlyEqual(b));
}

ZORB_TEST_MAIN(ViewFrustumTests)
#include "ViewFrustumTests.moc"
