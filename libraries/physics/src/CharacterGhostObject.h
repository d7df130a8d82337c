#pragma once

// A ghost of the avatar's shape that travels with its body and collects what lies near it for
// ray tests.

#include <cstdint>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

class btConvexHullShape;
class CharacterGhostShape;

class CharacterGhostObject : public btGhostObject {
public:
    CharacterGhostObject() = default;
    ~CharacterGhostObject() override;

    CharacterGhostObject(const CharacterGhostObject&) = delete;
    CharacterGhostObject& operator=(const CharacterGhostObject&) = delete;

    void setCharacterShape(const btConvexHullShape* shape);
    void setCollisionGroupAndMask(int32_t group, int32_t mask);
    void getCollisionGroupAndMask(int32_t& group, int32_t& mask) const;
    void setRadiusAndHalfHeight(float radius, float halfHeight);
    void setCollisionWorld(btCollisionWorld* world);
    bool rayTest(const btVector3& start, const btVector3& end, btCollisionWorld::RayResultCallback& result) const;
    void updateBroadphaseBounds();
    bool isInWorld() const { return _inWorld; }
    btCollisionWorld* getCollisionWorld() const { return _world; }

private:
    void removeFromWorld();
    void addToWorld();

    btCollisionWorld* _world{nullptr};
    float _halfHeight{0.0f};
    float _radius{0.0f};
    CharacterGhostShape* _characterShape{nullptr};
    int32_t _collisionFilterGroup{0};
    int32_t _collisionFilterMask{0};
    bool _inWorld{false};
};
