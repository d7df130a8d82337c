#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <glm/gtc/quaternion.hpp>

#include "Clock.h"
#include "DependencyManager.h"
#include "SpatialParentFinder.h"
#include "SpatialParentTree.h"
#include "SpatiallyNestable.h"
#include "TestHome.h"

namespace {

const QUuid SELF_AVATAR("{00000000-0000-0000-0000-000000000001}");
const float EPSILON = 1e-4f;

bool near(const glm::vec3& a, const glm::vec3& b) {
    return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(EPSILON)));
}
bool near(const glm::quat& a, const glm::quat& b) {
    return std::abs(std::abs(glm::dot(a, b)) - 1.0f) < EPSILON;
}

// Records what the hierarchy tells it; joints, trees, scale and bounds are settable.
class TestNestable : public SpatiallyNestable {
public:
    TestNestable(NestableType type, const QUuid& id = QUuid::createUuid()) : SpatiallyNestable(type, id) {}

    bool isOwnAvatar() const override { return ownAvatar; }
    SpatialParentTree* getSpatialParentTree() const override { return tree; }
    bool getScalesWithParent() const override { return scalesWithParent; }
    glm::vec3 getChildScale() const override { return childScale; }
    glm::vec3 getAbsoluteJointTranslationInObjectFrame(int jointIndex) const override {
        return joints.value(jointIndex, glm::vec3(0.0f));
    }
    AACube getBoundingAACube(bool& success) const override {
        if (fixedBounds) {
            success = true;
            return *fixedBounds;
        }
        return SpatiallyNestable::getBoundingAACube(success);
    }
    void transformChanged(bool tellPhysics, bool tellChildren) override {
        ++transformChangedCount;
        lastTellPhysics = tellPhysics;
        SpatiallyNestable::transformChanged(tellPhysics, tellChildren);
    }
    void scaleChanged() override {
        ++scaleChangedCount;
        SpatiallyNestable::scaleChanged();
    }
    void childAttachmentChanged() override { ++childAttachmentChangedCount; }
    void parentDestroyed() override { ++parentDestroyedCount; }

    bool ownAvatar{false};
    SpatialParentTree* tree{nullptr};
    bool scalesWithParent{false};
    glm::vec3 childScale{1.0f};
    QHash<int, glm::vec3> joints;
    std::unique_ptr<AACube> fixedBounds;
    int transformChangedCount{0};
    bool lastTellPhysics{false};
    int scaleChangedCount{0};
    int childAttachmentChangedCount{0};
    int parentDestroyedCount{0};
};
using TestPointer = std::shared_ptr<TestNestable>;

// Gives up the only outside reference to itself when asked for its parent once armed, so that it
// dies while its parent lists its children; its destructor then changes the parent's children.
class DoomedChild : public TestNestable {
public:
    using TestNestable::TestNestable;
    ~DoomedChild() override {
        if (auto target = parent.lock()) {
            auto other = std::make_shared<TestNestable>(NestableType::Entity);
            *pending = std::async(std::launch::async, [target, other] { target->addChild(other); });
            *changedWithoutWaiting = pending->wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        }
    }
    QUuid getParentID() const override {
        if (armed) {
            self.reset();
            return QUuid();
        }
        return TestNestable::getParentID();
    }

    bool armed{false};
    mutable SpatiallyNestablePointer self;
    std::weak_ptr<TestNestable> parent;
    std::future<void>* pending{nullptr};
    bool* changedWithoutWaiting{nullptr};
};

TestPointer make(NestableType type = NestableType::Entity) {
    return std::make_shared<TestNestable>(type);
}

class TestTree : public SpatialParentTree {
public:
    SpatiallyNestablePointer findByID(const QUuid& id) const override { return objects.value(id).lock(); }
    QHash<QUuid, SpatiallyNestableWeakPointer> objects;
};

// Searches the given tree, then its own list, as the application's finder does.
class TestFinder : public SpatialParentFinder {
public:
    SpatiallyNestableWeakPointer find(const QUuid& parentID, bool& success,
                                      SpatialParentTree* parentTree) const override {
        ++lookups;
        if (parentID.isNull()) {
            success = true;
            return {};
        }
        if (parentTree) {
            if (auto found = parentTree->findByID(parentID)) {
                success = true;
                return found;
            }
        }
        SpatiallyNestablePointer found = objects.value(parentID).lock();
        if (!found && parentID == SELF_AVATAR) {
            found = ownAvatar.lock();
        }
        success = found != nullptr;
        return found;
    }
    void add(const SpatiallyNestablePointer& object) { objects[object->getID()] = object; }

    QHash<QUuid, SpatiallyNestableWeakPointer> objects;
    SpatiallyNestableWeakPointer ownAvatar;
    mutable std::atomic<int> lookups{0};
};

void waitForClockTick(quint64 since) {
    while (microsecondsSinceEpoch() <= since) {
    }
}

Transform makeTransform(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scale) {
    Transform transform;
    transform.setTranslation(translation);
    transform.setRotation(rotation);
    transform.setScale(scale);
    return transform;
}

const glm::quat QUARTER_TURN_Y = glm::angleAxis(float(M_PI / 2.0), glm::vec3(0.0f, 1.0f, 0.0f));

} // namespace

class SpatiallyNestableTests : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newObjectHasNoParent();
    void typeNames();
    void parentArrivesLater();
    void noFinderFailsEveryParent();
    void selfAvatarParent();
    void parentInAnotherTree();
    void setParentIdNotifies();
    void parentDestroyedReachesChildren();
    void childDyingWhileListedChangesParent();
    void parentGoneThenReplaced_data();
    void parentGoneThenReplaced();
    void ancestorQueries();
    void worldTransformComposesChain();
    void scalesWithParentUsesChildScale();
    void missingJointIsParentOrigin();
    void worldSettersRoundTrip();
    void worldSettersWithUnresolvedParentChangeNothing();
    void worldSettersIgnoreNaNAndEqualValues();
    void setWorldTransformStamps();
    void setWorldPositionAndOrientation();
    void velocities();
    void avatarChildVelocity();
    void localSetters();
    void localScaleRefusedStillStamps();
    void localTransformAndVelocities();
    void queryCube();
    void queryCubeCoversDescendants();
    void removeChildClearsQueryCube();
    void grabs();
    void staticConversions();
    void staticConversionFailures();
    void loopInParentChainIsRepaired();
    void downwardWalksEndOnRegisteredLoop();
    void concurrentReadersAndWriters();

