#include "ResourceManager.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <PathUtils.h>
#include <ThreadHelpers.h>

#include "AssetClient.h"
#include "AssetResourceRequest.h"
#include "FileResourceRequest.h"
#include "HTTPResourceRequest.h"
#include "NetworkAccessManager.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"

using namespace NetworkingConstants;

namespace {
const QSet<QString>& knownSchemes() {
    static const QSet<QString> schemes{SCHEME_FILE, SCHEME_QRC, SCHEME_HTTP, SCHEME_HTTPS, SCHEME_FTP, SCHEME_ATP};
    return schemes;
}

QMutex trustedPathsLock;
QStringList& trustedPaths() {
    static QStringList paths;
    return paths;
}

bool isWithin(const QString& path, const QString& root) {
    return path == root || path.startsWith(root.endsWith('/') ? root : root + '/');
}
} // namespace

ResourceManager::ResourceManager(bool atpSupportEnabled) : _atpSupportEnabled(atpSupportEnabled) {
    _thread.setObjectName("Resource Manager Thread");
    if (_atpSupportEnabled) {
        auto assetClient = DependencyManager::set<AssetClient>();
        assetClient->moveToThread(&_thread);
        QObject::connect(&_thread, &QThread::started, assetClient.data(), [assetClient = assetClient.data()] {
            setThreadNameForDebugger("Resource Manager Thread");
            assetClient->initCaching();
        });
    }
    _thread.start();
}

ResourceManager::~ResourceManager() {
    if (_thread.isRunning()) {
        _thread.quit();
        if (!_thread.wait(500)) {
            _thread.terminate();
            _thread.wait();
        }
    }
}

void ResourceManager::cleanup() {
    if (_atpSupportEnabled) {
        DependencyManager::destroy<AssetClient>();
    }
    _thread.quit();
    _thread.wait();
}

void ResourceManager::setUrlPrefixOverride(const QString& prefix, const QString& replacement) {
    QMutexLocker locker(&_prefixMapLock);
    if (replacement.isEmpty()) {
        _prefixMap.remove(prefix);
    } else {
        _prefixMap[prefix] = replacement;
    }
}

QString ResourceManager::applyPrefixOverrides(QString text) {
    QMap<QString, QString> copy;
    {
        QMutexLocker locker(&_prefixMapLock);
        copy = _prefixMap;
    }
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        if (!text.startsWith(it.key())) {
            continue;
        }
        QString rewritten = text;
        rewritten.replace(0, it.key().size(), it.value());
        // A rewrite may move a fetch to another server but never to another kind of source
        // (a web URL must not become a local file).
        if (QUrl(rewritten, QUrl::TolerantMode).scheme() != QUrl(text, QUrl::TolerantMode).scheme()) {
            qCWarning(networkingLogCategory) << "Ignoring prefix override" << it.key() << "=>" << it.value()
                                             << "because it would change the scheme of" << text;
            continue;
        }
        qCDebug(networkingLogCategory) << "Replacing " << it.key() << " with " << it.value();
        text = rewritten;
    }
    return text;
}

QUrl ResourceManager::normalizeURL(const QUrl& originalUrl) {
    const QUrl url(applyPrefixOverrides(originalUrl.toString()), QUrl::TolerantMode);
    if (knownSchemes().contains(url.scheme())) {
        return url;
    }
    // Drive-letter paths parse with the letter as their scheme.
    const QUrl fileUrl(SCHEME_FILE + ":///" + url.toString());
    if (!fileUrl.toLocalFile().isEmpty()) {
        return fileUrl;
    }
    return url;
}

ResourceRequest* ResourceManager::createResourceRequest(QObject* parent, const QUrl& url, bool isObservable,
                                                        qint64 callerId, const QString& extra) {
    const QUrl normalizedURL = normalizeURL(url);
    const QString scheme = normalizedURL.scheme();
    ResourceRequest* request = nullptr;
    if (scheme == SCHEME_FILE || scheme == SCHEME_QRC) {
        request = new FileResourceRequest(normalizedURL, isObservable, callerId, extra);
    } else if (scheme == SCHEME_HTTP || scheme == SCHEME_HTTPS || scheme == SCHEME_FTP) {
        request = new HTTPResourceRequest(normalizedURL, isObservable, callerId);
    } else if (scheme == SCHEME_ATP) {
        if (!_atpSupportEnabled) {
            qCDebug(networkingLogCategory).noquote()
                << "ATP support not enabled, unable to create request for URL: " + url.url();
            return nullptr;
        }
        request = new AssetResourceRequest(normalizedURL, isObservable, callerId, extra);
    } else {
        qCDebug(networkingLogCategory).noquote() << "Unknown scheme (" + scheme + ") for URL: " + url.url();
        return nullptr;
    }
    if (parent) {
        QObject::connect(parent, &QObject::destroyed, request, &QObject::deleteLater);
    }
    request->moveToThread(&_thread);
    return request;
}

bool ResourceManager::resourceExists(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme == SCHEME_FILE) {
        const QString path = url.toLocalFile();
        return isLocalFileTrusted(path) && QFileInfo::exists(path);
    }
    if (scheme == SCHEME_HTTP || scheme == SCHEME_HTTPS || scheme == SCHEME_FTP) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setHeader(QNetworkRequest::UserAgentHeader, VANTRE_USER_AGENT);
        QNetworkReply* reply = NetworkAccessManager::getInstance().head(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }
    if (scheme == SCHEME_ATP && _atpSupportEnabled) {
        auto request = new AssetResourceRequest(url, false, -1, QString());
        request->setByteRange({1, 1});
        request->setCacheEnabled(false);
        QEventLoop loop;
        QObject::connect(request, &ResourceRequest::finished, &loop, &QEventLoop::quit);
        request->send();
        if (request->getState() != ResourceRequest::Finished) {
            loop.exec();
        }
        const bool exists = request->getResult() == ResourceRequest::Success;
        request->deleteLater();
        return exists;
    }
    qCDebug(networkingLogCategory).noquote() << "Unknown scheme (" + scheme + ") for URL: " + url.url();
    return false;
}

void ResourceManager::addTrustedLocalPath(const QString& fileOrFolder) {
    const QString cleaned = QDir::cleanPath(QFileInfo(fileOrFolder).absoluteFilePath());
    QMutexLocker locker(&trustedPathsLock);
    if (!trustedPaths().contains(cleaned)) {
        trustedPaths().append(cleaned);
    }
}

void ResourceManager::clearTrustedLocalPaths() {
    QMutexLocker locker(&trustedPathsLock);
    trustedPaths().clear();
}

bool ResourceManager::isLocalFileTrusted(const QString& localPath) {
    if (localPath.isEmpty()) {
        return false;
    }
    const QFileInfo info(localPath);
    const QString cleaned = QDir::cleanPath(info.absoluteFilePath());
    // Links are followed before the check, so a link inside a trusted folder can't reach outside it.
    const QString canonical = info.exists() ? info.canonicalFilePath() : cleaned;
    QStringList roots;
    {
        QMutexLocker locker(&trustedPathsLock);
        roots = trustedPaths();
    }
    roots.append(QDir::cleanPath(PathUtils::resourcesPath()));
    for (const QString& root : roots) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (isWithin(cleaned, root) && isWithin(canonical, canonicalRoot.isEmpty() ? root : canonicalRoot)) {
            return true;
        }
    }
    return false;
}
