#pragma once

// Owns the client's Bullet world and everything in it: bodies of the simulated objects, their
// actions and constraints, and the contacts between them. Stepped from the main thread in fixed
// sub-steps; hands back what moved, what fell asleep and the frame's collision events.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <LinearMath/btQuickprof.h>
#include <glm/vec3.hpp>

#include "ContactInfo.h"
#include "ObjectDynamic.h"
#include "ObjectMotionState.h"

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btGhostPairCallback;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
class CharacterController;
class PhysicsDebugDraw;
class ShapeInfo;
class ThreadSafeDynamicsWorld;
class Transform;

class PhysicsEngine {
public:
    struct Transaction {
        VectorOfMotionStates objectsToRemove;
        VectorOfMotionStates objectsToAdd;
        VectorOfMotionStates objectsToReinsert;
        VectorOfMotionStates objectsToChange;
        void clear() {
            objectsToRemove.clear();
            objectsToAdd.clear();
            objectsToReinsert.clear();
            objectsToChange.clear();
        }
    };
    using ContactMap = std::map<ContactKey, ContactInfo>;

    static constexpr float PHYSICS_ENGINE_FIXED_SUBSTEP = 1.0f / 90.0f;
    static constexpr int PHYSICS_ENGINE_MAX_NUM_SUBSTEPS = 6;
    static constexpr float MAX_TIMESTEP = 1.0f / 15.0f;
    // Points of a script-given shape that a contact test builds on the main thread.
    static constexpr int MAX_CONTACT_TEST_POINTS = 10000;

    explicit PhysicsEngine(const glm::vec3& offset);
    ~PhysicsEngine();

    PhysicsEngine(const PhysicsEngine&) = delete;
    PhysicsEngine& operator=(const PhysicsEngine&) = delete;

    void init();

    void processTransaction(Transaction& transaction);
    void removeSetOfObjects(const SetOfMotionStates& objects);

    // Advances by the real time since the last call.
    void stepSimulation();
    // Advances by the given elapsed time (at most 1/15 s of it).
    void stepSimulation(float elapsedSeconds);
    bool hasOutgoingChanges() const { return _hasOutgoingChanges; }
    VectorOfMotionStates& getChangedMotionStates();
    VectorOfMotionStates& getDeactivatedMotionStates();

    const CollisionEvents& getCollisionEvents();
    std::vector<ContactTestResult> contactTest(uint16_t mask, const ShapeInfo& regionShapeInfo,
                                               const Transform& regionTransform, uint16_t group = 1,
                                               float threshold = 0.0f) const;

    void removeContacts(ObjectMotionState* motionState);
    const ContactMap& getContactMap() const { return _contactMap; }
    uint32_t getContactFrameCount() const { return _contactFrameCount; }

    bool addDynamic(EntityDynamicPointer dynamic);
    void removeDynamic(const QUuid& dynamicID);
    EntityDynamicPointer getDynamicByID(const QUuid& dynamicID) const;
    void forEachDynamic(const std::function<void(EntityDynamicPointer)>& function);
    QList<EntityDynamicPointer> removeDynamicsForBody(btRigidBody* body);

    uint32_t getNumSubsteps() const;
    int getNumCollisionObjects() const;

    void setCharacterController(CharacterController* character);
    CharacterController* getCharacterController() const { return _characterController; }
    // Process-wide: null removes it.
    void setContactAddedCallback(ContactAddedCallback callback);

    void dumpStatsIfNecessary();
    // A bare file name, written in the Logs folder; anything else is refused with a warning.
    void saveNextPhysicsStats(const QString& fileName);
    void harvestPerformanceStats();
    void printPerformanceStatsToFile(const QString& fileName);

    void setShowBulletWireframe(bool value);
    void setShowBulletAABBs(bool value);
    void setShowBulletContactPoints(bool value);
    void setShowBulletConstraints(bool value);
    void setShowBulletConstraintLimits(bool value);
    int getDebugDrawMode() const;

    ThreadSafeDynamicsWorld* getDynamicsWorld() const { return _dynamicsWorld; }

private:
    void addObjectToDynamicsWorld(ObjectMotionState* motionState);
    void removeBody(ObjectMotionState* motionState);
    void bumpAndPruneContacts(ObjectMotionState* motionState);
    void updateContactMap();
    void ownershipInfection(const btCollisionObject* objectA, const btCollisionObject* objectB);
    void ownershipInfectionForConstraints();
    void setDebugDrawBit(int bit, bool value);
    btRigidBody* getAvatarBody() const;

    btClock _clock;
    btDefaultCollisionConfiguration* _collisionConfig{nullptr};
    btCollisionDispatcher* _collisionDispatcher{nullptr};
    btBroadphaseInterface* _broadphaseFilter{nullptr};
    btSequentialImpulseConstraintSolver* _constraintSolver{nullptr};
    ThreadSafeDynamicsWorld* _dynamicsWorld{nullptr};
    btGhostPairCallback* _ghostPairCallback{nullptr};
    std::unique_ptr<PhysicsDebugDraw> _physicsDebugDraw;
    ContactMap _contactMap;
    CollisionEvents _collisionEvents;
    QHash<QUuid, EntityDynamicPointer> _dynamicsByID;
    QHash<btRigidBody*, QSet<QUuid>> _dynamicIDsByBody;
    std::set<btRigidBody*> _bodiesToReport;
    QString _statsFilename;
    glm::vec3 _originOffset;
    CharacterController* _characterController{nullptr};
    uint32_t _contactFrameCount{0};
    bool _dumpStatsNextFrame{false};
    bool _saveStatsNextFrame{false};
    bool _hasOutgoingChanges{false};
};

using PhysicsEnginePointer = std::shared_ptr<PhysicsEngine>;