private:
    QSharedPointer<TestFinder> _finder;
};

void SpatiallyNestableTests::init() {
    _finder = qSharedPointerCast<TestFinder>(DependencyManager::set<SpatialParentFinder, TestFinder>());
}

void SpatiallyNestableTests::cleanup() {
    _finder.clear();
    DependencyManager::destroy<SpatialParentFinder>();
}

void SpatiallyNestableTests::newObjectHasNoParent() {
    const quint64 before = microsecondsSinceEpoch();
    auto object = make();
    QVERIFY(object->getTranslationChangedTime() >= before);
    QCOMPARE(object->getParentJointIndex(), quint16(65535));
    bool success = false;
    QVERIFY(!object->getParentPointer(success));
    QVERIFY(success);
    QCOMPARE(_finder->lookups.load(), 0);

    object->setLocalPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    object->setLocalVelocity(glm::vec3(4.0f, 0.0f, 0.0f));
    QCOMPARE(object->getWorldPosition(success), glm::vec3(1.0f, 2.0f, 3.0f));
    QVERIFY(success);
    QCOMPARE(object->getWorldVelocity(success), glm::vec3(4.0f, 0.0f, 0.0f));
    QVERIFY(success);
    QVERIFY(object->isParentChainResolved());
    QCOMPARE(_finder->lookups.load(), 0);
}

void SpatiallyNestableTests::typeNames() {
    QCOMPARE(SpatiallyNestable::nestableTypeToString(NestableType::Entity), QString("entity"));
    QCOMPARE(SpatiallyNestable::nestableTypeToString(NestableType::Avatar), QString("avatar"));
    QCOMPARE(SpatiallyNestable::nestableTypeToString(static_cast<NestableType>(7)), QString("unknown"));
    QCOMPARE(make()->getName(), QString("SpatiallyNestable"));
}

void SpatiallyNestableTests::parentArrivesLater() {
    auto parent = make();
    auto child = make();
    child->setParentID(parent->getID());
    child->setLocalPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    child->setLocalVelocity(glm::vec3(1.0f, 0.0f, 0.0f));

    bool success = true;
    QCOMPARE(child->getWorldPosition(success), glm::vec3(1.0f, 0.0f, 0.0f));
    QVERIFY(!success);
    success = true;
    QCOMPARE(child->getWorldVelocity(success), glm::vec3(0.0f));
    QVERIFY(!success);
    QVERIFY(!child->isParentChainResolved());
    QVERIFY(parent->getChildren().isEmpty());

    parent->setLocalPosition(glm::vec3(0.0f, 5.0f, 0.0f));
    _finder->add(parent);
    QVERIFY(child->getParentPointer(success) == parent);
    QVERIFY(success);
    QVERIFY(child->isParentRegistered());
    QCOMPARE(parent->getChildren().size(), 1);
    QVERIFY(parent->getChildren().first() == child);
    QVERIFY(near(child->getWorldPosition(success), glm::vec3(1.0f, 5.0f, 0.0f)));
    QVERIFY(success);

    // The cached parent answers from now on.
    const int lookups = _finder->lookups;
    child->getWorldPosition();
    child->getWorldVelocity();
    QCOMPARE(_finder->lookups.load(), lookups);
}

void SpatiallyNestableTests::noFinderFailsEveryParent() {
    cleanup();
    auto child = make();
    bool success = true;
    QVERIFY(!child->getParentPointer(success));
    QVERIFY(success);
    child->setParentID(QUuid::createUuid());
    QVERIFY(!child->getParentPointer(success));
    QVERIFY(!success);
    QVERIFY(!SpatiallyNestable::findByID(QUuid::createUuid(), success));
    QVERIFY(!success);
    init();
}

void SpatiallyNestableTests::selfAvatarParent() {
    auto avatar = make(NestableType::Avatar);
    avatar->ownAvatar = true;
    _finder->ownAvatar = avatar;
    auto child = make();
    child->setParentID(SELF_AVATAR);
    bool success = false;
    QVERIFY(child->getParentPointer(success) == avatar);
    QVERIFY(success);
    QCOMPARE(avatar->getChildren().size(), 1);

    // Stays resolved although the avatar's own ID differs from the one named.
    const int lookups = _finder->lookups;
    QVERIFY(child->getParentPointer(success) == avatar);
    QCOMPARE(_finder->lookups.load(), lookups);
    QVERIFY(child->hasAncestorOfType(NestableType::Avatar));
    QCOMPARE(child->findAncestorIDOfType(NestableType::Avatar), SELF_AVATAR);
}

void SpatiallyNestableTests::parentInAnotherTree() {
    TestTree parentTree;
    TestTree childTree;
    auto parent = make();
    parent->tree = &parentTree;
    parentTree.objects[parent->getID()] = parent;
    auto child = make();
    child->tree = &childTree;
    _finder->add(parent);
    child->setParentID(parent->getID());
    bool success = false;
    QVERIFY(child->getParentPointer(success) == parent);
    QVERIFY(success);
    QVERIFY(!child->isParentRegistered());
    QVERIFY(parent->getChildren().isEmpty());
    QVERIFY(!parent->hasChildren());

    // The same tree: found through it and registered.
    auto sibling = make();
    sibling->tree = &parentTree;
    sibling->setParentID(parent->getID());
    QVERIFY(sibling->getParentPointer(success) == parent);
    QCOMPARE(parent->getChildren().size(), 1);
}

