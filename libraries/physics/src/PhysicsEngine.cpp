// Owns the client's Bullet world and everything in it.
#include "PhysicsEngine.h"

#include <cmath>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <btBulletDynamicsCommon.h>

#include "CharacterController.h"
#include "PathUtils.h"
#include "PhysicsDebugDraw.h"
#include "PhysicsHelpers.h"
#include "PhysicsLogging.h"
#include "ProfileZoneTree.h"
#include "ShapeFactory.h"
#include "ShapeInfo.h"
#include "ShapeManager.h"
#include "StatsHarvester.h"
#include "StatsWriter.h"
#include "ThreadSafeDynamicsWorld.h"
#include "Transform.h"

namespace physics_engine {

constexpr float DYNAMIC_LINEAR_SLEEPING_THRESHOLD = 0.05f;
constexpr float DYNAMIC_ANGULAR_SLEEPING_THRESHOLD = 0.087266f;
constexpr float KINEMATIC_LINEAR_SLEEPING_THRESHOLD = 0.001f;
constexpr float KINEMATIC_ANGULAR_SLEEPING_THRESHOLD = 0.0004f;
constexpr float MIN_DYNAMIC_MASS = 0.01f;
constexpr uint8_t AVATAR_PRIORITY = 128;
constexpr uint8_t RECRUIT_PRIORITY = 2;
constexpr uint16_t MY_AVATAR_GROUP = 8;
const QString LOGS_FOLDER = QStringLiteral("Logs");

bool isAsleep(const btCollisionObject* object) {
    const int state = object->getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

ObjectMotionState* motionStateOf(const btCollisionObject* object) {
    return static_cast<ObjectMotionState*>(object->getUserPointer());
}

void deleteBody(btRigidBody* body) {
    body->setMotionState(nullptr);
    delete body;
}

// Every contact that penetrates at least the threshold, seen from the tested shape.
class AllContactsCallback : public btCollisionWorld::ContactResultCallback {
public:
    AllContactsCallback(int32_t mask, int32_t group, const btCollisionShape* shape, const Transform& transform,
                        btCollisionObject* myAvatarBody, float threshold)
        : _shape(shape), _myAvatarBody(myAvatarBody), _threshold(threshold) {
        m_collisionFilterMask = mask;
        m_collisionFilterGroup = group;
        _object.setCollisionShape(const_cast<btCollisionShape*>(shape));
        btTransform bulletTransform;
        bulletTransform.setOrigin(glmToBullet(transform.getTranslation()));
        bulletTransform.setRotation(glmToBullet(transform.getRotation()));
        _object.setWorldTransform(bulletTransform);
    }
    ~AllContactsCallback() override {
        if (ShapeManager* manager = ObjectMotionState::getShapeManager()) {
            manager->releaseShape(_shape);
        }
    }
    AllContactsCallback(const AllContactsCallback&) = delete;
    AllContactsCallback& operator=(const AllContactsCallback&) = delete;

    bool needsCollision(btBroadphaseProxy* proxy0) const override {
        return (proxy0->m_collisionFilterGroup & m_collisionFilterMask) != 0 &&
               (m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0;
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* colObj0, int partId0, int index0,
                             const btCollisionObjectWrapper* colObj1, int partId1, int index1) override {
        if (cp.m_distance1 > -_threshold) {
            return 0;
        }
        const btCollisionObject* found;
        btVector3 foundPoint, testPoint, normal;
        if (colObj0->getCollisionObject() == &_object) {
            found = colObj1->getCollisionObject();
            foundPoint = found->getWorldTransform() * cp.m_localPointB;
            testPoint = _object.getWorldTransform() * cp.m_localPointA;
            normal = -cp.m_normalWorldOnB;
        } else {
            found = colObj0->getCollisionObject();
            foundPoint = found->getWorldTransform() * cp.m_localPointA;
            testPoint = _object.getWorldTransform() * cp.m_localPointB;
            normal = cp.m_normalWorldOnB;
        }
        if (found == _myAvatarBody) {
            results.push_back(
                {Physics::getSessionUUID(), bulletToGLM(foundPoint), bulletToGLM(testPoint), bulletToGLM(normal)});
        } else if (const btRigidBody* body = btRigidBody::upcast(found)) {
            if (auto* motionState = static_cast<ObjectMotionState*>(body->getUserPointer())) {
                results.push_back(
                    {motionState->getObjectID(), bulletToGLM(foundPoint), bulletToGLM(testPoint), bulletToGLM(normal)});
            }
        }
        return 0;
    }

    btCollisionObject& object() { return _object; }
    std::vector<ContactTestResult> results;

private:
    btCollisionObject _object;
    const btCollisionShape* _shape;
    btCollisionObject* _myAvatarBody;
    float _threshold;
};

} // namespace physics_engine

using namespace physics_engine;

PhysicsEngine::PhysicsEngine(const glm::vec3& offset) : _originOffset(offset) {}

PhysicsEngine::~PhysicsEngine() {
    _characterController = nullptr;
    for (const EntityDynamicPointer& dynamic : _dynamicsByID) {
        if (dynamic && _dynamicsWorld) {
            if (dynamic->isAction() && dynamic->getActionInterface()) {
                _dynamicsWorld->removeAction(dynamic->getActionInterface());
            } else if (dynamic->getConstraint()) {
                _dynamicsWorld->removeConstraint(dynamic->getConstraint());
            }
        }
    }
    _dynamicsByID.clear();
    delete _dynamicsWorld;
    delete _constraintSolver;
    delete _broadphaseFilter;
    delete _collisionDispatcher;
    delete _collisionConfig;
    delete _ghostPairCallback;
}

void PhysicsEngine::init() {
    if (_dynamicsWorld) {
        return;
    }
    if (!ProfileZoneTree::isInstalled()) {
        ProfileZoneTree::install();
    }
    _collisionConfig = new btDefaultCollisionConfiguration();
    _collisionDispatcher = new btCollisionDispatcher(_collisionConfig);
    _broadphaseFilter = new btDbvtBroadphase();
    _constraintSolver = new btSequentialImpulseConstraintSolver();
    _dynamicsWorld =
        new ThreadSafeDynamicsWorld(_collisionDispatcher, _broadphaseFilter, _constraintSolver, _collisionConfig);
    _physicsDebugDraw = std::make_unique<PhysicsDebugDraw>();
    _dynamicsWorld->setDebugDrawer(_physicsDebugDraw.get());
    _ghostPairCallback = new btGhostPairCallback();
    _dynamicsWorld->getPairCache()->setInternalGhostPairCallback(_ghostPairCallback);
    _dynamicsWorld->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    _dynamicsWorld->setForceUpdateAllAabbs(false);
}

uint32_t PhysicsEngine::getNumSubsteps() const {
    return _dynamicsWorld ? _dynamicsWorld->getNumSubsteps() : 0;
}

int PhysicsEngine::getNumCollisionObjects() const {
    return _dynamicsWorld ? _dynamicsWorld->getNumCollisionObjects() : 0;
}

void PhysicsEngine::addObjectToDynamicsWorld(ObjectMotionState* motionState) {
    const PhysicsMotionType motionType = motionState->computePhysicsMotionType();
    motionState->setMotionType(motionType);
    btRigidBody* body = motionState->getRigidBody();
    auto* shape = const_cast<btCollisionShape*>(motionState->getShape());
    auto ensureBody = [&](float mass, const btVector3& inertia) {
        if (body) {
            body->setMassProps(mass, inertia);
        } else {
            btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, inertia);
            body = new btRigidBody(info);
            motionState->setRigidBody(body);
        }
    };
    switch (motionType) {
    case MOTION_TYPE_DYNAMIC: {
        float mass = motionState->getMass();
        // Bullet treats mass 0 as static, and a non-finite mass would poison the solver.
        if (std::isnan(mass) || mass < MIN_DYNAMIC_MASS) {
            mass = MIN_DYNAMIC_MASS;
        } else if (!(mass <= ObjectMotionState::MAX_MASS)) {
            mass = ObjectMotionState::MAX_MASS;
        }
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (shape) {
            shape->calculateLocalInertia(mass, inertia);
        }
        ensureBody(mass, inertia);
        body->setCollisionFlags(body->getCollisionFlags() &
                                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT));
        body->updateInertiaTensor();
        motionState->updateBodyVelocities();
        body->setSleepingThresholds(DYNAMIC_LINEAR_SLEEPING_THRESHOLD, DYNAMIC_ANGULAR_SLEEPING_THRESHOLD);
        if (!motionState->isMoving()) {
            body->forceActivationState(ISLAND_SLEEPING);
        }
        break;
    }
    case MOTION_TYPE_KINEMATIC:
        ensureBody(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        body->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
        body->updateInertiaTensor();
        motionState->updateBodyVelocities();
        motionState->updateLastKinematicStep();
        body->setSleepingThresholds(KINEMATIC_LINEAR_SLEEPING_THRESHOLD, KINEMATIC_ANGULAR_SLEEPING_THRESHOLD);
        motionState->clearInternalKinematicChanges();
        break;
    default:
        ensureBody(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        body->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        body->updateInertiaTensor();
        if (motionState->isLocallyOwned()) {
            _bodiesToReport.insert(body);
        }
        break;
    }
    body->setFlags(BT_DISABLE_WORLD_GRAVITY);
    motionState->updateBodyMaterialProperties();
    int32_t group = 0, mask = 0;
    motionState->computeCollisionGroupAndMask(group, mask);
    _dynamicsWorld->addRigidBody(body, group, mask);
}

void PhysicsEngine::removeBody(ObjectMotionState* motionState) {
    btRigidBody* body = motionState->getRigidBody();
    removeDynamicsForBody(body);
    _dynamicsWorld->removeRigidBody(body);
    motionState->setRigidBody(nullptr);
    deleteBody(body);
}

void PhysicsEngine::processTransaction(Transaction& transaction) {
    for (ObjectMotionState* motionState : transaction.objectsToRemove) {
        bumpAndPruneContacts(motionState);
        btRigidBody* body = motionState->getRigidBody();
        if (!body) {
            continue;
        }
        if (body->isStaticObject() && !_bodiesToReport.empty()) {
            _bodiesToReport.erase(body);
        }
        removeBody(motionState);
    }
    for (ObjectMotionState* motionState : transaction.objectsToAdd) {
        addObjectToDynamicsWorld(motionState);
    }
    for (ObjectMotionState* motionState : transaction.objectsToReinsert) {
        bumpAndPruneContacts(motionState);
        if (btRigidBody* body = motionState->getRigidBody()) {
            _dynamicsWorld->removeRigidBody(body);
            addObjectToDynamicsWorld(motionState);
        }
    }
    for (ObjectMotionState* motionState : transaction.objectsToChange) {
        btRigidBody* body = motionState->getRigidBody();
        if (body) {
            _dynamicsWorld->updateSingleAabb(body);
            _bodiesToReport.insert(body);
        }
    }
}

void PhysicsEngine::removeSetOfObjects(const SetOfMotionStates& objects) {
    _contactMap.clear();
    for (ObjectMotionState* motionState : objects) {
        if (motionState->getRigidBody()) {
            removeBody(motionState);
        }
        motionState->clearIncomingDirtyFlags(Simulation::DIRTY_PHYSICS_FLAGS);
    }
    _bodiesToReport.clear();
}

void PhysicsEngine::bumpAndPruneContacts(ObjectMotionState* motionState) {
    btRigidBody* body = motionState->getRigidBody();
    if (body && _collisionDispatcher) {
        const int numManifolds = _collisionDispatcher->getNumManifolds();
        for (int i = 0; i < numManifolds; ++i) {
            btPersistentManifold* manifold = _collisionDispatcher->getManifoldByIndexInternal(i);
            if (manifold->getNumContacts() == 0) {
                continue;
            }
            const btCollisionObject* other = nullptr;
            if (manifold->getBody0() == body) {
                other = manifold->getBody1();
            } else if (manifold->getBody1() == body) {
                other = manifold->getBody0();
            }
            if (other && !other->isStaticOrKinematicObject() && motionStateOf(other)) {
                motionStateOf(other)->bump(RECRUIT_PRIORITY);
                const_cast<btCollisionObject*>(other)->setActivationState(ACTIVE_TAG);
            }
        }
    }
    removeContacts(motionState);
}

void PhysicsEngine::removeContacts(ObjectMotionState* motionState) {
    for (auto it = _contactMap.begin(); it != _contactMap.end();) {
        if (it->first.a == motionState || it->first.b == motionState) {
            it = _contactMap.erase(it);
        } else {
            ++it;
        }
    }
}

void PhysicsEngine::stepSimulation() {
    const float elapsed = float(_clock.getTimeMicroseconds()) * 1.0e-6f;
    _clock.reset();
    stepSimulation(elapsed);
}

void PhysicsEngine::stepSimulation(float elapsedSeconds) {
    if (!_dynamicsWorld) {
        return;
    }
    ProfileZoneTree::instance().reset();
    BT_PROFILE("stepSimulation");
    // A hitch is never made up in full, and nonsense time is no time.
    float timeStep = (elapsedSeconds < MAX_TIMESTEP) ? elapsedSeconds : MAX_TIMESTEP;
    if (!(elapsedSeconds >= 0.0f)) {
        timeStep = 0.0f;
    }
    auto onSubStep = [this]() {
        updateContactMap();
        ownershipInfectionForConstraints();
    };
    const int numSubsteps = _dynamicsWorld->stepSimulationWithSubstepCallback(timeStep, PHYSICS_ENGINE_MAX_NUM_SUBSTEPS,
                                                                              PHYSICS_ENGINE_FIXED_SUBSTEP, onSubStep);
    if (numSubsteps > 0) {
        _hasOutgoingChanges = true;
        if (_physicsDebugDraw->getDebugMode()) {
            BT_PROFILE("debugDrawWorld");
            _dynamicsWorld->debugDrawWorld();
        }
    }
}

VectorOfMotionStates& PhysicsEngine::getChangedMotionStates() {
    BT_PROFILE("copyOutgoingChanges");
    _dynamicsWorld->synchronizeMotionStates();
    VectorOfMotionStates& changed = _dynamicsWorld->getChangedMotionStates();
    for (btRigidBody* body : _bodiesToReport) {
        body->forceActivationState(ISLAND_SLEEPING);
        if (auto* motionState = static_cast<ObjectMotionState*>(body->getUserPointer())) {
            changed.push_back(motionState);
        }
    }
    _bodiesToReport.clear();
    _hasOutgoingChanges = false;
    return changed;
}

VectorOfMotionStates& PhysicsEngine::getDeactivatedMotionStates() {
    return _dynamicsWorld->getDeactivatedMotionStates();
}

btRigidBody* PhysicsEngine::getAvatarBody() const {
    return _characterController ? _characterController->getRigidBody() : nullptr;
}

void PhysicsEngine::updateContactMap() {
    BT_PROFILE("updateContactMap");
    ++_contactFrameCount;
    const bool hasSession = !Physics::getSessionUUID().isNull();
    const int numManifolds = _collisionDispatcher->getNumManifolds();
    for (int i = 0; i < numManifolds; ++i) {
        btPersistentManifold* manifold = _collisionDispatcher->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0) {
            continue;
        }
        const btCollisionObject* objectA = manifold->getBody0();
        const btCollisionObject* objectB = manifold->getBody1();
        if (isAsleep(objectA) && isAsleep(objectB)) {
            continue;
        }
        ObjectMotionState* a = motionStateOf(objectA);
        ObjectMotionState* b = motionStateOf(objectB);
        if (a || b) {
            _contactMap[ContactKey{a, b}].update(_contactFrameCount, manifold->getContactPoint(0));
        }
        if (hasSession) {
            ownershipInfection(objectA, objectB);
        }
    }
}

void PhysicsEngine::ownershipInfection(const btCollisionObject* objectA, const btCollisionObject* objectB) {
    BT_PROFILE("ownershipInfection");
    const QUuid session = Physics::getSessionUUID();
    const btCollisionObject* avatarBody = getAvatarBody();
    ObjectMotionState* a = motionStateOf(objectA);
    ObjectMotionState* b = motionStateOf(objectB);
    auto isLocal = [&session](ObjectMotionState* state) { return state->getSimulatorID() == session; };
    auto isMine = [&](const btCollisionObject* object, ObjectMotionState* state) {
        return (state && isLocal(state) && !object->isStaticObject()) || (avatarBody && object == avatarBody);
    };
    if (b && isMine(objectA, a)) {
        if (!objectB->isStaticOrKinematicObject() && !isLocal(b)) {
            b->bump(a ? a->getSimulationPriority() : AVATAR_PRIORITY);
        }
    } else if (a && isMine(objectB, b)) {
        if (!objectA->isStaticOrKinematicObject() && !isLocal(a)) {
            a->bump(b ? b->getSimulationPriority() : AVATAR_PRIORITY);
        }
    }
}

void PhysicsEngine::ownershipInfectionForConstraints() {
    BT_PROFILE("ownershipInfectionForConstraints");
    const QUuid session = Physics::getSessionUUID();
    const btRigidBody* avatarBody = getAvatarBody();
    for (const EntityDynamicPointer& dynamic : _dynamicsByID) {
        if (!dynamic) {
            continue;
        }
        const QList<btRigidBody*> bodies = dynamic->getRigidBodies();
        if (bodies.size() <= 1) {
            continue;
        }
        int staticCount = 0;
        int ownedCount = 0;
        uint8_t priority = RECRUIT_PRIORITY;
        for (btRigidBody* body : bodies) {
            if (!body) {
                continue;
            }
            ObjectMotionState* state = motionStateOf(body);
            if (body->isStaticObject()) {
                ++staticCount;
            } else if (state && state->getType() == MOTIONSTATE_TYPE_AVATAR) {
                ownedCount = 0;
                break;
            } else if (state && !session.isNull() && state->getSimulatorID() == session) {
                ++ownedCount;
                priority = std::max(priority, state->getSimulationPriority());
            } else if (avatarBody && body == avatarBody) {
                ++ownedCount;
                priority = std::max(priority, AVATAR_PRIORITY);
            }
        }
        if (ownedCount > 0 && ownedCount + staticCount != bodies.size()) {
            for (btRigidBody* body : bodies) {
                if (ObjectMotionState* state = body ? motionStateOf(body) : nullptr) {
                    state->bump(uint8_t(priority + 1));
                }
            }
        }
    }
}

const CollisionEvents& PhysicsEngine::getCollisionEvents() {
    _collisionEvents.clear();
    const uint32_t step = _contactFrameCount;
    for (auto it = _contactMap.begin(); it != _contactMap.end();) {
        ContactInfo& contact = it->second;
        ObjectMotionState* a = it->first.a;
        ObjectMotionState* b = it->first.b;
        const ContactEventType type = contact.computeType(step);
        bool report = true;
        if (type == CONTACT_EVENT_TYPE_CONTINUE) {
            // Resting contacts would flood scripts: only deep ones, and at most every 10 sub-steps.
            report = contact.distance < -0.002f && contact.readyForContinue(step);
        }
        if (report) {
            const glm::vec3 penetration = contact.distance * contact.normalWorldOnB;
            if (a && a->isLocallyOwnedOrShouldBe()) {
                const glm::vec3 velocityChange =
                    a->getObjectLinearVelocityChange() + (b ? b->getObjectLinearVelocityChange() : glm::vec3(0.0f));
                _collisionEvents.push_back({type, a->getObjectID(), b ? b->getObjectID() : QUuid(),
                                            contact.positionWorldOnB + _originOffset, penetration, velocityChange});
            } else if (b && b->isLocallyOwnedOrShouldBe()) {
                const glm::vec3 velocityChange =
                    b->getObjectLinearVelocityChange() + (a ? a->getObjectLinearVelocityChange() : glm::vec3(0.0f));
                _collisionEvents.push_back({type, b->getObjectID(), a ? a->getObjectID() : QUuid(),
                                            contact.positionWorldOnB + penetration + _originOffset, -penetration,
                                            velocityChange});
            }
        }
        if (type == CONTACT_EVENT_TYPE_END) {
            it = _contactMap.erase(it);
        } else {
            ++it;
        }
    }
    return _collisionEvents;
}

std::vector<ContactTestResult> PhysicsEngine::contactTest(uint16_t mask, const ShapeInfo& regionShapeInfo,
                                                          const Transform& regionTransform, uint16_t group,
                                                          float threshold) const {
    ShapeManager* manager = ObjectMotionState::getShapeManager();
    if (!_dynamicsWorld || !manager) {
        return {};
    }
    // The description comes from scripts and is built right here on the main thread.
    if (ShapeFactory::countPoints(regionShapeInfo) > MAX_CONTACT_TEST_POINTS) {
        qCWarning(physicsLog) << "contact test shape has too many points:"
                              << ShapeFactory::countPoints(regionShapeInfo);
        return {};
    }
    const btCollisionShape* shape = manager->acquireShape(regionShapeInfo);
    if (!shape) {
        return {};
    }
    btRigidBody* avatarBody = (mask & MY_AVATAR_GROUP) ? getAvatarBody() : nullptr;
    AllContactsCallback callback(mask, group, shape, regionTransform, avatarBody, threshold);
    _dynamicsWorld->contactTest(&callback.object(), callback);
    return callback.results;
}

bool PhysicsEngine::addDynamic(EntityDynamicPointer dynamic) {
    if (!dynamic || !_dynamicsWorld || !dynamic->isReadyForAdd()) {
        return false;
    }
    const QUuid id = dynamic->getID();
    auto found = _dynamicsByID.find(id);
    if (found != _dynamicsByID.end()) {
        if (found.value() == dynamic) {
            return true;
        }
        removeDynamic(id);
    }
    if (dynamic->isAction()) {
        btActionInterface* action = dynamic->getActionInterface();
        if (!action) {
            return false;
        }
        _dynamicsWorld->addAction(action);
    } else if (dynamic->isConstraint() && dynamic->getConstraint()) {
        _dynamicsWorld->addConstraint(dynamic->getConstraint(), false);
    } else {
        return false;
    }
    _dynamicsByID.insert(id, dynamic);
    for (btRigidBody* body : dynamic->getRigidBodies()) {
        _dynamicIDsByBody[body].insert(id);
    }
    return true;
}

void PhysicsEngine::removeDynamic(const QUuid& dynamicID) {
    auto found = _dynamicsByID.find(dynamicID);
    if (found == _dynamicsByID.end()) {
        return;
    }
    EntityDynamicPointer dynamic = found.value();
    if (!dynamic) {
        return;
    }
    const QList<btRigidBody*> bodies = dynamic->getRigidBodies();
    if (dynamic->isAction()) {
        if (btActionInterface* action = dynamic->getActionInterface()) {
            _dynamicsWorld->removeAction(action);
        }
    } else if (btTypedConstraint* constraint = dynamic->getConstraint()) {
        _dynamicsWorld->removeConstraint(constraint);
    } else {
        qCDebug(physicsLog) << "PhysicsEngine::removeDynamic of constraint failed";
    }
    _dynamicsByID.remove(dynamicID);
    for (btRigidBody* body : bodies) {
        auto ids = _dynamicIDsByBody.find(body);
        if (ids != _dynamicIDsByBody.end()) {
            ids->remove(dynamicID);
            if (ids->isEmpty()) {
                _dynamicIDsByBody.erase(ids);
            }
        }
    }
    dynamic->invalidate();
}

EntityDynamicPointer PhysicsEngine::getDynamicByID(const QUuid& dynamicID) const {
    return _dynamicsByID.value(dynamicID);
}

void PhysicsEngine::forEachDynamic(const std::function<void(EntityDynamicPointer)>& function) {
    for (const EntityDynamicPointer& dynamic : _dynamicsByID) {
        if (dynamic) {
            function(dynamic);
        }
    }
}

QList<EntityDynamicPointer> PhysicsEngine::removeDynamicsForBody(btRigidBody* body) {
    QList<EntityDynamicPointer> removed;
    const QSet<QUuid> ids = _dynamicIDsByBody.value(body);
    for (const QUuid& id : ids) {
        if (id.isNull()) {
            continue;
        }
        EntityDynamicPointer dynamic = _dynamicsByID.value(id);
        if (dynamic) {
            removeDynamic(id);
            removed.push_back(dynamic);
        }
    }
    return removed;
}

void PhysicsEngine::setCharacterController(CharacterController* character) {
    _characterController = character;
}

void PhysicsEngine::setContactAddedCallback(ContactAddedCallback callback) {
    gContactAddedCallback = callback;
}

void PhysicsEngine::dumpStatsIfNecessary() {
    if (!_dumpStatsNextFrame) {
        return;
    }
    _dumpStatsNextFrame = false;
    ProfileZoneTree::instance().incrementFrameCounter();
    if (_saveStatsNextFrame) {
        _saveStatsNextFrame = false;
        printPerformanceStatsToFile(_statsFilename);
    }
    ProfileZoneTree::instance().dumpAll();
}

void PhysicsEngine::saveNextPhysicsStats(const QString& fileName) {
    // The name comes from scripts: only a plain name, and only in the Logs folder.
    const bool bare = !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) &&
                      !fileName.contains(QLatin1Char('\\')) && fileName != QLatin1String(".") &&
                      fileName != QLatin1String("..") && !fileName.contains(QChar(0));
    if (!bare) {
        qCWarning(physicsLog) << "refusing to save physics statistics to" << fileName << "- give a bare file name";
        return;
    }
    _dumpStatsNextFrame = true;
    _saveStatsNextFrame = true;
    _statsFilename = PathUtils::appLocalDataFilePath(LOGS_FOLDER) + fileName;
}

