// A ghost of the avatar's shape that travels with its body.
#include "CharacterGhostObject.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>

#include "CharacterGhostShape.h"

CharacterGhostObject::~CharacterGhostObject() {
    removeFromWorld();
    if (_characterShape) {
        setCollisionShape(nullptr);
        delete _characterShape;
        _characterShape = nullptr;
    }
}

void CharacterGhostObject::setCharacterShape(const btConvexHullShape* shape) {
    delete _characterShape;
    _characterShape = shape ? new CharacterGhostShape(shape) : nullptr;
    setCollisionShape(_characterShape);
}

void CharacterGhostObject::setCollisionGroupAndMask(int32_t group, int32_t mask) {
    _collisionFilterGroup = group;
    _collisionFilterMask = mask;
}

void CharacterGhostObject::getCollisionGroupAndMask(int32_t& group, int32_t& mask) const {
    group = _collisionFilterGroup;
    mask = _collisionFilterMask;
}

void CharacterGhostObject::setRadiusAndHalfHeight(float radius, float halfHeight) {
    _radius = radius;
    _halfHeight = halfHeight;
}

void CharacterGhostObject::setCollisionWorld(btCollisionWorld* world) {
    if (world == _world) {
        return;
    }
    removeFromWorld();
    _world = world;
    addToWorld();
}

void CharacterGhostObject::removeFromWorld() {
    if (_world && _inWorld) {
        _world->removeCollisionObject(this);
        _inWorld = false;
    }
}

void CharacterGhostObject::addToWorld() {
    if (_world && !_inWorld && getCollisionShape()) {
        setCollisionFlags(getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        _world->addCollisionObject(this, _collisionFilterGroup, _collisionFilterMask);
        _inWorld = true;
    }
}

bool CharacterGhostObject::rayTest(const btVector3& start, const btVector3& end,
                                   btCollisionWorld::RayResultCallback& result) const {
    if (_world && _inWorld) {
        btGhostObject::rayTest(start, end, result);
    }
    return result.hasHit();
}

void CharacterGhostObject::updateBroadphaseBounds() {
    if (!_world || !_inWorld || !getCollisionShape()) {
        return;
    }
    btVector3 minCorner, maxCorner;
    getCollisionShape()->getAabb(getWorldTransform(), minCorner, maxCorner);
    _world->getBroadphase()->setAabb(getBroadphaseHandle(), minCorner, maxCorner, _world->getDispatcher());
}
