#pragma once

// The engine's Bullet world: a callback after every fixed sub-step, motion states synchronised
// only when the engine asks (recording which changed and which fell asleep), kinematic bodies
// moved by their motion states.

#include <cstdint>
#include <functional>

#include <QtCore/QSet>

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "ObjectMotionState.h"

class ThreadSafeDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using SubStepCallback = std::function<void()>;

    ThreadSafeDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* pairCache,
                            btConstraintSolver* constraintSolver, btCollisionConfiguration* collisionConfiguration);

    void debugDrawObject(const btTransform& worldTransform, const btCollisionShape* shape,
                         const btVector3& color) override;
    void synchronizeMotionStates() override;

    int stepSimulationWithSubstepCallback(float timeStep, int maxSubSteps, float fixedTimeStep,
                                          const SubStepCallback& onSubStep);
    void synchronizeMotionState(btRigidBody* body);

    VectorOfMotionStates& getChangedMotionStates() { return _changedMotionStates; }
    VectorOfMotionStates& getDeactivatedMotionStates() { return _deactivatedStates; }
    uint32_t getNumSubsteps() const { return _numSubsteps; }
    float getLocalTime() const { return m_localTime; }
    int getNumActions() const { return m_actions.size(); }

protected:
    void saveKinematicState(btScalar timeStep) override;

private:
    VectorOfMotionStates _changedMotionStates;
    VectorOfMotionStates _deactivatedStates;
    QSet<ObjectMotionState*> _activeStates[2];
    int _lastActiveIndex{0};
    uint32_t _numSubsteps{0};
};
