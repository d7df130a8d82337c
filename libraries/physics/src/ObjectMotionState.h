#pragma once

// Binds one simulated object to its Bullet rigid body: shape, mass from density, changes of the
// object turned into body updates, and what the engine asks of every object.

#include <cstdint>

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <LinearMath/btMotionState.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "ShapeInfo.h"

class btCollisionShape;
class btRigidBody;
class ShapeManager;

enum PhysicsMotionType : int32_t {
    MOTION_TYPE_STATIC = 0,
    MOTION_TYPE_DYNAMIC = 1,
    MOTION_TYPE_KINEMATIC = 2,
};

enum MotionStateType : int32_t {
    MOTIONSTATE_TYPE_INVALID = 0,
    MOTIONSTATE_TYPE_ENTITY = 1,
    MOTIONSTATE_TYPE_AVATAR = 2,
    MOTIONSTATE_TYPE_DETAILED = 3,
};

QString motionTypeToString(PhysicsMotionType type);

namespace Simulation {
constexpr uint32_t DIRTY_POSITION = 0x0001;
constexpr uint32_t DIRTY_ROTATION = 0x0002;
constexpr uint32_t DIRTY_LINEAR_VELOCITY = 0x0004;
constexpr uint32_t DIRTY_ANGULAR_VELOCITY = 0x0008;
constexpr uint32_t DIRTY_MASS = 0x0010;
constexpr uint32_t DIRTY_COLLISION_GROUP = 0x0020;
constexpr uint32_t DIRTY_MOTION_TYPE = 0x0040;
constexpr uint32_t DIRTY_SHAPE = 0x0080;
constexpr uint32_t DIRTY_MATERIAL = 0x0400;
constexpr uint32_t DIRTY_PHYSICS_ACTIVATION = 0x0800;
constexpr uint32_t DIRTY_SIMULATOR_ID = 0x1000;
constexpr uint32_t DIRTY_SIMULATION_OWNERSHIP_PRIORITY = 0x2000;

constexpr uint32_t DIRTY_TRANSFORM = 0x0003;
constexpr uint32_t DIRTY_VELOCITIES = 0x000C;
constexpr uint32_t HARD_DIRTY_PHYSICS_FLAGS = 0x00E0;
constexpr uint32_t EASY_DIRTY_PHYSICS_FLAGS = 0x3C1F;
constexpr uint32_t DIRTY_PHYSICS_FLAGS = 0x3CFF;
} // namespace Simulation

class ObjectMotionState : public btMotionState {
public:
    // Mass beyond which bodies are not made heavier.
    static constexpr float MAX_MASS = 2.0e10f;

    static void setShapeManager(ShapeManager* manager);
    static ShapeManager* getShapeManager();
    static void setWorldSimulationStep(uint32_t step);
    static uint32_t getWorldSimulationStep();

    explicit ObjectMotionState(const btCollisionShape* shape);
    ~ObjectMotionState() override;

    ObjectMotionState(const ObjectMotionState&) = delete;
    ObjectMotionState& operator=(const ObjectMotionState&) = delete;

    virtual void handleEasyChanges(uint32_t& flags);
    virtual void updateBodyMassProperties();
    virtual PhysicsMotionType getMotionType() const { return _motionType; }
    virtual void setMass(float mass);
    virtual float getMass() const;
    virtual glm::vec3 getObjectLinearVelocityChange() const { return glm::vec3(0.0f); }
    virtual uint32_t getIncomingDirtyFlags() const = 0;
    virtual void clearIncomingDirtyFlags(uint32_t mask = Simulation::DIRTY_PHYSICS_FLAGS) = 0;
    virtual PhysicsMotionType computePhysicsMotionType() const = 0;
    virtual bool needsNewShape() const;
    virtual bool isMoving() const = 0;
    virtual float getObjectRestitution() const = 0;
    virtual float getObjectFriction() const = 0;
    virtual float getObjectLinearDamping() const = 0;
    virtual float getObjectAngularDamping() const = 0;
    virtual glm::vec3 getObjectPosition() const = 0;
    virtual glm::quat getObjectRotation() const = 0;
    virtual glm::vec3 getObjectLinearVelocity() const = 0;
    virtual glm::vec3 getObjectAngularVelocity() const = 0;
    virtual glm::vec3 getObjectGravity() const = 0;
    virtual QUuid getObjectID() const = 0;
    virtual uint8_t getSimulationPriority() const { return 0; }
    virtual QUuid getSimulatorID() const = 0;
    virtual void bump(uint8_t priority) {}
    virtual QString getName() const { return QString(); }
    virtual ShapeType getShapeType() const = 0;
    virtual void computeCollisionGroupAndMask(int32_t& group, int32_t& mask) const = 0;
    virtual bool isLocallyOwned() const { return false; }
    virtual bool isLocallyOwnedOrShouldBe() const { return false; }
    virtual void saveKinematicState(float timeStep);
    virtual void setMotionType(PhysicsMotionType motionType) { _motionType = motionType; }
    virtual void setRigidBody(btRigidBody* body);
    virtual void setShape(const btCollisionShape* shape);

    MotionStateType getType() const { return _type; }
    const btCollisionShape* getShape() const { return _shape; }
    btRigidBody* getRigidBody() const { return _body; }
    bool isActive() const;

    bool hasInternalKinematicChanges() const { return _hasInternalKinematicChanges; }
    void dirtyInternalKinematicChanges() const { _hasInternalKinematicChanges = true; }
    void clearInternalKinematicChanges() const { _hasInternalKinematicChanges = false; }

    void updateBodyMaterialProperties();
    void updateBodyVelocities();
    void updateLastKinematicStep();
    void updateCCDConfiguration();
    uint32_t getLastKinematicStep() const { return _lastKinematicStep; }
    float getDensity() const { return _density; }

    glm::vec3 getBodyLinearVelocity() const;
    glm::vec3 getBodyAngularVelocity() const;
    glm::vec3 getBodyLinearVelocityGTSigma() const;

protected:
    MotionStateType _type{MOTIONSTATE_TYPE_INVALID};
    PhysicsMotionType _motionType{MOTION_TYPE_STATIC};
    const btCollisionShape* _shape;
    btRigidBody* _body{nullptr};
    float _density{1.0f};
    uint32_t _lastKinematicStep;
    mutable bool _hasInternalKinematicChanges{false};
};

using SetOfMotionStates = QSet<ObjectMotionState*>;
using VectorOfMotionStates = QVector<ObjectMotionState*>;