void SpatiallyNestableTests::setParentIdNotifies() {
    auto first = make();
    auto second = make();
    _finder->add(first);
    _finder->add(second);
    auto child = make();
    child->setParentID(first->getID());
    QCOMPARE(first->childAttachmentChangedCount, 1);
    QVERIFY(first->isQueryAACubeSet());

    child->setParentID(first->getID());
    QCOMPARE(first->childAttachmentChangedCount, 1);

    child->setParentID(second->getID());
    QCOMPARE(first->childAttachmentChangedCount, 2);
    QCOMPARE(second->childAttachmentChangedCount, 1);
    bool success = false;
    QVERIFY(child->getParentPointer(success) == second);
    QVERIFY(first->getChildren().isEmpty());
    QVERIFY(!first->hasChildren());
    QCOMPARE(second->getChildren().size(), 1);

    child->setParentJointIndex(3);
    QCOMPARE(child->getParentJointIndex(), quint16(3));
    QCOMPARE(second->childAttachmentChangedCount, 2);

    // Renaming a parent re-points its children.
    const QUuid newID = QUuid::createUuid();
    second->setID(newID);
    QCOMPARE(child->getParentID(), newID);
    QCOMPARE(second->getID(), newID);
}

void SpatiallyNestableTests::parentDestroyedReachesChildren() {
    auto parent = make();
    _finder->add(parent);
    auto child = make();
    child->setParentID(parent->getID());
    QCOMPARE(parent->getChildren().size(), 1);
    parent.reset();
    QCOMPARE(child->parentDestroyedCount, 1);
    bool success = true;
    QVERIFY(!child->getParentPointer(success));
    QVERIFY(!success);
}

void SpatiallyNestableTests::childDyingWhileListedChangesParent() {
    auto parent = make();
    _finder->add(parent);
    std::future<void> pending;
    bool changedWithoutWaiting = false;
    std::weak_ptr<DoomedChild> watch;
    {
        auto child = std::make_shared<DoomedChild>(NestableType::Entity);
        child->setParentID(parent->getID());
        QCOMPARE(parent->getChildren().size(), 1);
        child->parent = parent;
        child->pending = &pending;
        child->changedWithoutWaiting = &changedWithoutWaiting;
        child->self = child;
        child->armed = true;
        watch = child;
    }
    QVERIFY(parent->getChildren().isEmpty());
    QVERIFY(watch.expired());
    pending.wait();
    QVERIFY(changedWithoutWaiting);
    QVERIFY(parent->hasChildren());
}

void SpatiallyNestableTests::parentGoneThenReplaced_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("destroyed") << true;
    QTest::newRow("removed but still held") << false;
}

void SpatiallyNestableTests::parentGoneThenReplaced() {
    QFETCH(bool, destroy);
    const QUuid parentID = QUuid::createUuid();
    auto parent = std::make_shared<TestNestable>(NestableType::Entity, parentID);
    _finder->add(parent);
    auto child = make();
    child->setParentID(parentID);
    child->setLocalPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    QCOMPARE(parent->getChildren().size(), 1);

    if (destroy) {
        parent.reset();
    } else {
        parent->setDead(true);
    }
    bool success = true;
    QVERIFY(!child->getParentPointer(success));
    QVERIFY(!success);
    QCOMPARE(child->getWorldPosition(success), glm::vec3(1.0f, 0.0f, 0.0f));
    QVERIFY(!success);
    QVERIFY(!SpatiallyNestable::findByID(parentID, success));
    QCOMPARE(SpatiallyNestable::worldToLocalPosition(glm::vec3(1.0f), parentID, -1, false, success), glm::vec3(0.0f));
    QVERIFY(!success);

    // A new object under the same ID becomes the parent and learns about its child.
    auto replacement = std::make_shared<TestNestable>(NestableType::Entity, parentID);
    replacement->setLocalPosition(glm::vec3(0.0f, 3.0f, 0.0f));
    _finder->add(replacement);
    QVERIFY(child->getParentPointer(success) == replacement);
    QVERIFY(success);
    QCOMPARE(replacement->getChildren().size(), 1);
    QVERIFY(near(child->getWorldPosition(), glm::vec3(1.0f, 3.0f, 0.0f)));

    // A removed child is no longer listed either.
    child->setDead(true);
    QVERIFY(replacement->getChildren().isEmpty());
}

void SpatiallyNestableTests::ancestorQueries() {
    auto avatar = make(NestableType::Avatar);
    auto middle = make();
    auto leaf = make();
    _finder->add(avatar);
    _finder->add(middle);
    middle->setParentID(avatar->getID());
    leaf->setParentID(middle->getID());
    QVERIFY(leaf->hasAncestorOfType(NestableType::Avatar));
    QCOMPARE(leaf->findAncestorIDOfType(NestableType::Avatar), avatar->getID());
    QCOMPARE(leaf->findAncestorIDOfType(NestableType::Entity), middle->getID());
    QVERIFY(!avatar->hasAncestorOfType(NestableType::Entity));
    QVERIFY(leaf->isParentChainResolved());

    QList<SpatiallyNestablePointer> visited;
    avatar->forEachDescendant([&visited](const SpatiallyNestablePointer& object) { visited.push_back(object); });
    QCOMPARE(visited.size(), 2);
    QVERIFY(visited[0] == middle);
    QVERIFY(visited[1] == leaf);
    int calls = 0;
    avatar->forEachDescendantUntil([&calls](const SpatiallyNestablePointer&) { return ++calls < 1; });
    QCOMPARE(calls, 1);
}

