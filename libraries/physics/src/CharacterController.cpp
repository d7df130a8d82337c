// Moves the own avatar through the physics world.
#include "CharacterController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Clock.h"
#include "ClosestNotMe.h"
#include "PhysicsEngine.h"
#include "PhysicsHelpers.h"
#include "PhysicsLogging.h"
#include "ThreadSafeDynamicsWorld.h"

namespace character_controller {

constexpr float MIN_TIMESCALE = 0.05f;
constexpr float MAX_TIMESCALE = 60.0f;
constexpr float MIN_TARGET_SPEED_SQUARED = 1.0e-6f;
constexpr uint64_t RAY_HIT_MEMORY_USEC = 500000;
constexpr uint64_t TAKEOFF_USEC = 5000;
constexpr uint64_t HOVER_THRESHOLD_USEC = 500000;
constexpr float MAX_WALKING_SPEED = 2.65f;
constexpr float MAX_HOVER_HORIZONTAL_SPEED = 1.9875001f;
constexpr float FOLLOW_TIME_THRESHOLD = 0.005f;
constexpr uint32_t STUCK_TRANSITION_LIMIT = 6;
constexpr float COLLISION_BRAKE_TIMESCALE = 0.2f;

// One set for the process: Bullet's contact-added callback is process-wide too.
std::unordered_set<const btCollisionObject*> ignoredStuckObjects;
bool stuckContactIgnored = false;

bool deepContact(float distance, float impulse) {
    return distance < -0.1f || impulse > 1000.0f || (distance < -0.05f && impulse > 500.0f);
}

bool isIdentity(const btQuaternion& q) {
    return q.getX() == 0.0f && q.getY() == 0.0f && q.getZ() == 0.0f;
}

} // namespace character_controller

using namespace character_controller;

CharacterMotor::CharacterMotor(const glm::vec3& vel, const glm::quat& rot, float horizontalTimescale,
                               float verticalTimescale)
    : velocity(glmToBullet(vel)), rotation(glmToBullet(rot)) {
    hTimescale = std::max(horizontalTimescale, MIN_TIMESCALE);
    vTimescale = verticalTimescale < 0.0f ? hTimescale : std::max(verticalTimescale, MIN_TIMESCALE);
}

CharacterController::CharacterController(const float* followTimes)
    : _followTimes(followTimes), _floorCosine(std::cos(1.0471976f)), _clock(microsecondsSinceEpoch) {
    _followTargetTransform.setIdentity();
}

CharacterController::~CharacterController() {
    // Out of the world first: a world that outlives us must never step a freed body or action.
    installStuckCallback(false);
    if (_physicsEngine && _physicsEngine->getDynamicsWorld() && _inWorld) {
        ThreadSafeDynamicsWorld* world = _physicsEngine->getDynamicsWorld();
        if (_rigidBody) {
            world->removeRigidBody(_rigidBody);
        }
        world->removeAction(this);
        _inWorld = false;
    }
    if (_physicsEngine) {
        if (_physicsEngine->getCharacterController() == this) {
            _physicsEngine->setCharacterController(nullptr);
        }
        _physicsEngine->removeContacts(nullptr);
    }
    _ghost.setCollisionWorld(nullptr);
    if (_rigidBody) {
        btCollisionShape* shape = _rigidBody->getCollisionShape();
        delete _rigidBody;
        delete shape;
        _rigidBody = nullptr;
    }
    _physicsEngine.reset();
}

void CharacterController::setClock(Clock clock) {
    _clock = clock ? std::move(clock) : Clock(microsecondsSinceEpoch);
}

void CharacterController::setPhysicsEngine(const std::shared_ptr<PhysicsEngine>& engine) {
    if (!_physicsEngine && engine) {
        _physicsEngine = engine;
    }
}

void CharacterController::jump(const btVector3& dir) {
    _pendingFlags |= PENDING_FLAG_JUMP;
}

bool CharacterController::onGround() const {
    return _floorDistance < 0.3f * _radius || _hasSupport;
}

