#include <cmath>

#include <QtTest/QtTest>

#include "PhysicsTestFixtures.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "Transform.h"

using namespace physics_test;

namespace {

constexpr float SUBSTEP = 1.0f / 90.0f;

// A kinematic box held into a static floor by the given depth: the contact keeps that distance.
struct RestingPair {
    explicit RestingPair(float depth) {
        floor = fixture.add(boxInfo(glm::vec3(5.0f, 0.5f, 5.0f)), MOTION_TYPE_STATIC, glm::vec3(0.0f, -0.5f, 0.0f));
        box = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_KINEMATIC, glm::vec3(0.0f, 0.5f - depth, 0.0f));
        box->locallyOwned = true;
    }
    const CollisionEvents& frame() {
        fixture.engine->stepSimulation(SUBSTEP);
        fixture.engine->getChangedMotionStates();
        return fixture.engine->getCollisionEvents();
    }
    EngineFixture fixture;
    TestMotionState* floor;
    TestMotionState* box;
};

QVector<int> eventTypes(const CollisionEvents& events) {
    QVector<int> types;
    for (const Collision& event : events) {
        types.push_back(event.type);
    }
    return types;
}

} // namespace

class ContactsTests : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Physics::clearSessionUUID(); }
    void startThenEndAcrossFrames();
    void continueOnlyWhenDeepAndEveryTenthSubstep_data();
    void continueOnlyWhenDeepAndEveryTenthSubstep();
    void eventsToldFromTheLocalSide();
    void othersContactsMakeNoEvents();
    void infectionThroughContacts();
    void infectionThroughConstraints_data();
    void infectionThroughConstraints();
    void contactTestThresholds_data();
    void contactTestThresholds();
};

void ContactsTests::startThenEndAcrossFrames() {
    RestingPair pair(0.01f);
    QCOMPARE(eventTypes(pair.frame()), QVector<int>{CONTACT_EVENT_TYPE_START});
    const Collision start = pair.fixture.engine->getCollisionEvents()[0];
    QCOMPARE(start.idA, pair.box->id);
    QCOMPARE(start.idB, pair.floor->id);
    QVERIFY(std::fabs(glm::length(start.penetration) - 0.01f) < 1e-3f);
    QVERIFY(pair.frame().isEmpty());

    // Lifted clear of the floor: the next frame ends the contact and forgets it.
    pair.box->position.y = 2.0f;
    QCOMPARE(eventTypes(pair.frame()), QVector<int>{CONTACT_EVENT_TYPE_END});
    QVERIFY(pair.fixture.engine->getContactMap().empty());
    QVERIFY(pair.frame().isEmpty());
}

void ContactsTests::continueOnlyWhenDeepAndEveryTenthSubstep_data() {
    QTest::addColumn<float>("depth");
    QTest::addColumn<QVector<int>>("continueFrames");
    QTest::newRow("1 mm rests quietly") << 0.001f << QVector<int>{};
    QTest::newRow("1 cm continues every 10th") << 0.01f << QVector<int>{10, 20, 30};
}

void ContactsTests::continueOnlyWhenDeepAndEveryTenthSubstep() {
    QFETCH(float, depth);
    QFETCH(QVector<int>, continueFrames);
    RestingPair pair(depth);
    QCOMPARE(eventTypes(pair.frame()), QVector<int>{CONTACT_EVENT_TYPE_START});
    QVector<int> seen;
    for (int frame = 1; frame <= 35; ++frame) {
        const CollisionEvents& events = pair.frame();
        for (const Collision& event : events) {
            QCOMPARE(int(event.type), int(CONTACT_EVENT_TYPE_CONTINUE));
            seen.push_back(frame);
        }
    }
    QCOMPARE(seen, continueFrames);
}

void ContactsTests::eventsToldFromTheLocalSide() {
    RestingPair pair(0.01f);
    pair.fixture.engine->stepSimulation(SUBSTEP);
    const auto& map = pair.fixture.engine->getContactMap();
    QCOMPARE(map.size(), size_t(1));
    const ContactKey key = map.begin()->first;
    const ContactInfo info = map.begin()->second;
    auto* first = static_cast<TestMotionState*>(key.a);
    auto* second = static_cast<TestMotionState*>(key.b);
    first->locallyOwned = false;
    second->locallyOwned = true;
    first->velocityChange = glm::vec3(1.0f, 0.0f, 0.0f);
    second->velocityChange = glm::vec3(0.0f, 2.0f, 0.0f);

    const CollisionEvents events = pair.fixture.engine->getCollisionEvents();
    QCOMPARE(events.size(), 1);
    const Collision& event = events[0];
    QCOMPARE(event.idA, second->id);
    QCOMPARE(event.idB, first->id);
    const glm::vec3 penetration = info.distance * info.normalWorldOnB;
    QVERIFY(glm::distance(event.contactPoint, info.positionWorldOnB + penetration) < 1e-6f);
    QVERIFY(glm::distance(event.penetration, -penetration) < 1e-6f);
    QCOMPARE(event.velocityChange, glm::vec3(1.0f, 2.0f, 0.0f));
    QVERIFY(info.distance < 0.0f);
}

void ContactsTests::othersContactsMakeNoEvents() {
    RestingPair pair(0.01f);
    pair.box->locallyOwned = false;
    QVERIFY(pair.frame().isEmpty());
    QCOMPARE(pair.fixture.engine->getContactMap().size(), size_t(1));
    pair.box->position.y = 2.0f;
    QVERIFY(pair.frame().isEmpty());
    QVERIFY(pair.fixture.engine->getContactMap().empty());
}

