#include "Resource.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>

#include <DependencyManager.h>
#include <TraceCategories.h>
#include <Tracer.h>

#include "NetworkLogging.h"
#include "ResourceCache.h"
#include "ResourceManager.h"

namespace {
std::atomic<int> requestIdCounter{0};

// Share links of this file-hosting service open a preview page unless asked for the file itself.
const QString SHARE_LINK_HOST = QStringLiteral("www.dropbox.com");

Resource::RetryScheduler& retryScheduler() {
    static Resource::RetryScheduler scheduler;
    return scheduler;
}

void traceResourceEvent(char phase, int requestID, const QString& name, const QVariantMap& args) {
    if (DependencyManager::isSet<tracing::Tracer>()) {
        DependencyManager::get<tracing::Tracer>()->traceEvent(traceResource(), name, phase, QString::number(requestID),
                                                              args);
    }
}
} // namespace

void Resource::setRetryScheduler(RetryScheduler scheduler) {
    retryScheduler() = std::move(scheduler);
}

Resource::Resource(const QUrl& url)
    : _url(url), _effectiveBaseURL(url), _activeUrl(url), _requestID(++requestIdCounter) {
    init(true);
}

Resource::Resource(const Resource& other)
    : QObject(), _url(other._url), _effectiveBaseURL(other._effectiveBaseURL), _activeUrl(other._activeUrl),
      _requestByteRange(other._requestByteRange), _failOnRedirect(other._failOnRedirect),
      _startedLoading(other._startedLoading), _failedToLoad(other._failedToLoad), _loaded(other._loaded),
      _loadPriorityOperators(other._loadPriorityOperators), _bytesReceived(other._bytesReceived),
      _bytesTotal(other._bytesTotal), _bytes(other._bytes), _requestID(++requestIdCounter),
      _extraHash(other._extraHash) {
    if (!other._loaded) {
        _startedLoading = false;
    }
}

Resource::~Resource() {
    if (_request) {
        disconnectAndDeleteRequest();
        ResourceCache::requestCompleted(_self);
    }
}

void Resource::disconnectAndDeleteRequest() {
    _request->disconnect(this);
    _request->deleteLater();
    _request = nullptr;
}

void Resource::endTraceSpan(const QVariantMap& args) {
    traceResourceEvent('e', _requestID, "Resource:" + getType(), args);
}

void Resource::init(bool resetLoaded) {
    _startedLoading = false;
    _failedToLoad = false;
    if (resetLoaded) {
        _loaded = false;
    }
    _attempts = 0;
    if (_url.isEmpty()) {
        _startedLoading = _loaded = true;
    } else if (!_url.isValid()) {
        _startedLoading = _failedToLoad = true;
    }
    if (_activeUrl.host() == SHARE_LINK_HOST && _activeUrl.hasQuery()) {
        QUrlQuery query(_activeUrl);
        if (query.hasQueryItem("dl") && query.queryItemValue("dl") == "0") {
            query.removeQueryItem("dl");
            query.addQueryItem("dl", "1");
            _activeUrl.setQuery(query);
            qCDebug(networkingLogCategory) << "Rewrote Dropbox URL to force download";
        }
    }
}

void Resource::ensureLoading() {
    if (!_startedLoading) {
        attemptRequest();
    }
}

void Resource::attemptRequest() {
    _startedLoading = true;
    if (_attempts > 0) {
        qCDebug(networkingLogCategory).noquote()
            << "Server unavailable "
            << "- retrying asset load - attempt" << _attempts << " of " << MAX_ATTEMPTS;
    }
    if (auto self = _self.toStrongRef()) {
        ResourceCache::attemptRequest(self);
    }
}

void Resource::makeRequest() {
    if (_request) {
        endTraceSpan({});
        disconnectAndDeleteRequest();
    }
    traceResourceEvent('b', _requestID, "Resource:" + getType(),
                       {{"url", _url.toString()}, {"activeURL", _activeUrl.toString()}});
    auto manager = DependencyManager::isSet<ResourceManager>() ? DependencyManager::get<ResourceManager>()
                                                               : QSharedPointer<ResourceManager>();
    _request = manager ? manager->createResourceRequest(this, _activeUrl, true, -1, "Resource::makeRequest") : nullptr;
    if (!_request) {
        ResourceCache::requestCompleted(_self);
        _failedToLoad = true;
        Q_EMIT finished(false);
        endTraceSpan({});
        return;
    }
    _request->setByteRange(_requestByteRange);
    _request->setFailOnRedirect(_failOnRedirect);
    Q_EMIT loading();
    connect(_request, &ResourceRequest::progress, this, &Resource::onProgress);
    connect(this, &Resource::onProgress, this, &Resource::handleDownloadProgress, Qt::UniqueConnection);
    connect(_request, &ResourceRequest::finished, this, &Resource::handleReplyFinished);
    _bytesReceived = _bytesTotal = _bytes = 0;
    _request->send();
}

