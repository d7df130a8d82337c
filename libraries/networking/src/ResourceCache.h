#pragma once

// Base of every cache of downloadable resources: one shared resource per URL and variant, an
// unused store bounded by a byte budget and evicted oldest first, and the shared download slots.

#include <atomic>
#include <map>

#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSharedPointer>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

#include "Resource.h"

class ScriptableResource;

class ResourceCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(size_t numTotal READ getNumTotalResources NOTIFY dirty)
    Q_PROPERTY(size_t numCached READ getNumCachedResources NOTIFY dirty)
    Q_PROPERTY(size_t sizeTotal READ getSizeTotalResources NOTIFY dirty)
    Q_PROPERTY(size_t sizeCached READ getSizeCachedResources NOTIFY dirty)
public:
    static constexpr qint64 DEFAULT_UNUSED_MAX_SIZE = 100 * 1024 * 1024;
    static constexpr qint64 MAX_UNUSED_MAX_SIZE = 10737418240LL;
    static constexpr size_t NO_EXTRA_HASH = SIZE_MAX;

    explicit ResourceCache(QObject* parent = nullptr);
    ~ResourceCache() override;

    size_t getNumTotalResources() const { return _numTotalResources; }
    size_t getSizeTotalResources() const { return _totalResourcesSize; }
    size_t getNumCachedResources() const { return _numUnusedResources; }
    size_t getSizeCachedResources() const { return _unusedResourcesSize; }
    qint64 getUnusedResourceCacheSize() const { return _unusedResourcesMaxSize; }

    Q_INVOKABLE QVariantList getResourceList();
    Q_INVOKABLE ScriptableResource* prefetch(const QUrl& url) { return prefetch(url, nullptr, NO_EXTRA_HASH); }

    void refreshAll();
    void setUnusedResourceCacheSize(qint64 unusedResourcesMaxSize);
    void clearUnusedResources();

    // The shared download queue.
    static bool attemptRequest(QSharedPointer<Resource> resource,
                               float priority = std::numeric_limits<float>::quiet_NaN());
    static bool attemptHighestPriorityRequest();
    static void requestCompleted(QWeakPointer<Resource> resource);
    static void setRequestLimit(uint32_t limit);
    static uint32_t getRequestLimit();
    static QList<QPair<QSharedPointer<Resource>, float>> getLoadingRequests();
    static uint32_t getPendingRequestCount();
    static uint32_t getLoadingRequestCount();

    // Used by the resources.
    void addUnusedResource(const QSharedPointer<Resource>& resource);
    void removeUnusedResource(const QSharedPointer<Resource>& resource);
    void reserveUnusedResource(qint64 resourceSize);
    void removeResource(const QUrl& url, size_t extraHash, qint64 size = 0);
    // A released resource comes back under a new shared pointer: its entry is replaced, not added to,
    // so use and release cycles don't pile dead entries into the table.
    void replaceResourceEntry(const QUrl& url, size_t extraHash, const QSharedPointer<Resource>& resource);
    void resetResourceCounters();
    void resetUnusedResourceCounter();
    // Entries of the table under a URL, alive or not.
    int entryCount(const QUrl& url) const;

Q_SIGNALS:
    void dirty();

public Q_SLOTS:
    void updateTotalSize(const qint64& deltaSize);
    ScriptableResource* prefetch(const QUrl& url, void* extra, size_t extraHash);
    QSharedPointer<Resource> getResource(const QUrl& url, const QUrl& fallback = QUrl()) {
        return getResource(url, fallback, nullptr, NO_EXTRA_HASH);
    }
    QSharedPointer<Resource> getResource(const QUrl& url, const QUrl& fallback, void* extra, size_t extraHash);
    void clearATPAssets();

protected:
    virtual QSharedPointer<Resource> createResource(const QUrl& url) = 0;
    virtual QSharedPointer<Resource> createResourceCopy(const QSharedPointer<Resource>& resource) = 0;

    // How derived caches wrap a new resource: released through its deleter, never deleted directly.
    static QSharedPointer<Resource> wrap(Resource* resource) {
        return QSharedPointer<Resource>(resource, [](Resource* r) { r->deleter(); });
    }

private:
    void setUpResource(const QSharedPointer<Resource>& resource, void* extra, size_t extraHash);

    QHash<QUrl, QMultiHash<size_t, QWeakPointer<Resource>>> _resources;
    mutable QReadWriteLock _resourcesLock{QReadWriteLock::Recursive};
    int _lastLRUKey{0};
    std::atomic<size_t> _numTotalResources{0};
    std::atomic<qint64> _totalResourcesSize{0};
    std::map<int, QSharedPointer<Resource>> _unusedResources;
    mutable QReadWriteLock _unusedResourcesLock{QReadWriteLock::Recursive};
    qint64 _unusedResourcesMaxSize{DEFAULT_UNUSED_MAX_SIZE};
    std::atomic<size_t> _numUnusedResources{0};
    std::atomic<qint64> _unusedResourcesSize{0};
};
