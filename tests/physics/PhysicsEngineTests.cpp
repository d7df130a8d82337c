#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>

#include "PhysicsTestFixtures.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "ThreadSafeDynamicsWorld.h"

using namespace physics_test;

namespace {

constexpr float SUBSTEP = 1.0f / 90.0f;

// Counts what the world draws of one object.
class RecordingDebugDraw : public btIDebugDraw {
public:
    struct Line {
        btVector3 from, to;
    };
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
        lines.push_back({from, to});
    }
    void drawSphere(btScalar radius, const btTransform& transform, const btVector3& color) override {
        spheres.push_back(transform.getOrigin());
    }
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { _mode = mode; }
    int getDebugMode() const override { return _mode; }
    std::vector<Line> lines;
    std::vector<btVector3> spheres;
    int _mode{DBG_DrawWireframe};
};

} // namespace

class PhysicsEngineTests : public QObject {
    Q_OBJECT
private slots:
    void stepsInFixedSubsteps_data();
    void stepsInFixedSubsteps();
    void addRulesPerMotionType_data();
    void addRulesPerMotionType();
    void changedObjectIsReportedThenPutToSleep();
    void dynamicsAddedTwiceOrReplaced();
    void removalWakesAndBumpsNeighbours();
    void removeSetOfObjectsEmptiesTheContactMap();
    void deactivationReportedOnce();
    void kinematicBodyWithoutInternalChanges();
    void synchronizeAllReportsEveryBody();
    void multiSphereDebugBundles();
    void matchesPlainBulletHelloWorld();
    void freeBodyFollowsSemiImplicitEuler();
};

