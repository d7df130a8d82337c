#pragma once

// Small stand-ins for the simulations that drive the physics library: a configurable motion
// state, a capsule character controller, and a test action and constraint.

#include <memory>

#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <btBulletDynamicsCommon.h>

#include "CharacterController.h"
#include "ObjectDynamic.h"
#include "ObjectMotionState.h"
#include "PhysicsEngine.h"
#include "PhysicsHelpers.h"
#include "ShapeFactory.h"
#include "ShapeInfo.h"
#include "ShapeManager.h"

namespace physics_test {

class TestMotionState : public ObjectMotionState {
public:
    TestMotionState(const ShapeInfo& info, PhysicsMotionType motionType = MOTION_TYPE_DYNAMIC,
                    const glm::vec3& position = glm::vec3(0.0f))
        : ObjectMotionState(ObjectMotionState::getShapeManager()->acquireShape(info)), motionType(motionType),
          position(position), id(QUuid::createUuid()) {
        _type = MOTIONSTATE_TYPE_ENTITY;
    }

    void getWorldTransform(btTransform& transform) const override {
        transform.setOrigin(glmToBullet(position));
        transform.setRotation(glmToBullet(rotation));
    }
    void setWorldTransform(const btTransform& transform) override {
        ++setWorldTransformCalls;
        position = bulletToGLM(transform.getOrigin());
        rotation = bulletToGLM(transform.getRotation());
    }
    uint32_t getIncomingDirtyFlags() const override { return dirtyFlags; }
    void clearIncomingDirtyFlags(uint32_t mask) override { dirtyFlags &= ~mask; }
    PhysicsMotionType computePhysicsMotionType() const override { return motionType; }
    bool isMoving() const override { return moving; }
    float getObjectRestitution() const override { return 0.5f; }
    float getObjectFriction() const override { return 0.5f; }
    float getObjectLinearDamping() const override { return 0.0f; }
    float getObjectAngularDamping() const override { return 0.0f; }
    glm::vec3 getObjectPosition() const override { return position; }
    glm::quat getObjectRotation() const override { return rotation; }
    glm::vec3 getObjectLinearVelocity() const override { return velocity; }
    glm::vec3 getObjectAngularVelocity() const override { return angularVelocity; }
    glm::vec3 getObjectGravity() const override { return gravity; }
    QUuid getObjectID() const override { return id; }
    uint8_t getSimulationPriority() const override { return priority; }
    QUuid getSimulatorID() const override { return simulatorID; }
    void bump(uint8_t bumpPriority) override { bumps.push_back(bumpPriority); }
    ShapeType getShapeType() const override { return SHAPE_TYPE_BOX; }
    void computeCollisionGroupAndMask(int32_t& group, int32_t& mask) const override {
        group = collisionGroup;
        mask = collisionMask;
    }
    bool isLocallyOwned() const override { return locallyOwned; }
    bool isLocallyOwnedOrShouldBe() const override { return locallyOwned; }
    float getMass() const override { return massOverride ? *massOverride : ObjectMotionState::getMass(); }
    glm::vec3 getObjectLinearVelocityChange() const override { return velocityChange; }

    void setType(MotionStateType type) { _type = type; }

    PhysicsMotionType motionType;
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 velocity{0.0f};
    glm::vec3 angularVelocity{0.0f};
    glm::vec3 gravity{0.0f};
    glm::vec3 velocityChange{0.0f};
    QUuid id;
    QUuid simulatorID;
    uint8_t priority{0};
    bool locallyOwned{false};
    bool moving{true};
    uint32_t dirtyFlags{0};
    int32_t collisionGroup{1};
    int32_t collisionMask{0xFFFF};
    std::unique_ptr<float> massOverride;
    QVector<uint8_t> bumps;
    int setWorldTransformCalls{0};
};

inline ShapeInfo boxInfo(const glm::vec3& halfExtents) {
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_BOX, halfExtents);
    return info;
}

inline ShapeInfo sphereInfo(float radius) {
    ShapeInfo info;
    info.setSphere(radius);
    return info;
}

// The own avatar's four operations, on a capsule hull made from the bounding box.
class TestCharacterController : public CharacterController {
public:
    TestCharacterController() : CharacterController(followTimes) {}