void SpatiallyNestableTests::worldTransformComposesChain() {
    auto root = make();
    auto middle = make();
    auto leaf = make();
    _finder->add(root);
    _finder->add(middle);
    root->setLocalTransform(makeTransform(glm::vec3(10.0f, 0.0f, 0.0f), QUARTER_TURN_Y, glm::vec3(2.0f)));
    middle->setParentID(root->getID());
    middle->setLocalPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    leaf->setParentID(middle->getID());
    leaf->setLocalPosition(glm::vec3(0.0f, 1.0f, 0.0f));

    bool success = false;
    // Root scale 2 then a quarter turn about y takes +x to -z.
    QVERIFY(near(middle->getWorldPosition(success), glm::vec3(10.0f, 0.0f, -2.0f)));
    QVERIFY(success);
    QVERIFY(near(leaf->getWorldPosition(success), glm::vec3(10.0f, 2.0f, -2.0f)));
    QVERIFY(near(leaf->getWorldOrientation(success), QUARTER_TURN_Y));
    QVERIFY(near(leaf->getWorldScale(success), glm::vec3(2.0f)));

    const Transform withLocalRotation = leaf->getTransformWithLocalRotation(success, 0);
    QVERIFY(near(withLocalRotation.getRotation(), glm::quat()));
    QVERIFY(near(withLocalRotation.getTranslation(), glm::vec3(10.0f, 2.0f, -2.0f)));
}

void SpatiallyNestableTests::scalesWithParentUsesChildScale() {
    auto parent = make();
    _finder->add(parent);
    parent->setLocalScale(glm::vec3(4.0f));
    parent->childScale = glm::vec3(0.5f);
    auto child = make();
    child->setParentID(parent->getID());
    child->setLocalPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    QVERIFY(near(child->getWorldPosition(), glm::vec3(4.0f, 0.0f, 0.0f)));
    child->scalesWithParent = true;
    QVERIFY(near(child->getWorldPosition(), glm::vec3(0.5f, 0.0f, 0.0f)));
}

void SpatiallyNestableTests::missingJointIsParentOrigin() {
    auto parent = make();
    _finder->add(parent);
    parent->setLocalPosition(glm::vec3(0.0f, 0.0f, 3.0f));
    parent->joints[2] = glm::vec3(0.0f, 1.0f, 0.0f);
    auto child = make();
    child->setParentID(parent->getID());
    child->setParentJointIndex(5);
    QVERIFY(near(child->getWorldPosition(), glm::vec3(0.0f, 0.0f, 3.0f)));
    child->setParentJointIndex(2);
    QVERIFY(near(child->getWorldPosition(), glm::vec3(0.0f, 1.0f, 3.0f)));
    bool success = false;
    QVERIFY(near(parent->getJointWorldPosition(2, success), glm::vec3(0.0f, 1.0f, 3.0f)));
    QVERIFY(success);
}

void SpatiallyNestableTests::worldSettersRoundTrip() {
    auto parent = make();
    _finder->add(parent);
    parent->setLocalTransform(makeTransform(glm::vec3(1.0f, 2.0f, 3.0f), QUARTER_TURN_Y, glm::vec3(2.0f)));
    auto child = make();
    child->setParentID(parent->getID());
    const int notifications = child->transformChangedCount;

    bool success = false;
    child->setWorldPosition(glm::vec3(5.0f, 5.0f, 5.0f), success, false);
    QVERIFY(success);
    QCOMPARE(child->transformChangedCount, notifications + 1);
    QVERIFY(!child->lastTellPhysics);
    QVERIFY(near(child->getWorldPosition(), glm::vec3(5.0f, 5.0f, 5.0f)));
    // (4, 3, 2) in the parent's frame: undo the turn, then the scale.
    QVERIFY(near(child->getLocalPosition(), glm::vec3(-1.0f, 1.5f, 2.0f)));

    const glm::quat orientation = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)));
    child->setWorldOrientation(orientation);
    QVERIFY(near(child->getWorldOrientation(), orientation));
    QVERIFY(child->lastTellPhysics);

    const int scaleNotifications = child->scaleChangedCount;
    child->setWorldScale(glm::vec3(3.0f));
    QVERIFY(near(child->getWorldScale(), glm::vec3(3.0f)));
    QVERIFY(near(child->getLocalScale(), glm::vec3(1.5f)));
    QCOMPARE(child->scaleChangedCount, scaleNotifications + 1);
}

void SpatiallyNestableTests::worldSettersWithUnresolvedParentChangeNothing() {
    auto parent = make();
    parent->setLocalTransform(makeTransform(glm::vec3(10.0f, 0.0f, 0.0f), QUARTER_TURN_Y, glm::vec3(1.0f)));
    auto child = make();
    child->setParentID(parent->getID());
    child->setLocalPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    child->setLocalVelocity(glm::vec3(0.0f, 1.0f, 0.0f));
    child->setLocalAngularVelocity(glm::vec3(0.0f, 0.0f, 1.0f));
    const Transform local = child->getLocalTransform();
    const quint64 stamp = child->getTranslationChangedTime();
    const int notifications = child->transformChangedCount;
    waitForClockTick(stamp);

    bool success = true;
    child->setWorldPosition(glm::vec3(7.0f), success, true);
    QVERIFY(!success);
    success = true;
    child->setWorldOrientation(QUARTER_TURN_Y, success, true);
    QVERIFY(!success);
    success = true;
    child->setWorldScale(glm::vec3(2.0f), success);
    QVERIFY(!success);
    QVERIFY(!child->setWorldTransform(makeTransform(glm::vec3(3.0f), glm::quat(), glm::vec3(1.0f))));
    child->setWorldPositionAndOrientation(glm::vec3(8.0f), QUARTER_TURN_Y);
    success = true;
    child->setWorldVelocity(glm::vec3(9.0f), success);
    QVERIFY(!success);
    success = true;
    child->setWorldAngularVelocity(glm::vec3(9.0f), success);
    QVERIFY(!success);

    QVERIFY(child->getLocalTransform() == local);
    QCOMPARE(child->getLocalVelocity(), glm::vec3(0.0f, 1.0f, 0.0f));
    QCOMPARE(child->getLocalAngularVelocity(), glm::vec3(0.0f, 0.0f, 1.0f));
    QCOMPARE(child->getTranslationChangedTime(), stamp);
    QCOMPARE(child->transformChangedCount, notifications);

    // When the parent arrives the object sits where its local values put it: no jump.
    _finder->add(parent);
    QVERIFY(near(child->getWorldPosition(), glm::vec3(10.0f, 0.0f, -1.0f)));
}