void CharacterController::setLinearAcceleration(const glm::vec3& acceleration) {
    _linearAcceleration = glmToBullet(acceleration);
}

glm::vec3 CharacterController::getTargetVelocity() const {
    return bulletToGLM(_targetVelocity);
}

void CharacterController::setState(State state) {
    if (state != _state) {
        _state = state;
        updateGravity();
    }
}

void CharacterController::updateGravity() {
    const bool weightless = _state == State::Hover || computeCollisionMask() == 0 || _isStuck;
    _gravity = weightless ? 0.0f : _walkingGravity;
    if (_rigidBody) {
        _rigidBody->setGravity(_gravity * _currentUp);
    }
}

void CharacterController::setCollisionless(bool collisionless) {
    if (collisionless != _collisionless) {
        _collisionless = collisionless;
        _pendingFlags |= PENDING_FLAG_UPDATE_COLLISION_MASK;
    }
}

void CharacterController::setCollisionlessAllowed(bool value) {
    if (value != _collisionlessAllowed) {
        _collisionlessAllowed = value;
        _pendingFlags |= PENDING_FLAG_UPDATE_COLLISION_MASK;
    }
}

void CharacterController::setPositionAndOrientation(const glm::vec3& position, const glm::quat& orientation) {
    _currentUp = glmToBullet(orientation * glm::vec3(0.0f, 1.0f, 0.0f));
    if (_rigidBody) {
        _rigidBody->setGravity(_gravity * _currentUp);
    }
    _rotation = orientation;
    _position = glmToBullet(position + orientation * _shapeOffset);
}

void CharacterController::getAvatarPositionAndOrientation(glm::vec3& position, glm::quat& rotation) const {
    if (!_rigidBody) {
        return;
    }
    const btTransform& transform = _rigidBody->getWorldTransform();
    rotation = bulletToGLM(transform.getRotation());
    position = bulletToGLM(transform.getOrigin()) - rotation * _shapeOffset;
}

bool CharacterController::getRigidBodyLocation(glm::vec3& position, glm::quat& rotation) const {
    if (!_rigidBody) {
        return false;
    }
    const btTransform& transform = _rigidBody->getWorldTransform();
    position = bulletToGLM(transform.getOrigin());
    rotation = bulletToGLM(transform.getRotation());
    return true;
}

void CharacterController::setLocalBoundingBox(const glm::vec3& corner, const glm::vec3& scale) {
    const float radius = 0.5f * std::sqrt(0.5f * (scale.x * scale.x + scale.z * scale.z));
    const float halfHeight = std::max(0.0f, 0.5f * scale.y - radius);
    if (std::fabs(radius - _radius) > FLT_EPSILON || std::fabs(halfHeight - _halfHeight) > FLT_EPSILON) {
        _pendingFlags |= PENDING_FLAG_REMOVE_FROM_SIMULATION | PENDING_FLAG_ADD_TO_SIMULATION |
                         PENDING_FLAG_UPDATE_SHAPE | PENDING_FLAG_ADD_DETAILED_TO_SIMULATION |
                         PENDING_FLAG_REMOVE_DETAILED_FROM_SIMULATION;
        _radius = radius;
        _halfHeight = halfHeight;
        _maxStepHeight = 0.65f * (_halfHeight + _radius);
        _minStepHeight = 0.005f * (_halfHeight + _radius);
    }
    _shapeOffset = glm::vec3(corner.x + 0.5f * scale.x, corner.y + 0.5f * scale.y, -(corner.z + 0.5f * scale.z));
    if (_rigidBody) {
        _rigidBody->setCcdSweptSphereRadius(_halfHeight);
        _rigidBody->setCcdMotionThreshold(_radius);
    }
}

void CharacterController::setFollowParameters(const glm::mat4& desiredWorldMatrix) {
    btTransform transform;
    transform.setFromOpenGLMatrix(&desiredWorldMatrix[0][0]);
    btTransform offset;
    offset.setIdentity();
    offset.setOrigin(glmToBullet(_shapeOffset));
    _followTargetTransform = transform * offset;
}

