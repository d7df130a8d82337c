#pragma once

// Closest ray hit of anything but the own avatar's body.

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

class btRigidBody;

class ClosestNotMe : public btCollisionWorld::ClosestRayResultCallback {
public:
    explicit ClosestNotMe(btRigidBody* me);
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& rayResult, bool normalInWorldSpace) override;

private:
    btRigidBody* _me;
};
