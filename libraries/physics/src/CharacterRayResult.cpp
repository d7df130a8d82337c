// Closest ray hit, through the avatar's ghost, of anything but the ghost itself.
#include "CharacterRayResult.h"

#include "CharacterGhostObject.h"

CharacterRayResult::CharacterRayResult(const CharacterGhostObject* character)
    : btCollisionWorld::ClosestRayResultCallback(btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f)),
      _character(character) {
    m_closestHitFraction = 1.0f;
    int32_t group = 0, mask = 0;
    character->getCollisionGroupAndMask(group, mask);
    m_collisionFilterGroup = group;
    m_collisionFilterMask = mask;
}

btScalar CharacterRayResult::addSingleResult(btCollisionWorld::LocalRayResult& rayResult, bool normalInWorldSpace) {
    if (rayResult.m_collisionObject == _character) {
        return 1.0f;
    }
    return ClosestRayResultCallback::addSingleResult(rayResult, normalInWorldSpace);
}