void Resource::handleDownloadProgress(uint64_t bytesReceived, uint64_t bytesTotal) {
    _bytesReceived = qint64(bytesReceived);
    _bytesTotal = qint64(bytesTotal);
}

void Resource::handleReplyFinished() {
    if (!_request || _request != sender()) {
        qCWarning(networkingLogCategory)
            << "Received signal Resource::handleReplyFinished from ResourceRequest that is not the current"
            << " request: " << sender() << ", " << _request;
        endTraceSpan({{"from_cache", false}, {"size_mb", _bytesTotal / 1000000.0}});
        ResourceCache::requestCompleted(_self);
        return;
    }
    endTraceSpan({{"from_cache", _request->loadedFromCache()}, {"size_mb", _bytesTotal / 1000000.0}});
    // Keeps this alive until the handler ends, whatever the slot release does.
    auto self = _self.toStrongRef();
    ResourceCache::requestCompleted(_self);
    const auto result = _request->getResult();
    if (result != ResourceRequest::Success) {
        handleFailedRequest(result);
    } else {
        if (!_request->getRelativePathUrl().isEmpty()) {
            _effectiveBaseURL = _request->getRelativePathUrl();
        }
        const QByteArray data = _request->getData();
        if (_request->getUrl().scheme() == "qrc") {
            _bytesTotal = data.size();
        }
        setSize(_bytesTotal);
        Q_EMIT loaded(data);
        downloadFinished(data);
    }
    if (_request) {
        disconnectAndDeleteRequest();
    }
}

bool Resource::handleFailedRequest(ResourceRequest::Result result) {
    if (result == ResourceRequest::Timeout) {
        qCDebug(networkingLogCategory) << "Timed out loading: received " << _bytesReceived << " total " << _bytesTotal;
    }
    if (result == ResourceRequest::Timeout || result == ResourceRequest::ServerUnavailable) {
        _attempts++;
        _attemptsRemaining--;
        qCDebug(networkingLogCategory) << "Retryable error while loading: attempt:" << _attempts
                                       << "attemptsRemaining:" << _attemptsRemaining;
        if (_attempts < MAX_ATTEMPTS) {
            const int waitTime = RETRY_BASE_DELAY_MS * (1 << _attempts);
            qCDebug(networkingLogCategory).noquote() << "Server unavailable for - may retry in" << waitTime << "ms"
                                                     << "if resource is still needed";
            if (retryScheduler()) {
                retryScheduler()(this, waitTime);
            } else {
                QTimer::singleShot(waitTime, this, &Resource::attemptRequest);
            }
            return true;
        }
    }
    _attemptsRemaining = 0;
    qCDebug(networkingLogCategory).noquote()
        << "Error loading:" << QMetaEnum::fromType<ResourceRequest::Result>().valueToKey(result)
        << "resource:" << _url.toString();
    Q_EMIT failed(result == ResourceRequest::Timeout ? QNetworkReply::TimeoutError
                                                     : QNetworkReply::UnknownNetworkError);
    _failedToLoad = true;
    Q_EMIT finished(false);
    return false;
}

void Resource::finishedLoading(bool success) {
    if (success) {
        _loadPriorityOperators.clear();
        _loaded = true;
    } else {
        _failedToLoad = true;
    }
    Q_EMIT finished(success);
}

void Resource::refresh() {
    if (_request && !(_loaded || _failedToLoad)) {
        return;
    }
    if (_request) {
        disconnectAndDeleteRequest();
        ResourceCache::requestCompleted(_self);
    }
    _activeUrl = _url;
    init(true);
    ensureLoading();
    Q_EMIT onRefresh();
}

void Resource::setSize(const qint64& bytes) {
    Q_EMIT updateSize(bytes - _bytes);
    _bytes = bytes;
}

void Resource::setLoadPriorityOperator(const QPointer<QObject>& owner, std::function<float()> priorityOperator) {
    if (_failedToLoad) {
        return;
    }
    _loadPriorityOperators[owner.data()] = qMakePair(owner, std::move(priorityOperator));
}

float Resource::getLoadPriority() {
    if (_loadPriorityOperators.isEmpty()) {
        return 0.0f;
    }
    float highestPriority = -FLT_MAX;
    for (auto it = _loadPriorityOperators.begin(); it != _loadPriorityOperators.end();) {
        if (it->first.isNull() || !it->second) {
            it = _loadPriorityOperators.erase(it);
            continue;
        }
        const float priority = it->second();
        if (priority > highestPriority) {
            highestPriority = priority;
        }
        ++it;
    }
    return highestPriority;
}

void Resource::allReferencesCleared() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "allReferencesCleared");
        return;
    }
    if (_cache && isCacheable()) {
        QSharedPointer<Resource> self(this, [](Resource* resource) { resource->deleter(); });
        _self = self;
        _cache->replaceResourceEntry(_url, _extraHash, self);
        _cache->addUnusedResource(self);
        return;
    }
    if (_cache) {
        _cache->removeResource(_url, _extraHash, _bytes);
        _cache->resetResourceCounters();
    }
    deleteLater();
}