void SpatiallyNestableTests::worldSettersIgnoreNaNAndEqualValues() {
    auto object = make();
    object->setLocalPosition(glm::vec3(1.0f));
    const quint64 stamp = object->getTranslationChangedTime();
    const int notifications = object->transformChangedCount;
    waitForClockTick(stamp);

    bool success = true;
    object->setWorldPosition(glm::vec3(NAN, 0.0f, 0.0f), success, true);
    QVERIFY(!success);
    success = true;
    object->setWorldOrientation(glm::quat(NAN, 0.0f, 0.0f, 0.0f), success, true);
    QVERIFY(!success);
    success = true;
    object->setWorldScale(glm::vec3(1.0f, NAN, 1.0f), success);
    QVERIFY(!success);
    QVERIFY(!object->setWorldTransform(makeTransform(glm::vec3(NAN), glm::quat(), glm::vec3(1.0f))));

    object->setWorldPosition(glm::vec3(1.0f), success, true);
    QVERIFY(success);
    QCOMPARE(object->getTranslationChangedTime(), stamp);
    QCOMPARE(object->transformChangedCount, notifications);
    QCOMPARE(object->getLocalPosition(), glm::vec3(1.0f));
}

void SpatiallyNestableTests::setWorldTransformStamps() {
    auto object = make();
    const quint64 scaleStamp = object->getScaleChangedTime();
    const quint64 translationStamp = object->getTranslationChangedTime();
    waitForClockTick(std::max(scaleStamp, object->getRotationChangedTime()));
    QVERIFY(object->setWorldTransform(makeTransform(glm::vec3(1.0f), QUARTER_TURN_Y, glm::vec3(2.0f))));
    QVERIFY(object->getTranslationChangedTime() > translationStamp);
    QVERIFY(object->getRotationChangedTime() > translationStamp);
    QCOMPARE(object->getScaleChangedTime(), scaleStamp);
    QCOMPARE(object->transformChangedCount, 1);
    QVERIFY(near(object->getLocalScale(), glm::vec3(2.0f)));

    // The same transform again changes nothing.
    QVERIFY(object->setWorldTransform(object->getWorldTransform()));
    QCOMPARE(object->transformChangedCount, 1);
}

void SpatiallyNestableTests::setWorldPositionAndOrientation() {
    auto parent = make();
    _finder->add(parent);
    parent->setLocalPosition(glm::vec3(0.0f, 10.0f, 0.0f));
    auto child = make();
    child->setParentID(parent->getID());
    const quint64 rotationStamp = child->getRotationChangedTime();
    const int notifications = child->transformChangedCount;
    waitForClockTick(std::max(rotationStamp, child->getTranslationChangedTime()));
    child->setWorldPositionAndOrientation(glm::vec3(1.0f, 1.0f, 1.0f), QUARTER_TURN_Y);
    QVERIFY(near(child->getLocalPosition(), glm::vec3(1.0f, -9.0f, 1.0f)));
    QVERIFY(near(child->getLocalOrientation(), QUARTER_TURN_Y));
    QCOMPARE(child->getRotationChangedTime(), rotationStamp);
    QVERIFY(child->getTranslationChangedTime() > rotationStamp);
    QCOMPARE(child->transformChangedCount, notifications + 1);
    QVERIFY(!child->lastTellPhysics);
}

void SpatiallyNestableTests::velocities() {
    auto parent = make();
    _finder->add(parent);
    parent->setLocalOrientation(QUARTER_TURN_Y);
    parent->setLocalVelocity(glm::vec3(1.0f, 0.0f, 0.0f));
    parent->setLocalAngularVelocity(glm::vec3(0.0f, 1.0f, 0.0f));
    auto child = make();
    child->setParentID(parent->getID());

    bool success = false;
    child->setWorldVelocity(glm::vec3(1.0f, 0.0f, 2.0f), success);
    QVERIFY(success);
    // (0, 0, 2) relative to the parent, turned back by a quarter turn.
    QVERIFY(near(child->getLocalVelocity(), glm::vec3(-2.0f, 0.0f, 0.0f)));
    QVERIFY(near(child->getWorldVelocity(success), glm::vec3(1.0f, 0.0f, 2.0f)));
    QVERIFY(success);

    child->setWorldAngularVelocity(glm::vec3(0.0f, 1.0f, 3.0f), success);
    QVERIFY(success);
    QVERIFY(near(child->getLocalAngularVelocity(), glm::vec3(-3.0f, 0.0f, 0.0f)));
    QVERIFY(near(child->getWorldAngularVelocity(), glm::vec3(0.0f, 1.0f, 3.0f)));
    QVERIFY(near(child->getParentAngularVelocity(success), glm::vec3(0.0f, 1.0f, 0.0f)));
}

void SpatiallyNestableTests::avatarChildVelocity() {
    auto avatar = make(NestableType::Avatar);
    _finder->add(avatar);
    avatar->setLocalOrientation(QUARTER_TURN_Y);
    avatar->setLocalVelocity(glm::vec3(0.0f, 0.0f, 5.0f));
    auto child = make();
    child->setParentID(avatar->getID());
    const glm::vec3 v(1.0f, 0.0f, 0.0f);
    child->setWorldVelocity(v);
    QCOMPARE(child->getLocalVelocity(), v);
    QVERIFY(near(child->getWorldVelocity(), glm::vec3(0.0f, 0.0f, 5.0f) + QUARTER_TURN_Y * v));
}

