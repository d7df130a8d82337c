#include <cmath>

#include <QtTest/QtTest>

#include "PhysicsTestFixtures.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"

using namespace physics_test;

class ObjectMotionStateTests : public QObject {
    Q_OBJECT
private slots:
    void easyChangesWakeOnlyBeyondThresholds_data();
    void easyChangesWakeOnlyBeyondThresholds();
    void massFromDensity();
    void triangleMeshIsMasslessAndIgnoresVelocity();
    void setShapeHoldsOneReference();
    void nonFiniteVelocityNeverReachesTheBody();
};

void ObjectMotionStateTests::easyChangesWakeOnlyBeyondThresholds_data() {
    QTest::addColumn<uint32_t>("flags");
    QTest::addColumn<glm::vec3>("position");
    QTest::addColumn<float>("angle");
    QTest::addColumn<glm::vec3>("velocity");
    QTest::addColumn<glm::vec3>("gravity");
    QTest::addColumn<bool>("wakes");
    const glm::vec3 zero(0.0f);
    const glm::vec3 fall(0.0f, -9.8f, 0.0f);
    QTest::newRow("4 mm move") << Simulation::DIRTY_POSITION << glm::vec3(0.004f, 0, 0) << 0.0f << zero << fall
                               << false;
    QTest::newRow("6 mm move") << Simulation::DIRTY_POSITION << glm::vec3(0.006f, 0, 0) << 0.0f << zero << fall << true;
    // cos(a / 2) = 0.99995 keeps the dot above 0.9999; 0.9998 drops below.
    QTest::newRow("small turn") << Simulation::DIRTY_ROTATION << zero << 2.0f * std::acos(0.99995f) << zero << fall
                                << false;
    QTest::newRow("turn") << Simulation::DIRTY_ROTATION << zero << 2.0f * std::acos(0.9998f) << zero << fall << true;
    QTest::newRow("turn with move") << (Simulation::DIRTY_POSITION | Simulation::DIRTY_ROTATION) << zero
                                    << 2.0f * std::acos(0.9998f) << zero << fall << true;
    QTest::newRow("slow push") << Simulation::DIRTY_LINEAR_VELOCITY << zero << 0.0f << glm::vec3(0.005f, 0, 0) << fall
                               << false;
    QTest::newRow("push") << Simulation::DIRTY_LINEAR_VELOCITY << zero << 0.0f << glm::vec3(0.02f, 0, 0) << fall
                          << true;
    QTest::newRow("gravity nudge") << Simulation::DIRTY_LINEAR_VELOCITY << zero << 0.0f << zero
                                   << glm::vec3(0.0f, -9.85f, 0.0f) << false;
    QTest::newRow("gravity from nothing")
        << Simulation::DIRTY_LINEAR_VELOCITY << zero << 0.0f << zero << glm::vec3(0.0f, -0.05f, 0.0f) << true;
}

void ObjectMotionStateTests::easyChangesWakeOnlyBeyondThresholds() {
    QFETCH(uint32_t, flags);
    QFETCH(glm::vec3, position);
    QFETCH(float, angle);
    QFETCH(glm::vec3, velocity);
    QFETCH(glm::vec3, gravity);
    QFETCH(bool, wakes);
    EngineFixture fixture;
    TestMotionState* state = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    btRigidBody* body = state->getRigidBody();
    // Gravity starts as the test needs it: none for the "from nothing" row, else falling.
    body->setGravity(gravity.y == -0.05f ? btVector3(0, 0, 0) : btVector3(0, -9.8f, 0));
    state->position = position;
    state->rotation = glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f));
    state->velocity = velocity;
    state->gravity = gravity;
    uint32_t changed = flags;
    state->handleEasyChanges(changed);
    QCOMPARE(bool(changed & Simulation::DIRTY_PHYSICS_ACTIVATION), wakes);
    if (flags & Simulation::DIRTY_POSITION) {
        QCOMPARE(bulletToGLM(body->getWorldTransform().getOrigin()), position);
    }
    if (flags & Simulation::DIRTY_LINEAR_VELOCITY) {
        QCOMPARE(bulletToGLM(body->getLinearVelocity()), velocity);
        QCOMPARE(bulletToGLM(body->getGravity()), gravity);
    }
}

