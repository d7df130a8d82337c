#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QReadWriteLock>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "AACube.h"
#include "Grab.h"
#include "NestableType.h"
#include "Transform.h"

class SpatiallyNestable;
class SpatialParentTree;
using SpatiallyNestablePointer = std::shared_ptr<SpatiallyNestable>;
using SpatiallyNestableWeakPointer = std::weak_ptr<SpatiallyNestable>;
using SpatiallyNestableConstPointer = std::shared_ptr<const SpatiallyNestable>;

// An object in the world's parent/child transform tree. Its transform and velocities are kept
// relative to its parent (or one joint of it), which is found lazily by ID and cached weakly.
class SpatiallyNestable : public std::enable_shared_from_this<SpatiallyNestable> {
public:
    // Walks up the parent chain give up beyond this many ancestors: the chain has a loop.
    static constexpr int MAX_PARENTING_CHAIN_SIZE = 30;
    static constexpr quint16 INVALID_JOINT_INDEX = 65535;

    SpatiallyNestable(NestableType nestableType, const QUuid& id);
    virtual ~SpatiallyNestable();

    virtual QUuid getID() const;
    virtual void setID(const QUuid& id);

    virtual QString getName() const { return QStringLiteral("SpatiallyNestable"); }

    virtual QUuid getParentID() const;
    virtual void setParentID(const QUuid& parentID);

    virtual bool isOwnAvatar() const { return false; }

    virtual quint16 getParentJointIndex() const { return _parentJointIndex.load(); }
    virtual void setParentJointIndex(quint16 parentJointIndex);

    virtual bool isParentChainResolved(int depth = 0) const;

    // World values: composed through the ancestors at every call.
    virtual Transform getWorldTransform() const;
    virtual Transform getWorldTransform(bool& success, int depth = 0) const;
    virtual Transform getTransformWithLocalRotation(bool& success, int depth = 0) const;
    virtual bool setWorldTransform(const Transform& transform);
    virtual void setWorldTransform(const Transform& transform, bool& success);
    virtual Transform getParentTransform(bool& success, int depth = 0) const;

    virtual glm::vec3 getWorldPosition() const;
    virtual glm::vec3 getWorldPosition(bool& success) const;
    virtual void setWorldPosition(const glm::vec3& position);
    virtual void setWorldPosition(const glm::vec3& position, bool& success, bool tellPhysics = true);

    virtual glm::quat getJointWorldOrientation(int jointIndex, bool& success) const;
    virtual glm::quat getWorldOrientation() const;
    virtual glm::quat getWorldOrientation(bool& success) const;
    virtual void setWorldOrientation(const glm::quat& orientation);
    virtual void setWorldOrientation(const glm::quat& orientation, bool& success, bool tellPhysics = true);

    virtual glm::vec3 getWorldVelocity() const;
    virtual glm::vec3 getWorldVelocity(bool& success) const;
    virtual void setWorldVelocity(const glm::vec3& velocity);
    virtual void setWorldVelocity(const glm::vec3& velocity, bool& success);
    virtual glm::vec3 getParentVelocity(bool& success) const;

    virtual glm::vec3 getWorldAngularVelocity() const;
    virtual glm::vec3 getWorldAngularVelocity(bool& success) const;
    virtual void setWorldAngularVelocity(const glm::vec3& angularVelocity);
    virtual void setWorldAngularVelocity(const glm::vec3& angularVelocity, bool& success);
    virtual glm::vec3 getParentAngularVelocity(bool& success) const;

    virtual AACube getBoundingAACube(bool& success) const;
    virtual AACube computeQueryAACube(bool& success) const;
    virtual void setQueryAACube(const AACube& queryAACube);
    virtual bool isQueryAACubeStale() const;
    virtual bool isQueryAACubeStaleFor(const AACube& descendantCube) const;
    virtual bool wantsPuffedQueryAACube() const { return false; }
    virtual AACube getQueryAACube() const;
    virtual AACube getQueryAACube(bool& success) const;

    virtual glm::vec3 getWorldScale(bool& success) const;
    virtual glm::vec3 getWorldScale() const;
    virtual void setWorldScale(const glm::vec3& scale, bool& success);
    virtual void setWorldScale(const glm::vec3& scale);

    virtual Transform getJointWorldTransform(int jointIndex, bool& success, int depth = 0) const;
    virtual glm::vec3 getJointWorldPosition(int jointIndex, bool& success) const;
    virtual glm::vec3 getJointWorldScale(int jointIndex, bool& success) const;