glm::vec3 CharacterController::getFollowLinearDisplacement() const {
    return bulletToGLM(_followLinearDisplacement);
}

glm::quat CharacterController::getFollowAngularDisplacement() const {
    return bulletToGLM(_followAngularDisplacement);
}

glm::vec3 CharacterController::getFollowVelocity() const {
    return _followTime > 0.0f ? bulletToGLM(_followLinearDisplacement) / _followTime : glm::vec3(0.0f);
}

glm::vec3 CharacterController::getLinearVelocity() const {
    return _rigidBody ? bulletToGLM(_rigidBody->getLinearVelocity()) : glm::vec3(0.0f);
}

glm::vec3 CharacterController::getVelocityChange() const {
    return _rigidBody ? bulletToGLM(_velocityChange) : glm::vec3(0.0f);
}

void CharacterController::setParentVelocity(const glm::vec3& parentVelocity) {
    _parentVelocity = glmToBullet(parentVelocity);
}

void CharacterController::clearMotors() {
    _motors.clear();
}

void CharacterController::addMotor(const glm::vec3& velocity, const glm::quat& rotation, float horizTimescale,
                                   float vertTimescale) {
    _motors.emplace_back(velocity, rotation, horizTimescale, vertTimescale);
}

void CharacterController::preSimulation() {
    if (_physicsEngine && (_pendingFlags & PENDING_FLAG_REMOVE_FROM_SIMULATION)) {
        if (_inWorld) {
            if (_rigidBody) {
                _physicsEngine->getDynamicsWorld()->removeRigidBody(_rigidBody);
                _physicsEngine->getDynamicsWorld()->removeAction(this);
            }
            _inWorld = false;
        }
        _pendingFlags &= ~PENDING_FLAG_REMOVE_FROM_SIMULATION;
        _physicsEngine->removeContacts(nullptr);
    }
    updateShapeIfNecessary();
    if (_physicsEngine && (_pendingFlags & PENDING_FLAG_ADD_TO_SIMULATION)) {
        addToSimulation();
    }
    if (_rigidBody) {
        _rigidBody->setWorldTransform(btTransform(glmToBullet(_rotation), _position));
        _preSimulationVelocity = _rigidBody->getLinearVelocity();
        updateState();
    }
    _previousFlags = _pendingFlags;
    _pendingFlags &= ~PENDING_FLAG_JUMP;
    _followTime = 0.0f;
    _followLinearDisplacement.setZero();
    _followAngularDisplacement = btQuaternion::getIdentity();
    if (_isStuck) {
        ignoredStuckObjects.clear();
    }
}

void CharacterController::postSimulation() {
    if (_rigidBody) {
        _velocityChange = _rigidBody->getLinearVelocity() - _preSimulationVelocity;
    }
}

