#pragma once

// Script texts by URL: fetched once, shared by concurrent requests, retried with growing delays, kept.

#include <functional>
#include <map>
#include <mutex>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <DependencyManager.h>

using contentAvailableCallback =
    std::function<void(const QString& url, const QString& contents, bool isURL, bool success, const QString& status)>;

// Turns one completion callback into a signal.
class ScriptCacheSignalProxy : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void contentAvailable(const QString& url, const QString& contents, bool isURL, bool success, const QString& status);
};

class ScriptCache : public QObject, public Dependency {
    Q_OBJECT
public:
    // Runs the action after the delay on the cache's thread; tests replace it to skip the waiting.
    using RetryScheduler = std::function<void(int delayMs, std::function<void()> action)>;

    ScriptCache();

    void getScriptContents(const QString& scriptOrURL, contentAvailableCallback contentAvailable,
                           bool forceDownload = false, int maxRetries = 5);
    void deleteScript(const QUrl& unnormalizedURL);
    void clearCache();
    void setRetryScheduler(RetryScheduler scheduler) { _retryScheduler = std::move(scheduler); }

    Q_INVOKABLE void clearATPScriptsFromCache();

private:
    struct ScriptRequest {
        std::vector<contentAvailableCallback> scriptUsers;
        int numRetries{0};
    };

    void startRequest(const QUrl& url, bool useCache, int maxRetries, const QString& extra);
    void scriptContentAvailable(QObject* request, int maxRetries);

    std::mutex _containerLock;
    std::map<QUrl, ScriptRequest> _activeScriptRequests;
    QHash<QUrl, QVariantMap> _scriptCache;
    RetryScheduler _retryScheduler;
};
