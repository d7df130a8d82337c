// Binds one simulated object to its Bullet rigid body.
#include "ObjectMotionState.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "PhysicsHelpers.h"
#include "ShapeManager.h"

namespace object_motion_state {
ShapeManager* shapeManager = nullptr;
uint32_t worldSimulationStep = 0;

constexpr float ACTIVATION_POSITION_DELTA = 0.005f;
constexpr float ACTIVATION_ALIGNMENT_DOT = 0.9999f;
constexpr float ACTIVATION_LINEAR_VELOCITY_DELTA = 0.01f;
constexpr float ACTIVATION_GRAVITY_DELTA = 0.1f;
constexpr float ACTIVATION_ANGULAR_VELOCITY_DELTA = 0.0004f;

bool isMesh(const btCollisionShape* shape) {
    return shape && shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

float boundsVolume(const btCollisionShape* shape) {
    btTransform identity;
    identity.setIdentity();
    btVector3 lo, hi;
    shape->getAabb(identity, lo, hi);
    const btVector3 size = hi - lo;
    return size.getX() * size.getY() * size.getZ();
}
} // namespace object_motion_state

using namespace object_motion_state;

QString motionTypeToString(PhysicsMotionType type) {
    switch (type) {
    case MOTION_TYPE_STATIC:
        return QStringLiteral("static");
    case MOTION_TYPE_DYNAMIC:
        return QStringLiteral("dynamic");
    case MOTION_TYPE_KINEMATIC:
        return QStringLiteral("kinematic");
    }
    return QStringLiteral("unknown");
}

void ObjectMotionState::setShapeManager(ShapeManager* manager) {
    shapeManager = manager;
}
ShapeManager* ObjectMotionState::getShapeManager() {
    return shapeManager;
}
void ObjectMotionState::setWorldSimulationStep(uint32_t step) {
    worldSimulationStep = step;
}
uint32_t ObjectMotionState::getWorldSimulationStep() {
    return worldSimulationStep;
}

ObjectMotionState::ObjectMotionState(const btCollisionShape* shape)
    : _shape(shape), _lastKinematicStep(worldSimulationStep) {}

ObjectMotionState::~ObjectMotionState() {
    if (_shape && shapeManager) {
        shapeManager->releaseShape(_shape);
    }
    _shape = nullptr;
    if (_body) {
        _body->setCollisionShape(nullptr);
        _body->setCcdSweptSphereRadius(0.0f);
        _body->setCcdMotionThreshold(0.0f);
        _body->setUserPointer(nullptr);
    }
}

bool ObjectMotionState::isActive() const {
    return _body && _body->isActive();
}

float ObjectMotionState::getMass() const {
    if (!_shape || isMesh(_shape)) {
        return 0.0f;
    }
    const float mass = boundsVolume(_shape) * _density;
    return std::max(0.0f, std::min(mass, MAX_MASS));
}

void ObjectMotionState::setMass(float mass) {
    _density = 1.0f;
    if (_shape) {
        const float volume = boundsVolume(_shape);
        if (volume > 1.0e-6f) {
            _density = std::fabs(mass) / volume;
        }
    }
}

void ObjectMotionState::updateBodyMassProperties() {
    if (!_body) {
        return;
    }
    const float mass = getMass();
    btVector3 inertia(1.0f, 1.0f, 1.0f);
    if (mass > 0.0f && _body->getCollisionShape()) {
        _body->getCollisionShape()->calculateLocalInertia(mass, inertia);
    }
    _body->setMassProps(mass, inertia);
    _body->updateInertiaTensor();
}

bool ObjectMotionState::needsNewShape() const {
    return !_shape || (getIncomingDirtyFlags() & Simulation::DIRTY_SHAPE);
}

void ObjectMotionState::handleEasyChanges(uint32_t& flags) {
    if (!_body) {
        return;
    }
    bool written = false;
    if (flags & Simulation::DIRTY_POSITION) {
        btTransform transform = _body->getWorldTransform();
        const btVector3 position = glmToBullet(getObjectPosition());
        if ((position - transform.getOrigin()).length() > ACTIVATION_POSITION_DELTA) {
            flags |= Simulation::DIRTY_PHYSICS_ACTIVATION;
        }
        transform.setOrigin(position);
        if (flags & Simulation::DIRTY_ROTATION) {
            const btQuaternion rotation = glmToBullet(getObjectRotation());
            if (std::fabs(rotation.dot(transform.getRotation())) < ACTIVATION_ALIGNMENT_DOT) {
                flags |= Simulation::DIRTY_PHYSICS_ACTIVATION;
            }
            transform.setRotation(rotation);
        }
        _body->setWorldTransform(transform);
        written = true;
    } else if (flags & Simulation::DIRTY_ROTATION) {
        btTransform transform = _body->getWorldTransform();
        const btQuaternion rotation = glmToBullet(getObjectRotation());
        if (std::fabs(rotation.dot(transform.getRotation())) < ACTIVATION_ALIGNMENT_DOT) {
            flags |= Simulation::DIRTY_PHYSICS_ACTIVATION;
        }
        transform.setRotation(rotation);
        _body->setWorldTransform(transform);
        written = true;
    }
    if (written && !(flags & Simulation::HARD_DIRTY_PHYSICS_FLAGS) && _body->isStaticObject()) {
        _body->activate(true);
    }
    if (!isMesh(_body->getCollisionShape())) {
        if (flags & Simulation::DIRTY_LINEAR_VELOCITY) {
            const btVector3 velocity = glmToBullet(getObjectLinearVelocity());
            if (!(flags & Simulation::DIRTY_PHYSICS_ACTIVATION) &&
                (velocity - _body->getLinearVelocity()).length() > ACTIVATION_LINEAR_VELOCITY_DELTA) {
                flags |= Simulation::DIRTY_PHYSICS_ACTIVATION;
            }
            // A non-finite velocity from entity data would poison the whole island.
            if (std::isfinite(velocity.length2())) {
                _body->setLinearVelocity(velocity);
            }
            const btVector3 gravity = glmToBullet(getObjectGravity());
            if (!(flags & Simulation::DIRTY_PHYSICS_ACTIVATION)) {
                const btVector3& current = _body->getGravity();
                if ((gravity - current).length() > ACTIVATION_GRAVITY_DELTA ||
                    (current.length2() == 0.0f && gravity.length2() > 0.0f)) {
                    flags |= Simulation::DIRTY_PHYSICS_ACTIVATION;
                }
            }
            if (std::isfinite(gravity.length2())) {
                _body->setGravity(gravity);
            }
        }
        if (flags & Simulation::DIRTY_ANGULAR_VELOCITY) {
            const btVector3 velocity = glmToBullet(getObjectAngularVelocity());
            if (!(flags & Simulation::DIRTY_PHYSICS_ACTIVATION) &&
                (velocity - _body->getAngularVelocity()).length() > ACTIVATION_ANGULAR_VELOCITY_DELTA) {
                flags |= Simulation::DIRTY_PHYSICS_ACTIVATION;
            }
            if (std::isfinite(velocity.length2())) {
                _body->setAngularVelocity(velocity);
            }
        }
    }
    if (flags & Simulation::DIRTY_MATERIAL) {
        updateBodyMaterialProperties();
    }
}

void ObjectMotionState::updateBodyMaterialProperties() {
    if (!_body) {
        return;
    }
    _body->setRestitution(getObjectRestitution());
    _body->setFriction(getObjectFriction());
    _body->setDamping(std::fabs(std::min(getObjectLinearDamping(), 1.0f)),
                      std::fabs(std::min(getObjectAngularDamping(), 1.0f)));
}

void ObjectMotionState::updateBodyVelocities() {
    if (!_body) {
        return;
    }
    // Non-finite values from entity data never reach the body.
    const btVector3 linear = glmToBullet(getObjectLinearVelocity());
    if (std::isfinite(linear.length2())) {
        _body->setLinearVelocity(linear);
    }
    const btVector3 angular = glmToBullet(getObjectAngularVelocity());
    if (std::isfinite(angular.length2())) {
        _body->setAngularVelocity(angular);
    }
    const btVector3 gravity = glmToBullet(getObjectGravity());
    if (std::isfinite(gravity.length2())) {
        _body->setGravity(gravity);
    }
    _body->setActivationState(ACTIVE_TAG);
}

void ObjectMotionState::updateLastKinematicStep() {
    _lastKinematicStep = worldSimulationStep - 1;
}

void ObjectMotionState::updateCCDConfiguration() {
    if (!_body) {
        return;
    }
    float size = 0.0f;
    if (_shape && !isMesh(_shape)) {
        btTransform identity;
        identity.setIdentity();
        btVector3 lo, hi;
        _shape->getAabb(identity, lo, hi);
        const btVector3 extent = hi - lo;
        size = std::min(extent.getX(), std::min(extent.getY(), extent.getZ()));
    }
    _body->setCcdSweptSphereRadius(size);
    _body->setCcdMotionThreshold(size);
}

void ObjectMotionState::saveKinematicState(float timeStep) {
    if (_body) {
        _body->saveKinematicState(timeStep);
    }
}

void ObjectMotionState::setRigidBody(btRigidBody* body) {
    if (body == _body) {
        return;
    }
    if (_body) {
        _body->setUserPointer(nullptr);
    }
    _body = body;
    if (_body) {
        _body->setUserPointer(this);
        updateCCDConfiguration();
    }
}

void ObjectMotionState::setShape(const btCollisionShape* shape) {
    if (shape != _shape) {
        if (_shape && shapeManager) {
            shapeManager->releaseShape(_shape);
        }
        _shape = shape;
        if (_body) {
            _body->setCollisionShape(const_cast<btCollisionShape*>(_shape));
            updateCCDConfiguration();
        }
    } else if (shape && shapeManager) {
        shapeManager->releaseShape(shape);
    }
}

glm::vec3 ObjectMotionState::getBodyLinearVelocity() const {
    return _body ? bulletToGLM(_body->getLinearVelocity()) : glm::vec3(0.0f);
}

glm::vec3 ObjectMotionState::getBodyAngularVelocity() const {
    return _body ? bulletToGLM(_body->getAngularVelocity()) : glm::vec3(0.0f);
}

glm::vec3 ObjectMotionState::getBodyLinearVelocityGTSigma() const {
    const glm::vec3 velocity = getBodyLinearVelocity();
    return glm::dot(velocity, velocity) < 0.0036f ? glm::vec3(0.0f) : velocity;
}
