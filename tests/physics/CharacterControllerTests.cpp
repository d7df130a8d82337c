#include <cfloat>
#include <cmath>

#include <QtTest/QtTest>

#include "PhysicsTestFixtures.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "ThreadSafeDynamicsWorld.h"

#include <glm/gtc/matrix_transform.hpp>

using namespace physics_test;

Q_DECLARE_METATYPE(CharacterController::State)

namespace {

constexpr float SUBSTEP = 1.0f / 90.0f;

bool otherCallback(btManifoldPoint&, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*, int,
                   int) {
    return false;
}

// The own avatar's frame around one controller: what MyAvatar would write before and read after
// each step, in a real world with a floor.
class AvatarScene {
public:
    explicit AvatarScene(const glm::vec3& start = glm::vec3(0.0f), bool meshFloor = false) : position(start) {
        if (meshFloor) {
            ShapeInfo info;
            info.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(20.0f));
            info.setPointCollection({{{-20, 0, -20}, {20, 0, -20}, {-20, 0, 20}, {20, 0, 20}}});
            info.setTriangleIndices({0, 2, 1, 1, 2, 3});
            fixture.shapes.acquireShape(info);
            QTRY_VERIFY(fixture.shapes.deliveryCount() == 1);
            floor = fixture.add(info, MOTION_TYPE_STATIC, glm::vec3(0.0f));
        } else {
            floor = fixture.add(boxInfo(glm::vec3(20.0f, 0.5f, 20.0f)), MOTION_TYPE_STATIC, glm::vec3(0, -0.5f, 0));
        }
        avatar = std::make_unique<TestCharacterController>();
        avatar->setClock([this] { return now; });
        avatar->setPhysicsEngine(fixture.engine);
        avatar->setLocalBoundingBox(glm::vec3(-0.5f, 0.0f, -0.5f), glm::vec3(1.0f, 2.0f, 1.0f));
        avatar->setFlightPreferred(false);
        fixture.engine->setCharacterController(avatar.get());
    }
    ~AvatarScene() {
        fixture.engine->setCharacterController(nullptr);
        avatar.reset();
    }
    void frame(float dt = SUBSTEP) {
        now += uint64_t(dt * 1.0e6f);
        avatar->setPositionAndOrientation(position, rotation);
        avatar->preSimulation();
        fixture.engine->stepSimulation(dt);
        avatar->postSimulation();
        if (fixture.engine->hasOutgoingChanges()) {
            fixture.engine->getChangedMotionStates();
        }
        avatar->getAvatarPositionAndOrientation(position, rotation);
    }
    bool settle(CharacterController::State state, int frames = 200) {
        for (int i = 0; i < frames && avatar->getState() != state; ++i) {
            frame();
        }
        return avatar->getState() == state;
    }

    EngineFixture fixture;
    TestMotionState* floor{nullptr};
    std::unique_ptr<TestCharacterController> avatar;
    glm::vec3 position;
    glm::quat rotation;
    uint64_t now{1000000000ull};
};

} // namespace

class CharacterControllerTests : public QObject {
    Q_OBJECT
private slots:
    void capsuleFromBoundingBox_data();
    void capsuleFromBoundingBox();
    void firstFrameBuildsAndAddsTheBody();
    void takeoffAfterFiveMilliseconds_data();
    void takeoffAfterFiveMilliseconds();
    void holdingJumpDoesNotJumpAgain();
    void ledges_data();
    void ledges();
    void hoverStaysOrDrops();
    void collisionlessStates_data();
    void collisionlessStates();
    void gravityRules();
    void floorRayRemembersHalfASecond();
    void motorBlending();
    void stepsUpOnlyLowSteps_data();
    void stepsUpOnlyLowSteps();
    void floorSlopes_data();
    void floorSlopes();
    void stuckAfterSevenSubsteps();
    void followingIsCapped();
    void destroyedWhileInTheWorld();
};