void CharacterController::addToSimulation() {
    if (!_rigidBody || !_physicsEngine || !_physicsEngine->getDynamicsWorld()) {
        return;
    }
    if (_inWorld) {
        _pendingFlags &= ~PENDING_FLAG_ADD_DETAILED_TO_SIMULATION;
        return;
    }
    ThreadSafeDynamicsWorld* world = _physicsEngine->getDynamicsWorld();
    const int32_t mask = computeCollisionMask();
    updateMassProperties();
    _pendingFlags &= ~(PENDING_FLAG_ADD_DETAILED_TO_SIMULATION | PENDING_FLAG_JUMP);
    world->addRigidBody(_rigidBody, MY_AVATAR_GROUP, mask);
    world->addAction(this);
    _inWorld = true;
    _rigidBody->setGravity(_gravity * _currentUp);
    _rigidBody->setCollisionFlags(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    _rigidBody->setCcdSweptSphereRadius(_halfHeight);
    _rigidBody->setCcdMotionThreshold(_radius);
    const btCollisionShape* shape = _rigidBody->getCollisionShape();
    if (shape && shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE) {
        _ghost.setCharacterShape(static_cast<const btConvexHullShape*>(shape));
    }
    _ghost.setCollisionGroupAndMask(MY_AVATAR_GROUP, mask & ~MY_AVATAR_GROUP);
    _ghost.setCollisionWorld(world);
    _ghost.setRadiusAndHalfHeight(_radius, _halfHeight);
    _ghost.setWorldTransform(_rigidBody->getWorldTransform());
    if (_pendingFlags & PENDING_FLAG_UPDATE_SHAPE) {
        _pendingFlags |= PENDING_FLAG_REMOVE_FROM_SIMULATION | PENDING_FLAG_ADD_TO_SIMULATION |
                         PENDING_FLAG_ADD_DETAILED_TO_SIMULATION | PENDING_FLAG_REMOVE_DETAILED_FROM_SIMULATION;
    } else {
        _pendingFlags &= ~PENDING_FLAG_ADD_TO_SIMULATION;
    }
}

void CharacterController::updateState() {
    if (!_physicsEngine || !_physicsEngine->getDynamicsWorld()) {
        return;
    }
    if (_pendingFlags & PENDING_FLAG_RESET_STATE) {
        if (_state != State::Hover) {
            _state = State::Hover;
            updateGravity();
        }
        _hasSupport = false;
        _stepHeight = _minStepHeight;
        _pendingFlags &= ~PENDING_FLAG_RESET_STATE;
    }
    const uint64_t now = _clock();
    const int32_t mask = computeCollisionMask();
    const float rayLength = _radius + (mask != 0 ? 20.0f * _scaleFactor : 0.35f * _scaleFactor);
    const btVector3 rayStart = _position;
    const btVector3 rayEnd = _position - rayLength * _currentUp;
    ClosestNotMe rayCallback(_rigidBody);
    rayCallback.m_rayFromWorld = rayStart;
    rayCallback.m_rayToWorld = rayEnd;
    _physicsEngine->getDynamicsWorld()->rayTest(rayStart, rayEnd, rayCallback);
    bool rayHasHit = rayCallback.hasHit();
    if (rayHasHit) {
        _rayHitStartTime = now;
        _floorDistance = rayLength * rayCallback.m_closestHitFraction - (_halfHeight + _radius);
    } else if (now - _rayHitStartTime < RAY_HIT_MEMORY_USEC) {
        rayHasHit = true;
    } else {
        _floorDistance = FLT_MAX;
    }

    const bool jumpRequested = _pendingFlags & PENDING_FLAG_JUMP;
    if (jumpRequested && !(_previousFlags & PENDING_FLAG_JUMP)) {
        _jumpButtonDownStartTime = now;
        ++_jumpButtonDownCount;
    }
    const btVector3 velocity = _preSimulationVelocity;
    const float jumpSpeed = std::sqrt(19.6f * std::max(1.2755102f * _scaleFactor, 0.25f));
    const uint64_t hoverThreshold =
        std::min(uint64_t(double(HOVER_THRESHOLD_USEC) * double(_scaleFactor)), HOVER_THRESHOLD_USEC);

    if (mask == 0) {
        if (_isSeated) {
            _state = State::Seated;
        } else if (rayHasHit && velocity.length() <= MAX_WALKING_SPEED) {
            _state = State::Ground;
        } else {
            _state = State::Hover;
        }
        return;
    }
    const float upSpeed = velocity.dot(_currentUp);
    const float horizontalSpeed = (velocity - upSpeed * _currentUp).length();
    switch (_state) {
    case State::Ground:
        if (!rayHasHit && !_hasSupport) {
            setState(_hoverOffGround ? State::Hover : State::InAir);
        } else if (jumpRequested && _jumpButtonDownCount != _takeoffJumpButtonID) {
            _takeoffJumpButtonID = _jumpButtonDownCount;
            _takeoffStartTime = now;
            setState(State::Takeoff);
        } else if (rayHasHit && !_hasSupport && _floorDistance > 0.8f * _radius + _halfHeight) {
            setState(State::InAir);
        }
        break;
    case State::Takeoff:
        if (_hoverOffGround && !rayHasHit && !_hasSupport) {
            setState(State::Hover);
        } else if (now - _takeoffStartTime <= TAKEOFF_USEC) {
            // still taking off
        } else {
            setState(State::InAir);
            _rigidBody->setLinearVelocity(_preSimulationVelocity + jumpSpeed * _currentUp);
        }
        break;
    case State::InAir: {
        btVector3 target = _targetVelocity;
        if (target.length2() < MIN_TARGET_SPEED_SQUARED) {
            target.setZero();
        }
        const bool asksToFly =
            _flightPreferred && (jumpRequested || target.dot(_currentUp) > 0.001f) &&
            (_jumpButtonDownCount != _takeoffJumpButtonID || now - _jumpButtonDownStartTime > hoverThreshold);
        if (upSpeed <= 0.5f * jumpSpeed && (_floorDistance < 0.1f * _radius || _hasSupport)) {
            setState(State::Ground);
        } else if (!_flightPermitted) {
            // falling
        } else if (asksToFly) {
            setState(State::Hover);
        } else if (!_hoverOffGround || ((rayHasHit || _hasSupport) && _floorDistance <= 20.0f * _scaleFactor)) {
            // falling towards a floor in reach
        } else {
            setState(State::Hover);
        }
        break;
    }
    case State::Hover:
        if (_flightPermitted &&
            (_flightPreferred || (!rayHasHit && !_hasSupport && _floorDistance >= 0.1f * _radius)) &&
            (_floorDistance >= 0.35f * _scaleFactor || jumpRequested || horizontalSpeed > MAX_HOVER_HORIZONTAL_SPEED)) {
            if (!((_floorDistance >= 0.1f * _radius && !_hasSupport) || horizontalSpeed > MAX_HOVER_HORIZONTAL_SPEED)) {
                setState(State::Ground);
            }
        } else {
            setState(State::InAir);
        }
        break;
    case State::Seated:
        setState(State::Ground);
        break;
    }
}

void CharacterController::updateAction(btCollisionWorld* collisionWorld, btScalar deltaTime) {
    preStep(collisionWorld);
    playerStep(collisionWorld, deltaTime);
}

void CharacterController::preStep(btCollisionWorld* collisionWorld) {
    if (!_rigidBody) {
        return;
    }
    const btVector3 start = _rigidBody->getWorldTransform().getOrigin() - _halfHeight * _currentUp;
    const float length = 1.3f * _radius;
    const btVector3 end = start - length * _currentUp;
    ClosestNotMe callback(_rigidBody);
    callback.m_rayFromWorld = start;
    callback.m_rayToWorld = end;
    collisionWorld->rayTest(start, end, callback);
    if (callback.hasHit()) {
        _floorDistance = length * callback.m_closestHitFraction - _radius;
    }
}

void CharacterController::playerStep(btCollisionWorld* collisionWorld, btScalar dt) {
    if (!_rigidBody) {
        return;
    }
    _stepHeight = _minStepHeight;
    _hasSupport = checkForSupport(collisionWorld);
    btVector3 velocity = _rigidBody->getLinearVelocity() - _parentVelocity;
    computeNewVelocity(dt, velocity);

    const float rotationTime = _followTimes ? _followTimes[0] : 0.0f;
    const float horizontalTime = _followTimes ? _followTimes[1] : 0.0f;
    const float verticalTime = _followTimes ? _followTimes[2] : 0.0f;
    if (rotationTime > FOLLOW_TIME_THRESHOLD || horizontalTime > FOLLOW_TIME_THRESHOLD ||
        verticalTime > FOLLOW_TIME_THRESHOLD) {
        const btTransform bodyTransform = _rigidBody->getWorldTransform();
        const btVector3 wanted = _followTargetTransform.getOrigin() - bodyTransform.getOrigin();
        auto portion = [dt](float time) {
            return time == FLT_MAX ? 1.0f : (time <= FOLLOW_TIME_THRESHOLD ? 0.0f : dt / time);
        };
        const float h = portion(horizontalTime);
        const float v = portion(verticalTime);
        btVector3 delta(wanted.getX() * h, wanted.getY() * v, wanted.getZ() * h);
        const float maxStep = 0.5f * _radius;
        if (delta.length() > maxStep) {
            delta *= maxStep / delta.length();
        }
        const btVector3 newOrigin = bodyTransform.getOrigin() + delta;
        _followLinearDisplacement += delta;
        const btQuaternion q = bodyTransform.getRotation();
        btQuaternion newRotation = q;
        if (rotationTime > FOLLOW_TIME_THRESHOLD) {
            btQuaternion d = _followTargetTransform.getRotation();
            float dot = q.dot(d);
            if (std::fabs(dot) < 0.99999f) {
                if (dot < 0.0f) {
                    d = -d;
                    dot = -dot;
                }
                btQuaternion turn = d * q.inverse();
                float angle = 2.0f * std::acos(std::min(1.0f, dot));
                if (rotationTime != FLT_MAX && dt < rotationTime) {
                    angle *= dt / rotationTime;
                }
                turn = btQuaternion(turn.getAxis(), angle);
                newRotation = turn * q;
                _followAngularDisplacement = (turn * _followAngularDisplacement).normalized();
                const btVector3 offset = glmToBullet(-_shapeOffset);
                _followLinearDisplacement += quatRotate(newRotation, offset) - quatRotate(q, offset);
            }
        }
        _rigidBody->setWorldTransform(btTransform(newRotation, newOrigin));
    }
    _followTime += dt;

    if (_steppingUp) {
        const btVector3 horizontalTarget = _targetVelocity - _targetVelocity.dot(_currentUp) * _currentUp;
        const float h = horizontalTarget.length();
        if (h > FLT_EPSILON) {
            const btVector3 stepOffset = _stepPoint - _stepPoint.dot(_currentUp) * _currentUp;
            const float timeToStep = stepOffset.length() / h;
            float climbSpeed = std::min(_stepHeight / timeToStep, 0.65f * h);
            climbSpeed -= 0.5f * _gravity * timeToStep;
            const float u = velocity.dot(_currentUp);
            if (u < climbSpeed) {
                btTransform transform = _rigidBody->getWorldTransform();
                transform.setOrigin(transform.getOrigin() + dt * climbSpeed * _currentUp);
                _rigidBody->setWorldTransform(transform);
            }
            if (u < 0.0f) {
                velocity -= u * _currentUp;
            }
        }
    }
    _rigidBody->setLinearVelocity(velocity + _parentVelocity);
    _ghost.setWorldTransform(_rigidBody->getWorldTransform());
}

bool CharacterController::checkForSupport(btCollisionWorld* collisionWorld) {
    const btVector3 targetVelocity = _targetVelocity;
    const bool hasTarget = targetVelocity.length2() > FLT_EPSILON;
    const bool stuckSignal = _isStuck && stuckContactIgnored;
    _netCollisionImpulse.setZero();
    float minDistance = 0.0f;
    float maxImpulse = 0.0f;
    bool floorFound = false;
    btDispatcher* dispatcher = collisionWorld->getDispatcher();
    const int numManifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < numManifolds; ++i) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        const bool avatarIsFirst = manifold->getBody0() == _rigidBody;
        if (!avatarIsFirst && manifold->getBody1() != _rigidBody) {
            continue;
        }
        bool steppingAllowed = true;
        float bestStepHeight = _minStepHeight;
        int stepContact = -1;
        btVector3 stepNormal, stepLocalPoint;
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            const btVector3 localPoint = avatarIsFirst ? point.m_localPointA : point.m_localPointB;
            const btVector3 normal = avatarIsFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            const float height = localPoint.dot(_currentUp) + _radius + _halfHeight;
            minDistance = std::min(minDistance, float(point.getDistance()));
            _netCollisionImpulse += normal * point.getAppliedImpulse();
            maxImpulse = std::max(maxImpulse, float(point.getAppliedImpulse()));
            if (_maxStepHeight > height && normal.dot(_currentUp) > _floorCosine) {
                floorFound = true;
            }
            if (steppingAllowed && hasTarget && normal.dot(targetVelocity) < 0.0f) {
                if (!_stepUpEnabled || height > _maxStepHeight) {
                    steppingAllowed = false;
                } else if (height > bestStepHeight) {
                    bestStepHeight = height;
                    stepContact = j;
                    stepNormal = normal;
                    stepLocalPoint = localPoint;
                    floorFound = true;
                }
            }
        }
        if (steppingAllowed && stepContact >= 0 && bestStepHeight > _stepHeight) {
            _stepNormal = stepNormal;
            _stepHeight = bestStepHeight;
            _stepPoint = quatRotate(_rigidBody->getWorldTransform().getRotation(), stepLocalPoint);
        }
    }
    const bool stuckNow = stuckSignal || deepContact(minDistance, maxImpulse);
    if (stuckNow == _isStuck) {
        _stuckTransitionCount = 0;
        if (_isStuck) {
            stuckContactIgnored = false;
        }
    } else if (++_stuckTransitionCount > STUCK_TRANSITION_LIMIT) {
        qCDebug(physicsLog) << "CharacterController::_isStuck :" << _isStuck << "-->" << stuckNow;
        _isStuck = stuckNow;
        _stuckTransitionCount = 0;
        installStuckCallback(_isStuck);
        if (!_isStuck) {
            stuckContactIgnored = false;
            ignoredStuckObjects.clear();
        }
        updateGravity();
    }
    return floorFound;
}