void PhysicsEngineTests::stepsInFixedSubsteps_data() {
    QTest::addColumn<float>("elapsed");
    QTest::addColumn<int>("substeps");
    QTest::newRow("half a second is capped") << 0.5f << 6;
    QTest::newRow("5 ms runs nothing") << 0.005f << 0;
    QTest::newRow("one frame at 90 Hz") << SUBSTEP << 1;
    QTest::newRow("three sub-steps") << 3.5f * SUBSTEP << 3;
    QTest::newRow("negative time") << -1.0f << 0;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void PhysicsEngineTests::stepsInFixedSubsteps() {
    QFETCH(float, elapsed);
    QFETCH(int, substeps);
    EngineFixture fixture;
    PhysicsEngine& engine = *fixture.engine;
    const uint32_t worldStep = ObjectMotionState::getWorldSimulationStep();
    engine.stepSimulation(elapsed);
    QCOMPARE(int(engine.getNumSubsteps()), substeps);
    QCOMPARE(engine.hasOutgoingChanges(), substeps > 0);
    QVERIFY(engine.getDynamicsWorld()->getLocalTime() < SUBSTEP);
    QVERIFY(engine.getDynamicsWorld()->getLocalTime() >= 0.0f);
    if (substeps == 0) {
        QCOMPARE(ObjectMotionState::getWorldSimulationStep(), worldStep);
    } else {
        QCOMPARE(ObjectMotionState::getWorldSimulationStep(), uint32_t(substeps));
    }
}

void PhysicsEngineTests::addRulesPerMotionType_data() {
    QTest::addColumn<int>("motionType");
    QTest::addColumn<float>("mass");
    QTest::addColumn<bool>("moving");
    QTest::addColumn<float>("inverseMass");
    QTest::addColumn<int>("collisionFlags");
    QTest::addColumn<bool>("asleep");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("dynamic mass 0") << int(MOTION_TYPE_DYNAMIC) << 0.0f << true << 100.0f << 0 << false;
    QTest::newRow("dynamic NaN mass") << int(MOTION_TYPE_DYNAMIC) << nan << true << 100.0f << 0 << false;
    QTest::newRow("dynamic infinite mass")
        << int(MOTION_TYPE_DYNAMIC) << std::numeric_limits<float>::infinity() << true << 1.0f / 2.0e10f << 0 << false;
    QTest::newRow("dynamic 2 kg at rest") << int(MOTION_TYPE_DYNAMIC) << 2.0f << false << 0.5f << 0 << true;
    QTest::newRow("kinematic") << int(MOTION_TYPE_KINEMATIC) << 2.0f << true << 0.0f
                               << int(btCollisionObject::CF_KINEMATIC_OBJECT) << false;
    QTest::newRow("static") << int(MOTION_TYPE_STATIC) << 2.0f << false << 0.0f
                            << int(btCollisionObject::CF_STATIC_OBJECT) << true;
}

void PhysicsEngineTests::addRulesPerMotionType() {
    QFETCH(int, motionType);
    QFETCH(float, mass);
    QFETCH(bool, moving);
    QFETCH(float, inverseMass);
    QFETCH(int, collisionFlags);
    QFETCH(bool, asleep);
    EngineFixture fixture;
    auto state = std::make_unique<TestMotionState>(boxInfo(glm::vec3(0.5f)), PhysicsMotionType(motionType));
    state->massOverride = std::make_unique<float>(mass);
    state->moving = moving;
    state->gravity = glm::vec3(0.0f, -9.8f, 0.0f);
    PhysicsEngine::Transaction transaction;
    transaction.objectsToAdd.push_back(state.get());
    fixture.engine->processTransaction(transaction);
    fixture.states.push_back(std::move(state));
    btRigidBody* body = fixture.states.back()->getRigidBody();
    QVERIFY(body);
    QCOMPARE(fixture.states.back()->getMotionType(), PhysicsMotionType(motionType));
    QVERIFY(std::fabs(body->getInvMass() - inverseMass) <= 1e-6f * inverseMass);
    QCOMPARE(body->getCollisionFlags(), collisionFlags);
    QCOMPARE(body->getFlags(), int(BT_DISABLE_WORLD_GRAVITY));
    QCOMPARE(body->getActivationState() == ISLAND_SLEEPING, asleep);
    QCOMPARE(body->getUserPointer(), static_cast<void*>(fixture.states.back().get()));
    if (motionType == MOTION_TYPE_DYNAMIC) {
        QCOMPARE(body->getGravity().getY(), -9.8f);
        QCOMPARE(body->getLinearSleepingThreshold(), 0.05f);
    }
    QCOMPARE(fixture.engine->getNumCollisionObjects(), 1);
}

void PhysicsEngineTests::changedObjectIsReportedThenPutToSleep() {
    EngineFixture fixture;
    TestMotionState* box = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    box->moving = false;
    box->getRigidBody()->forceActivationState(ISLAND_SLEEPING);
    fixture.step(2);
    PhysicsEngine::Transaction transaction;
    transaction.objectsToChange.push_back(box);
    fixture.engine->processTransaction(transaction);
    fixture.engine->stepSimulation(SUBSTEP);
    const VectorOfMotionStates changed = fixture.engine->getChangedMotionStates();
    QVERIFY(changed.contains(box));
    QCOMPARE(box->getRigidBody()->getActivationState(), int(ISLAND_SLEEPING));
    fixture.engine->stepSimulation(SUBSTEP);
    QVERIFY(!fixture.engine->getChangedMotionStates().contains(box));

    // A static object this client owns is reported once after it is added.
    TestMotionState ownedStatic(boxInfo(glm::vec3(1.0f)), MOTION_TYPE_STATIC);
    ownedStatic.locallyOwned = true;
    PhysicsEngine::Transaction add;
    add.objectsToAdd.push_back(&ownedStatic);
    fixture.engine->processTransaction(add);
    fixture.engine->stepSimulation(SUBSTEP);
    QVERIFY(fixture.engine->getChangedMotionStates().contains(&ownedStatic));
    PhysicsEngine::Transaction remove;
    remove.objectsToRemove.push_back(&ownedStatic);
    fixture.engine->processTransaction(remove);
    QVERIFY(!ownedStatic.getRigidBody());
}

void PhysicsEngineTests::dynamicsAddedTwiceOrReplaced() {
    EngineFixture fixture;
    PhysicsEngine& engine = *fixture.engine;
    TestMotionState* a = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    TestMotionState* b = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(1.0f, 0.0f, 0.0f));
    const QUuid id = QUuid::createUuid();
    auto action = std::make_shared<TestAction>(id, a->getRigidBody());
    QVERIFY(engine.addDynamic(action));
    QVERIFY(engine.addDynamic(action));
    QCOMPARE(engine.getDynamicsWorld()->getNumActions(), 1);
    auto replacement = std::make_shared<TestAction>(id, b->getRigidBody());
    QVERIFY(engine.addDynamic(replacement));
    QCOMPARE(engine.getDynamicsWorld()->getNumActions(), 1);
    QCOMPARE(action->invalidations, 1);
    QCOMPARE(engine.getDynamicByID(id), EntityDynamicPointer(replacement));

    fixture.step(2);
    QCOMPARE(replacement->calls, 2);
    QCOMPARE(action->calls, 0);

    auto constraint = std::make_shared<TestConstraint>(QUuid::createUuid(), a->getRigidBody(), b->getRigidBody());
    QVERIFY(engine.addDynamic(constraint));
    QCOMPARE(engine.getDynamicsWorld()->getNumConstraints(), 1);
    auto unbuilt = std::make_shared<TestConstraint>(QUuid::createUuid(), a->getRigidBody(), nullptr);
    QVERIFY(!engine.addDynamic(unbuilt));
    int visited = 0;
    engine.forEachDynamic([&visited](EntityDynamicPointer) { ++visited; });
    QCOMPARE(visited, 2);

    // Removing a body takes every dynamic that uses it along.
    const QList<EntityDynamicPointer> removed = engine.removeDynamicsForBody(b->getRigidBody());
    QCOMPARE(removed.size(), 2);
    QCOMPARE(engine.getDynamicsWorld()->getNumConstraints(), 0);
    QCOMPARE(engine.getDynamicsWorld()->getNumActions(), 0);
    engine.removeDynamic(QUuid::createUuid());
}