    // Local values: relative to the parent, or to the parent's joint.
    virtual Transform getLocalTransform() const;
    virtual void setLocalTransform(const Transform& transform);
    virtual glm::vec3 getLocalPosition() const;
    virtual void setLocalPosition(const glm::vec3& position, bool tellPhysics = true);
    virtual glm::quat getLocalOrientation() const;
    virtual void setLocalOrientation(const glm::quat& orientation);
    virtual glm::vec3 getLocalVelocity() const;
    virtual void setLocalVelocity(const glm::vec3& velocity);
    virtual glm::vec3 getLocalAngularVelocity() const;
    virtual void setLocalAngularVelocity(const glm::vec3& angularVelocity);
    virtual glm::vec3 getLocalScale() const;
    virtual void setLocalScale(const glm::vec3& scale);

    virtual bool getScalesWithParent() const { return false; }
    virtual glm::vec3 getChildScale() const { return glm::vec3(1.0f); }

    // Joints, in the object's own frame. Plain objects have none: every joint is the origin.
    virtual Transform getAbsoluteJointTransformInObjectFrame(int jointIndex) const;
    virtual glm::vec3 getAbsoluteJointScaleInObjectFrame(int jointIndex) const;
    virtual glm::quat getAbsoluteJointRotationInObjectFrame(int jointIndex) const;
    virtual glm::vec3 getAbsoluteJointTranslationInObjectFrame(int jointIndex) const;
    virtual int getJointParent(int jointIndex) const;
    virtual bool setAbsoluteJointRotationInObjectFrame(int jointIndex, const glm::quat& rotation);
    virtual bool setAbsoluteJointTranslationInObjectFrame(int jointIndex, const glm::vec3& translation);
    virtual glm::quat getLocalJointRotation(int jointIndex) const;
    virtual glm::vec3 getLocalJointTranslation(int jointIndex) const;
    virtual bool setLocalJointRotation(int jointIndex, const glm::quat& rotation);
    virtual bool setLocalJointTranslation(int jointIndex, const glm::vec3& translation);

    virtual SpatialParentTree* getSpatialParentTree() const { return nullptr; }

    virtual void transformChanged(bool tellPhysics, bool tellChildren);
    virtual void scaleChanged();
    virtual void parentDestroyed() {}

    virtual void insertGrab(const GrabPointer& grab);
    virtual void eraseGrab(const GrabPointer& grab);
    virtual void deactivateGrab(const GrabPointer& grab) { Q_UNUSED(grab); }
    virtual QUuid getGrabAuthorityID() const;

    virtual void addChild(const SpatiallyNestablePointer& child);
    virtual void removeChild(const SpatiallyNestablePointer& child);
    virtual void childAttachmentChanged() {}

    NestableType getNestableType() const { return _nestableType; }
    static QString nestableTypeToString(NestableType nestableType);

    SpatiallyNestablePointer getParentPointer(bool& success) const;
    static SpatiallyNestablePointer findByID(const QUuid& id, bool& success);

    QList<SpatiallyNestablePointer> getChildren() const;
    bool hasChildren() const;
    void forEachChild(const std::function<void(const SpatiallyNestablePointer&)>& function) const;
    // Breadth first; each object is visited once even when a parenting loop is registered.
    void forEachDescendant(const std::function<void(const SpatiallyNestablePointer&)>& function) const;
    void forEachDescendantUntil(const std::function<bool(const SpatiallyNestablePointer&)>& predicate) const;

    bool hasAncestorOfType(NestableType nestableType, int depth = 0) const;
    QUuid findAncestorIDOfType(NestableType nestableType, int depth = 0) const;

    void getLocalTransformAndVelocities(Transform& transform, glm::vec3& velocity, glm::vec3& angularVelocity) const;
    void setLocalTransformAndVelocities(const Transform& transform, const glm::vec3& velocity,
                                        const glm::vec3& angularVelocity);

    void setWorldPositionAndOrientation(const glm::vec3& position, const glm::quat& orientation);

    bool updateQueryAACube(bool updateParent = true);
    bool updateQueryAACubeWithDescendant(const AACube& descendantCube, bool updateParent = true);
    bool isQueryAACubeSet() const;
    bool isQueryAACubePuffed() const;
    void clearQueryAACubeSet();

    bool hasActiveGrabs() const;

    // Set when the object is removed from its collection; from then on the hierarchy treats it as gone.
    bool isDead() const { return _dead.load(); }
    void setDead(bool dead) { _dead.store(dead); }

    bool isParentRegistered() const { return _parentRegistered.load(); }

