#include "ResourceCache.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <DependencyManager.h>
#include <ThreadHelpers.h>

#include "DomainHandler.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "NodeList.h"
#include "ResourceCacheSharedItems.h"
#include "ResourceRequestObserver.h"
#include "ScriptableResource.h"

namespace {
QSharedPointer<ResourceCacheSharedItems> sharedItems() {
    return DependencyManager::isSet<ResourceCacheSharedItems>() ? DependencyManager::get<ResourceCacheSharedItems>()
                                                                : QSharedPointer<ResourceCacheSharedItems>();
}

void startWaitingRequests() {
    auto items = sharedItems();
    while (items && items->canStartMore()) {
        if (!ResourceCache::attemptHighestPriorityRequest()) {
            // Everything waiting had gone, or the slot was taken meanwhile.
            if (!items->canStartMore()) {
                break;
            }
        }
    }
}
} // namespace

ResourceCache::ResourceCache(QObject* parent) : QObject(parent) {
    // Asset-server content belongs to the domain it came from.
    if (auto nodeList = DependencyManager::get<NodeList>()) {
        connect(&nodeList->getDomainHandler(), &DomainHandler::disconnectedFromDomain, this,
                &ResourceCache::clearATPAssets, Qt::DirectConnection);
    }
}

ResourceCache::~ResourceCache() {
    clearUnusedResources();
}

void ResourceCache::setUpResource(const QSharedPointer<Resource>& resource, void* extra, size_t extraHash) {
    resource->setExtra(extra);
    resource->setExtraHash(extraHash);
    resource->setSelf(resource);
    resource->setCache(this);
    if (qApp) {
        resource->moveToThread(qApp->thread());
    }
    connect(resource.data(), &Resource::updateSize, this, &ResourceCache::updateTotalSize);
}

QSharedPointer<Resource> ResourceCache::getResource(const QUrl& url, const QUrl& fallback, void* extra,
                                                    size_t extraHash) {
    QSharedPointer<Resource> resource;
    {
        QWriteLocker locker(&_resourcesLock);
        auto& variants = _resources[url];
        auto found = variants.find(extraHash);
        if (found != variants.end()) {
            resource = found.value().toStrongRef();
        } else if (!variants.isEmpty()) {
            if (auto original = variants.begin().value().toStrongRef()) {
                resource = createResourceCopy(original);
                setUpResource(resource, extra, extraHash);
                variants.insert(extraHash, resource);
                resource->ensureLoading();
            }
        }
    }
    if (resource) {
        removeUnusedResource(resource);
    }
    if (!resource && (!url.isValid() || url.isEmpty()) && fallback.isValid()) {
        resource = getResource(fallback, QUrl(), extra, extraHash);
    }
    if (!resource) {
        resource = createResource(url);
        setUpResource(resource, extra, extraHash);
        {
            QWriteLocker locker(&_resourcesLock);
            _resources[url].insert(extraHash, resource);
        }
        removeUnusedResource(resource);
        resource->ensureLoading();
    }
    if (DependencyManager::isSet<ResourceRequestObserver>()) {
        DependencyManager::get<ResourceRequestObserver>()->update(resource->getURL(), -1, "ResourceCache::getResource");
    }
    return resource;
}

void ResourceCache::replaceResourceEntry(const QUrl& url, size_t extraHash, const QSharedPointer<Resource>& resource) {
    QWriteLocker locker(&_resourcesLock);
    auto& variants = _resources[url];
    variants.remove(extraHash);
    variants.insert(extraHash, resource);
}

int ResourceCache::entryCount(const QUrl& url) const {
    QReadLocker locker(&_resourcesLock);
    auto it = _resources.find(url);
    return it == _resources.end() ? 0 : it->size();
}

void ResourceCache::resetResourceCounters() {
    {
        QReadLocker locker(&_resourcesLock);
        _numTotalResources = size_t(_resources.size());
    }
    Q_EMIT dirty();
}