void PhysicsEngineTests::removalWakesAndBumpsNeighbours() {
    EngineFixture fixture;
    fixture.add(boxInfo(glm::vec3(5.0f, 0.5f, 5.0f)), MOTION_TYPE_STATIC, glm::vec3(0.0f, -0.5f, 0.0f));
    TestMotionState* lower = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f, 0.5f, 0.0f));
    TestMotionState* upper = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f, 1.5f, 0.0f));
    lower->gravity = upper->gravity = glm::vec3(0.0f, -9.8f, 0.0f);
    lower->updateBodyVelocities();
    upper->updateBodyVelocities();
    fixture.step(5);
    QVERIFY(!fixture.engine->getContactMap().empty());
    upper->getRigidBody()->forceActivationState(ISLAND_SLEEPING);
    upper->bumps.clear();

    PhysicsEngine::Transaction transaction;
    transaction.objectsToRemove.push_back(lower);
    fixture.engine->processTransaction(transaction);
    QCOMPARE(upper->bumps, QVector<uint8_t>{2});
    QCOMPARE(upper->getRigidBody()->getActivationState(), int(ACTIVE_TAG));
    QVERIFY(!lower->getRigidBody());
    for (const auto& entry : fixture.engine->getContactMap()) {
        QVERIFY(entry.first.a != lower && entry.first.b != lower);
    }
}

void PhysicsEngineTests::removeSetOfObjectsEmptiesTheContactMap() {
    EngineFixture fixture;
    fixture.add(boxInfo(glm::vec3(5.0f, 0.5f, 5.0f)), MOTION_TYPE_STATIC, glm::vec3(0.0f, -0.5f, 0.0f));
    TestMotionState* a = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(-2.0f, 0.49f, 0.0f));
    TestMotionState* b = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(2.0f, 0.49f, 0.0f));
    fixture.step(2);
    QCOMPARE(fixture.engine->getContactMap().size(), size_t(2));
    a->dirtyFlags = Simulation::DIRTY_PHYSICS_FLAGS | 0x0100;
    fixture.engine->removeSetOfObjects({a});
    QVERIFY(fixture.engine->getContactMap().empty());
    QCOMPARE(a->dirtyFlags, 0x0100u);
    QVERIFY(!a->getRigidBody());
    QVERIFY(b->getRigidBody());
}

void PhysicsEngineTests::deactivationReportedOnce() {
    EngineFixture fixture;
    TestMotionState* box = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    fixture.engine->stepSimulation(SUBSTEP);
    QVERIFY(fixture.engine->getChangedMotionStates().contains(box));
    QVERIFY(fixture.engine->getDeactivatedMotionStates().isEmpty());

    box->getRigidBody()->forceActivationState(ISLAND_SLEEPING);
    fixture.engine->stepSimulation(SUBSTEP);
    QVERIFY(!fixture.engine->getChangedMotionStates().contains(box));
    QCOMPARE(fixture.engine->getDeactivatedMotionStates(), VectorOfMotionStates{box});
    fixture.engine->stepSimulation(SUBSTEP);
    fixture.engine->getChangedMotionStates();
    QVERIFY(fixture.engine->getDeactivatedMotionStates().isEmpty());

    box->getRigidBody()->activate(true);
    fixture.engine->stepSimulation(SUBSTEP);
    QVERIFY(fixture.engine->getChangedMotionStates().contains(box));
}

