// The one cache of Bullet collision shapes.
#include "ShapeManager.h"

#include <chrono>

#include <QtCore/QThreadPool>

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include "ShapeInfo.h"

namespace shape_manager {
constexpr int64_t ORPHAN_LIFETIME_NS = 1000000000;

int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace shape_manager

ShapeManager::ShapeManager() : _clock(shape_manager::steadyNow) {
    _garbageRing.reserve(MAX_RING_SIZE);
    _nextOrphanCheck = _clock();
}

ShapeManager::~ShapeManager() {
    for (const ShapeEntry& entry : _shapeMap) {
        ShapeFactory::destroyShape(entry.shape);
    }
    _shapeMap.clear();
    _keysByShape.clear();
    delete _spareWorker;
}

void ShapeManager::setSteadyClock(SteadyClock clock) {
    _clock = clock ? std::move(clock) : SteadyClock(shape_manager::steadyNow);
    _nextOrphanCheck = _clock();
}

const btCollisionShape* ShapeManager::acquireShape(const ShapeInfo& info) {
    if (info.getType() == SHAPE_TYPE_NONE) {
        return nullptr;
    }
    const uint64_t key = info.getHash();
    auto found = _shapeMap.find(key);
    if (found != _shapeMap.end()) {
        ++found->refCount;
        return found->shape;
    }
    if (info.getType() != SHAPE_TYPE_STATIC_MESH) {
        btCollisionShape* shape = ShapeFactory::buildShape(info);
        if (shape) {
            _shapeMap.insert(key, ShapeEntry{1, shape, key});
            _keysByShape.insert(shape, key);
        }
        return shape;
    }
    ++_requestCount;
    if (_pendingKeys.contains(key)) {
        return nullptr;
    }
    _pendingKeys.push_back(key);
    ShapeFactory::Worker* worker = _spareWorker;
    _spareWorker = nullptr;
    if (worker) {
        worker->shapeInfo = info;
    } else {
        worker = new ShapeFactory::Worker(info);
    }
    worker->shape = nullptr;
    worker->setAutoDelete(false);
    connect(worker, &ShapeFactory::Worker::submitWork, this, &ShapeManager::acceptWork);
    QThreadPool::globalInstance()->start(worker, 0);
    return nullptr;
}

const btCollisionShape* ShapeManager::acquireShapeByKey(uint64_t key) {
    auto found = _shapeMap.find(key);
    if (found == _shapeMap.end()) {
        return nullptr;
    }
    ++found->refCount;
    return found->shape;
}

bool ShapeManager::hasKey(uint64_t key) const {
    return _shapeMap.contains(key);
}

int ShapeManager::getShapeReferenceCount(const btCollisionShape* shape) const {
    auto key = _keysByShape.find(shape);
    return key == _keysByShape.end() ? -1 : _shapeMap.value(*key).refCount;
}

bool ShapeManager::releaseShape(const btCollisionShape* shape) {
    auto keyFound = _keysByShape.find(shape);
    if (keyFound == _keysByShape.end()) {
        return false;
    }
    auto found = _shapeMap.find(*keyFound);
    if (found == _shapeMap.end() || found->refCount <= 0) {
        return false;
    }
    if (--found->refCount == 0) {
        addToGarbage(found->key);
    }
    return true;
}

void ShapeManager::destroyEntry(uint64_t key) {
    auto found = _shapeMap.find(key);
    if (found == _shapeMap.end()) {
        return;
    }
    _keysByShape.remove(found->shape);
    ShapeFactory::destroyShape(found->shape);
    _shapeMap.erase(found);
}

void ShapeManager::addToGarbage(uint64_t key) {
    if (_garbageRing.contains(key)) {
        return;
    }
    if (_garbageRing.size() < MAX_RING_SIZE) {
        _garbageRing.push_back(key);
        return;
    }
    const uint64_t oldest = _garbageRing[_ringIndex];
    auto found = _shapeMap.find(oldest);
    if (found != _shapeMap.end() && found->refCount == 0) {
        destroyEntry(oldest);
    }
    _garbageRing[_ringIndex] = key;
    _ringIndex = (_ringIndex + 1) % MAX_RING_SIZE;
}

void ShapeManager::purgeUnused() {
    for (uint64_t key : _garbageRing) {
        auto found = _shapeMap.find(key);
        if (found != _shapeMap.end() && found->refCount == 0) {
            destroyEntry(key);
        }
    }
    _garbageRing.clear();
    _ringIndex = 0;
}

void ShapeManager::acceptWork(ShapeFactory::Worker* worker) {
    const uint64_t key = worker->shapeInfo.getHash();
    const int pending = _pendingKeys.indexOf(key);
    if (pending < 0) {
        ShapeFactory::destroyShape(worker->shape);
    } else {
        _pendingKeys[pending] = _pendingKeys.back();
        _pendingKeys.pop_back();
        if (worker->shape) {
            _shapeMap.insert(key, ShapeEntry{0, worker->shape, key});
            _keysByShape.insert(worker->shape, key);
            const int64_t now = _clock();
            if (_nextOrphanCheck < now) {
                _nextOrphanCheck = now + shape_manager::ORPHAN_LIFETIME_NS;
                for (int i = 0; i < _orphans.size();) {
                    if (_orphans[i].first >= now) {
                        _nextOrphanCheck = std::min(_nextOrphanCheck, _orphans[i].first);
                        ++i;
                        continue;
                    }
                    const uint64_t orphanKey = _orphans[i].second;
                    _orphans[i] = _orphans.back();
                    _orphans.pop_back();
                    auto found = _shapeMap.find(orphanKey);
                    if (found != _shapeMap.end() && found->refCount == 0) {
                        addToGarbage(orphanKey);
                    }
                }
            }
            _orphans.push_back(qMakePair(now + shape_manager::ORPHAN_LIFETIME_NS, key));
        }
    }
    disconnect(worker, &ShapeFactory::Worker::submitWork, this, &ShapeManager::acceptWork);
    delete _spareWorker;
    worker->shapeInfo.clear();
    worker->shape = nullptr;
    _spareWorker = worker;
    ++_deliveryCount;
}