void CharacterController::installStuckCallback(bool install) {
    if (install == _ownsContactCallback) {
        return;
    }
    if (install) {
        // Keep what another part of the process installed, to hand it back when unstuck.
        _previousContactCallback = gContactAddedCallback;
        if (_physicsEngine) {
            _physicsEngine->setContactAddedCallback(&CharacterController::stuckContactCallback);
        } else {
            gContactAddedCallback = &CharacterController::stuckContactCallback;
        }
        _ownsContactCallback = true;
    } else {
        if (gContactAddedCallback == &CharacterController::stuckContactCallback) {
            if (_physicsEngine) {
                _physicsEngine->setContactAddedCallback(_previousContactCallback);
            } else {
                gContactAddedCallback = _previousContactCallback;
            }
        }
        _previousContactCallback = nullptr;
        _ownsContactCallback = false;
    }
}

bool CharacterController::stuckContactCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* colObj0Wrap,
                                               int partId0, int index0, const btCollisionObjectWrapper* colObj1Wrap,
                                               int partId1, int index1) {
    // The other object is the one without the avatar's contact-callback flag.
    const btCollisionObject* other = colObj1Wrap->getCollisionObject();
    if (other->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) {
        other = colObj0Wrap->getCollisionObject();
    }
    bool cancel = false;
    if (ignoredStuckObjects.count(other)) {
        cancel = true;
    } else if (other->getCollisionShape() &&
               other->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE &&
               deepContact(cp.getDistance(), cp.getAppliedImpulse())) {
        ignoredStuckObjects.insert(other);
        cancel = true;
    }
    if (cancel) {
        cp.m_distance1 = 1000000.0f;
        cp.m_normalWorldOnB.setZero();
        stuckContactIgnored = true;
    }
    return false;
}

