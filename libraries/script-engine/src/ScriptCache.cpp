// Script texts by URL: fetched once, shared by concurrent requests, retried with growing delays, kept.

#include "ScriptCache.h"

#include <cmath>

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <HttpDate.h>
#include <ResourceManager.h>
#include <ResourceRequest.h>

#include "ScriptEngineLogging.h"
#include "ScriptEngines.h"

namespace {

// Callers compare the status with the result's key name ("NotFound"), not its display text.
QString resultKey(ResourceRequest::Result result) {
    return QString::fromLatin1(QMetaEnum::fromType<ResourceRequest::Result>().valueToKey(result));
}

} // namespace

ScriptCache::ScriptCache() {
    _retryScheduler = [this](int delayMs, std::function<void()> action) {
        QTimer::singleShot(delayMs, this, std::move(action));
    };
}

void ScriptCache::getScriptContents(const QString& scriptOrURL, contentAvailableCallback contentAvailable,
                                    bool forceDownload, int maxRetries) {
    const QUrl unnormalizedURL(scriptOrURL);
    QSharedPointer<ResourceManager> resources = DependencyManager::get<ResourceManager>();
    const QUrl url = resources ? resources->normalizeURL(unnormalizedURL) : unnormalizedURL;

    if (unnormalizedURL.scheme().isEmpty()) {
        static const QRegularExpression FUNCTION_LITERAL(QStringLiteral("\\(function\\([a-z]?[\\w,]*\\){"));
        const QString compact = scriptOrURL.simplified().remove(' ');
        if (FUNCTION_LITERAL.match(compact).hasMatch()) {
            contentAvailable(scriptOrURL, scriptOrURL, false, true, QStringLiteral("Inline"));
            return;
        }
    }
    if (unnormalizedURL.scheme() == QLatin1String("javascript")) {
        QString text = scriptOrURL;
        text.remove(QRegularExpression(QStringLiteral("^javascript:")));
        contentAvailable(scriptOrURL, text, false, true, QStringLiteral("Inline"));
        return;
    }

    std::unique_lock<std::mutex> lock(_containerLock);
    auto cached = _scriptCache.constFind(url);
    if (cached != _scriptCache.constEnd() && !forceDownload) {
        const QVariantMap entry = cached.value();
        bool modified = false;
        if (url.isLocalFile() || url.scheme().isEmpty()) {
            const QString fileName = url.isLocalFile() ? url.toLocalFile() : url.toString();
            const QString fileTime = formatHttpDate(QFileInfo(fileName).lastModified().toMSecsSinceEpoch());
            const QString cachedTime = entry.value(QStringLiteral("last-modified")).toString();
            if (fileTime != cachedTime) {
                qCDebug(scriptengine) << "Found script in cache, but local file modified; reloading:" << fileName
                                      << "(memory:" << cachedTime << "disk:" << fileTime << ")";
                modified = true;
            }
        }
        if (!modified) {
            lock.unlock();
            qCDebug(scriptengine) << "Found script in cache:" << url.fileName();
            contentAvailable(url.toString(), entry.value(QStringLiteral("data")).toString(), true, true,
                             QStringLiteral("Cached"));
            return;
        }
        forceDownload = true;
    }
    ScriptRequest& request = _activeScriptRequests[url];
    request.scriptUsers.push_back(std::move(contentAvailable));
    const bool first = request.scriptUsers.size() == 1;
    const int retries = request.numRetries;
    const size_t users = request.scriptUsers.size();
    lock.unlock();
    if (first) {
        startRequest(url, !forceDownload, maxRetries, QStringLiteral("ScriptCache::getScriptContents"));
    } else {
        qCDebug(scriptengine).noquote() << QString("Already downloading script at: %1 (retry: %2; scriptusers: %3)")
                                               .arg(url.toString())
                                               .arg(retries)
                                               .arg(users);
    }
}

