// The ghost's hull with a doubled broadphase box.
#include "CharacterGhostShape.h"

CharacterGhostShape::CharacterGhostShape(const btConvexHullShape* shape)
    : btConvexHullShape(reinterpret_cast<const btScalar*>(shape->getUnscaledPoints()), shape->getNumPoints(),
                        sizeof(btVector3)) {
    setMargin(shape->getMargin());
}

void CharacterGhostShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
    btConvexHullShape::getAabb(t, aabbMin, aabbMax);
    const btVector3 halfSize = 0.5f * (aabbMax - aabbMin);
    aabbMin -= halfSize;
    aabbMax += halfSize;
}
