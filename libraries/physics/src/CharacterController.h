#pragma once

// Moves the own avatar through the physics world: a dynamic body steered by velocity motors every
// sub-step (as a Bullet action), a ghost for nearby ray tests, and a per-frame state machine
// (ground, take-off, in air, hover, seated) that decides gravity and jumps. The own avatar's
// subclass builds the shape and body.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletDynamics/Character/btCharacterControllerInterface.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "CharacterGhostObject.h"

class btCollisionObject;
class btCollisionObjectWrapper;
class btManifoldPoint;
class btRigidBody;
class PhysicsEngine;

struct CharacterMotor {
    CharacterMotor(const glm::vec3& velocity, const glm::quat& rotation, float horizontalTimescale,
                   float verticalTimescale = -1.0f);
    btVector3 velocity{0.0f, 0.0f, 0.0f};
    btQuaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    float hTimescale;
    float vTimescale;
};

class CharacterController : public btCharacterControllerInterface {
public:
    enum class State : int32_t { Ground = 0, Takeoff, InAir, Hover, Seated };

    static constexpr uint32_t PENDING_FLAG_ADD_TO_SIMULATION = 0x01;
    static constexpr uint32_t PENDING_FLAG_REMOVE_FROM_SIMULATION = 0x02;
    static constexpr uint32_t PENDING_FLAG_UPDATE_SHAPE = 0x04;
    static constexpr uint32_t PENDING_FLAG_JUMP = 0x08;
    static constexpr uint32_t PENDING_FLAG_UPDATE_COLLISION_MASK = 0x10;
    static constexpr uint32_t PENDING_FLAG_RESET_STATE = 0x20;
    static constexpr uint32_t PENDING_FLAG_ADD_DETAILED_TO_SIMULATION = 0x40;
    static constexpr uint32_t PENDING_FLAG_REMOVE_DETAILED_FROM_SIMULATION = 0x80;

    static constexpr int32_t MY_AVATAR_GROUP = 8;
    static constexpr int32_t ALL_BUT_MY_AVATAR_MASK = 0x7FFFFFF7;

    using Clock = std::function<uint64_t()>;

    // followTimes: the avatar's rotation, horizontal and vertical follow times.
    explicit CharacterController(const float* followTimes);
    ~CharacterController() override;

    CharacterController(const CharacterController&) = delete;
    CharacterController& operator=(const CharacterController&) = delete;

    // btActionInterface and btCharacterControllerInterface
    void updateAction(btCollisionWorld* collisionWorld, btScalar deltaTime) override;
    void debugDraw(btIDebugDraw* debugDrawer) override {}
    void setWalkDirection(const btVector3& walkDirection) override {}
    void setVelocityForTimeInterval(const btVector3& velocity, btScalar timeInterval) override {}
    void reset(btCollisionWorld* collisionWorld) override {}
    void warp(const btVector3& origin) override {}
    void preStep(btCollisionWorld* collisionWorld) override;
    void playerStep(btCollisionWorld* collisionWorld, btScalar dt) override;
    bool canJump() const override { return false; }
    void jump(const btVector3& dir = btVector3(0.0f, 0.0f, 0.0f)) override;
    bool onGround() const override;
    void setUpInterpolate(bool value) override {}

    virtual void addToSimulation();
    virtual void updateShapeIfNecessary() = 0;
    virtual int32_t computeCollisionMask() const = 0;
    virtual void handleChangedCollisionMask() = 0;
    virtual void updateMassProperties() = 0;

    void setPhysicsEngine(const std::shared_ptr<PhysicsEngine>& engine);
    void preSimulation();
    void postSimulation();

    void setPositionAndOrientation(const glm::vec3& position, const glm::quat& orientation);
    void getAvatarPositionAndOrientation(glm::vec3& position, glm::quat& rotation) const;
    bool getRigidBodyLocation(glm::vec3& avatarRigidBodyPosition, glm::quat& avatarRigidBodyRotation) const;
    void setLocalBoundingBox(const glm::vec3& corner, const glm::vec3& scale);
    void setFollowParameters(const glm::mat4& desiredWorldMatrix);
    glm::vec3 getFollowLinearDisplacement() const;
    glm::quat getFollowAngularDisplacement() const;
    glm::vec3 getFollowVelocity() const;
    glm::vec3 getLinearVelocity() const;
    glm::vec3 getVelocityChange() const;
    void setParentVelocity(const glm::vec3& parentVelocity);
    void clearMotors();
    void addMotor(const glm::vec3& velocity, const glm::quat& rotation, float horizTimescale,
                  float vertTimescale = -1.0f);
    void updateGravity();
    void setCollisionless(bool collisionless);
    void setCollisionlessAllowed(bool value);
    void requestStateReset() { _pendingFlags |= PENDING_FLAG_RESET_STATE; }
    float getCollisionBrakeAttenuation() const { return 1.0f - 0.5f * _collisionBrake; }