    quint64 getScaleChangedTime() const { return _scaleChangedTime.load(); }
    quint64 getTranslationChangedTime() const { return _translationChangedTime.load(); }
    quint64 getRotationChangedTime() const { return _rotationChangedTime.load(); }

    SpatiallyNestablePointer sharedThis() const;

    void recoverFromParentingLoop() const;

    // Static conversions for a value that belongs to no object yet.
    static glm::vec3 localToWorldPosition(const glm::vec3& position, const QUuid& parentID, int parentJointIndex,
                                          bool scalesWithParent, bool& success);
    static glm::quat localToWorldRotation(const glm::quat& orientation, const QUuid& parentID, int parentJointIndex,
                                          bool scalesWithParent, bool& success);
    static glm::vec3 localToWorldVelocity(const glm::vec3& velocity, const QUuid& parentID, int parentJointIndex,
                                          bool scalesWithParent, bool& success);
    static glm::vec3 localToWorldAngularVelocity(const glm::vec3& angularVelocity, const QUuid& parentID,
                                                 int parentJointIndex, bool scalesWithParent, bool& success);
    static glm::vec3 localToWorldDimensions(const glm::vec3& dimensions, const QUuid& parentID, int parentJointIndex,
                                            bool scalesWithParent, bool& success);
    static glm::vec3 worldToLocalPosition(const glm::vec3& position, const QUuid& parentID, int parentJointIndex,
                                          bool scalesWithParent, bool& success);
    static glm::quat worldToLocalRotation(const glm::quat& orientation, const QUuid& parentID, int parentJointIndex,
                                          bool scalesWithParent, bool& success);
    static glm::vec3 worldToLocalVelocity(const glm::vec3& velocity, const QUuid& parentID, int parentJointIndex,
                                          bool scalesWithParent, bool& success);
    static glm::vec3 worldToLocalAngularVelocity(const glm::vec3& angularVelocity, const QUuid& parentID,
                                                 int parentJointIndex, bool scalesWithParent, bool& success);
    static glm::vec3 worldToLocalDimensions(const glm::vec3& dimensions, const QUuid& parentID, int parentJointIndex,
                                            bool scalesWithParent, bool& success);

protected:
    // Const so that getters which compute the cube on demand can keep it.
    void setQueryAACubeState(const AACube& cube, bool isSet, bool isPuffed) const;

private:
    void registerWithParent(const SpatiallyNestablePointer& parent) const;

    QUuid _id;
    mutable std::mutex _cachedParentMutex;
    mutable SpatiallyNestableWeakPointer _cachedParent;

    mutable QReadWriteLock _childrenLock{QReadWriteLock::Recursive};
    QHash<QUuid, SpatiallyNestableWeakPointer> _children;

    // The query cube and its two flags change together under their own small lock.
    mutable std::mutex _queryAACubeMutex;
    mutable AACube _queryAACube;
    mutable bool _queryAACubeSet{false};
    mutable bool _queryAACubeIsPuffed{false};

    std::atomic<quint64> _scaleChangedTime;
    std::atomic<quint64> _translationChangedTime;
    std::atomic<quint64> _rotationChangedTime;

    mutable QReadWriteLock _grabsLock{QReadWriteLock::Recursive};
    std::unordered_set<GrabPointer> _grabs;

    // Local setters' shared core: stores under the transform lock, stamps, reports a change.
    template <typename Change>
    bool changeLocalTransform(Change&& change);
    // World setters' shared core; see the definition.
    template <typename Apply>
    bool changeWorldTransform(bool& success, Apply&& apply);
    glm::vec3 getParentVelocityOf(bool angular, bool& success) const;
    glm::vec3 getWorldVelocityOf(bool angular, bool& success) const;
    void setWorldVelocityOf(bool angular, const glm::vec3& velocity, bool& success);
    void logFailure(bool success, const char* message) const;

    const NestableType _nestableType;
    QUuid _parentID;
    std::atomic<quint16> _parentJointIndex{INVALID_JOINT_INDEX};

    mutable QReadWriteLock _transformLock{QReadWriteLock::Recursive};
    mutable QReadWriteLock _idLock{QReadWriteLock::Recursive};
    mutable QReadWriteLock _velocityLock{QReadWriteLock::Recursive};
    mutable QReadWriteLock _angularVelocityLock{QReadWriteLock::Recursive};
    Transform _transform;
    glm::vec3 _velocity{0.0f};
    glm::vec3 _angularVelocity{0.0f};

    mutable std::atomic<bool> _parentRegistered{false};
    std::atomic<bool> _dead{false};
};