void PhysicsEngineTests::kinematicBodyWithoutInternalChanges() {
    EngineFixture fixture;
    TestMotionState* mover = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_KINEMATIC, glm::vec3(0.0f));
    mover->setWorldTransformCalls = 0;
    mover->position = glm::vec3(0.1f, 0.0f, 0.0f);
    fixture.engine->stepSimulation(SUBSTEP);
    QVERIFY(fixture.engine->getChangedMotionStates().contains(mover));
    QCOMPARE(mover->setWorldTransformCalls, 0);
    // The motion state moved the body itself, deriving its velocity over the sub-step.
    QVERIFY(std::fabs(mover->getRigidBody()->getLinearVelocity().getX() - 0.1f / SUBSTEP) < 0.01f);

    mover->dirtyInternalKinematicChanges();
    fixture.engine->stepSimulation(SUBSTEP);
    fixture.engine->getChangedMotionStates();
    QCOMPARE(mover->setWorldTransformCalls, 1);
}

void PhysicsEngineTests::synchronizeAllReportsEveryBody() {
    EngineFixture fixture;
    TestMotionState* sleeper = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    TestMotionState* ground = fixture.add(boxInfo(glm::vec3(5.0f)), MOTION_TYPE_STATIC, glm::vec3(0.0f, -10.0f, 0.0f));
    fixture.engine->getDynamicsWorld()->setSynchronizeAllMotionStates(true);
    for (int frame = 0; frame < 3; ++frame) {
        sleeper->getRigidBody()->forceActivationState(frame == 0 ? ACTIVE_TAG : ISLAND_SLEEPING);
        fixture.engine->stepSimulation(SUBSTEP);
        const VectorOfMotionStates changed = fixture.engine->getChangedMotionStates();
        QCOMPARE(changed.size(), 2);
        QVERIFY(changed.contains(sleeper) && changed.contains(ground));
        QVERIFY(fixture.engine->getDeactivatedMotionStates().isEmpty());
    }
}

void PhysicsEngineTests::multiSphereDebugBundles() {
    EngineFixture fixture;
    ThreadSafeDynamicsWorld* world = fixture.engine->getDynamicsWorld();
    RecordingDebugDraw recorder;
    world->setDebugDrawer(&recorder);
    const btVector3 centers[3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const btScalar radii[3] = {0.1f, 0.2f, 0.3f};
    btMultiSphereShape shape(centers, radii, 3);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(0.0f, 5.0f, 0.0f));
    world->debugDrawObject(transform, &shape, btVector3(1, 0, 0));
    world->setDebugDrawer(nullptr);

    // Bullet draws each sphere once and so do we; then a bundle of 13 lines per neighbouring pair.
    QCOMPARE(recorder.spheres.size(), size_t(6));
    QCOMPARE(recorder.lines.size(), size_t(3 * 13));
    const int order[3][2] = {{2, 1}, {1, 0}, {0, 2}};
    for (int bundle = 0; bundle < 3; ++bundle) {
        const int i = order[bundle][0];
        const int j = order[bundle][1];
        for (int k = 0; k < 13; ++k) {
            const RecordingDebugDraw::Line& line = recorder.lines[bundle * 13 + k];
            QVERIFY(std::fabs(line.from.distance(transform * centers[i]) - radii[i]) < 1e-5f);
            QVERIFY(std::fabs(line.to.distance(transform * centers[j]) - radii[j]) < 1e-5f);
        }
        // The last line lies just short of a full turn, on the first.
        QVERIFY(recorder.lines[bundle * 13 + 12].from.distance(recorder.lines[bundle * 13].from) < 1e-5f);
    }
}