void SpatiallyNestableTests::localSetters() {
    auto object = make();
    const quint64 stamp = object->getTranslationChangedTime();
    waitForClockTick(std::max({stamp, object->getRotationChangedTime(), object->getScaleChangedTime()}));

    QTest::ignoreMessage(QtDebugMsg, "SpatiallyNestable::setLocalPosition -- position contains NaN");
    object->setLocalPosition(glm::vec3(0.0f, NAN, 0.0f));
    QTest::ignoreMessage(QtDebugMsg, "SpatiallyNestable::setLocalOrientation -- orientation contains NaN");
    object->setLocalOrientation(glm::quat(1.0f, NAN, 0.0f, 0.0f));
    QTest::ignoreMessage(QtDebugMsg, "SpatiallyNestable::setLocalScale -- scale contains NaN");
    object->setLocalScale(glm::vec3(NAN));
    QTest::ignoreMessage(QtDebugMsg, "SpatiallyNestable::setLocalTransform -- transform contains NaN");
    object->setLocalTransform(makeTransform(glm::vec3(NAN), glm::quat(), glm::vec3(1.0f)));
    QCOMPARE(object->getTranslationChangedTime(), stamp);
    QCOMPARE(object->transformChangedCount, 0);
    QCOMPARE(object->getLocalPosition(), glm::vec3(0.0f));

    object->setLocalPosition(glm::vec3(0.0f));
    object->setLocalOrientation(glm::quat());
    object->setLocalScale(glm::vec3(1.0f));
    object->setLocalTransform(Transform());
    QCOMPARE(object->transformChangedCount, 0);
    QCOMPARE(object->scaleChangedCount, 0);
    QCOMPARE(object->getTranslationChangedTime(), stamp);

    object->setLocalPosition(glm::vec3(1.0f), false);
    QCOMPARE(object->transformChangedCount, 1);
    QVERIFY(!object->lastTellPhysics);
    QVERIFY(object->getTranslationChangedTime() > stamp);
    object->setLocalOrientation(QUARTER_TURN_Y);
    QCOMPARE(object->transformChangedCount, 2);
    QVERIFY(object->lastTellPhysics);
    object->setLocalTransform(makeTransform(glm::vec3(1.0f), QUARTER_TURN_Y, glm::vec3(3.0f)));
    QCOMPARE(object->transformChangedCount, 3);
    QVERIFY(object->getScaleChangedTime() > stamp);
}

void SpatiallyNestableTests::localScaleRefusedStillStamps() {
    auto object = make();
    object->setLocalScale(glm::vec3(2.0f));
    QCOMPARE(object->scaleChangedCount, 1);
    const quint64 stamp = object->getScaleChangedTime();
    waitForClockTick(stamp);
    object->setLocalScale(glm::vec3(2.0f, 0.0f, 1.0f));
    QCOMPARE(object->scaleChangedCount, 2);
    QVERIFY(object->getScaleChangedTime() > stamp);
    QCOMPARE(object->getLocalScale(), glm::vec3(2.0f));
}

void SpatiallyNestableTests::localTransformAndVelocities() {
    auto object = make();
    const Transform transform = makeTransform(glm::vec3(1.0f), QUARTER_TURN_Y, glm::vec3(1.0f));
    object->setLocalTransformAndVelocities(transform, glm::vec3(2.0f), glm::vec3(3.0f));
    QCOMPARE(object->transformChangedCount, 1);
    QVERIFY(!object->lastTellPhysics);
    Transform readTransform;
    glm::vec3 velocity;
    glm::vec3 angularVelocity;
    object->getLocalTransformAndVelocities(readTransform, velocity, angularVelocity);
    QVERIFY(readTransform == transform);
    QCOMPARE(velocity, glm::vec3(2.0f));
    QCOMPARE(angularVelocity, glm::vec3(3.0f));

    // Velocities are stored even when the transform is unchanged.
    object->setLocalTransformAndVelocities(transform, glm::vec3(4.0f), glm::vec3(5.0f));
    QCOMPARE(object->transformChangedCount, 1);
    QCOMPARE(object->getLocalVelocity(), glm::vec3(4.0f));
}

void SpatiallyNestableTests::queryCube() {
    auto object = make();
    object->setLocalPosition(glm::vec3(10.0f, 0.0f, 0.0f));
    bool success = true;
    AACube cube = object->getQueryAACube(success);
    QVERIFY(!success);
    QCOMPARE(cube.getCorner(), glm::vec3(9.5f, -0.5f, -0.5f));
    QCOMPARE(cube.getScale(), 1.0f);
    QVERIFY(object->isQueryAACubeStale());

    QVERIFY(object->updateQueryAACube());
    QVERIFY(object->isQueryAACubeSet());
    QVERIFY(!object->isQueryAACubeStale());
    QVERIFY(!object->updateQueryAACube());

    object->setQueryAACube(AACube(glm::vec3(0.0f), 100.0f));
    QTest::ignoreMessage(QtDebugMsg, "SpatiallyNestable::setQueryAACube -- cube contains NaN");
    object->setQueryAACube(AACube(glm::vec3(0.0f), NAN));
    cube = object->getQueryAACube(success);
    QVERIFY(success);
    QCOMPARE(cube.getScale(), 100.0f);

    // Moving out of the cube makes it stale; scale changes drop it.
    object->setLocalPosition(glm::vec3(200.0f, 0.0f, 0.0f));
    QVERIFY(object->isQueryAACubeStale());
    object->setQueryAACube(AACube(glm::vec3(150.0f), 100.0f));
    object->setLocalScale(glm::vec3(2.0f));
    QVERIFY(!object->isQueryAACubeSet());

    // Descendant cubes: stale for one that sticks out.
    object->setQueryAACube(AACube(glm::vec3(150.0f, -50.0f, -50.0f), 100.0f));
    QVERIFY(!object->isQueryAACubeStaleFor(AACube(glm::vec3(190.0f, 0.0f, 0.0f), 1.0f)));
    QVERIFY(object->isQueryAACubeStaleFor(AACube(glm::vec3(260.0f, 0.0f, 0.0f), 1.0f)));
    QVERIFY(object->updateQueryAACubeWithDescendant(AACube(glm::vec3(260.0f, 0.0f, 0.0f), 1.0f)));
    QVERIFY(object->getQueryAACube().contains(AACube(glm::vec3(260.0f, 0.0f, 0.0f), 1.0f)));
    QVERIFY(object->getQueryAACube().contains(AACube(glm::vec3(199.5f, -0.5f, -0.5f), 1.0f)));
}