    void updateShapeIfNecessary() override {
        if (!(_pendingFlags & PENDING_FLAG_UPDATE_SHAPE)) {
            return;
        }
        _pendingFlags &= ~PENDING_FLAG_UPDATE_SHAPE;
        if (_radius <= 0.0f) {
            return;
        }
        auto* hull = new btConvexHullShape();
        for (const glm::vec3& d : ShapeFactory::unitSphereDirections()) {
            const glm::vec3 p = _radius * d;
            const float shift = d.y >= 0.0f ? _halfHeight : -_halfHeight;
            hull->addPoint(btVector3(p.x, p.y + shift, p.z), false);
        }
        hull->recalcLocalAabb();
        if (_rigidBody) {
            btCollisionShape* old = _rigidBody->getCollisionShape();
            _rigidBody->setCollisionShape(hull);
            delete old;
        } else {
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, hull);
            _rigidBody = new btRigidBody(info);
            _rigidBody->setSleepingThresholds(0.0f, 0.0f);
            _rigidBody->setAngularFactor(0.0f);
        }
        updateMassProperties();
        _rigidBody->setWorldTransform(btTransform(glmToBullet(_rotation), _position));
    }
    int32_t computeCollisionMask() const override {
        if (_collisionless && _collisionlessAllowed) {
            return 0;
        }
        return collideWithOtherAvatars ? 0x7FFFFFF7 : 0x7FFFFFE7;
    }
    void handleChangedCollisionMask() override {
        if (_pendingFlags & PENDING_FLAG_UPDATE_COLLISION_MASK) {
            _pendingFlags &= ~PENDING_FLAG_UPDATE_COLLISION_MASK;
            _pendingFlags |= PENDING_FLAG_REMOVE_FROM_SIMULATION | PENDING_FLAG_ADD_TO_SIMULATION;
            updateGravity();
        }
    }
    void updateMassProperties() override {
        btVector3 inertia(1.0f, 1.0f, 1.0f);
        _rigidBody->getCollisionShape()->calculateLocalInertia(mass, inertia);
        _rigidBody->setMassProps(mass, inertia);
    }

    // Test access to what the avatar writes and reads directly.
    void setState(State state) { CharacterController::setState(state); }
    void setStuck(bool stuck) { _isStuck = stuck; }
    void setStepPoint(float height, const btVector3& normal) {
        _stepHeight = height;
        _stepNormal = normal;
    }
    void setHasSupport(bool support) { _hasSupport = support; }
    void setPreSimulationVelocity(const glm::vec3& v) { _preSimulationVelocity = glmToBullet(v); }
    void runUpdateState() { updateState(); }
    void setTargetVelocity(const glm::vec3& v) { _targetVelocity = glmToBullet(v); }
    float getWalkingGravity() const { return _walkingGravity; }

    float followTimes[3]{0.0f, 0.0f, 0.0f};
    float mass{100.0f};
    bool collideWithOtherAvatars{true};
};

class TestAction : public ObjectAction {
public:
    TestAction(const QUuid& id, btRigidBody* body) : ObjectAction(id), body(body) {}
    void updateAction(btCollisionWorld* world, btScalar dt) override { ++calls; }
    btRigidBody* getRigidBody() override { return body; }
    void invalidate() override { ++invalidations; }
    btRigidBody* body;
    int calls{0};
    int invalidations{0};
};

class TestConstraint : public ObjectConstraint {
public:
    TestConstraint(const QUuid& id, btRigidBody* a, btRigidBody* b) : ObjectConstraint(id), a(a), b(b) {
        if (a && b) {
            constraint = std::make_unique<btPoint2PointConstraint>(*a, *b, btVector3(0.5f, 0.0f, 0.0f),
                                                                   btVector3(-0.5f, 0.0f, 0.0f));
        }
    }
    QList<btRigidBody*> getRigidBodies() override { return {a, b}; }
    btTypedConstraint* getConstraint() override { return constraint.get(); }
    btRigidBody* a;
    btRigidBody* b;
    std::unique_ptr<btPoint2PointConstraint> constraint;
};

// An engine with its shape manager, and motion states it cleans up.
class EngineFixture {
public:
    EngineFixture() : engine(std::make_shared<PhysicsEngine>(glm::vec3(0.0f))) {
        ObjectMotionState::setShapeManager(&shapes);
        engine->init();
    }
    ~EngineFixture() {
        SetOfMotionStates all;
        for (auto& state : states) {
            all.insert(state.get());
        }
        engine->removeSetOfObjects(all);
        states.clear();
        engine.reset();
        ObjectMotionState::setShapeManager(nullptr);
    }
    TestMotionState* add(const ShapeInfo& info, PhysicsMotionType type, const glm::vec3& position) {
        states.push_back(std::make_unique<TestMotionState>(info, type, position));
        TestMotionState* state = states.back().get();
        PhysicsEngine::Transaction transaction;
        transaction.objectsToAdd.push_back(state);
        engine->processTransaction(transaction);
        return state;
    }
    void step(int frames, float dt = 1.0f / 90.0f) {
        for (int i = 0; i < frames; ++i) {
            engine->stepSimulation(dt);
            if (engine->hasOutgoingChanges()) {
                engine->getChangedMotionStates();
            }
        }
    }

    ShapeManager shapes;
    std::shared_ptr<PhysicsEngine> engine;
    std::vector<std::unique_ptr<TestMotionState>> states;
};

} // namespace physics_test