void PhysicsEngineTests::matchesPlainBulletHelloWorld() {
    // Bullet's quick-start scene, stepped by plain Bullet and by the engine with the same sub-steps.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld plain(&dispatcher, &broadphase, &solver, &configuration);
    plain.setGravity(btVector3(0, -10, 0));
    btBoxShape groundShape(btVector3(50, 50, 50));
    btSphereShape sphereShape(1.0f);
    btTransform groundTransform(btQuaternion::getIdentity(), btVector3(0, -56, 0));
    btTransform sphereTransform(btQuaternion::getIdentity(), btVector3(2, 10, 0));
    btDefaultMotionState groundMotion(groundTransform), sphereMotion(sphereTransform);
    btRigidBody plainGround(btRigidBody::btRigidBodyConstructionInfo(0.0f, &groundMotion, &groundShape));
    btVector3 inertia;
    sphereShape.calculateLocalInertia(1.0f, inertia);
    btRigidBody plainSphere(btRigidBody::btRigidBodyConstructionInfo(1.0f, &sphereMotion, &sphereShape, inertia));

    EngineFixture fixture;
    TestMotionState* ground = fixture.add(boxInfo(glm::vec3(50.0f)), MOTION_TYPE_STATIC, glm::vec3(0.0f, -56.0f, 0.0f));
    auto sphereState = std::make_unique<TestMotionState>(sphereInfo(1.0f), MOTION_TYPE_DYNAMIC, glm::vec3(2, 10, 0));
    sphereState->massOverride = std::make_unique<float>(1.0f);
    sphereState->gravity = glm::vec3(0.0f, -10.0f, 0.0f);
    TestMotionState* sphere = sphereState.get();
    fixture.states.push_back(std::move(sphereState));
    PhysicsEngine::Transaction transaction;
    transaction.objectsToAdd.push_back(sphere);
    fixture.engine->processTransaction(transaction);

    // The same material, sleeping and continuous-collision settings on the plain bodies.
    for (auto [plainBody, ours] : {std::make_pair(&plainGround, ground), std::make_pair(&plainSphere, sphere)}) {
        btRigidBody* body = ours->getRigidBody();
        plainBody->setRestitution(body->getRestitution());
        plainBody->setFriction(body->getFriction());
        plainBody->setSleepingThresholds(body->getLinearSleepingThreshold(), body->getAngularSleepingThreshold());
        plainBody->setCcdMotionThreshold(body->getCcdMotionThreshold());
        plainBody->setCcdSweptSphereRadius(body->getCcdSweptSphereRadius());
    }
    plain.addRigidBody(&plainGround, 1, 0xFFFF);
    plain.addRigidBody(&plainSphere, 1, 0xFFFF);

    const float frames[] = {1.0f / 60.0f, 1.0f / 90.0f, 0.005f, 0.03f, 1.0f / 45.0f};
    float lowest = 10.0f;
    for (int frame = 0; frame < 300; ++frame) {
        const float dt = frames[frame % 5];
        plain.stepSimulation(dt, 6, SUBSTEP);
        fixture.engine->stepSimulation(dt);
        if (fixture.engine->hasOutgoingChanges()) {
            fixture.engine->getChangedMotionStates();
        }
        const btVector3 expected = plainSphere.getWorldTransform().getOrigin();
        const btVector3 actual = sphere->getRigidBody()->getWorldTransform().getOrigin();
        QVERIFY2(expected.distance(actual) < 1e-5f, qPrintable(QString("frame %1").arg(frame)));
        lowest = std::min(lowest, float(actual.getY()));
    }
    // It fell and came to rest on the ground's top at -6.
    QVERIFY(std::fabs(lowest - (-5.0f)) < 0.05f);
    QVERIFY(std::fabs(sphere->position.y - (-5.0f)) < 0.05f);
    plain.removeRigidBody(&plainSphere);
    plain.removeRigidBody(&plainGround);
}

void PhysicsEngineTests::freeBodyFollowsSemiImplicitEuler() {
    EngineFixture fixture;
    auto state = std::make_unique<TestMotionState>(sphereInfo(0.5f), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    state->velocity = glm::vec3(1.0f, 4.0f, 0.0f);
    state->gravity = glm::vec3(0.0f, -9.8f, 0.0f);
    TestMotionState* body = state.get();
    fixture.states.push_back(std::move(state));
    PhysicsEngine::Transaction transaction;
    transaction.objectsToAdd.push_back(body);
    fixture.engine->processTransaction(transaction);
    int n = 0;
    for (int frame = 0; frame < 20; ++frame) {
        fixture.engine->stepSimulation(2.0f * SUBSTEP);
        n = int(fixture.engine->getNumSubsteps());
        fixture.engine->getChangedMotionStates();
        // v_k = v_0 + k g h; x_n = x_0 + h (n v_0 + g h n (n + 1) / 2)
        const double h = SUBSTEP;
        const double y = h * (n * 4.0 + -9.8 * h * n * (n + 1) / 2.0);
        const btVector3 origin = body->getRigidBody()->getWorldTransform().getOrigin();
        QVERIFY2(std::fabs(origin.getY() - y) < 1e-4, qPrintable(QString("%1 %2 %3").arg(n).arg(origin.getY()).arg(y)));
        QVERIFY(std::fabs(origin.getX() - h * n) < 1e-4);
        // With Bullet's latency interpolation the motion state trails the body by one sub-step less
        // the carried time.
        const float carried = fixture.engine->getDynamicsWorld()->getLocalTime();
        QVERIFY(std::fabs(body->position.x - (origin.getX() + carried - SUBSTEP)) < 1e-5f);
        QVERIFY(std::fabs(body->getRigidBody()->getLinearVelocity().getY() - (4.0 - 9.8 * h * n)) < 1e-4);
    }
}

ZORB_TEST_MAIN(PhysicsEngineTests)
#include "PhysicsEngineTests.moc"