void ObjectMotionStateTests::massFromDensity() {
    EngineFixture fixture;
    TestMotionState box(boxInfo(glm::vec3(0.5f)));
    QCOMPARE(box.getMass(), 1.0f);
    box.setMass(8.0f);
    QCOMPARE(box.getDensity(), 8.0f);
    QCOMPARE(box.getMass(), 8.0f);
    box.setMass(-4.0f);
    QCOMPARE(box.getMass(), 4.0f);

    // A sliver of volume 1e-7 cannot carry a density: it stays 1.
    TestMotionState tiny(boxInfo(glm::vec3(0.005f, 0.005f, 0.0005f)));
    tiny.setMass(1000.0f);
    QCOMPARE(tiny.getDensity(), 1.0f);

    TestMotionState huge(boxInfo(glm::vec3(3000.0f)));
    QCOMPARE(huge.getMass(), ObjectMotionState::MAX_MASS);
}

void ObjectMotionStateTests::triangleMeshIsMasslessAndIgnoresVelocity() {
    EngineFixture fixture;
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(5.0f));
    info.setPointCollection({{{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}}});
    info.setTriangleIndices({0, 1, 2, 2, 1, 3});
    QVERIFY(!fixture.shapes.acquireShape(info));
    QTRY_VERIFY(fixture.shapes.deliveryCount() == 1);
    TestMotionState* state = fixture.add(info, MOTION_TYPE_STATIC, glm::vec3(0.0f));
    QCOMPARE(state->getShape()->getShapeType(), int(TRIANGLE_MESH_SHAPE_PROXYTYPE));
    QCOMPARE(state->getMass(), 0.0f);
    QCOMPARE(state->getRigidBody()->getCcdSweptSphereRadius(), 0.0f);
    QCOMPARE(state->getRigidBody()->getCcdMotionThreshold(), 0.0f);
    state->velocity = glm::vec3(3.0f, 0.0f, 0.0f);
    uint32_t flags = Simulation::DIRTY_LINEAR_VELOCITY;
    state->handleEasyChanges(flags);
    QCOMPARE(state->getRigidBody()->getLinearVelocity().length(), 0.0f);
    QCOMPARE(flags, Simulation::DIRTY_LINEAR_VELOCITY);
}

void ObjectMotionStateTests::setShapeHoldsOneReference() {
    EngineFixture fixture;
    const ShapeInfo info = boxInfo(glm::vec3(0.25f));
    TestMotionState* state = fixture.add(info, MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    const btCollisionShape* shape = state->getShape();
    QCOMPARE(fixture.shapes.getShapeReferenceCount(shape), 1);
    state->setShape(fixture.shapes.acquireShape(info));
    QCOMPARE(state->getShape(), shape);
    QCOMPARE(fixture.shapes.getShapeReferenceCount(shape), 1);

    const btCollisionShape* other = fixture.shapes.acquireShape(boxInfo(glm::vec3(0.1f)));
    state->setShape(other);
    QCOMPARE(fixture.shapes.getShapeReferenceCount(shape), 0);
    QCOMPARE(state->getRigidBody()->getCollisionShape(), other);
    // The smallest extent of the new box: it gets continuous collision once it moves that far.
    QVERIFY(std::fabs(state->getRigidBody()->getCcdMotionThreshold() - 0.2f) < 0.1f);
}

void ObjectMotionStateTests::nonFiniteVelocityNeverReachesTheBody() {
    EngineFixture fixture;
    TestMotionState* state = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    state->velocity = glm::vec3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    state->gravity = glm::vec3(0.0f, -std::numeric_limits<float>::infinity(), 0.0f);
    uint32_t flags = Simulation::DIRTY_LINEAR_VELOCITY;
    state->handleEasyChanges(flags);
    QVERIFY(std::isfinite(state->getRigidBody()->getLinearVelocity().length2()));
    QVERIFY(std::isfinite(state->getRigidBody()->getGravity().length2()));
    state->updateBodyVelocities();
    QVERIFY(std::isfinite(state->getRigidBody()->getLinearVelocity().length2()));
}

ZORB_TEST_MAIN(ObjectMotionStateTests)
#include "ObjectMotionStateTests.moc"