void CharacterControllerTests::capsuleFromBoundingBox_data() {
    QTest::addColumn<glm::vec3>("corner");
    QTest::addColumn<glm::vec3>("scale");
    QTest::addColumn<float>("radius");
    QTest::addColumn<float>("halfHeight");
    QTest::addColumn<glm::vec3>("offset");
    QTest::newRow("1 x 2 x 1") << glm::vec3(0.0f) << glm::vec3(1, 2, 1) << 0.5f << 0.5f << glm::vec3(0.5f, 1.0f, -0.5f);
    QTest::newRow("squat") << glm::vec3(-0.5f, 0.0f, -0.5f) << glm::vec3(1, 0.5f, 1) << 0.5f << 0.0f
                           << glm::vec3(0.0f, 0.25f, 0.0f);
}

void CharacterControllerTests::capsuleFromBoundingBox() {
    QFETCH(glm::vec3, corner);
    QFETCH(glm::vec3, scale);
    QFETCH(float, radius);
    QFETCH(float, halfHeight);
    QFETCH(glm::vec3, offset);
    TestCharacterController controller;
    QCOMPARE(controller.getPendingFlags(), CharacterController::PENDING_FLAG_UPDATE_SHAPE);
    QCOMPARE(controller.getState(), CharacterController::State::Hover);
    controller.setLocalBoundingBox(corner, scale);
    QCOMPARE(controller.getRadius(), radius);
    QCOMPARE(controller.getHalfHeight(), halfHeight);
    QVERIFY(std::fabs(controller.getMaxStepHeight() - 0.65f * (radius + halfHeight)) < 1e-6f);
    QVERIFY(std::fabs(controller.getMinStepHeight() - 0.005f * (radius + halfHeight)) < 1e-6f);
    QCOMPARE(controller.getShapeOffset(), offset);
    QCOMPARE(controller.getPendingFlags(), 0xC7u);
}

void CharacterControllerTests::firstFrameBuildsAndAddsTheBody() {
    AvatarScene scene;
    QVERIFY(!scene.avatar->getRigidBody());
    scene.frame();
    QVERIFY(scene.avatar->getRigidBody());
    QVERIFY(scene.avatar->isInWorld());
    QVERIFY(scene.avatar->getGhost().isInWorld());
    QCOMPARE(scene.avatar->getPendingFlags() & 0x47u, 0u);
    QCOMPARE(scene.avatar->getRigidBody()->getBroadphaseHandle()->m_collisionFilterGroup, 8);
    QCOMPARE(scene.avatar->getRigidBody()->getCollisionFlags(), int(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK));

    // A new size takes the body out and puts it back with a new shape.
    const btCollisionShape* before = scene.avatar->getRigidBody()->getCollisionShape();
    scene.avatar->setLocalBoundingBox(glm::vec3(-0.4f, 0.0f, -0.4f), glm::vec3(0.8f, 1.6f, 0.8f));
    scene.frame();
    scene.frame();
    QVERIFY(scene.avatar->isInWorld());
    QVERIFY(scene.avatar->getRigidBody()->getCollisionShape() != before);
    QCOMPARE(scene.avatar->getPendingFlags() & 0x47u, 0u);
    QCOMPARE(scene.fixture.engine->getDynamicsWorld()->getNumActions(), 1);
}

void CharacterControllerTests::takeoffAfterFiveMilliseconds_data() {
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("jumpSpeed");
    QTest::newRow("full size") << 1.0f << 5.0f;
    QTest::newRow("tenth size, the 0.25 floor") << 0.1f << 2.2136f;
}

void CharacterControllerTests::takeoffAfterFiveMilliseconds() {
    QFETCH(float, scale);
    QFETCH(float, jumpSpeed);
    AvatarScene scene;
    QVERIFY(scene.settle(CharacterController::State::Ground));
    scene.avatar->setScaleFactor(scale);
    scene.avatar->jump();
    scene.frame(0.002f);
    QCOMPARE(scene.avatar->getState(), CharacterController::State::Takeoff);
    QCOMPARE(scene.avatar->getJumpButtonDownCount(), 1u);
    scene.frame(0.002f);
    QCOMPARE(scene.avatar->getState(), CharacterController::State::Takeoff);
    const float before = scene.avatar->getLinearVelocity().y;
    scene.now += 4000;
    scene.avatar->setPositionAndOrientation(scene.position, scene.rotation);
    scene.avatar->preSimulation();
    QCOMPARE(scene.avatar->getState(), CharacterController::State::InAir);
    QVERIFY(std::fabs(scene.avatar->getLinearVelocity().y - (before + jumpSpeed)) < 1e-3f);
}

