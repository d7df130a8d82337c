#pragma once

// The ghost's hull: the avatar's hull with a broadphase box twice as large, so the ghost's
// overlaps reach around the avatar.

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

class CharacterGhostShape : public btConvexHullShape {
public:
    explicit CharacterGhostShape(const btConvexHullShape* shape);
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;
};