bool CharacterController::isStuckContactIgnored() {
    return stuckContactIgnored;
}

size_t CharacterController::numIgnoredStuckObjects() {
    return ignoredStuckObjects.size();
}

void CharacterController::computeNewVelocity(btScalar dt, btVector3& velocity) {
    const btVector3 incoming = velocity;
    if (velocity.length2() < MIN_TARGET_SPEED_SQUARED) {
        velocity.setZero();
    }
    _targetVelocity.setZero();
    _steppingUp = false;
    std::vector<btVector3> velocities;
    std::vector<btScalar> weights;
    velocities.reserve(_motors.size());
    weights.reserve(_motors.size());
    const btVector3 current = velocity;
    for (int i = 0; i < int(_motors.size()); ++i) {
        btVector3 motorInput = current;
        applyMotor(i, dt, motorInput, velocities, weights);
    }
    btScalar total = 0.0f;
    for (btScalar w : weights) {
        total += w;
    }
    if (total > 0.0f) {
        velocity.setZero();
        for (size_t i = 0; i < velocities.size(); ++i) {
            velocity += velocities[i] * (weights[i] / total);
        }
        _targetVelocity /= total;
    }
    if (velocity.length2() < MIN_TARGET_SPEED_SQUARED) {
        velocity.setZero();
    }
    if (_isStuck && _targetVelocity.length2() < MIN_TARGET_SPEED_SQUARED) {
        velocity = _currentUp;
    }
    _targetVelocity += dt * _linearAcceleration;
    velocity += dt * _linearAcceleration;

    const btVector3 impulse = _netCollisionImpulse;
    const float push = velocity.dot(impulse);
    if ((push > -2000.0f && _stuckTransitionCount == 0) || _isStuck) {
        if (_collisionBrake > 0.05f) {
            _collisionBrake *= (1.0f - dt / COLLISION_BRAKE_TIMESCALE);
        }
        if (_collisionBrake < 0.05f) {
            _collisionBrake = 0.0f;
        }
    } else if (push < -2000.0f || (push < -1000.0f && velocity.length() > 0.05f * 90.0f)) {
        if (_collisionBrake < 1.0f) {
            _collisionBrake += (1.0f - _collisionBrake) * dt / COLLISION_BRAKE_TIMESCALE;
            if (_collisionBrake > 0.95f) {
                _collisionBrake = 1.0f;
            }
        }
        const btVector3 n = impulse.normalized();
        if (incoming.dot(velocity) > 0.0f) {
            velocity = incoming.dot(impulse) > 0.0f ? incoming : velocity - 1.1f * velocity.dot(n) * n;
        } else {
            velocity = incoming.dot(impulse) < 0.0f ? incoming - 1.1f * incoming.dot(n) * n : incoming;
        }
    }
}

