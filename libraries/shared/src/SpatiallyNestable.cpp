#include "SpatiallyNestable.h"

#include <cmath>
#include <queue>
#include <unordered_set>

#include <glm/vec4.hpp>

#include "Clock.h"
#include "DependencyManager.h"
#include "SharedLogging.h"
#include "SharedUtil.h"
#include "SpatialParentFinder.h"
#include "SpatialParentTree.h"

namespace spatially_nestable_detail {

bool hasNaN(const glm::vec3& v) {
    return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}
bool hasNaN(const glm::quat& q) {
    return std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w);
}
// Component-wise; NaN never equals anything.
bool same(const glm::vec3& a, const glm::vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool same(const glm::quat& a, const glm::quat& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
bool same(const Transform& a, const Transform& b) {
    return same(a.getRotation(), b.getRotation()) && same(a.getScale(), b.getScale()) &&
           same(a.getTranslation(), b.getTranslation());
}

AACube unitCubeAround(const glm::vec3& center) {
    return AACube(center - glm::vec3(0.5f), 1.0f);
}

// Walks down the hierarchy follow registered children, which may form a loop before an upward walk
// repairs it. Recursive downward operations therefore stop at the depth at which upward walks give
// up, counted per thread since each walk runs on one thread.
thread_local int transformChangedDepth = 0;
thread_local int updateQueryAACubeDepth = 0;

class DepthGuard {
public:
    explicit DepthGuard(int& depth) : _depth(depth) { ++_depth; }
    ~DepthGuard() { --_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool exceeded() const { return _depth > SpatiallyNestable::MAX_PARENTING_CHAIN_SIZE + 1; }

private:
    int& _depth;
};

// A staleness check asks every descendant for its own, which walks that descendant's descendants
// again: within one check each object is asked once, so a loop ends and a tree costs one visit each.
thread_local std::unordered_set<const SpatiallyNestable*>* staleCheckVisited = nullptr;

class StaleCheckScope {
public:
    explicit StaleCheckScope(const SpatiallyNestable* object) {
        if (!staleCheckVisited) {
            staleCheckVisited = &_visited;
            _root = true;
        }
        _first = staleCheckVisited->insert(object).second;
    }
    ~StaleCheckScope() {
        if (_root) {
            staleCheckVisited = nullptr;
        }
    }
    StaleCheckScope(const StaleCheckScope&) = delete;
    StaleCheckScope& operator=(const StaleCheckScope&) = delete;
    bool alreadyChecked() const { return !_first; }

private:
    std::unordered_set<const SpatiallyNestable*> _visited;
    bool _root{false};
    bool _first{false};
};

// An object removed from its collection may still be held somewhere; to the hierarchy it is gone.
SpatiallyNestablePointer lockLive(const SpatiallyNestableWeakPointer& weak) {
    SpatiallyNestablePointer object = weak.lock();
    return (object && !object->isDead()) ? object : nullptr;
}

QSharedPointer<SpatialParentFinder> parentFinder() {
    // Asking first keeps the registry from warning at every lookup made before the application
    // registers its finder.
    if (!DependencyManager::isSet<SpatialParentFinder>()) {
        return nullptr;
    }
    return DependencyManager::get<SpatialParentFinder>();
}

// Finds a parent for a value that belongs to no object: its joint's world transform, identity for
// no parent. False, with `success` cleared, when the value should be returned as its failure value.
bool parentTransformByFinder(const QUuid& parentID, int parentJointIndex, bool scalesWithParent, bool& success,
                             Transform& parentTransform, SpatiallyNestablePointer* parentOut = nullptr) {
    auto finder = parentFinder();
    if (!finder) {
        success = false;
        return false;
    }
    SpatiallyNestablePointer parent = lockLive(finder->find(parentID, success, nullptr));
    if (!success) {
        return false;
    }
    if (!parent) {
        if (parentID.isNull()) {
            parentTransform = Transform();
            success = true;
            return true;
        }
        success = false;
        return false;
    }
    parentTransform = parent->getJointWorldTransform(parentJointIndex, success, 0);
    if (!success) {
        return false;
    }
    if (scalesWithParent) {
        parentTransform.setScale(parent->getChildScale());
    }
    if (parentOut) {
        *parentOut = parent;
    }
    success = true;
    return true;
}

// The parent's own world transform (not a joint's) for the velocity conversions.
SpatiallyNestablePointer parentByID(const QUuid& parentID, bool scalesWithParent, bool& success,
                                    Transform& parentTransform) {
    SpatiallyNestablePointer parent = SpatiallyNestable::findByID(parentID, success);
    if (!success || !parent) {
        return nullptr;
    }
    parentTransform = parent->getWorldTransform(success, 0);
    if (!success) {
        return nullptr;
    }
    if (scalesWithParent) {
        parentTransform.setScale(parent->getChildScale());
    }
    return parent;
}

} // namespace spatially_nestable_detail

namespace snd = spatially_nestable_detail;

SpatiallyNestable::SpatiallyNestable(NestableType nestableType, const QUuid& id)
    : _id(id), _queryAACube(glm::vec3(0.0f), 0.0f), _nestableType(nestableType) {
    const quint64 now = microsecondsSinceEpoch();
    _scaleChangedTime.store(now);
    _translationChangedTime.store(now);
    _rotationChangedTime.store(now);
}

SpatiallyNestable::~SpatiallyNestable() {
    forEachChild([](const SpatiallyNestablePointer& child) { child->parentDestroyed(); });
}

QString SpatiallyNestable::nestableTypeToString(NestableType nestableType) {
    switch (nestableType) {
    case NestableType::Entity:
        return QStringLiteral("entity");
    case NestableType::Avatar:
        return QStringLiteral("avatar");
    }
    return QStringLiteral("unknown");
}

SpatiallyNestablePointer SpatiallyNestable::sharedThis() const {
    return std::const_pointer_cast<SpatiallyNestable>(weak_from_this().lock());
}

// --- identity and parent ---

QUuid SpatiallyNestable::getID() const {
    QReadLocker lock(&_idLock);
    return _id;
}

void SpatiallyNestable::setID(const QUuid& id) {
    forEachChild([&id](const SpatiallyNestablePointer& child) { child->setParentID(id); });
    QWriteLocker lock(&_idLock);
    _id = id;
}

QUuid SpatiallyNestable::getParentID() const {
    QReadLocker lock(&_idLock);
    return _parentID;
}

void SpatiallyNestable::setParentID(const QUuid& parentID) {
    bool oldParentSuccess = false;
    SpatiallyNestablePointer oldParent = getParentPointer(oldParentSuccess);

    bool changed = false;
    {
        QWriteLocker lock(&_idLock);
        if (_parentID != parentID) {
            _parentID = parentID;
            _parentRegistered.store(false);
            changed = true;
        }
    }
    if (changed && oldParentSuccess && oldParent) {
        oldParent->childAttachmentChanged();
    }

    if (!_parentRegistered.load()) {
        bool success = false;
        SpatiallyNestablePointer newParent = getParentPointer(success);
        if (success && newParent) {
            newParent->updateQueryAACube(true);
            newParent->childAttachmentChanged();
        }
    }
}

void SpatiallyNestable::setParentJointIndex(quint16 parentJointIndex) {
    _parentJointIndex.store(parentJointIndex);
    bool success = false;
    SpatiallyNestablePointer parent = getParentPointer(success);
    if (success && parent) {
        parent->childAttachmentChanged();
    }
}

void SpatiallyNestable::registerWithParent(const SpatiallyNestablePointer& parent) const {
    if (_parentRegistered.load()) {
        return;
    }
    SpatialParentTree* parentTree = parent->getSpatialParentTree();
    if (parentTree && parentTree != getSpatialParentTree()) {
        // A parent in another tree is used but not told: it could not find this child by ID.
        return;
    }
    if (SpatiallyNestablePointer self = sharedThis()) {
        parent->addChild(self);
        _parentRegistered.store(true);
    }
}

SpatiallyNestablePointer SpatiallyNestable::getParentPointer(bool& success) const {
    SpatiallyNestableWeakPointer cachedParent;
    {
        std::lock_guard<std::mutex> lock(_cachedParentMutex);
        cachedParent = _cachedParent;
    }
    // Locked outside the guard: a reference dropped here may be the last one, and the parent's
    // destructor calls back into its children.
    SpatiallyNestablePointer parent = snd::lockLive(cachedParent);
    const QUuid parentID = getParentID();

    if (parent) {
        if (parent->getID() == parentID || (parentID == selfAvatarId && parent->isOwnAvatar())) {
            registerWithParent(parent);
            success = true;
            return parent;
        }
        parent->removeChild(sharedThis());
        _parentRegistered.store(false);
        std::lock_guard<std::mutex> lock(_cachedParentMutex);
        _cachedParent.reset();
    } else {
        // Whatever parent this object was registered with is gone: one that takes its place under the
        // same ID must be told about this object again.
        _parentRegistered.store(false);
        if (parentID.isNull()) {
            success = true;
            return nullptr;
        }
    }

    auto finder = snd::parentFinder();
    if (!finder) {
        success = false;
        return nullptr;
    }
    SpatiallyNestableWeakPointer found = finder->find(parentID, success, getSpatialParentTree());
    {
        std::lock_guard<std::mutex> lock(_cachedParentMutex);
        _cachedParent = found;
    }
    if (!success) {
        return nullptr;
    }
    parent = snd::lockLive(found);
    if (parent) {
        registerWithParent(parent);
        success = true;
        return parent;
    }
    success = parentID.isNull();
    return nullptr;
}

SpatiallyNestablePointer SpatiallyNestable::findByID(const QUuid& id, bool& success) {
    auto finder = snd::parentFinder();
    if (!finder) {
        success = false;
        return nullptr;
    }
    return snd::lockLive(finder->find(id, success, nullptr));
}

bool SpatiallyNestable::isParentChainResolved(int depth) const {
    if (depth > MAX_PARENTING_CHAIN_SIZE) {
        recoverFromParentingLoop();
        return false;
    }
    if (getParentID().isNull()) {
        return true;
    }
    bool success = false;
    SpatiallyNestablePointer parent = getParentPointer(success);
    return success && parent && parent->isParentChainResolved(depth + 1);
}

void SpatiallyNestable::recoverFromParentingLoop() const {
    qCDebug(sharedLog) << "Parenting loop detected: " << getID();
    SpatiallyNestablePointer self = sharedThis();
    if (!self) {
        return;
    }
    self->setParentID(QUuid());
    bool success = false;
    const AACube queryCube = getQueryAACube(success);
    if (success) {
        self->setWorldPosition(queryCube.calcCenter(), success, true);
    }
}

bool SpatiallyNestable::hasAncestorOfType(NestableType nestableType, int depth) const {
    return !findAncestorIDOfType(nestableType, depth).isNull();
}

QUuid SpatiallyNestable::findAncestorIDOfType(NestableType nestableType, int depth) const {
    if (depth > MAX_PARENTING_CHAIN_SIZE) {
        recoverFromParentingLoop();
        return QUuid();
    }
    if (nestableType == NestableType::Avatar && getParentID() == selfAvatarId) {
        return selfAvatarId;
    }
    bool success = false;
    SpatiallyNestablePointer parent = getParentPointer(success);
    if (!success || !parent) {
        return QUuid();
    }
    if (parent->getNestableType() == nestableType) {
        return parent->getID();
    }
    return parent->findAncestorIDOfType(nestableType, depth + 1);
}

// --- children ---

void SpatiallyNestable::addChild(const SpatiallyNestablePointer& child) {
    if (!child) {
        return;
    }
    QWriteLocker lock(&_childrenLock);
    _children[child->getID()] = child;
}

void SpatiallyNestable::removeChild(const SpatiallyNestablePointer& child) {
    if (child) {
        QWriteLocker lock(&_childrenLock);
        _children.remove(child->getID());
    }
    clearQueryAACubeSet();
}

QList<SpatiallyNestablePointer> SpatiallyNestable::getChildren() const {
    // References taken under the lock are all kept until it is released: dropping what may be the
    // last one of a child inside it would run that child's destructor there.
    QList<SpatiallyNestablePointer> candidates;
    {
        QReadLocker lock(&_childrenLock);
        candidates.reserve(_children.size());
        for (const auto& weakChild : _children) {
            if (SpatiallyNestablePointer child = weakChild.lock()) {
                candidates.push_back(std::move(child));
            }
        }
    }
    QList<SpatiallyNestablePointer> children;
    const QUuid myID = getID();
    for (const auto& child : candidates) {
        if (child->isDead() || !child->isParentRegistered()) {
            continue;
        }
        const QUuid childParentID = child->getParentID();
        if (childParentID == myID || (_nestableType == NestableType::Avatar && childParentID == selfAvatarId)) {
            children.push_back(child);
        }
    }
    return children;
}

bool SpatiallyNestable::hasChildren() const {
    QReadLocker lock(&_childrenLock);
    return !_children.isEmpty();
}

void SpatiallyNestable::forEachChild(const std::function<void(const SpatiallyNestablePointer&)>& function) const {
    for (const auto& child : getChildren()) {
        function(child);
    }
}

void SpatiallyNestable::forEachDescendant(const std::function<void(const SpatiallyNestablePointer&)>& function) const {
    forEachDescendantUntil([&function](const SpatiallyNestablePointer& descendant) {
        function(descendant);
        return true;
    });
}

void SpatiallyNestable::forEachDescendantUntil(
    const std::function<bool(const SpatiallyNestablePointer&)>& predicate) const {
    // Registered children can form a loop until an upward walk repairs it: each object is visited once.
    std::unordered_set<const SpatiallyNestable*> visited{this};
    std::queue<SpatiallyNestablePointer> queue;
    for (const auto& child : getChildren()) {
        if (visited.insert(child.get()).second) {
            queue.push(child);
        }
    }
    while (!queue.empty()) {
        SpatiallyNestablePointer object = queue.front();
        queue.pop();
        if (!predicate(object)) {
            return;
        }
        for (const auto& child : object->getChildren()) {
            if (visited.insert(child.get()).second) {
                queue.push(child);
            }
        }
    }
}

// --- notifications ---

void SpatiallyNestable::transformChanged(bool tellPhysics, bool tellChildren) {
    if (!tellChildren) {
        return;
    }
    snd::DepthGuard guard(snd::transformChangedDepth);
    if (guard.exceeded()) {
        qCDebug(sharedLog) << "transformChanged stopped at the parenting depth limit for" << getID();
        return;
    }
    forEachChild([tellPhysics](const SpatiallyNestablePointer& child) { child->transformChanged(tellPhysics, true); });
}

void SpatiallyNestable::scaleChanged() {
    clearQueryAACubeSet();
}

// --- grabs ---

void SpatiallyNestable::insertGrab(const GrabPointer& grab) {
    QWriteLocker lock(&_grabsLock);
    _grabs.insert(grab);
}

void SpatiallyNestable::eraseGrab(const GrabPointer& grab) {
    QWriteLocker lock(&_grabsLock);
    _grabs.erase(grab);
}

QUuid SpatiallyNestable::getGrabAuthorityID() const {
    QReadLocker lock(&_grabsLock);
    QUuid authority;
    bool found = false;
    for (const auto& grab : _grabs) {
        if (!grab) {
            continue;
        }
        const QUuid owner = grab->getOwnerID();
        if (!found || owner < authority) {
            authority = owner;
            found = true;
        }
    }
    return authority;
}

bool SpatiallyNestable::hasActiveGrabs() const {
    QReadLocker lock(&_grabsLock);
    for (const auto& grab : _grabs) {
        if (grab && !grab->getReleased()) {
            return true;
        }
    }
    return false;
}

// --- query cube ---

bool SpatiallyNestable::isQueryAACubeSet() const {
    std::lock_guard<std::mutex> lock(_queryAACubeMutex);
    return _queryAACubeSet;
}

bool SpatiallyNestable::isQueryAACubePuffed() const {
    std::lock_guard<std::mutex> lock(_queryAACubeMutex);
    return _queryAACubeIsPuffed;
}

void SpatiallyNestable::clearQueryAACubeSet() {
    std::lock_guard<std::mutex> lock(_queryAACubeMutex);
    _queryAACubeSet = false;
}

void SpatiallyNestable::setQueryAACubeState(const AACube& cube, bool isSet, bool isPuffed) const {
    std::lock_guard<std::mutex> lock(_queryAACubeMutex);
    _queryAACube = cube;
    _queryAACubeSet = isSet;
    _queryAACubeIsPuffed = isPuffed;
}

AACube SpatiallyNestable::getBoundingAACube(bool& success) const {
    return snd::unitCubeAround(getWorldPosition(success));
}

AACube SpatiallyNestable::computeQueryAACube(bool& success) const {
    success = false;
    const AACube bounds = getBoundingAACube(success);
    if (!success) {
        return AACube(glm::vec3(0.0f), 0.0f);
    }
    success = true;
    if (wantsPuffedQueryAACube()) {
        const float edge = bounds.getScale();
        return AACube(bounds.calcCenter() - glm::vec3(1.5f * edge), 3.0f * edge);
    }
    return bounds;
}

void SpatiallyNestable::setQueryAACube(const AACube& queryAACube) {
    if (queryAACube.hasNaN()) {
        qCDebug(sharedLog) << "SpatiallyNestable::setQueryAACube -- cube contains NaN";
        return;
    }
    std::lock_guard<std::mutex> lock(_queryAACubeMutex);
    _queryAACube = queryAACube;
    _queryAACubeSet = true;
}

AACube SpatiallyNestable::getQueryAACube(bool& success) const {
    {
        std::lock_guard<std::mutex> lock(_queryAACubeMutex);
        if (_queryAACubeSet) {
            success = true;
            return _queryAACube;
        }
    }
    success = false;
    return snd::unitCubeAround(getWorldPosition());
}

AACube SpatiallyNestable::getQueryAACube() const {
    bool success = false;
    AACube result = getQueryAACube(success);
    logFailure(success, "getQueryAACube failed for");
    return result;
}

bool SpatiallyNestable::isQueryAACubeStaleFor(const AACube& descendantCube) const {
    AACube queryCube;
    bool isSet = false;
    bool isPuffed = false;
    {
        std::lock_guard<std::mutex> lock(_queryAACubeMutex);
        queryCube = _queryAACube;
        isSet = _queryAACubeSet;
        isPuffed = _queryAACubeIsPuffed;
    }
    if (!isSet) {
        return true;
    }
    bool success = false;
    const AACube bounds = getBoundingAACube(success);
    if (success && !queryCube.contains(bounds)) {
        return true;
    }
    if (wantsPuffedQueryAACube() != isPuffed) {
        return true;
    }
    return !queryCube.contains(descendantCube);
}

bool SpatiallyNestable::isQueryAACubeStale() const {
    snd::StaleCheckScope scope(this);
    if (scope.alreadyChecked()) {
        // Met again through a loop of registered children: its answer is already on its way.
        return false;
    }
    AACube queryCube;
    bool isSet = false;
    bool isPuffed = false;
    {
        std::lock_guard<std::mutex> lock(_queryAACubeMutex);
        queryCube = _queryAACube;
        isSet = _queryAACubeSet;
        isPuffed = _queryAACubeIsPuffed;
    }
    if (!isSet) {
        return true;
    }
    bool success = false;
    const AACube bounds = getBoundingAACube(success);
    if (success && !queryCube.contains(bounds)) {
        return true;
    }
    if (wantsPuffedQueryAACube() != isPuffed) {
        return true;
    }
    bool stale = false;
    forEachDescendantUntil([&](const SpatiallyNestablePointer& descendant) {
        if (descendant->isQueryAACubeStale() || !queryCube.contains(descendant->getQueryAACube())) {
            stale = true;
            return false;
        }
        return true;
    });
    return stale;
}

bool SpatiallyNestable::updateQueryAACube(bool updateParent) {
    snd::DepthGuard guard(snd::updateQueryAACubeDepth);
    if (guard.exceeded()) {
        qCDebug(sharedLog) << "updateQueryAACube stopped at the parenting depth limit for" << getID();
        return false;
    }
    if (!isQueryAACubeStale()) {
        return false;
    }
    bool success = false;
    AACube cube = computeQueryAACube(success);
    if (!success) {
        return false;
    }
    const bool puffed = wantsPuffedQueryAACube();
    forEachDescendant([&cube](const SpatiallyNestablePointer& descendant) {
        bool descendantSuccess = false;
        const AACube descendantCube = descendant->getQueryAACube(descendantSuccess);
        if (descendantSuccess && !cube.contains(descendantCube)) {
            cube.addPoint(descendantCube.getCorner());
            cube.addPoint(descendantCube.getFarCorner());
        }
    });
    setQueryAACubeState(cube, true, puffed);

    if (updateParent) {
        bool parentSuccess = false;
        SpatiallyNestablePointer parent = getParentPointer(parentSuccess);
        if (parentSuccess && parent) {
            parent->updateQueryAACube(true);
        }
    }
    return true;
}

bool SpatiallyNestable::updateQueryAACubeWithDescendant(const AACube& descendantCube, bool updateParent) {
    if (!isQueryAACubeStaleFor(descendantCube)) {
        return false;
    }
    bool success = false;
    AACube cube = computeQueryAACube(success);
    if (!success) {
        return false;
    }
    const bool puffed = wantsPuffedQueryAACube();
    cube.addPoint(descendantCube.getCorner());
    cube.addPoint(descendantCube.getFarCorner());
    setQueryAACubeState(cube, true, puffed);

    if (updateParent) {
        bool parentSuccess = false;
        SpatiallyNestablePointer parent = getParentPointer(parentSuccess);
        if (parentSuccess && parent) {
            parent->updateQueryAACube(true);
        }
    }
    return true;
}

// --- local values ---

Transform SpatiallyNestable::getLocalTransform() const {
    QReadLocker lock(&_transformLock);
    return _transform;
}

template <typename Change>
bool SpatiallyNestable::changeLocalTransform(Change&& change) {
    QWriteLocker lock(&_transformLock);
    return change(_transform);
}

void SpatiallyNestable::setLocalTransform(const Transform& transform) {
    if (transform.hasNaN()) {
        qCDebug(sharedLog) << "SpatiallyNestable::setLocalTransform -- transform contains NaN";
        return;
    }
    const bool changed = changeLocalTransform([&](Transform& local) {
        if (snd::same(local, transform)) {
            return false;
        }
        local = transform;
        const quint64 now = microsecondsSinceEpoch();
        _translationChangedTime.store(now);
        _rotationChangedTime.store(now);
        _scaleChangedTime.store(now);
        return true;
    });
    if (changed) {
        transformChanged(true, true);
    }
}

glm::vec3 SpatiallyNestable::getLocalPosition() const {
    QReadLocker lock(&_transformLock);
    return _transform.getTranslation();
}

void SpatiallyNestable::setLocalPosition(const glm::vec3& position, bool tellPhysics) {
    if (snd::hasNaN(position)) {
        qCDebug(sharedLog) << "SpatiallyNestable::setLocalPosition -- position contains NaN";
        return;
    }
    const bool changed = changeLocalTransform([&](Transform& local) {
        if (snd::same(local.getTranslation(), position)) {
            return false;
        }
        local.setTranslation(position);
        _translationChangedTime.store(microsecondsSinceEpoch());
        return true;
    });
    if (changed) {
        transformChanged(tellPhysics, true);
    }
}

glm::quat SpatiallyNestable::getLocalOrientation() const {
    QReadLocker lock(&_transformLock);
    return _transform.getRotation();
}

void SpatiallyNestable::setLocalOrientation(const glm::quat& orientation) {
    if (snd::hasNaN(orientation)) {
        qCDebug(sharedLog) << "SpatiallyNestable::setLocalOrientation -- orientation contains NaN";
        return;
    }
    const bool changed = changeLocalTransform([&](Transform& local) {
        if (snd::same(local.getRotation(), orientation)) {
            return false;
        }
        local.setRotation(orientation);
        _rotationChangedTime.store(microsecondsSinceEpoch());
        return true;
    });
    if (changed) {
        transformChanged(true, true);
    }
}

glm::vec3 SpatiallyNestable::getLocalVelocity() const {
    QReadLocker lock(&_velocityLock);
    return _velocity;
}

void SpatiallyNestable::setLocalVelocity(const glm::vec3& velocity) {
    QWriteLocker lock(&_velocityLock);
    _velocity = velocity;
}

glm::vec3 SpatiallyNestable::getLocalAngularVelocity() const {
    QReadLocker lock(&_angularVelocityLock);
    return _angularVelocity;
}

void SpatiallyNestable::setLocalAngularVelocity(const glm::vec3& angularVelocity) {
    QWriteLocker lock(&_angularVelocityLock);
    _angularVelocity = angularVelocity;
}

glm::vec3 SpatiallyNestable::getLocalScale() const {
    QReadLocker lock(&_transformLock);
    return _transform.getScale();
}

void SpatiallyNestable::setLocalScale(const glm::vec3& scale) {
    if (snd::hasNaN(scale)) {
        qCDebug(sharedLog) << "SpatiallyNestable::setLocalScale -- scale contains NaN";
        return;
    }
    const bool changed = changeLocalTransform([&](Transform& local) {
        if (snd::same(local.getScale(), scale)) {
            return false;
        }
        // A scale with a zero component is refused by the transform but still counts as a change.
        local.setScale(scale);
        _scaleChangedTime.store(microsecondsSinceEpoch());
        return true;
    });
    if (changed) {
        scaleChanged();
    }
}

void SpatiallyNestable::getLocalTransformAndVelocities(Transform& transform, glm::vec3& velocity,
                                                       glm::vec3& angularVelocity) const {
    transform = getLocalTransform();
    velocity = getLocalVelocity();
    angularVelocity = getLocalAngularVelocity();
}

void SpatiallyNestable::setLocalTransformAndVelocities(const Transform& transform, const glm::vec3& velocity,
                                                       const glm::vec3& angularVelocity) {
    bool changed = false;
    {
        QWriteLocker lock(&_transformLock);
        if (!snd::same(_transform, transform)) {
            _transform = transform;
            const quint64 now = microsecondsSinceEpoch();
            _translationChangedTime.store(now);
            _rotationChangedTime.store(now);
            _scaleChangedTime.store(now);
            changed = true;
        }
        {
            QWriteLocker velocityLock(&_velocityLock);
            _velocity = velocity;
        }
        QWriteLocker angularVelocityLock(&_angularVelocityLock);
        _angularVelocity = angularVelocity;
    }
    if (changed) {
        transformChanged(false, true);
    }
}

// --- joints: a plain object has none, so every joint is its origin ---

Transform SpatiallyNestable::getAbsoluteJointTransformInObjectFrame(int jointIndex) const {
    Transform jointTransform;
    jointTransform.setScale(getAbsoluteJointScaleInObjectFrame(jointIndex));
    jointTransform.setRotation(getAbsoluteJointRotationInObjectFrame(jointIndex));
    jointTransform.setTranslation(getAbsoluteJointTranslationInObjectFrame(jointIndex));
    return jointTransform;
}

glm::vec3 SpatiallyNestable::getAbsoluteJointScaleInObjectFrame(int) const {
    return glm::vec3(1.0f);
}

glm::quat SpatiallyNestable::getAbsoluteJointRotationInObjectFrame(int) const {
    return glm::quat();
}

glm::vec3 SpatiallyNestable::getAbsoluteJointTranslationInObjectFrame(int) const {
    return glm::vec3(0.0f);
}

int SpatiallyNestable::getJointParent(int) const {
    return -1;
}

bool SpatiallyNestable::setAbsoluteJointRotationInObjectFrame(int, const glm::quat&) {
    return false;
}

bool SpatiallyNestable::setAbsoluteJointTranslationInObjectFrame(int, const glm::vec3&) {
    return false;
}

glm::quat SpatiallyNestable::getLocalJointRotation(int) const {
    return glm::quat();
}

glm::vec3 SpatiallyNestable::getLocalJointTranslation(int) const {
    return glm::vec3(0.0f);
}

bool SpatiallyNestable::setLocalJointRotation(int, const glm::quat&) {
    return false;
}

bool SpatiallyNestable::setLocalJointTranslation(int, const glm::vec3&) {
    return false;
}

// --- world values ---

Transform SpatiallyNestable::getParentTransform(bool& success, int depth) const {
    SpatiallyNestablePointer parent = getParentPointer(success);
    if (!success || !parent) {
        return Transform();
    }
    Transform parentTransform = parent->getJointWorldTransform(getParentJointIndex(), success, depth + 1);
    if (getScalesWithParent()) {
        parentTransform.setScale(parent->getChildScale());
    }
    return parentTransform;
}

Transform SpatiallyNestable::getWorldTransform(bool& success, int depth) const {
    const Transform parentTransform = getParentTransform(success, depth);
    Transform result;
    Transform::mult(result, parentTransform, getLocalTransform());
    return result;
}

Transform SpatiallyNestable::getWorldTransform() const {
    bool success = false;
    return getWorldTransform(success, 0);
}

Transform SpatiallyNestable::getTransformWithLocalRotation(bool& success, int depth) const {
    const Transform parentTransform = getParentTransform(success, depth);
    const Transform local = getLocalTransform();
    Transform result;
    Transform::mult(result, parentTransform, local);
    result.setRotation(local.getRotation());
    return result;
}

Transform SpatiallyNestable::getJointWorldTransform(int jointIndex, bool& success, int depth) const {
    if (depth > MAX_PARENTING_CHAIN_SIZE) {
        success = false;
        recoverFromParentingLoop();
        return Transform();
    }
    const Transform worldTransform = getWorldTransform(success, depth);
    if (!success) {
        return Transform();
    }
    Transform result;
    Transform::mult(result, worldTransform, getAbsoluteJointTransformInObjectFrame(jointIndex));
    success = true;
    return result;
}

glm::vec3 SpatiallyNestable::getJointWorldPosition(int jointIndex, bool& success) const {
    return getJointWorldTransform(jointIndex, success, 0).getTranslation();
}

glm::quat SpatiallyNestable::getJointWorldOrientation(int jointIndex, bool& success) const {
    return getJointWorldTransform(jointIndex, success, 0).getRotation();
}

glm::vec3 SpatiallyNestable::getJointWorldScale(int jointIndex, bool& success) const {
    return getJointWorldTransform(jointIndex, success, 0).getScale();
}

glm::vec3 SpatiallyNestable::getWorldPosition(bool& success) const {
    return getWorldTransform(success, 0).getTranslation();
}

glm::vec3 SpatiallyNestable::getWorldPosition() const {
    bool success = false;
    return getWorldPosition(success);
}

glm::quat SpatiallyNestable::getWorldOrientation(bool& success) const {
    return getWorldTransform(success, 0).getRotation();
}

glm::quat SpatiallyNestable::getWorldOrientation() const {
    bool success = false;
    return getWorldOrientation(success);
}

glm::vec3 SpatiallyNestable::getWorldScale(bool& success) const {
    return getWorldTransform(success, 0).getScale();
}

glm::vec3 SpatiallyNestable::getWorldScale() const {
    bool success = false;
    return getWorldScale(success);
}

// A world value only means something against a known parent: with the parent unresolved, a local
// value computed against the identity would make the object jump once the parent arrives, so the
// setters then change nothing.
template <typename Apply>
bool SpatiallyNestable::changeWorldTransform(bool& success, Apply&& apply) {
    const Transform parentTransform = getParentTransform(success, 0);
    if (!success) {
        return false;
    }
    QWriteLocker lock(&_transformLock);
    Transform worldTransform;
    Transform::mult(worldTransform, parentTransform, _transform);
    if (!apply(worldTransform)) {
        return false;
    }
    Transform::leftInverseMult(_transform, parentTransform, worldTransform);
    return true;
}

void SpatiallyNestable::setWorldPosition(const glm::vec3& position, bool& success, bool tellPhysics) {
    if (snd::hasNaN(position)) {
        success = false;
        return;
    }
    const bool changed = changeWorldTransform(success, [&](Transform& world) {
        if (snd::same(world.getTranslation(), position)) {
            return false;
        }
        world.setTranslation(position);
        _translationChangedTime.store(microsecondsSinceEpoch());
        return true;
    });
    if (success && changed) {
        transformChanged(tellPhysics, true);
    }
}

void SpatiallyNestable::setWorldPosition(const glm::vec3& position) {
    bool success = false;
    setWorldPosition(position, success, true);
}

void SpatiallyNestable::setWorldOrientation(const glm::quat& orientation, bool& success, bool tellPhysics) {
    if (snd::hasNaN(orientation)) {
        success = false;
        return;
    }
    const bool changed = changeWorldTransform(success, [&](Transform& world) {
        if (snd::same(world.getRotation(), orientation)) {
            return false;
        }
        world.setRotation(orientation);
        _rotationChangedTime.store(microsecondsSinceEpoch());
        return true;
    });
    if (success && changed) {
        transformChanged(tellPhysics, true);
    }
}

void SpatiallyNestable::setWorldOrientation(const glm::quat& orientation) {
    bool success = false;
    setWorldOrientation(orientation, success, true);
}

void SpatiallyNestable::setWorldScale(const glm::vec3& scale, bool& success) {
    if (snd::hasNaN(scale)) {
        success = false;
        return;
    }
    const bool changed = changeWorldTransform(success, [&](Transform& world) {
        if (snd::same(world.getScale(), scale)) {
            return false;
        }
        world.setScale(scale);
        _scaleChangedTime.store(microsecondsSinceEpoch());
        return true;
    });
    if (success && changed) {
        scaleChanged();
    }
}

void SpatiallyNestable::setWorldScale(const glm::vec3& scale) {
    bool success = false;
    setWorldScale(scale, success);
}

void SpatiallyNestable::setWorldTransform(const Transform& transform, bool& success) {
    if (transform.hasNaN()) {
        success = false;
        return;
    }
    const Transform parentTransform = getParentTransform(success, 0);
    if (!success) {
        return;
    }
    bool changed = false;
    {
        QWriteLocker lock(&_transformLock);
        Transform local;
        Transform::leftInverseMult(local, parentTransform, transform);
        if (!snd::same(local, _transform)) {
            _transform = local;
            const quint64 now = microsecondsSinceEpoch();
            _translationChangedTime.store(now);
            _rotationChangedTime.store(now);
            changed = true;
        }
    }
    if (changed) {
        transformChanged(true, true);
    }
}

bool SpatiallyNestable::setWorldTransform(const Transform& transform) {
    bool success = false;
    setWorldTransform(transform, success);
    return success;
}

void SpatiallyNestable::setWorldPositionAndOrientation(const glm::vec3& position, const glm::quat& orientation) {
    if (snd::hasNaN(position) || snd::hasNaN(orientation)) {
        return;
    }
    bool success = false;
    const bool changed = changeWorldTransform(success, [&](Transform& world) {
        bool differs = false;
        if (!snd::same(world.getRotation(), orientation)) {
            world.setRotation(orientation);
            differs = true;
        }
        if (!snd::same(world.getTranslation(), position)) {
            world.setTranslation(position);
            differs = true;
        }
        if (differs) {
            _translationChangedTime.store(microsecondsSinceEpoch());
        }
        return differs;
    });
    if (changed) {
        transformChanged(false, true);
    }
}

// --- velocities: linear and angular follow the same rules ---

glm::vec3 SpatiallyNestable::getParentVelocityOf(bool angular, bool& success) const {
    SpatiallyNestablePointer parent = getParentPointer(success);
    if (!success || !parent) {
        return glm::vec3(0.0f);
    }
    return angular ? parent->getWorldAngularVelocity(success) : parent->getWorldVelocity(success);
}

glm::vec3 SpatiallyNestable::getWorldVelocityOf(bool angular, bool& success) const {
    const Transform parentTransform = getParentTransform(success, 0);
    if (!success) {
        return glm::vec3(0.0f);
    }
    const glm::vec3 parentVelocity = angular ? getParentAngularVelocity(success) : getParentVelocity(success);
    if (!success) {
        return glm::vec3(0.0f);
    }
    QReadLocker lock(angular ? &_angularVelocityLock : &_velocityLock);
    return parentVelocity + parentTransform.getRotation() * (angular ? _angularVelocity : _velocity);
}

void SpatiallyNestable::setWorldVelocityOf(bool angular, const glm::vec3& velocity, bool& success) {
    bool parentVelocitySuccess = false;
    const glm::vec3 parentVelocity =
        angular ? getParentAngularVelocity(parentVelocitySuccess) : getParentVelocity(parentVelocitySuccess);
    const Transform parentTransform = getParentTransform(success, 0);
    // As with positions: no local velocity is made up against a parent that is not there.
    success = success && parentVelocitySuccess;
    if (!success) {
        return;
    }
    QWriteLocker lock(angular ? &_angularVelocityLock : &_velocityLock);
    glm::vec3& local = angular ? _angularVelocity : _velocity;
    if (!angular && hasAncestorOfType(NestableType::Avatar)) {
        // Avatars carry their children along; the velocity stays relative to them.
        local = velocity;
    } else {
        local = glm::inverse(parentTransform.getRotation()) * (velocity - parentVelocity);
    }
}

void SpatiallyNestable::logFailure(bool success, const char* message) const {
    if (!success) {
        qCDebug(sharedLog) << message << getID();
    }
}

glm::vec3 SpatiallyNestable::getParentVelocity(bool& success) const {
    return getParentVelocityOf(false, success);
}

glm::vec3 SpatiallyNestable::getWorldVelocity(bool& success) const {
    return getWorldVelocityOf(false, success);
}

glm::vec3 SpatiallyNestable::getWorldVelocity() const {
    bool success = false;
    const glm::vec3 result = getWorldVelocity(success);
    logFailure(success, "Warning -- getWorldVelocity failed");
    return result;
}

void SpatiallyNestable::setWorldVelocity(const glm::vec3& velocity, bool& success) {
    setWorldVelocityOf(false, velocity, success);
}

void SpatiallyNestable::setWorldVelocity(const glm::vec3& velocity) {
    bool success = false;
    setWorldVelocity(velocity, success);
    logFailure(success, "Warning -- setVelocity failed");
}

glm::vec3 SpatiallyNestable::getParentAngularVelocity(bool& success) const {
    return getParentVelocityOf(true, success);
}

glm::vec3 SpatiallyNestable::getWorldAngularVelocity(bool& success) const {
    return getWorldVelocityOf(true, success);
}

glm::vec3 SpatiallyNestable::getWorldAngularVelocity() const {
    bool success = false;
    const glm::vec3 result = getWorldAngularVelocity(success);
    logFailure(success, "Warning -- getAngularVelocity failed");
    return result;
}

void SpatiallyNestable::setWorldAngularVelocity(const glm::vec3& angularVelocity, bool& success) {
    setWorldVelocityOf(true, angularVelocity, success);
}

void SpatiallyNestable::setWorldAngularVelocity(const glm::vec3& angularVelocity) {
    bool success = false;
    setWorldAngularVelocity(angularVelocity, success);
    logFailure(success, "Warning -- setAngularVelocity failed");
}

// --- conversions for values that belong to no object ---

glm::vec3 SpatiallyNestable::localToWorldPosition(const glm::vec3& position, const QUuid& parentID,
                                                  int parentJointIndex, bool scalesWithParent, bool& success) {
    Transform parentTransform;
    if (!snd::parentTransformByFinder(parentID, parentJointIndex, scalesWithParent, success, parentTransform)) {
        return glm::vec3(0.0f);
    }
    Transform positionTransform;
    positionTransform.setTranslation(position);
    Transform result;
    Transform::mult(result, parentTransform, positionTransform);
    return result.getTranslation();
}

glm::quat SpatiallyNestable::localToWorldRotation(const glm::quat& orientation, const QUuid& parentID,
                                                  int parentJointIndex, bool scalesWithParent, bool& success) {
    Transform parentTransform;
    if (!snd::parentTransformByFinder(parentID, parentJointIndex, scalesWithParent, success, parentTransform)) {
        return glm::quat();
    }
    return parentTransform.getRotation() * orientation;
}

glm::vec3 SpatiallyNestable::worldToLocalPosition(const glm::vec3& position, const QUuid& parentID,
                                                  int parentJointIndex, bool scalesWithParent, bool& success) {
    Transform parentTransform;
    if (!snd::parentTransformByFinder(parentID, parentJointIndex, scalesWithParent, success, parentTransform)) {
        return glm::vec3(0.0f);
    }
    Transform inverse;
    parentTransform.inverse(inverse);
    const glm::vec4 local = inverse.getMatrix() * glm::vec4(position, 1.0f);
    return glm::vec3(local) / local.w;
}

glm::quat SpatiallyNestable::worldToLocalRotation(const glm::quat& orientation, const QUuid& parentID,
                                                  int parentJointIndex, bool scalesWithParent, bool& success) {
    Transform parentTransform;
    if (!snd::parentTransformByFinder(parentID, parentJointIndex, scalesWithParent, success, parentTransform)) {
        return glm::quat();
    }
    return glm::inverse(parentTransform.getRotation()) * orientation;
}

glm::vec3 SpatiallyNestable::localToWorldVelocity(const glm::vec3& velocity, const QUuid& parentID, int,
                                                  bool scalesWithParent, bool& success) {
    Transform parentTransform;
    SpatiallyNestablePointer parent = snd::parentByID(parentID, scalesWithParent, success, parentTransform);
    if (!parent) {
        return velocity;
    }
    const glm::vec3 parentVelocity = parent->getWorldVelocity(success);
    if (!success) {
        return velocity;
    }
    return parentVelocity + parentTransform.getRotation() * velocity;
}

glm::vec3 SpatiallyNestable::worldToLocalVelocity(const glm::vec3& velocity, const QUuid& parentID, int,
                                                  bool scalesWithParent, bool& success) {
    Transform parentTransform;
    SpatiallyNestablePointer parent = snd::parentByID(parentID, scalesWithParent, success, parentTransform);
    if (!parent) {
        return velocity;
    }
    const glm::vec3 parentVelocity = parent->getWorldVelocity(success);
    if (!success) {
        return velocity;
    }
    return glm::inverse(parentTransform.getRotation()) * (velocity - parentVelocity);
}

glm::vec3 SpatiallyNestable::localToWorldAngularVelocity(const glm::vec3& angularVelocity, const QUuid& parentID, int,
                                                         bool scalesWithParent, bool& success) {
    Transform parentTransform;
    if (!snd::parentByID(parentID, scalesWithParent, success, parentTransform)) {
        return angularVelocity;
    }
    return parentTransform.getRotation() * angularVelocity;
}

glm::vec3 SpatiallyNestable::worldToLocalAngularVelocity(const glm::vec3& angularVelocity, const QUuid& parentID, int,
                                                         bool scalesWithParent, bool& success) {
    Transform parentTransform;
    if (!snd::parentByID(parentID, scalesWithParent, success, parentTransform)) {
        return angularVelocity;
    }
    return glm::inverse(parentTransform.getRotation()) * angularVelocity;
}

glm::vec3 SpatiallyNestable::localToWorldDimensions(const glm::vec3& dimensions, const QUuid& parentID,
                                                    int parentJointIndex, bool scalesWithParent, bool& success) {
    if (!scalesWithParent) {
        success = true;
        return dimensions;
    }
    Transform parentTransform;
    SpatiallyNestablePointer parent;
    if (!snd::parentTransformByFinder(parentID, parentJointIndex, scalesWithParent, success, parentTransform,
                                      &parent)) {
        return dimensions;
    }
    return parent ? dimensions * parent->getChildScale() : dimensions;
}

glm::vec3 SpatiallyNestable::worldToLocalDimensions(const glm::vec3& dimensions, const QUuid& parentID,
                                                    int parentJointIndex, bool scalesWithParent, bool& success) {
    if (!scalesWithParent) {
        success = true;
        return dimensions;
    }
    Transform parentTransform;
    SpatiallyNestablePointer parent;
    if (!snd::parentTransformByFinder(parentID, parentJointIndex, scalesWithParent, success, parentTransform,
                                      &parent)) {
        return dimensions;
    }
    return parent ? dimensions / parent->getChildScale() : dimensions;
}
