#pragma once

// The one cache of Bullet collision shapes, shared by equal descriptions and reference counted;
// triangle meshes are built on the global thread pool.

#include <atomic>
#include <cstdint>
#include <functional>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QVector>

#include "ShapeFactory.h"

class btCollisionShape;
class ShapeInfo;

class ShapeManager : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_RING_SIZE = 256;
    using SteadyClock = std::function<int64_t()>;

    ShapeManager();
    ~ShapeManager() override;

    const btCollisionShape* acquireShape(const ShapeInfo& info);
    const btCollisionShape* acquireShapeByKey(uint64_t key);
    bool hasKey(uint64_t key) const;
    bool releaseShape(const btCollisionShape* shape);
    void purgeUnused();

    uint32_t deliveryCount() const { return _deliveryCount.load(); }
    uint32_t requestCount() const { return _requestCount.load(); }

    // Introspection for the statistics display and tests.
    int getNumShapes() const { return _shapeMap.size(); }
    int getShapeReferenceCount(const btCollisionShape* shape) const;
    int getNumGarbage() const { return _garbageRing.size(); }
    int getNumPending() const { return _pendingKeys.size(); }

    // Nanoseconds of a steady clock; replaceable so tests need not wait out the orphan second.
    void setSteadyClock(SteadyClock clock);

public Q_SLOTS:
    void acceptWork(ShapeFactory::Worker* worker);

private:
    struct ShapeEntry {
        int32_t refCount{0};
        btCollisionShape* shape{nullptr};
        uint64_t key{0};
    };

    void addToGarbage(uint64_t key);
    void destroyEntry(uint64_t key);

    QHash<uint64_t, ShapeEntry> _shapeMap;
    QHash<const btCollisionShape*, uint64_t> _keysByShape;
    QVector<uint64_t> _garbageRing;
    QVector<uint64_t> _pendingKeys;
    QVector<QPair<int64_t, uint64_t>> _orphans;
    ShapeFactory::Worker* _spareWorker{nullptr};
    SteadyClock _clock;
    int64_t _nextOrphanCheck{0};
    uint32_t _ringIndex{0};
    std::atomic<uint32_t> _requestCount{0};
    std::atomic<uint32_t> _deliveryCount{0};
};