void SpatiallyNestableTests::queryCubeCoversDescendants() {
    auto parent = make();
    _finder->add(parent);
    auto child = make();
    child->setParentID(parent->getID());
    child->setLocalPosition(glm::vec3(0.0f, 0.0f, 20.0f));
    QVERIFY(child->updateQueryAACube(true));
    const AACube parentCube = parent->getQueryAACube();
    QVERIFY(parentCube.contains(child->getQueryAACube()));
    QVERIFY(parentCube.contains(glm::vec3(0.0f)));
    QVERIFY(!parent->isQueryAACubeStale());

    // A descendant that leaves the cube makes the ancestor stale.
    child->setQueryAACube(AACube(glm::vec3(0.0f, 0.0f, 50.0f), 1.0f));
    QVERIFY(parent->isQueryAACubeStale());
}

void SpatiallyNestableTests::removeChildClearsQueryCube() {
    auto parent = make();
    auto stranger = make();
    parent->setQueryAACube(AACube(glm::vec3(0.0f), 1.0f));
    parent->removeChild(stranger);
    QVERIFY(!parent->isQueryAACubeSet());
}

void SpatiallyNestableTests::grabs() {
    auto object = make();
    QVERIFY(object->getGrabAuthorityID().isNull());
    QVERIFY(!object->hasActiveGrabs());
    const QUuid low("{10000000-0000-0000-0000-000000000000}");
    const QUuid high("{20000000-0000-0000-0000-000000000000}");
    auto first = std::make_shared<Grab>(high, object->getID(), 1, "left", glm::vec3(0.0f), glm::quat());
    auto second = std::make_shared<Grab>(low, object->getID(), 2, "right", glm::vec3(0.0f), glm::quat());
    object->insertGrab(first);
    object->insertGrab(second);
    object->insertGrab(second);
    QCOMPARE(object->getGrabAuthorityID(), low);
    QVERIFY(object->hasActiveGrabs());
    first->setReleased(true);
    second->setReleased(true);
    QVERIFY(!object->hasActiveGrabs());
    object->eraseGrab(second);
    QCOMPARE(object->getGrabAuthorityID(), high);
}

