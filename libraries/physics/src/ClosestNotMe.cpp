// Closest ray hit of anything but the own avatar's body.
#include "ClosestNotMe.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

ClosestNotMe::ClosestNotMe(btRigidBody* me)
    : btCollisionWorld::ClosestRayResultCallback(btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f)), _me(me) {
    m_closestHitFraction = 1.0f;
    m_collisionFilterGroup = 8;
    m_collisionFilterMask = 0x7FFFFFF7;
}

btScalar ClosestNotMe::addSingleResult(btCollisionWorld::LocalRayResult& rayResult, bool normalInWorldSpace) {
    if (rayResult.m_collisionObject == _me) {
        return 1.0f;
    }
    return ClosestRayResultCallback::addSingleResult(rayResult, normalInWorldSpace);
}