void CharacterControllerTests::holdingJumpDoesNotJumpAgain() {
    AvatarScene scene;
    QVERIFY(scene.settle(CharacterController::State::Ground));
    int takeoffs = 0;
    CharacterController::State last = scene.avatar->getState();
    auto run = [&](int frames, bool holdJump) {
        for (int i = 0; i < frames; ++i) {
            if (holdJump) {
                scene.avatar->jump();
            }
            scene.frame();
            if (scene.avatar->getState() == CharacterController::State::Takeoff &&
                last != CharacterController::State::Takeoff) {
                ++takeoffs;
            }
            last = scene.avatar->getState();
        }
    };
    run(200, true);
    QCOMPARE(takeoffs, 1);
    QCOMPARE(scene.avatar->getState(), CharacterController::State::Ground);
    run(2, false);
    run(5, true);
    QCOMPARE(takeoffs, 2);
    QCOMPARE(scene.avatar->getJumpButtonDownCount(), 2u);
}

void CharacterControllerTests::ledges_data() {
    QTest::addColumn<float>("height");
    QTest::addColumn<bool>("hoverOffGround");
    QTest::addColumn<CharacterController::State>("state");
    QTest::newRow("no floor in reach, hovering allowed") << 30.0f << true << CharacterController::State::Hover;
    QTest::newRow("no floor in reach") << 30.0f << false << CharacterController::State::InAir;
    QTest::newRow("2 m ledge") << 2.0f << true << CharacterController::State::InAir;
}

void CharacterControllerTests::ledges() {
    QFETCH(float, height);
    QFETCH(bool, hoverOffGround);
    QFETCH(CharacterController::State, state);
    AvatarScene scene;
    QVERIFY(scene.settle(CharacterController::State::Ground));
    scene.avatar->setHoverOffGround(hoverOffGround);
    // Carried over the edge: the floor ray's memory runs out after half a second.
    scene.now += 600000;
    scene.position.y = height;
    // The first frame still has the support found before the move.
    scene.frame();
    scene.frame();
    QCOMPARE(scene.avatar->getState(), state);
    QCOMPARE(scene.avatar->getGravity(), state == CharacterController::State::Hover ? 0.0f : -9.8f);
}

void CharacterControllerTests::hoverStaysOrDrops() {
    AvatarScene scene;
    scene.frame();
    scene.avatar->setFlightPreferred(true);
    scene.avatar->setState(CharacterController::State::Hover);
    scene.avatar->setPreSimulationVelocity(glm::vec3(2.0f, 0.0f, 0.0f));
    scene.avatar->runUpdateState();
    QCOMPARE(scene.avatar->getState(), CharacterController::State::Hover);
    QCOMPARE(scene.avatar->getGravity(), 0.0f);

    // Slow and within 0.35 m of the floor without a jump: drops, then lands.
    scene.avatar->setPreSimulationVelocity(glm::vec3(1.5f, 0.0f, 0.0f));
    scene.avatar->runUpdateState();
    QCOMPARE(scene.avatar->getState(), CharacterController::State::InAir);
    QCOMPARE(scene.avatar->getGravity(), -9.8f);
    QVERIFY(scene.settle(CharacterController::State::Ground, 50));
}

void CharacterControllerTests::collisionlessStates_data() {
    QTest::addColumn<float>("speed");
    QTest::addColumn<bool>("seated");
    QTest::addColumn<CharacterController::State>("state");
    QTest::newRow("3 m/s") << 3.0f << false << CharacterController::State::Hover;
    QTest::newRow("2 m/s") << 2.0f << false << CharacterController::State::Ground;
    QTest::newRow("seated") << 3.0f << true << CharacterController::State::Seated;
}

