#pragma once

// Base of the script objects that expose a resource cache.

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QVariantList>

class ResourceCache;
class ScriptableResource;
class QUrl;

class ScriptableResourceCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(size_t numTotal READ getNumTotalResources NOTIFY dirty)
    Q_PROPERTY(size_t numCached READ getNumCachedResources NOTIFY dirty)
    Q_PROPERTY(size_t sizeTotal READ getSizeTotalResources NOTIFY dirty)
    Q_PROPERTY(size_t sizeCached READ getSizeCachedResources NOTIFY dirty)
    Q_PROPERTY(size_t numGlobalQueriesPending READ getNumGlobalQueriesPending NOTIFY dirty)
    Q_PROPERTY(size_t numGlobalQueriesLoading READ getNumGlobalQueriesLoading NOTIFY dirty)
public:
    explicit ScriptableResourceCache(QSharedPointer<ResourceCache> resourceCache);

    Q_INVOKABLE QVariantList getResourceList();
    Q_INVOKABLE void updateTotalSize(const qint64& deltaSize);
    Q_INVOKABLE ScriptableResource* prefetch(const QUrl& url);
    Q_INVOKABLE ScriptableResource* prefetch(const QUrl& url, void* extra, size_t extraHash);

    size_t getNumTotalResources() const;
    size_t getSizeTotalResources() const;
    size_t getNumCachedResources() const;
    size_t getSizeCachedResources() const;
    size_t getNumGlobalQueriesPending() const;
    size_t getNumGlobalQueriesLoading() const;

Q_SIGNALS:
    void dirty();

private:
    QSharedPointer<ResourceCache> _resourceCache;
};
