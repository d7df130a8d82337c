#pragma once

// One downloadable, cached resource shared by everyone who uses it: asks for a download slot,
// fetches through a resource request, retries unavailable servers with growing delays, and
// returns to its cache's unused store when its last user lets go.

#include <functional>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSharedPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>

#include "ByteRange.h"
#include "ResourceRequest.h"

class ResourceCache;

class Resource : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned MAX_ATTEMPTS = 8;
    static constexpr int RETRY_BASE_DELAY_MS = 1000;

    explicit Resource(const QUrl& url);
    Resource(const Resource& other);
    ~Resource() override;

    virtual QString getType() const { return "Resource"; }
    virtual void setLoadPriorityOperator(const QPointer<QObject>& owner, std::function<float()> priorityOperator);
    virtual bool isLoaded() const { return _loaded; }
    virtual bool isFailed() const { return _failedToLoad; }
    virtual void refresh();

    void ensureLoading();
    float getLoadPriority();
    void setSize(const qint64& bytes);

    const QUrl& getURL() const { return _url; }
    const QUrl& getEffectiveBaseURL() const { return _effectiveBaseURL; }
    const QUrl& getActiveURL() const { return _activeUrl; }
    qint64 getBytes() const { return _bytes; }
    qint64 getBytesReceived() const { return _bytesReceived; }
    qint64 getBytesTotal() const { return _bytesTotal; }
    size_t getExtraHash() const { return _extraHash; }
    unsigned getDownloadAttempts() const { return _attempts; }
    unsigned getDownloadAttemptsRemaining() const { return _attemptsRemaining; }
    int getLRUKey() const { return _lruKey; }
    QWeakPointer<Resource> getSelf() const { return _self; }
    bool isInScript() const { return _isInScript; }
    bool isStartedLoading() const { return _startedLoading; }

    void setSelf(const QWeakPointer<Resource>& self) { _self = self; }
    void setCache(ResourceCache* cache) { _cache = cache; }
    ResourceCache* getCache() const { return _cache.data(); }
    void setExtraHash(size_t extraHash) { _extraHash = extraHash; }
    void setLRUKey(int lruKey) { _lruKey = lruKey; }
    void setInScript(bool isInScript) { _isInScript = isInScript; }
    void setByteRange(ByteRange range) { _requestByteRange = range; }
    void setFailOnRedirect(bool fail) { _failOnRedirect = fail; }

    // Where retries wait: a timer of the given length by default; tests put their own clock here.
    using RetryScheduler = std::function<void(Resource* resource, int delayMs)>;
    static void setRetryScheduler(RetryScheduler scheduler);

    // Shared pointers made by a cache release through this, never by deleting.
    virtual void deleter() { allReferencesCleared(); }
    virtual void setExtra(void* extra) {}

    Q_INVOKABLE void finishedLoading(bool success);
    Q_INVOKABLE void allReferencesCleared();

Q_SIGNALS:
    void loading();
    void loaded(const QByteArray& request);
    void finished(bool success);
    void failed(QNetworkReply::NetworkError error);
    void onRefresh();
    void onProgress(uint64_t bytesReceived, uint64_t bytesTotal);
    void updateSize(qint64 deltaSize);

public Q_SLOTS:
    void attemptRequest();
    void handleDownloadProgress(uint64_t bytesReceived, uint64_t bytesTotal);
    void handleReplyFinished();

protected:
    virtual void init(bool resetLoaded = true);
    virtual void makeRequest();
    virtual bool isCacheable() const { return _loaded; }
    virtual void downloadFinished(const QByteArray& data) { finishedLoading(true); }
    virtual bool handleFailedRequest(ResourceRequest::Result result);

    QUrl _url;
    QUrl _effectiveBaseURL;
    QUrl _activeUrl;
    ByteRange _requestByteRange;
    bool _failOnRedirect{false};
    bool _startedLoading{false};
    bool _failedToLoad{false};
    bool _loaded{false};
    QHash<QObject*, QPair<QPointer<QObject>, std::function<float()>>> _loadPriorityOperators;
    QWeakPointer<Resource> _self;
    QPointer<ResourceCache> _cache;
    qint64 _bytesReceived{0};
    qint64 _bytesTotal{0};
    qint64 _bytes{0};
    int _requestID;
    ResourceRequest* _request{nullptr};
    size_t _extraHash{SIZE_MAX};
    int _lruKey{0};
    unsigned _attempts{0};
    unsigned _attemptsRemaining{MAX_ATTEMPTS};
    bool _isInScript{false};

private:
    friend class ResourceCache;
    void disconnectAndDeleteRequest();
    void endTraceSpan(const QVariantMap& args);
};

using SharedResourcePointer = QSharedPointer<Resource>;