void CharacterControllerTests::collisionlessStates() {
    QFETCH(float, speed);
    QFETCH(bool, seated);
    QFETCH(CharacterController::State, state);
    AvatarScene scene;
    scene.frame();
    scene.avatar->setCollisionless(true);
    QVERIFY(scene.avatar->getPendingFlags() & CharacterController::PENDING_FLAG_UPDATE_COLLISION_MASK);
    scene.avatar->setSeated(seated);
    scene.avatar->setPreSimulationVelocity(glm::vec3(speed, 0.0f, 0.0f));
    scene.avatar->runUpdateState();
    QCOMPARE(scene.avatar->getState(), state);
}

void CharacterControllerTests::gravityRules() {
    AvatarScene scene;
    QVERIFY(scene.settle(CharacterController::State::Ground));
    QCOMPARE(scene.avatar->getGravity(), -9.8f);
    QCOMPARE(scene.avatar->getRigidBody()->getGravity().getY(), -9.8f);
    scene.avatar->setWalkingGravity(-5.0f);
    scene.avatar->updateGravity();
    QCOMPARE(scene.avatar->getRigidBody()->getGravity().getY(), -5.0f);
    scene.avatar->setStuck(true);
    scene.avatar->updateGravity();
    QCOMPARE(scene.avatar->getGravity(), 0.0f);
    scene.avatar->setStuck(false);
    scene.avatar->setCollisionless(true);
    scene.avatar->updateGravity();
    QCOMPARE(scene.avatar->getGravity(), 0.0f);
    scene.avatar->setCollisionless(false);
    scene.avatar->setState(CharacterController::State::Hover);
    QCOMPARE(scene.avatar->getGravity(), 0.0f);
    scene.avatar->setState(CharacterController::State::InAir);
    QCOMPARE(scene.avatar->getGravity(), -5.0f);
}

void CharacterControllerTests::floorRayRemembersHalfASecond() {
    AvatarScene scene;
    QVERIFY(scene.settle(CharacterController::State::Ground));
    const float floorDistance = scene.avatar->getFloorDistance();
    scene.floor->position.y = -100.0f;
    scene.floor->getRigidBody()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -100, 0)));
    scene.fixture.engine->getDynamicsWorld()->updateSingleAabb(scene.floor->getRigidBody());
    scene.avatar->setPositionAndOrientation(scene.position, scene.rotation);
    scene.avatar->setHasSupport(true);
    scene.now += 400000;
    scene.avatar->runUpdateState();
    QCOMPARE(scene.avatar->getFloorDistance(), floorDistance);
    scene.now += 200000;
    scene.avatar->runUpdateState();
    QCOMPARE(scene.avatar->getFloorDistance(), FLT_MAX);
}

void CharacterControllerTests::motorBlending() {
    TestCharacterController controller;
    controller.setLocalBoundingBox(glm::vec3(-0.5f, 0.0f, -0.5f), glm::vec3(1, 2, 1));
    controller.setState(CharacterController::State::Ground);
    btVector3 velocity(0, 0, 0);
    controller.addMotor(glm::vec3(0, 0, 1), glm::quat(), 0.1f, 0.1f);
    controller.computeNewVelocity(SUBSTEP, velocity);
    QVERIFY(std::fabs(velocity.getZ() - 0.11111f) < 1e-4f);

    // Timescales of a minute or more switch a motor off.
    controller.clearMotors();
    controller.addMotor(glm::vec3(0, 0, 9), glm::quat(), 60.0f, 75.0f);
    velocity = btVector3(0.5f, 0, 0);
    controller.computeNewVelocity(SUBSTEP, velocity);
    QCOMPARE(velocity, btVector3(0.5f, 0, 0));

    // Two motors of equal weight average; a rotated motor works in its own frame.
    controller.clearMotors();
    controller.addMotor(glm::vec3(0, 0, 1), glm::quat(), 0.1f);
    controller.addMotor(glm::vec3(0, 0, 1), glm::angleAxis(float(M_PI / 2), glm::vec3(0, 1, 0)), 0.1f);
    velocity.setZero();
    controller.computeNewVelocity(SUBSTEP, velocity);
    QVERIFY(std::fabs(velocity.getZ() - 0.05556f) < 1e-4f);
    QVERIFY(std::fabs(velocity.getX() - 0.05556f) < 1e-4f);

    // A missing vertical timescale takes the horizontal one; a tiny one is raised to 0.05.
    controller.clearMotors();
    controller.addMotor(glm::vec3(0, 1, 0), glm::quat(), 1.0f, 0.01f);
    velocity.setZero();
    controller.computeNewVelocity(SUBSTEP, velocity);
    QVERIFY(std::fabs(velocity.getY() - SUBSTEP / 0.05f) < 1e-4f);
    controller.clearMotors();
    controller.addMotor(glm::vec3(0, 1, 0), glm::quat(), 1.0f);
    velocity.setZero();
    controller.computeNewVelocity(SUBSTEP, velocity);
    QVERIFY(std::fabs(velocity.getY() - SUBSTEP) < 1e-5f);
}

