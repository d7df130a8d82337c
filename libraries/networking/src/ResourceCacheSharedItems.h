#pragma once

// The download slots shared by every resource cache: downloads waiting for a slot and those
// holding one.

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QWeakPointer>

#include <DependencyManager.h>

class Resource;

class ResourceCacheSharedItems : public Dependency {
public:
    static constexpr uint32_t DEFAULT_REQUEST_LIMIT = 10;

    // Takes a slot when one is free (true), else waits in the pending list (false).
    bool appendRequest(QWeakPointer<Resource> resource, float priority);
    // Frees the resource's slot and drops entries whose resource is gone.
    void removeRequest(QWeakPointer<Resource> resource);
    // Takes the waiting download to start next out of the pending list.
    QPair<QSharedPointer<Resource>, float> getHighestPendingRequest();
    void clear();

    void setRequestLimit(uint32_t limit);
    uint32_t getRequestLimit() const;
    QList<QPair<QSharedPointer<Resource>, float>> getLoadingRequests() const;
    uint32_t getPendingRequestsCount() const;
    uint32_t getLoadingRequestsCount() const;
    // Whether another waiting download can start now.
    bool canStartMore() const;

private:
    mutable QRecursiveMutex _mutex;
    QList<QWeakPointer<Resource>> _pendingRequests;
    QList<QPair<QWeakPointer<Resource>, float>> _loadingRequests;
    uint32_t _requestLimit{DEFAULT_REQUEST_LIMIT};
};