void ContactsTests::infectionThroughContacts() {
    EngineFixture fixture;
    TestMotionState* mine = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    TestMotionState* theirs = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.99f, 0, 0));
    TestMotionState* wall = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_STATIC, glm::vec3(-0.99f, 0, 0));
    mine->priority = 70;

    // Nothing spreads before there is a session.
    const QUuid session = QUuid::createUuid();
    mine->simulatorID = session;
    fixture.step(1);
    QVERIFY(theirs->bumps.isEmpty());

    Physics::setSessionUUID(session);
    fixture.step(1);
    QVERIFY(!theirs->bumps.isEmpty());
    QVERIFY(std::all_of(theirs->bumps.begin(), theirs->bumps.end(), [](uint8_t p) { return p == 70; }));
    QVERIFY(mine->bumps.isEmpty());
    QVERIFY(wall->bumps.isEmpty());

    // The own avatar recruits what it touches at the avatar's priority.
    TestMotionState* loose = fixture.add(boxInfo(glm::vec3(0.3f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f, 0.0f, 5.0f));
    TestCharacterController avatar;
    avatar.setPhysicsEngine(fixture.engine);
    avatar.setLocalBoundingBox(glm::vec3(-0.3f, 0.0f, -0.3f), glm::vec3(0.6f, 1.8f, 0.6f));
    avatar.setPositionAndOrientation(glm::vec3(0.0f, -0.5f, 5.0f), glm::quat());
    fixture.engine->setCharacterController(&avatar);
    avatar.preSimulation();
    QVERIFY(avatar.isInWorld());
    fixture.step(1);
    QVERIFY(loose->bumps.contains(128));
    fixture.engine->setCharacterController(nullptr);
}

void ContactsTests::infectionThroughConstraints_data() {
    QTest::addColumn<bool>("secondOwned");
    QTest::addColumn<bool>("secondIsAvatar");
    QTest::addColumn<bool>("bumped");
    QTest::newRow("owned and unowned") << false << false << true;
    QTest::newRow("both owned") << true << false << false;
    QTest::newRow("another avatar") << false << true << false;
}

void ContactsTests::infectionThroughConstraints() {
    QFETCH(bool, secondOwned);
    QFETCH(bool, secondIsAvatar);
    QFETCH(bool, bumped);
    EngineFixture fixture;
    const QUuid session = QUuid::createUuid();
    Physics::setSessionUUID(session);
    // Far apart: only the constraint joins them.
    TestMotionState* a = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(-5.0f, 0, 0));
    TestMotionState* b = fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(5.0f, 0, 0));
    a->simulatorID = session;
    a->priority = 40;
    if (secondOwned) {
        b->simulatorID = session;
    }
    if (secondIsAvatar) {
        b->setType(MOTIONSTATE_TYPE_AVATAR);
    }
    auto constraint = std::make_shared<TestConstraint>(QUuid::createUuid(), a->getRigidBody(), b->getRigidBody());
    QVERIFY(fixture.engine->addDynamic(constraint));
    fixture.step(1);
    if (bumped) {
        QCOMPARE(a->bumps, QVector<uint8_t>{41});
        QCOMPARE(b->bumps, QVector<uint8_t>{41});
    } else {
        QVERIFY(a->bumps.isEmpty());
        QVERIFY(b->bumps.isEmpty());
    }
    fixture.engine->removeDynamic(constraint->getID());
}

void ContactsTests::contactTestThresholds_data() {
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<int>("found");
    QTest::newRow("touching, threshold 0") << 1.45f << 0.0f << 1;
    QTest::newRow("5 cm deep, threshold 0.1") << 1.45f << 0.1f << 0;
    QTest::newRow("20 cm deep, threshold 0.1") << 1.3f << 0.1f << 1;
    QTest::newRow("clear of it") << 1.6f << 0.0f << 0;
}

void ContactsTests::contactTestThresholds() {
    QFETCH(float, height);
    QFETCH(float, threshold);
    QFETCH(int, found);
    EngineFixture fixture;
    TestMotionState* box = fixture.add(boxInfo(glm::vec3(1.0f)), MOTION_TYPE_STATIC, glm::vec3(0.0f));
    Transform where;
    where.setTranslation(glm::vec3(0.0f, height, 0.0f));
    const std::vector<ContactTestResult> results =
        fixture.engine->contactTest(0xFFFF, sphereInfo(0.5f), where, 1, threshold);
    QCOMPARE(int(results.size()), found);
    if (found) {
        QCOMPARE(results[0].foundID, box->id);
        QVERIFY(std::fabs(results[0].foundPoint.y - 1.0f) < 1e-3f);
        QVERIFY(std::fabs(results[0].testPoint.y - (height - 0.5f)) < 1e-3f);
        QVERIFY(glm::distance(results[0].normal, glm::vec3(0.0f, -1.0f, 0.0f)) < 1e-3f);
    }
    // The test shape's reference went back to the cache.
    QCOMPARE(fixture.shapes.getShapeReferenceCount(fixture.shapes.acquireShape(sphereInfo(0.5f))), 1);

    // A script-given hull of more points than the main thread builds finds nothing.
    ShapeInfo huge;
    huge.setParams(SHAPE_TYPE_SIMPLE_HULL, glm::vec3(1.0f));
    huge.setPointCollection({ShapeInfo::PointList(PhysicsEngine::MAX_CONTACT_TEST_POINTS + 1, glm::vec3(0.0f))});
    QVERIFY(fixture.engine->contactTest(0xFFFF, huge, where, 1, 0.0f).empty());
}

ZORB_TEST_MAIN(ContactsTests)
#include "ContactsTests.moc"