void CharacterControllerTests::stepsUpOnlyLowSteps_data() {
    QTest::addColumn<float>("bottom");
    QTest::addColumn<float>("top");
    QTest::addColumn<bool>("climbs");
    QTest::newRow("0.2 m step") << 0.0f << 0.2f << true;
    // Touches the capsule only above the highest step: never a step.
    QTest::newRow("rail at 0.7 m") << 0.66f << 0.75f << false;
}

void CharacterControllerTests::stepsUpOnlyLowSteps() {
    QFETCH(float, bottom);
    QFETCH(float, top);
    QFETCH(bool, climbs);
    AvatarScene scene;
    const float half = (top - bottom) / 2.0f;
    scene.fixture.add(boxInfo(glm::vec3(1.0f, half, 5.0f)), MOTION_TYPE_STATIC, glm::vec3(1.45f, bottom + half, 0.0f));
    QVERIFY(scene.settle(CharacterController::State::Ground));
    float highest = 0.0f;
    bool steppingUp = false;
    for (int i = 0; i < 30; ++i) {
        scene.avatar->clearMotors();
        scene.avatar->addMotor(glm::vec3(1.0f, 0.0f, 0.0f), glm::quat(), 0.1f, 1.0f);
        scene.frame();
        highest = std::max(highest, scene.avatar->getStepHeight());
        steppingUp = steppingUp || scene.avatar->isSteppingUp();
    }
    if (climbs) {
        QVERIFY2(highest > 0.1f && highest <= top + 0.01f, qPrintable(QString::number(highest)));
        QVERIFY(steppingUp);
        QVERIFY(scene.position.y > top - 0.05f);
        QVERIFY2(scene.position.x > 0.15f, qPrintable(QString("%1 %2").arg(scene.position.x).arg(scene.position.y)));
    } else {
        QVERIFY2(highest < 0.01f, qPrintable(QString::number(highest)));
        QVERIFY(!steppingUp);
        QVERIFY(scene.position.y < 0.3f);
        QVERIFY(scene.position.x < 0.5f);
    }
}

void CharacterControllerTests::floorSlopes_data() {
    QTest::addColumn<float>("degrees");
    QTest::addColumn<bool>("support");
    QTest::newRow("50 degrees") << 50.0f << true;
    QTest::newRow("70 degrees") << 70.0f << false;
}

void CharacterControllerTests::floorSlopes() {
    QFETCH(float, degrees);
    QFETCH(bool, support);
    AvatarScene scene(glm::vec3(0.0f, 30.0f, 0.0f));
    TestMotionState* slope =
        scene.fixture.add(boxInfo(glm::vec3(5.0f, 0.5f, 5.0f)), MOTION_TYPE_STATIC, glm::vec3(0.0f, 10.0f, 0.0f));
    const glm::quat tilt = glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 0.0f, 1.0f));
    slope->getRigidBody()->setWorldTransform(btTransform(glmToBullet(tilt), btVector3(0, 10, 0)));
    scene.fixture.engine->getDynamicsWorld()->updateSingleAabb(slope->getRigidBody());
    // Resting on the slope's middle, just touching it.
    const glm::vec3 normal = tilt * glm::vec3(0.0f, 1.0f, 0.0f);
    // The capsule's lower sphere centre sits one radius (less a centimetre) above the slope's top face.
    scene.position = glm::vec3(0.0f, 10.0f, 0.0f) + normal * (0.5f + 0.5f - 0.01f) - glm::vec3(0.0f, 0.5f, 0.0f);
    bool found = false;
    bool touched = false;
    for (int i = 0; i < 3; ++i) {
        scene.frame();
        found = found || scene.avatar->hasSupport();
        touched = touched || !scene.fixture.engine->getContactMap().empty();
    }
    QVERIFY(touched);
    QCOMPARE(found, support);
}

