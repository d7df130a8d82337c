#include "ScriptableResourceCache.h"

#include "ResourceCache.h"
#include "ScriptableResource.h"

ScriptableResourceCache::ScriptableResourceCache(QSharedPointer<ResourceCache> resourceCache)
    : _resourceCache(resourceCache) {
    connect(_resourceCache.data(), &ResourceCache::dirty, this, &ScriptableResourceCache::dirty, Qt::DirectConnection);
}

QVariantList ScriptableResourceCache::getResourceList() {
    return _resourceCache->getResourceList();
}

void ScriptableResourceCache::updateTotalSize(const qint64& deltaSize) {
    _resourceCache->updateTotalSize(deltaSize);
}

ScriptableResource* ScriptableResourceCache::prefetch(const QUrl& url) {
    return _resourceCache->prefetch(url, nullptr, ResourceCache::NO_EXTRA_HASH);
}

ScriptableResource* ScriptableResourceCache::prefetch(const QUrl& url, void* extra, size_t extraHash) {
    return _resourceCache->prefetch(url, extra, extraHash);
}

size_t ScriptableResourceCache::getNumTotalResources() const {
    return _resourceCache->getNumTotalResources();
}
size_t ScriptableResourceCache::getSizeTotalResources() const {
    return _resourceCache->getSizeTotalResources();
}
size_t ScriptableResourceCache::getNumCachedResources() const {
    return _resourceCache->getNumCachedResources();
}
size_t ScriptableResourceCache::getSizeCachedResources() const {
    return _resourceCache->getSizeCachedResources();
}
size_t ScriptableResourceCache::getNumGlobalQueriesPending() const {
    return ResourceCache::getPendingRequestCount();
}
size_t ScriptableResourceCache::getNumGlobalQueriesLoading() const {
    return ResourceCache::getLoadingRequestCount();
}