void SpatiallyNestableTests::staticConversions() {
    auto parent = make();
    _finder->add(parent);
    parent->setLocalTransform(makeTransform(glm::vec3(1.0f, 2.0f, 3.0f), QUARTER_TURN_Y, glm::vec3(2.0f)));
    parent->setLocalVelocity(glm::vec3(0.0f, 1.0f, 0.0f));
    parent->joints[1] = glm::vec3(0.0f, 0.0f, 1.0f);
    parent->childScale = glm::vec3(3.0f);
    const QUuid id = parent->getID();

    bool success = false;
    const glm::vec3 local(1.0f, 0.0f, 0.0f);
    const glm::vec3 world = SpatiallyNestable::localToWorldPosition(local, id, -1, false, success);
    QVERIFY(success);
    QVERIFY(near(world, glm::vec3(1.0f, 2.0f, 1.0f)));
    QVERIFY(near(SpatiallyNestable::worldToLocalPosition(world, id, -1, false, success), local));
    // Joint 1 sits one unit along the parent's z, which the turn and scale take to (2, 0, 0).
    QVERIFY(near(SpatiallyNestable::localToWorldPosition(local, id, 1, false, success), glm::vec3(3.0f, 2.0f, 1.0f)));
    // Scaling with the parent swaps in its child scale.
    QVERIFY(near(SpatiallyNestable::localToWorldPosition(local, id, -1, true, success), glm::vec3(1.0f, 2.0f, 0.0f)));

    const glm::quat rotation = glm::angleAxis(0.5f, glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::quat worldRotation = SpatiallyNestable::localToWorldRotation(rotation, id, -1, false, success);
    QVERIFY(near(worldRotation, QUARTER_TURN_Y * rotation));
    QVERIFY(near(SpatiallyNestable::worldToLocalRotation(worldRotation, id, -1, false, success), rotation));

    const glm::vec3 worldVelocity = SpatiallyNestable::localToWorldVelocity(local, id, -1, false, success);
    QVERIFY(success);
    QVERIFY(near(worldVelocity, glm::vec3(0.0f, 1.0f, -1.0f)));
    QVERIFY(near(SpatiallyNestable::worldToLocalVelocity(worldVelocity, id, -1, false, success), local));
    // The parent's own spin is not added.
    parent->setLocalAngularVelocity(glm::vec3(9.0f));
    QVERIFY(near(SpatiallyNestable::localToWorldAngularVelocity(local, id, -1, false, success),
                 glm::vec3(0.0f, 0.0f, -1.0f)));
    QVERIFY(near(SpatiallyNestable::worldToLocalAngularVelocity(glm::vec3(0.0f, 0.0f, -1.0f), id, -1, false, success),
                 local));

    QVERIFY(near(SpatiallyNestable::localToWorldDimensions(glm::vec3(1.0f), id, -1, true, success), glm::vec3(3.0f)));
    QVERIFY(success);
    QVERIFY(near(SpatiallyNestable::worldToLocalDimensions(glm::vec3(3.0f), id, -1, true, success), glm::vec3(1.0f)));
    QVERIFY(
        near(SpatiallyNestable::localToWorldDimensions(glm::vec3(1.0f), QUuid(), -1, true, success), glm::vec3(1.0f)));
    QVERIFY(success);
}

void SpatiallyNestableTests::staticConversionFailures() {
    const QUuid nobody = QUuid::createUuid();
    const glm::vec3 point(1.0f, 2.0f, 3.0f);
    bool success = true;
    QCOMPARE(SpatiallyNestable::worldToLocalPosition(point, nobody, -1, false, success), glm::vec3(0.0f));
    QVERIFY(!success);
    QCOMPARE(SpatiallyNestable::worldToLocalPosition(point, QUuid(), -1, false, success), point);
    QVERIFY(success);
    success = true;
    QCOMPARE(SpatiallyNestable::localToWorldRotation(glm::quat(0.0f, 1.0f, 0.0f, 0.0f), nobody, -1, false, success),
             glm::quat());
    QVERIFY(!success);
    success = true;
    QCOMPARE(SpatiallyNestable::localToWorldVelocity(point, nobody, -1, false, success), point);
    QVERIFY(!success);
    QCOMPARE(SpatiallyNestable::localToWorldVelocity(point, QUuid(), -1, false, success), point);
    QVERIFY(success);
    success = false;
    QCOMPARE(SpatiallyNestable::localToWorldDimensions(point, nobody, -1, false, success), point);
    QVERIFY(success);
    QCOMPARE(SpatiallyNestable::localToWorldDimensions(point, nobody, -1, true, success), point);
    QVERIFY(!success);

    cleanup();
    success = true;
    QCOMPARE(SpatiallyNestable::localToWorldPosition(point, QUuid(), -1, false, success), glm::vec3(0.0f));
    QVERIFY(!success);
    init();
}

void SpatiallyNestableTests::loopInParentChainIsRepaired() {
    auto a = make();
    auto b = make();
    _finder->add(a);
    _finder->add(b);
    a->setParentID(b->getID());
    b->setLocalPosition(glm::vec3(0.0f, 4.0f, 0.0f));
    a->setQueryAACube(AACube(glm::vec3(10.0f), 2.0f));
    // Closing the loop walks up it at once (the new parent's query cube), which repairs it.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Parenting loop detected: "));
    b->setParentID(a->getID());

    const bool aLost = a->getParentID().isNull();
    const bool bLost = b->getParentID().isNull();
    QVERIFY(aLost != bLost);
    QVERIFY(a->isParentChainResolved());
    QVERIFY(b->isParentChainResolved());
    bool success = false;
    a->getWorldPosition(success);
    QVERIFY(success);
}

void SpatiallyNestableTests::downwardWalksEndOnRegisteredLoop() {
    // Bounds and query cubes that need no upward walk let the loop register from both ends before
    // anything repairs it.
    auto a = make();
    auto b = make();
    auto leaf = make();
    for (const auto& object : {a, b, leaf}) {
        object->fixedBounds = std::make_unique<AACube>(glm::vec3(0.0f), 1.0f);
        _finder->add(object);
    }
    leaf->setParentID(b->getID());
    a->setParentID(b->getID());
    for (const auto& object : {a, b, leaf}) {
        object->setQueryAACube(AACube(glm::vec3(-10.0f), 20.0f));
    }
    b->setParentID(a->getID());
    QCOMPARE(a->getChildren().size(), 1);
    QCOMPARE(b->getChildren().size(), 2);

    int visits = 0;
    a->forEachDescendant([&visits](const SpatiallyNestablePointer&) { ++visits; });
    QCOMPARE(visits, 2);

    QVERIFY(!a->isQueryAACubeStale());
    leaf->setQueryAACube(AACube(glm::vec3(30.0f), 1.0f));
    QVERIFY(a->isQueryAACubeStale());
    QVERIFY(b->isQueryAACubeStale());
    QVERIFY(a->updateQueryAACube(true));
    QVERIFY(a->getQueryAACube().contains(leaf->getQueryAACube()));
    QVERIFY(b->getQueryAACube().contains(leaf->getQueryAACube()));

    const int before = leaf->transformChangedCount;
    a->setLocalPosition(glm::vec3(1.0f), false);
    QVERIFY(leaf->transformChangedCount > before);
    QVERIFY(leaf->transformChangedCount - before <= SpatiallyNestable::MAX_PARENTING_CHAIN_SIZE + 1);

    // The next upward walk repairs the loop.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Parenting loop detected: "));
    a->getWorldPosition();
    QVERIFY(a->getParentID().isNull() || b->getParentID().isNull());
}

void SpatiallyNestableTests::concurrentReadersAndWriters() {
    // Re-parenting, moving and reading from several threads at once must neither deadlock nor tear.
    auto first = make();
    auto second = make();
    _finder->add(first);
    _finder->add(second);
    first->setLocalPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    second->setLocalPosition(glm::vec3(2.0f, 0.0f, 0.0f));
    auto child = make();
    child->setParentID(first->getID());
    const int ROUNDS = 2000;
    std::atomic<int> badReads{0};

    std::thread reparent([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            child->setParentID((i % 2) ? second->getID() : first->getID());
            child->setParentJointIndex(quint16(i % 3));
        }
    });
    std::thread move([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            child->setLocalPosition(glm::vec3(0.0f, float(i % 5), 0.0f));
            child->setWorldVelocity(glm::vec3(1.0f));
            first->updateQueryAACube(true);
        }
    });
    for (int i = 0; i < ROUNDS; ++i) {
        const float x = child->getWorldPosition().x;
        if (x != 1.0f && x != 2.0f) {
            ++badReads;
        }
        child->getQueryAACube();
        second->getChildren();
    }
    reparent.join();
    move.join();
    QCOMPARE(badReads.load(), 0);
}

ZORB_TEST_MAIN(SpatiallyNestableTests)
#include "SpatiallyNestableTests.moc"