void CharacterControllerTests::stuckAfterSevenSubsteps() {
    gContactAddedCallback = &otherCallback;
    {
        AvatarScene scene(glm::vec3(0.0f), true);
        QVERIFY(scene.settle(CharacterController::State::Ground));
        // Pushed half a metre into the mesh floor and held there by following.
        scene.avatar->followTimes[1] = scene.avatar->followTimes[2] = FLT_MAX;
        scene.position.y = -0.5f;
        int substeps = 0;
        while (!scene.avatar->isStuck() && substeps < 20) {
            scene.avatar->setFollowParameters(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.5f, 0.0f)));
            scene.frame();
            ++substeps;
        }
        QVERIFY(scene.avatar->isStuck());
        QCOMPARE(substeps, 7);
        QCOMPARE(scene.avatar->getGravity(), 0.0f);
        QVERIFY(gContactAddedCallback == &CharacterController::stuckContactCallback);

        // The mesh stops pushing; with no motor the avatar works its way up at 1 m/s.
        scene.avatar->followTimes[1] = scene.avatar->followTimes[2] = 0.0f;
        scene.frame();
        scene.frame();
        QVERIFY(CharacterController::numIgnoredStuckObjects() == 1 || CharacterController::isStuckContactIgnored());
        QVERIFY(std::fabs(scene.avatar->getLinearVelocity().y - 1.0f) < 1e-3f);
    }
    // Whatever was installed before is back once the stuck controller is gone.
    QVERIFY(gContactAddedCallback == &otherCallback);
    gContactAddedCallback = nullptr;
}

void CharacterControllerTests::followingIsCapped() {
    AvatarScene scene(glm::vec3(0.0f, 5.0f, 0.0f));
    scene.frame();
    scene.avatar->followTimes[0] = scene.avatar->followTimes[1] = scene.avatar->followTimes[2] = FLT_MAX;
    const btVector3 start = scene.avatar->getRigidBody()->getWorldTransform().getOrigin();
    scene.avatar->setFollowParameters(glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 5.0f, 0.0f)));
    scene.avatar->setPositionAndOrientation(scene.position, scene.rotation);
    scene.avatar->preSimulation();
    scene.fixture.engine->stepSimulation(SUBSTEP);
    const glm::vec3 moved = scene.avatar->getFollowLinearDisplacement();
    QVERIFY(std::fabs(moved.x - 0.25f) < 1e-4f);
    QVERIFY(std::fabs(glm::length(moved) - 0.25f) < 1e-4f);
    QVERIFY(scene.avatar->getRigidBody()->getWorldTransform().getOrigin().getX() > start.getX() + 0.2f);
    QVERIFY(std::fabs(scene.avatar->getFollowVelocity().x - 0.25f / SUBSTEP) < 0.01f);
}

void CharacterControllerTests::destroyedWhileInTheWorld() {
    AvatarScene scene;
    scene.frame();
    QCOMPARE(scene.fixture.engine->getNumCollisionObjects(), 3);
    // No one cleared the engine's pointer or took the body out first.
    scene.avatar.reset();
    QCOMPARE(scene.fixture.engine->getNumCollisionObjects(), 1);
    QVERIFY(!scene.fixture.engine->getCharacterController());
    scene.fixture.step(5);
}

ZORB_TEST_MAIN(CharacterControllerTests)
#include "CharacterControllerTests.moc"