namespace physics_engine {
// Enters the "stepSimulation" zone below the root; false when the last step left none.
bool enterStepNode(ProfileZoneTree::Iterator& iterator) {
    iterator.first();
    for (int index = 0; !iterator.isDone(); iterator.next(), ++index) {
        if (iterator.getCurrentName() == QLatin1String("stepSimulation")) {
            iterator.enterChild(index);
            return true;
        }
    }
    return false;
}
} // namespace physics_engine

void PhysicsEngine::harvestPerformanceStats() {
    ProfileZoneTree::Iterator iterator = ProfileZoneTree::instance().getIterator();
    if (enterStepNode(iterator)) {
        StatsHarvester harvester;
        harvester.recurse(iterator, QStringLiteral("physics/"));
    }
}

void PhysicsEngine::printPerformanceStatsToFile(const QString& fileName) {
    ProfileZoneTree::Iterator iterator = ProfileZoneTree::instance().getIterator();
    if (enterStepNode(iterator)) {
        StatsWriter writer(fileName);
        if (!writer.isOpen()) {
            qCDebug(physicsLog) << "unable to open file " << fileName << " to save stepSimulation() stats";
        }
        writer.recurse(iterator, QString());
    }
}

void PhysicsEngine::setDebugDrawBit(int bit, bool value) {
    if (!_physicsDebugDraw) {
        return;
    }
    int mode = _physicsDebugDraw->getDebugMode();
    mode = value ? (mode | bit) : (mode & ~bit);
    _physicsDebugDraw->setDebugMode(mode);
}

int PhysicsEngine::getDebugDrawMode() const {
    return _physicsDebugDraw ? _physicsDebugDraw->getDebugMode() : 0;
}

void PhysicsEngine::setShowBulletWireframe(bool value) {
    setDebugDrawBit(btIDebugDraw::DBG_DrawWireframe, value);
}
void PhysicsEngine::setShowBulletAABBs(bool value) {
    setDebugDrawBit(btIDebugDraw::DBG_DrawAabb, value);
}
void PhysicsEngine::setShowBulletContactPoints(bool value) {
    setDebugDrawBit(btIDebugDraw::DBG_DrawContactPoints, value);
}
void PhysicsEngine::setShowBulletConstraints(bool value) {
    setDebugDrawBit(btIDebugDraw::DBG_DrawConstraints, value);
}
void PhysicsEngine::setShowBulletConstraintLimits(bool value) {
    setDebugDrawBit(btIDebugDraw::DBG_DrawConstraintLimits, value);
}
