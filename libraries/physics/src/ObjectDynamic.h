#pragma once

// What the physics engine needs of an entity's action or constraint. The entity side (owner,
// arguments, serialised form) derives from this.

#include <memory>

#include <QtCore/QList>
#include <QtCore/QUuid>

#include <BulletDynamics/Dynamics/btActionInterface.h>

class btRigidBody;
class btTypedConstraint;

class ObjectDynamic {
public:
    explicit ObjectDynamic(const QUuid& id) : _id(id) {}
    virtual ~ObjectDynamic() = default;

    const QUuid& getID() const { return _id; }

    virtual bool isAction() const { return false; }
    virtual bool isConstraint() const { return false; }
    virtual bool isReadyForAdd() const { return true; }
    virtual void prepareForPhysicsSimulation() {}
    virtual void invalidate() {}
    // The body of the owner's motion state; null while there is none.
    virtual btRigidBody* getRigidBody() { return nullptr; }
    virtual QList<btRigidBody*> getRigidBodies() { return {getRigidBody()}; }
    // The Bullet action of an action, null for anything else.
    virtual btActionInterface* getActionInterface() { return nullptr; }
    // The Bullet constraint of a constraint, null for anything else or when not built yet.
    virtual btTypedConstraint* getConstraint() { return nullptr; }

protected:
    QUuid _id;
};

// A dynamic that Bullet calls once per sub-step.
class ObjectAction : public btActionInterface, public ObjectDynamic {
public:
    explicit ObjectAction(const QUuid& id) : ObjectDynamic(id) {}
    bool isAction() const override { return true; }
    btActionInterface* getActionInterface() override { return this; }
    void debugDraw(btIDebugDraw* debugDrawer) override {}
};

// A dynamic that ties bodies together with a Bullet constraint.
class ObjectConstraint : public ObjectDynamic {
public:
    explicit ObjectConstraint(const QUuid& id) : ObjectDynamic(id) {}
    bool isConstraint() const override { return true; }
};

using EntityDynamicPointer = std::shared_ptr<ObjectDynamic>;
