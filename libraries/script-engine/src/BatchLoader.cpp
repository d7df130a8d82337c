// Fetches several script texts through the script cache and reports them all in one signal.

#include "BatchLoader.h"

#include <DependencyManager.h>

#include "ScriptCache.h"
#include "ScriptEngines.h"

BatchLoader::BatchLoader(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (!_urls.contains(url)) {
            _urls.append(url);
        }
    }
    static const int registered = qRegisterMetaType<QMap<QUrl, QString>>("QMap<QUrl, QString>");
    Q_UNUSED(registered);
}

void BatchLoader::start(int maxRetries) {
    if (_started) {
        return;
    }
    _started = true;
    for (const QUrl& url : _urls) {
        QUrl fetchURL = ScriptEngines::normalizeScriptURL(ScriptEngines::shortenScriptURL(url));
        if (fetchURL.isEmpty()) {
            // Schemes the registry does not know (asset server, inline text) are fetched as given.
            fetchURL = url;
        }
        _fetchURLs.insert(url, fetchURL);
        _pending.insert(fetchURL);
    }
    if (_pending.isEmpty()) {
        _finished = true;
        Q_EMIT finished(QMap<QUrl, QString>(), QMap<QUrl, QString>());
        return;
    }
    QSharedPointer<ScriptCache> cache = DependencyManager::get<ScriptCache>();
    const QList<QUrl> fetches = _pending.values();
    for (const QUrl& fetchURL : fetches) {
        if (!cache) {
            handleResult(fetchURL, QString(), true, false, QStringLiteral("Unavailable"));
            continue;
        }
        auto* proxy = new ScriptCacheSignalProxy();
        // The cache's thread outlives a script's: a proxy left undelivered when the script ends is
        // still deleted there.
        proxy->moveToThread(cache->thread());
        connect(cache.data(), &QObject::destroyed, proxy, &QObject::deleteLater);
        // The requested URL, not the one the cache reports back, names the result: the cache may
        // normalise it further.
        connect(proxy, &ScriptCacheSignalProxy::contentAvailable, this,
                [this, fetchURL](const QString&, const QString& contents, bool isURL, bool success,
                                 const QString& status) { handleResult(fetchURL, contents, isURL, success, status); });
        cache->getScriptContents(
            fetchURL.toString(),
            [proxy](const QString& url, const QString& contents, bool isURL, bool success, const QString& status) {
                Q_EMIT proxy->contentAvailable(url, contents, isURL, success, status);
                proxy->deleteLater();
            },
            false, maxRetries);
    }
}

void BatchLoader::handleResult(const QUrl& requested, const QString& contents, bool isURL, bool success,
                               const QString& status) {
    if (_finished || !_pending.remove(requested)) {
        return;
    }
    for (auto it = _fetchURLs.cbegin(); it != _fetchURLs.cend(); ++it) {
        if (it.value() == requested) {
            _status.insert(it.key(), status);
            _data.insert(it.key(), isURL && success ? contents : QString());
        }
    }
    if (_pending.isEmpty()) {
        _finished = true;
        Q_EMIT finished(_data, _status);
    }
}
