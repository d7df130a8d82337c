#include <QtTest/QtTest>

#include <glm/gtc/quaternion.hpp>

#include "BillboardHooks.h"
#include "TestHome.h"

class BillboardHooksTests : public QObject {
    Q_OBJECT
private slots:
    void modeNames();
    void hooks();
};

void BillboardHooksTests::modeNames() {
    QCOMPARE(billboardModeName(BillboardMode::None), QString("none"));
    QCOMPARE(billboardModeName(BillboardMode::Yaw), QString("yaw"));
    QCOMPARE(billboardModeName(BillboardMode::Full), QString("full"));
    QCOMPARE(billboardModeName(static_cast<BillboardMode>(3)), QString("none"));
    QCOMPARE(billboardModeName(static_cast<BillboardMode>(255)), QString("none"));
}

void BillboardHooksTests::hooks() {
    const glm::quat rotation = glm::angleAxis(0.7f, glm::vec3(0.0f, 0.0f, 1.0f));
    for (auto mode : {BillboardMode::None, BillboardMode::Yaw, BillboardMode::Full}) {
        QCOMPARE(billboardRotation(glm::vec3(1.0f), rotation, mode, glm::vec3(5.0f), true), rotation);
    }
    QCOMPARE(getPrimaryViewFrustumPosition(), glm::vec3(0.0f));

    BillboardMode seenMode = BillboardMode::None;
    bool seenFlag = false;
    setBillboardRotationHook([&](const glm::vec3&, const glm::quat&, BillboardMode mode, const glm::vec3&, bool flag) {
        seenMode = mode;
        seenFlag = flag;
        return glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
    });
    setPrimaryViewFrustumPositionHook([] { return glm::vec3(1.0f, 2.0f, 3.0f); });
    QCOMPARE(billboardRotation(glm::vec3(0.0f), rotation, BillboardMode::Yaw, glm::vec3(0.0f), true),
             glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    QCOMPARE(seenMode, BillboardMode::Yaw);
    QVERIFY(seenFlag);
    QCOMPARE(getPrimaryViewFrustumPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
}

ZORB_TEST_MAIN(BillboardHooksTests)
#include "BillboardHooksTests.moc"