void ScriptCache::startRequest(const QUrl& url, bool useCache, int maxRetries, const QString& extra) {
    QSharedPointer<ResourceManager> resources = DependencyManager::get<ResourceManager>();
    ResourceRequest* request = resources ? resources->createResourceRequest(nullptr, url, true, -1, extra) : nullptr;
    if (!request) {
        // No request can be made for this URL: fail its users as the request would have.
        QMetaObject::invokeMethod(
            this,
            [this, url] {
                std::vector<contentAvailableCallback> users;
                {
                    std::lock_guard<std::mutex> lock(_containerLock);
                    auto found = _activeScriptRequests.find(url);
                    if (found == _activeScriptRequests.end()) {
                        return;
                    }
                    users = std::move(found->second.scriptUsers);
                    _activeScriptRequests.erase(found);
                }
                const QString status = resultKey(ResourceRequest::InvalidURL);
                qCWarning(scriptengine).noquote() << "Error loading script from URL (" + status + ")";
                for (const contentAvailableCallback& user : users) {
                    user(url.toString(), QString(), true, false, status);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    request->setCacheEnabled(useCache);
    connect(request, &ResourceRequest::finished, this,
            [this, request, maxRetries] { scriptContentAvailable(request, maxRetries); });
    request->send();
}

void ScriptCache::scriptContentAvailable(QObject* sender, int maxRetries) {
    auto* request = static_cast<ResourceRequest*>(sender);
    const QUrl url = request->getUrl();
    const ResourceRequest::Result result = request->getResult();
    const QString status = resultKey(result);
    const bool success = result == ResourceRequest::Success;
    std::vector<contentAvailableCallback> users;
    QString contents;
    std::function<void()> retry;
    {
        std::lock_guard<std::mutex> lock(_containerLock);
        auto found = _activeScriptRequests.find(url);
        if (found != _activeScriptRequests.end()) {
            if (success) {
                users = std::move(found->second.scriptUsers);
                _activeScriptRequests.erase(found);
                contents = QString::fromUtf8(request->getData());
                _scriptCache.insert(url,
                                    QVariantMap{{QStringLiteral("data"), contents},
                                                {QStringLiteral("last-modified"), request->property("last-modified")}});
            } else if (result == ResourceRequest::AccessDenied || result == ResourceRequest::InvalidURL ||
                       result == ResourceRequest::NotFound || found->second.numRetries >= maxRetries) {
                users = std::move(found->second.scriptUsers);
                contents = _scriptCache.value(url).value(QStringLiteral("data")).toString();
                _activeScriptRequests.erase(found);
                qCWarning(scriptengine).noquote() << "Error loading script from URL (" + status + ")";
            } else {
                const int attempt = ++found->second.numRetries;
                const int delay = static_cast<int>(std::exp(attempt) * 200);
                qCDebug(scriptengine).noquote()
                    << QString("Script request failed [%1]: (will retry %2 more times; attempt #%3 in %4ms...)")
                           .arg(status)
                           .arg(maxRetries - attempt + 1)
                           .arg(attempt)
                           .arg(delay);
                retry = [this, url, attempt, maxRetries, delay] {
                    _retryScheduler(delay, [this, url, attempt, maxRetries] {
                        qCDebug(scriptengine).noquote()
                            << QString("Retrying script request [%1 / %2]").arg(attempt).arg(maxRetries);
                        startRequest(url, false, maxRetries, QStringLiteral("ScriptCache::scriptContentAvailable"));
                    });
                };
            }
        }
    }
    request->deleteLater();
    if (retry) {
        retry();
    }
    // Without a registry (a cache used on its own) there is nothing to ask.
    QSharedPointer<ScriptEngines> registry =
        DependencyManager::isSet<ScriptEngines>() ? DependencyManager::get<ScriptEngines>() : nullptr;
    if (users.empty() || (registry && registry->isStopped())) {
        return;
    }
    for (const contentAvailableCallback& user : users) {
        user(url.toString(), contents, true, success, status);
    }
}

void ScriptCache::deleteScript(const QUrl& unnormalizedURL) {
    QSharedPointer<ResourceManager> resources = DependencyManager::get<ResourceManager>();
    const QUrl url = resources ? resources->normalizeURL(unnormalizedURL) : unnormalizedURL;
    std::lock_guard<std::mutex> lock(_containerLock);
    _scriptCache.remove(url);
}

void ScriptCache::clearCache() {
    std::lock_guard<std::mutex> lock(_containerLock);
    _scriptCache.clear();
}

void ScriptCache::clearATPScriptsFromCache() {
    std::lock_guard<std::mutex> lock(_containerLock);
    qCDebug(scriptengine) << "Clearing ATP scripts from ScriptCache";
    for (auto it = _scriptCache.begin(); it != _scriptCache.end();) {
        if (it.key().scheme() == QLatin1String("atp")) {
            it = _scriptCache.erase(it);
        } else {
            ++it;
        }
    }
}
