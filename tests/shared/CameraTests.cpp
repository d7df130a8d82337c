#include <cmath>

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Camera.h"
#include "SettingsSandbox.h"
#include "TestHome.h"
#include "ViewFrustum.h"

namespace {

class TestCamera : public Camera {
public:
    PickRay computePickRay(float x, float y) const override { return PickRay(glm::vec3(x, y, 0.0f), glm::vec3(0.0f)); }
};

bool facing(const Camera& camera, const glm::vec3& target) {
    const glm::vec3 forward = camera.getOrientation() * glm::vec3(0.0f, 0.0f, -1.0f);
    return glm::length(forward - glm::normalize(target - camera.getPosition())) < 1e-4f;
}

} // namespace

class CameraTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaults();
    void modeNames();
    void modeSignals();
    void sensitivity_data();
    void sensitivity();
    void mouseLook();
    void captureMouse();
    void lookAt();
    void lookAtOwnPositionIsIgnored();
    void keepLookingAt();
    void frustum();
    void scriptApi();

private:
    zorb::test::SettingsSandbox _settings;
};

void CameraTests::initTestCase() {
    zorb::test::SettingsSandbox::setApplicationNames();
}

void CameraTests::init() {
    _settings.begin();
    _settings.startStore();
}

void CameraTests::cleanup() {
    _settings.end();
}

void CameraTests::defaults() {
    TestCamera camera;
    QCOMPARE(camera.getModeString(), QString("look at"));
    QCOMPARE(camera.getMode(), CameraMode::LookAt);
    QCOMPARE(camera.getPosition(), glm::vec3(0.0f));
    QCOMPARE(camera.getOrientation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    QVERIFY(!camera.getCaptureMouse());
    QCOMPARE(camera.getSensitivity(), 1.0f);
    QCOMPARE(camera.getTransform(), glm::mat4(1.0f));
    QCOMPARE(camera.getProjection(), glm::perspective(glm::radians(55.0f), 16.0f / 9.0f, 0.08f, 16384.0f));
    QCOMPARE(camera.computePickRay(1.0f, 2.0f).origin, glm::vec3(1.0f, 2.0f, 0.0f));
}

void CameraTests::modeNames() {
    const char* names[] = {
        "third person", "first person look at", "first person", "mirror", "independent", "entity", "look at", "selfie"};
    for (int mode = 0; mode < 8; ++mode) {
        QCOMPARE(cameraModeToString(static_cast<CameraMode>(mode)), QString(names[mode]));
        QCOMPARE(int(cameraModeFromString(names[mode])), mode);
    }
    QCOMPARE(cameraModeToString(static_cast<CameraMode>(8)), QString("unknown"));
    QCOMPARE(cameraModeToString(CameraMode::Unknown), QString("unknown"));
    QCOMPARE(cameraModeFromString("Mirror"), CameraMode::Unknown);
    QVERIFY(QMetaType::type("CameraMode") != QMetaType::UnknownType);
}

void CameraTests::modeSignals() {
    TestCamera camera;
    QSignalSpy spy(&camera, &Camera::modeUpdated);
    camera.setModeString("mirror");
    QCOMPARE(int(camera.getMode()), 3);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).toString(), QString("mirror"));
    camera.setModeString("mirror");
    QCOMPARE(spy.count(), 0);
    camera.setMode(CameraMode::Mirror);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).toString(), QString("mirror"));
    camera.setModeString("Mirror");
    QCOMPARE(camera.getMode(), CameraMode::Unknown);
    QCOMPARE(spy.takeFirst().at(0).toString(), QString("unknown"));
}

void CameraTests::sensitivity_data() {
    QTest::addColumn<float>("input");
    QTest::addColumn<float>("expected");
    QTest::newRow("negative") << -2.0f << 0.0f;
    QTest::newRow("half") << 0.5f << 0.5f;
    QTest::newRow("zero") << 0.0f << 0.0f;
    QTest::newRow("nan") << std::nanf("") << 0.0f;
}

void CameraTests::sensitivity() {
    QFETCH(float, input);
    QFETCH(float, expected);
    TestCamera camera;
    camera.setSensitivity(input);
    QCOMPARE(camera.getSensitivity(), expected);
}

void CameraTests::mouseLook() {
    TestCamera camera;
    QVERIFY(!camera.getMouseLook());
    camera.setCaptureMouse(true);
    QSignalSpy captureSpy(&camera, &Camera::captureMouseChanged);
    QSignalSpy lookSpy(&camera, &Camera::mouseLookChanged);

    camera.setMouseLook(true);
    QVERIFY(camera.getMouseLook());
    QVERIFY(camera.getCaptureMouse());
    QCOMPARE(captureSpy.count(), 0);
    QCOMPARE(lookSpy.count(), 1);
    QCOMPARE(lookSpy.takeFirst().at(0).toBool(), true);

    camera.setMouseLook(false);
    QVERIFY(!camera.getMouseLook());
    QVERIFY(!camera.getCaptureMouse());
    QCOMPARE(captureSpy.count(), 1);
    QCOMPARE(captureSpy.takeFirst().at(0).toBool(), false);
    QCOMPARE(lookSpy.takeFirst().at(0).toBool(), false);

    // The preference lives in the settings store, not in the camera.
    camera.setMouseLook(true);
    TestCamera other;
    QVERIFY(other.getMouseLook());
}