void ResourceCache::resetUnusedResourceCounter() {
    {
        QReadLocker locker(&_unusedResourcesLock);
        _numUnusedResources = _unusedResources.size();
    }
    Q_EMIT dirty();
}

void ResourceCache::addUnusedResource(const QSharedPointer<Resource>& resource) {
    if (resource->getBytes() == 0 || resource->getBytes() > _unusedResourcesMaxSize) {
        resource->setCache(nullptr);
        removeResource(resource->getURL(), resource->getExtraHash(), resource->getBytes());
        resetResourceCounters();
        return;
    }
    reserveUnusedResource(resource->getBytes());
    resource->setLRUKey(++_lastLRUKey);
    {
        QWriteLocker locker(&_unusedResourcesLock);
        _unusedResources.insert({resource->getLRUKey(), resource});
        _unusedResourcesSize += resource->getBytes();
    }
    resetUnusedResourceCounter();
}

void ResourceCache::removeUnusedResource(const QSharedPointer<Resource>& resource) {
    QWriteLocker locker(&_unusedResourcesLock);
    auto it = _unusedResources.find(resource->getLRUKey());
    if (it != _unusedResources.end() && it->second == resource) {
        _unusedResources.erase(it);
        _unusedResourcesSize -= resource->getBytes();
        locker.unlock();
        resetUnusedResourceCounter();
    }
}

void ResourceCache::reserveUnusedResource(qint64 resourceSize) {
    QWriteLocker locker(&_unusedResourcesLock);
    while (!_unusedResources.empty() && _unusedResourcesSize + resourceSize > _unusedResourcesMaxSize) {
        auto it = _unusedResources.begin();
        const QSharedPointer<Resource> oldest = it->second;
        oldest->setCache(nullptr);
        const qint64 size = oldest->getBytes();
        locker.unlock();
        removeResource(oldest->getURL(), oldest->getExtraHash(), size);
        locker.relock();
        _unusedResourcesSize -= size;
        _unusedResources.erase(oldest->getLRUKey());
    }
}

void ResourceCache::removeResource(const QUrl& url, size_t extraHash, qint64 size) {
    QWriteLocker locker(&_resourcesLock);
    auto it = _resources.find(url);
    if (it != _resources.end()) {
        it->remove(extraHash);
        if (it->isEmpty()) {
            _resources.erase(it);
        }
    }
    _totalResourcesSize -= size;
}

void ResourceCache::clearUnusedResources() {
    QWriteLocker locker(&_unusedResourcesLock);
    while (!_unusedResources.empty()) {
        for (auto& entry : _unusedResources) {
            entry.second->setCache(nullptr);
        }
        // Releasing may add further resources to the store; the next pass clears them.
        std::map<int, QSharedPointer<Resource>> released;
        released.swap(_unusedResources);
        released.clear();
    }
    _unusedResourcesSize = 0;
}

void ResourceCache::clearATPAssets() {
    {
        QWriteLocker locker(&_resourcesLock);
        const auto urls = _resources.keys();
        for (const QUrl& url : urls) {
            if (url.scheme() != NetworkingConstants::SCHEME_ATP) {
                continue;
            }
            const auto variants = _resources.take(url);
            for (const auto& weak : variants) {
                if (auto resource = weak.toStrongRef()) {
                    resource->setCache(nullptr);
                    _totalResourcesSize -= resource->getBytes();
                }
            }
        }
    }
    {
        QWriteLocker locker(&_unusedResourcesLock);
        for (auto it = _unusedResources.begin(); it != _unusedResources.end();) {
            if (it->second->getURL().scheme() == NetworkingConstants::SCHEME_ATP) {
                _unusedResourcesSize -= it->second->getBytes();
                it = _unusedResources.erase(it);
            } else {
                ++it;
            }
        }
    }
    resetResourceCounters();
    resetUnusedResourceCounter();
    Q_EMIT dirty();
}