    // Written by the avatar before each step.
    void setLinearAcceleration(const glm::vec3& acceleration);
    void setSeated(bool isSeated) { _isSeated = isSeated; }
    void setScaleFactor(float scale) { _scaleFactor = scale; }
    void setFlightPermitted(bool value) { _flightPermitted = value; }
    void setFlightPreferred(bool value) { _flightPreferred = value; }
    void setHoverOffGround(bool value) { _hoverOffGround = value; }
    void setWalkingGravity(float gravity) { _walkingGravity = gravity; }
    void setStepUpEnabled(bool enabled) { _stepUpEnabled = enabled; }

    State getState() const { return _state; }
    btRigidBody* getRigidBody() const { return _rigidBody; }
    CharacterGhostObject& getGhost() { return _ghost; }
    float getGravity() const { return _gravity; }
    float getRadius() const { return _radius; }
    float getHalfHeight() const { return _halfHeight; }
    float getMinStepHeight() const { return _minStepHeight; }
    float getMaxStepHeight() const { return _maxStepHeight; }
    float getStepHeight() const { return _stepHeight; }
    float getFloorDistance() const { return _floorDistance; }
    glm::vec3 getShapeOffset() const { return _shapeOffset; }
    glm::vec3 getTargetVelocity() const;
    bool isStuck() const { return _isStuck; }
    bool hasSupport() const { return _hasSupport; }
    bool isSteppingUp() const { return _steppingUp; }
    bool isInWorld() const { return _inWorld; }
    bool isCollisionless() const { return _collisionless; }
    bool isCollisionlessAllowed() const { return _collisionlessAllowed; }
    uint32_t getPendingFlags() const { return _pendingFlags; }
    uint32_t getJumpButtonDownCount() const { return _jumpButtonDownCount; }
    float getCollisionBrake() const { return _collisionBrake; }

    // Microseconds since 1970; replaceable so tests control the state machine's timers.
    void setClock(Clock clock);

    // The motors' blend for one sub-step, without the body (also what playerStep uses).
    void computeNewVelocity(btScalar dt, btVector3& velocity);
    bool checkForSupport(btCollisionWorld* collisionWorld);

    // Bullet's contact-added callback while stuck: cancels deep contacts with triangle meshes.
    static bool stuckContactCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* colObj0Wrap, int partId0,
                                     int index0, const btCollisionObjectWrapper* colObj1Wrap, int partId1, int index1);
    static bool isStuckContactIgnored();
    static size_t numIgnoredStuckObjects();

protected:
    void updateState();
    void applyMotor(int index, btScalar dt, btVector3& worldVelocity, std::vector<btVector3>& velocities,
                    std::vector<btScalar>& weights);
    void setState(State state);
    void installStuckCallback(bool install);

    std::vector<CharacterMotor> _motors;
    CharacterGhostObject _ghost;
    btVector3 _currentUp{0.0f, 1.0f, 0.0f};
    btVector3 _targetVelocity{0.0f, 0.0f, 0.0f};
    btVector3 _parentVelocity{0.0f, 0.0f, 0.0f};
    btVector3 _preSimulationVelocity{0.0f, 0.0f, 0.0f};
    btVector3 _velocityChange{0.0f, 0.0f, 0.0f};
    btTransform _followTargetTransform;
    const float* _followTimes;
    btVector3 _position{0.0f, 0.0f, 0.0f};
    glm::quat _rotation;
    glm::vec3 _shapeOffset{0.0f};
    uint64_t _rayHitStartTime{0};
    uint64_t _takeoffStartTime{0};
    uint64_t _jumpButtonDownStartTime{0};
    uint32_t _jumpButtonDownCount{0};
    uint32_t _takeoffJumpButtonID{0};
    btVector3 _stepPoint{0.0f, 0.0f, 0.0f};
    btVector3 _stepNormal{0.0f, 0.0f, 0.0f};
    float _stepHeight{0.0f};
    float _minStepHeight{0.0f};
    float _maxStepHeight{0.0f};
    float _floorCosine;
    float _halfHeight{0.0f};
    float _radius{0.0f};
    float _floorDistance{20.0f};
    bool _steppingUp{false};
    bool _stepUpEnabled{true};
    bool _hasSupport{false};
    float _gravity{0.0f};
    float _walkingGravity{-9.8f};
    float _followTime{0.0f};
    btVector3 _followLinearDisplacement{0.0f, 0.0f, 0.0f};
    btQuaternion _followAngularDisplacement{0.0f, 0.0f, 0.0f, 1.0f};
    btVector3 _linearAcceleration{0.0f, 0.0f, 0.0f};
    btVector3 _netCollisionImpulse{0.0f, 0.0f, 0.0f};
    State _state{State::Hover};
    bool _isStuck{false};
    bool _isSeated{false};
    float _collisionBrake{0.0f};
    std::shared_ptr<PhysicsEngine> _physicsEngine;
    btRigidBody* _rigidBody{nullptr};
    uint32_t _pendingFlags{PENDING_FLAG_UPDATE_SHAPE};
    uint32_t _previousFlags{0};
    uint32_t _stuckTransitionCount{0};
    bool _inWorld{false};
    bool _flightPermitted{true};
    bool _flightPreferred{true};
    bool _hoverOffGround{true};
    bool _collisionlessAllowed{true};
    bool _collisionless{false};
    float _scaleFactor{1.0f};
    Clock _clock;
    bool _ownsContactCallback{false};
    ContactAddedCallback _previousContactCallback{nullptr};
};