void CameraTests::captureMouse() {
    TestCamera camera;
    QSignalSpy spy(&camera, &Camera::captureMouseChanged);
    camera.setCaptureMouse(false);
    camera.setCaptureMouse(true);
    QCOMPARE(spy.count(), 2);
    QVERIFY(camera.getCaptureMouse());
}

void CameraTests::lookAt() {
    TestCamera camera;
    camera.setPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::mat4 transform = camera.getTransform();
    QCOMPARE(glm::vec3(transform[3]), glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::vec3 target(5.0f, 2.0f, 3.0f);
    camera.lookAt(target);
    QVERIFY(facing(camera, target));
    // Only the orientation changes; the transform catches up on the next placement.
    QCOMPARE(camera.getTransform(), transform);
    camera.setOrientation(camera.getOrientation());
    QVERIFY(glm::length(glm::vec3(camera.getTransform() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)) -
                        glm::vec3(1.0f, 0.0f, 0.0f)) < 1e-4f);
}

void CameraTests::lookAtOwnPositionIsIgnored() {
    TestCamera camera;
    camera.setPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::quat orientation = glm::angleAxis(0.5f, glm::vec3(0.0f, 1.0f, 0.0f));
    camera.setOrientation(orientation);
    camera.lookAt(glm::vec3(1.0f, 2.0f, 3.0f));
    QCOMPARE(camera.getOrientation(), orientation);

    camera.keepLookingAt(glm::vec3(1.0f, 2.0f, 3.0f));
    camera.update();
    QCOMPARE(camera.getOrientation(), orientation);
    // Moving away gives the kept target a direction again.
    camera.setPosition(glm::vec3(1.0f, 2.0f, 13.0f));
    QVERIFY(facing(camera, glm::vec3(1.0f, 2.0f, 3.0f)));
}

void CameraTests::keepLookingAt() {
    TestCamera camera;
    const glm::vec3 target(0.0f, 0.0f, -10.0f);
    camera.keepLookingAt(target);
    camera.setOrientation(glm::angleAxis(1.0f, glm::vec3(1.0f, 0.0f, 0.0f)));
    QVERIFY(facing(camera, target));
    camera.setPosition(glm::vec3(5.0f, 0.0f, 0.0f));
    QVERIFY(facing(camera, target));

    camera.stopLooking();
    const glm::quat orientation = glm::angleAxis(1.0f, glm::vec3(1.0f, 0.0f, 0.0f));
    camera.setOrientation(orientation);
    camera.update();
    QCOMPARE(camera.getOrientation(), orientation);
}

void CameraTests::frustum() {
    TestCamera camera;
    const QVariantMap map = camera.getFrustum();
    QVERIFY(qAbs(map["aspectRatio"].toFloat() - 16.0f / 9.0f) < 1e-4f);
    QVERIFY(qAbs(map["fieldOfView"].toFloat() - 55.0f) < 1e-2f);
    QCOMPARE(map["centerRadius"].toFloat(), 3.0f);
    QCOMPARE(map["projection"].value<glm::mat4>(), camera.getProjection());
    QCOMPARE(map["position"].value<glm::vec3>(), glm::vec3(0.0f));
    QCOMPARE(map["orientation"].value<glm::quat>(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    camera.setPosition(glm::vec3(0.0f, 0.0f, 5.0f));
    ViewFrustum frustum;
    camera.loadViewFrustum(frustum);
    QVERIFY(frustum.containsPoint(glm::vec3(0.0f, 0.0f, -10.0f)));
    QVERIFY(!frustum.containsPoint(glm::vec3(0.0f, 0.0f, 10.0f)));
}

void CameraTests::scriptApi() {
    TestCamera camera;
    QVERIFY(camera.setProperty("mode", QString("selfie")));
    QCOMPARE(camera.getMode(), CameraMode::Selfie);
    QVERIFY(camera.setProperty("position", QVariant::fromValue(glm::vec3(1.0f, 0.0f, 0.0f))));
    QCOMPARE(camera.property("position").value<glm::vec3>(), glm::vec3(1.0f, 0.0f, 0.0f));
    QVERIFY(camera.metaObject()->indexOfProperty("frustum") >= 0);
    QVERIFY(camera.metaObject()->indexOfSlot("computePickRay(float,float)") >= 0);
    QVERIFY(camera.metaObject()->indexOfSlot("keepLookingAt(glm::vec3)") >= 0);
}

ZORB_TEST_MAIN(CameraTests)
#include "CameraTests.moc"
