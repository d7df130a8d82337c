#pragma once

// Closest ray hit, through the avatar's ghost, of anything but the ghost itself.

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

class CharacterGhostObject;

class CharacterRayResult : public btCollisionWorld::ClosestRayResultCallback {
public:
    explicit CharacterRayResult(const CharacterGhostObject* character);
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& rayResult, bool normalInWorldSpace) override;

private:
    const CharacterGhostObject* _character;
};