void ResourceCache::refreshAll() {
    clearUnusedResources();
    resetUnusedResourceCounter();
    QHash<QUrl, QMultiHash<size_t, QWeakPointer<Resource>>> copy;
    {
        QReadLocker locker(&_resourcesLock);
        copy = _resources;
    }
    for (const auto& variants : copy) {
        for (const auto& weak : variants) {
            if (auto resource = weak.toStrongRef()) {
                resource->refresh();
            }
        }
    }
}

void ResourceCache::setUnusedResourceCacheSize(qint64 unusedResourcesMaxSize) {
    _unusedResourcesMaxSize = qBound<qint64>(0, unusedResourcesMaxSize, MAX_UNUSED_MAX_SIZE);
    reserveUnusedResource(0);
    resetUnusedResourceCounter();
}

void ResourceCache::updateTotalSize(const qint64& deltaSize) {
    _totalResourcesSize += deltaSize;
    Q_EMIT dirty();
}

QVariantList ResourceCache::getResourceList() {
    QVariantList list;
    if (QThread::currentThread() != thread()) {
        blockingInvokeMethod("ResourceCache::getResourceList", this, "getResourceList",
                             Q_RETURN_ARG(QVariantList, list));
        return list;
    }
    QReadLocker locker(&_resourcesLock);
    for (auto it = _resources.cbegin(); it != _resources.cend(); ++it) {
        list << it.key();
    }
    return list;
}

ScriptableResource* ResourceCache::prefetch(const QUrl& url, void* extra, size_t extraHash) {
    ScriptableResource* result = nullptr;
    if (QThread::currentThread() != thread()) {
        blockingInvokeMethod("ResourceCache::prefetch", this, "prefetch", Q_RETURN_ARG(ScriptableResource*, result),
                             Q_ARG(QUrl, url), Q_ARG(void*, extra), Q_ARG(size_t, extraHash));
        return result;
    }
    result = new ScriptableResource(url);
    auto resource = getResource(url, QUrl(), extra, extraHash);
    result->setResource(resource);
    result->setObjectName(url.toString());
    if (resource->isLoaded() || resource->isFailed()) {
        result->finished(!resource->isFailed());
    } else {
        result->follow();
    }
    return result;
}

bool ResourceCache::attemptRequest(QSharedPointer<Resource> resource, float priority) {
    auto items = sharedItems();
    if (items && !items->appendRequest(resource, priority)) {
        return false;
    }
    resource->makeRequest();
    return true;
}

bool ResourceCache::attemptHighestPriorityRequest() {
    auto items = sharedItems();
    if (!items) {
        return false;
    }
    auto highest = items->getHighestPendingRequest();
    return highest.first ? attemptRequest(highest.first, highest.second) : false;
}

void ResourceCache::requestCompleted(QWeakPointer<Resource> resource) {
    if (auto items = sharedItems()) {
        items->removeRequest(resource);
        startWaitingRequests();
    }
}

void ResourceCache::setRequestLimit(uint32_t limit) {
    if (auto items = sharedItems()) {
        items->setRequestLimit(limit);
        startWaitingRequests();
    }
}

uint32_t ResourceCache::getRequestLimit() {
    auto items = sharedItems();
    return items ? items->getRequestLimit() : ResourceCacheSharedItems::DEFAULT_REQUEST_LIMIT;
}

QList<QPair<QSharedPointer<Resource>, float>> ResourceCache::getLoadingRequests() {
    auto items = sharedItems();
    return items ? items->getLoadingRequests() : QList<QPair<QSharedPointer<Resource>, float>>();
}

uint32_t ResourceCache::getPendingRequestCount() {
    auto items = sharedItems();
    return items ? items->getPendingRequestsCount() : 0;
}

uint32_t ResourceCache::getLoadingRequestCount() {
    auto items = sharedItems();
    return items ? items->getLoadingRequestsCount() : 0;
}