void CharacterController::applyMotor(int index, btScalar dt, btVector3& worldVelocity,
                                     std::vector<btVector3>& velocities, std::vector<btScalar>& weights) {
    const CharacterMotor& motor = _motors[index];
    if (motor.hTimescale >= MAX_TIMESCALE && motor.vTimescale >= MAX_TIMESCALE) {
        return;
    }
    const bool rotated = !isIdentity(motor.rotation);
    auto intoFrame = [&](const btVector3& v) { return rotated ? quatRotate(motor.rotation.inverse(), v) : v; };
    auto outOfFrame = [&](const btVector3& v) { return rotated ? quatRotate(motor.rotation, v) : v; };
    const btVector3 v = intoFrame(worldVelocity);
    if (computeCollisionMask() == 0 || _state == State::Hover || motor.hTimescale == motor.vTimescale) {
        const float tau = std::min(dt / motor.hTimescale, 1.0f);
        velocities.push_back(outOfFrame(v + (motor.velocity - v) * tau));
        weights.push_back(tau);
        _targetVelocity += outOfFrame(tau * motor.velocity);
        return;
    }
    const btVector3 up = intoFrame(_currentUp);
    const btVector3 motorVertical = motor.velocity.dot(up) * up;
    const btVector3 motorHorizontal = motor.velocity - motorVertical;
    btVector3 vertical = v.dot(up) * up;
    btVector3 horizontal = v - vertical;
    if (_stepHeight > _minStepHeight && !_steppingUp) {
        if (outOfFrame(motor.velocity).dot(_stepNormal) < 0.0f) {
            _steppingUp = true;
        }
    }
    float tau = 0.0f;
    if (motor.hTimescale < MAX_TIMESCALE) {
        const float tauH = std::min(dt / motor.hTimescale, 1.0f);
        tau = tauH;
        horizontal += (motorHorizontal - horizontal) * tauH;
    }
    if (motor.vTimescale < MAX_TIMESCALE) {
        const float tauV = std::min(dt / motor.vTimescale, 1.0f);
        tau = std::max(tau, tauV);
        vertical += (motorVertical - vertical) * tauV;
    }
    velocities.push_back(outOfFrame(horizontal + vertical));
    weights.push_back(tau);
    _targetVelocity += tau * outOfFrame(motor.velocity);
}
