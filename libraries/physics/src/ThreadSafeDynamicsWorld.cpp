// The engine's Bullet world.
#include "ThreadSafeDynamicsWorld.h"

#include <cfloat>
#include <cmath>

#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btIDebugDraw.h>
#include <LinearMath/btQuickprof.h>
#include <LinearMath/btTransformUtil.h>

#include "ProfileRange.h"
#include "TraceCategories.h"

ThreadSafeDynamicsWorld::ThreadSafeDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* pairCache,
                                                 btConstraintSolver* constraintSolver,
                                                 btCollisionConfiguration* collisionConfiguration)
    : btDiscreteDynamicsWorld(dispatcher, pairCache, constraintSolver, collisionConfiguration) {}

int ThreadSafeDynamicsWorld::stepSimulationWithSubstepCallback(float timeStep, int maxSubSteps, float fixedTimeStep,
                                                               const SubStepCallback& onSubStep) {
    BT_PROFILE("stepSimulationWithSubstepCallback");
    int numSimulationSubSteps = 0;
    if (maxSubSteps) {
        m_fixedTimeStep = fixedTimeStep;
        m_localTime += timeStep;
        if (m_localTime >= fixedTimeStep) {
            numSimulationSubSteps = int(m_localTime / fixedTimeStep);
            m_localTime -= numSimulationSubSteps * fixedTimeStep;
        }
    } else {
        fixedTimeStep = timeStep;
        m_localTime = m_latencyMotionStateInterpolation ? 0.0f : timeStep;
        m_fixedTimeStep = 0.0f;
        if (std::fabs(timeStep) < FLT_EPSILON) {
            numSimulationSubSteps = 0;
        } else {
            numSimulationSubSteps = 1;
            maxSubSteps = 1;
        }
    }
    if (numSimulationSubSteps) {
        const int clampedSimulationSteps = std::min(numSimulationSubSteps, maxSubSteps);
        _numSubsteps += clampedSimulationSteps;
        ObjectMotionState::setWorldSimulationStep(_numSubsteps);
        saveKinematicState(fixedTimeStep * clampedSimulationSteps);
        {
            BT_PROFILE("applyGravity");
            applyGravity();
        }
        for (int i = 0; i < clampedSimulationSteps; ++i) {
            internalSingleStepSimulation(fixedTimeStep);
            if (onSubStep) {
                onSubStep();
            }
        }
    }
    clearForces();
    return numSimulationSubSteps;
}

void ThreadSafeDynamicsWorld::saveKinematicState(btScalar timeStep) {
    BT_PROFILE("saveKinematicState");
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (body && body->isKinematicObject() && body->getActivationState() != ISLAND_SLEEPING) {
            if (body->getMotionState()) {
                static_cast<ObjectMotionState*>(body->getMotionState())->saveKinematicState(timeStep);
            } else {
                body->saveKinematicState(timeStep);
            }
        }
    }
}

void ThreadSafeDynamicsWorld::synchronizeMotionState(btRigidBody* body) {
    auto* motionState = static_cast<ObjectMotionState*>(body->getMotionState());
    if (body->isKinematicObject()) {
        if (motionState->hasInternalKinematicChanges()) {
            motionState->setWorldTransform(body->getWorldTransform());
        }
        return;
    }
    btTransform interpolated;
    const float time = (m_latencyMotionStateInterpolation && m_fixedTimeStep) ? m_localTime - m_fixedTimeStep
                                                                              : m_localTime * body->getHitFraction();
    btTransformUtil::integrateTransform(body->getInterpolationWorldTransform(), body->getInterpolationLinearVelocity(),
                                        body->getInterpolationAngularVelocity(), time, interpolated);
    motionState->setWorldTransform(interpolated);
}

void ThreadSafeDynamicsWorld::synchronizeMotionStates() {
    ProfileRange range(traceSimulationPhysics(), QStringLiteral("SyncMotionStates"), 0xff0000ff);
    BT_PROFILE("syncMotionStates");
    _changedMotionStates.clear();
    if (m_synchronizeAllMotionStates) {
        for (int i = 0; i < m_collisionObjects.size(); ++i) {
            btRigidBody* body = btRigidBody::upcast(m_collisionObjects[i]);
            if (body && body->getMotionState()) {
                synchronizeMotionState(body);
                _changedMotionStates.push_back(static_cast<ObjectMotionState*>(body->getMotionState()));
            }
        }
        return;
    }
    const int current = 1 - _lastActiveIndex;
    QSet<ObjectMotionState*>& active = _activeStates[current];
    const QSet<ObjectMotionState*>& previous = _activeStates[_lastActiveIndex];
    active.clear();
    _deactivatedStates.clear();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (!body->getMotionState()) {
            continue;
        }
        auto* motionState = static_cast<ObjectMotionState*>(body->getMotionState());
        const int state = body->getActivationState();
        if (state == ISLAND_SLEEPING || state == DISABLE_SIMULATION) {
            if (previous.contains(motionState)) {
                _deactivatedStates.push_back(motionState);
            }
        } else {
            synchronizeMotionState(body);
            _changedMotionStates.push_back(motionState);
            active.insert(motionState);
        }
    }
    _lastActiveIndex = current;
}

void ThreadSafeDynamicsWorld::debugDrawObject(const btTransform& worldTransform, const btCollisionShape* shape,
                                              const btVector3& color) {
    btCollisionWorld::debugDrawObject(worldTransform, shape, color);
    if (shape->getShapeType() != MULTI_SPHERE_SHAPE_PROXYTYPE || !getDebugDrawer()) {
        return;
    }
    auto* multiSphere = static_cast<const btMultiSphereShape*>(shape);
    const int count = multiSphere->getSphereCount();
    const btVector3 yAxis(0.0f, 1.0f, 0.0f);
    for (int i = count - 1; i >= 0; --i) {
        const int j = i > 0 ? i - 1 : count - 1;
        const btVector3 centerI = worldTransform * multiSphere->getSpherePosition(i);
        const btVector3 centerJ = worldTransform * multiSphere->getSpherePosition(j);
        const float radiusI = multiSphere->getSphereRadius(i);
        const float radiusJ = multiSphere->getSphereRadius(j);
        btTransform sphereTransform(worldTransform.getRotation(), centerI);
        getDebugDrawer()->drawSphere(radiusI, sphereTransform, color);
        const btVector3 d = centerJ - centerI;
        btVector3 u = d.cross(yAxis);
        u = u.length() < 1.0e-6f ? btVector3(1.0f, 0.0f, 0.0f) : u.normalized();
        btVector3 w;
        if (d.length2() < 1.0e-6f || d.normalized().getY() < 1.0e-6f) {
            w = yAxis;
        } else {
            w = u.cross(yAxis).normalized();
        }
        const float step = 0.5235988f;
        for (float a = 0.0f; a < 6.2831855f; a += step) {
            const btVector3 radial = std::cos(a) * w + std::sin(a) * u;
            getDebugDrawer()->drawLine(centerI + radiusI * radial, centerJ + radiusJ * radial, color);
        }
    }
}
