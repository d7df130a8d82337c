#include "ResourceCacheSharedItems.h"

#include <cfloat>

#include "NetworkingConstants.h"
#include "Resource.h"

bool ResourceCacheSharedItems::appendRequest(QWeakPointer<Resource> resource, float priority) {
    QMutexLocker locker(&_mutex);
    if (uint32_t(_loadingRequests.size()) < _requestLimit) {
        _loadingRequests.append({resource, priority});
        return true;
    }
    _pendingRequests.append(resource);
    return false;
}

void ResourceCacheSharedItems::removeRequest(QWeakPointer<Resource> resource) {
    QMutexLocker locker(&_mutex);
    for (int i = 0; i < _loadingRequests.size();) {
        const auto& entry = _loadingRequests.at(i).first;
        if (entry.isNull() || entry == resource) {
            _loadingRequests.removeAt(i);
        } else {
            ++i;
        }
    }
}

QPair<QSharedPointer<Resource>, float> ResourceCacheSharedItems::getHighestPendingRequest() {
    QMutexLocker locker(&_mutex);
    float highestPriority = -FLT_MAX;
    int highestIndex = -1;
    bool currentHighestIsFile = false;
    QSharedPointer<Resource> highestResource;
    for (int i = 0; i < _pendingRequests.size();) {
        QSharedPointer<Resource> resource = _pendingRequests.at(i).toStrongRef();
        if (!resource) {
            _pendingRequests.removeAt(i);
            continue;
        }
        const float priority = resource->getLoadPriority();
        const bool isFile = resource->getURL().scheme() == NetworkingConstants::SCHEME_FILE;
        // Local files first, then by priority; ties go to the later entry.
        if (priority >= highestPriority && (isFile || !currentHighestIsFile)) {
            highestPriority = priority;
            highestIndex = i;
            highestResource = resource;
            currentHighestIsFile = isFile;
        }
        ++i;
    }
    if (highestIndex >= 0) {
        _pendingRequests.removeAt(highestIndex);
    }
    return {highestResource, highestPriority};
}

void ResourceCacheSharedItems::clear() {
    QMutexLocker locker(&_mutex);
    _pendingRequests.clear();
    _loadingRequests.clear();
}

void ResourceCacheSharedItems::setRequestLimit(uint32_t limit) {
    QMutexLocker locker(&_mutex);
    _requestLimit = limit;
}

uint32_t ResourceCacheSharedItems::getRequestLimit() const {
    QMutexLocker locker(&_mutex);
    return _requestLimit;
}

QList<QPair<QSharedPointer<Resource>, float>> ResourceCacheSharedItems::getLoadingRequests() const {
    QList<QPair<QSharedPointer<Resource>, float>> result;
    QMutexLocker locker(&_mutex);
    for (const auto& entry : _loadingRequests) {
        if (auto resource = entry.first.toStrongRef()) {
            result.append({resource, entry.second});
        }
    }
    return result;
}

uint32_t ResourceCacheSharedItems::getPendingRequestsCount() const {
    QMutexLocker locker(&_mutex);
    return uint32_t(_pendingRequests.size());
}

uint32_t ResourceCacheSharedItems::getLoadingRequestsCount() const {
    QMutexLocker locker(&_mutex);
    return uint32_t(_loadingRequests.size());
}

bool ResourceCacheSharedItems::canStartMore() const {
    QMutexLocker locker(&_mutex);
    return uint32_t(_loadingRequests.size()) < _requestLimit && !_pendingRequests.isEmpty();
}
