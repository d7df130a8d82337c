#include "AssetResourceRequest.h"

#include <QtCore/QRegularExpression>

#include <DependencyManager.h>
#include <StatTracker.h>

#include "AssetClient.h"
#include "AssetRequest.h"
#include "MappingRequest.h"
#include "NetworkLogging.h"

AssetResourceRequest::AssetResourceRequest(const QUrl& url, bool isObservable, qint64 callerId, const QString& extra)
    : ResourceRequest(url, isObservable, callerId, extra) {}

AssetResourceRequest::~AssetResourceRequest() {
    if (_assetMappingRequest) {
        _assetMappingRequest->deleteLater();
    }
    if (_assetRequest) {
        _assetRequest->deleteLater();
    }
}

void AssetResourceRequest::doSend() {
    countStat("StartedATPRequest");
    static const QRegularExpression hashURLPattern(
        QRegularExpression::anchoredPattern("^atp:([A-Fa-f0-9]{64})(\\.[\\w]+)?$"));
    if (hashURLPattern.match(_url.toString()).hasMatch()) {
        const QStringList parts = _url.path(QUrl::FullyDecoded).split('.', Qt::SkipEmptyParts);
        requestHash(parts.isEmpty() ? QString() : parts.first());
    } else {
        QString path = _url.path(QUrl::FullyDecoded);
        if (_url.hasQuery()) {
            path += "?" + _url.query();
        }
        requestMappingForPath(path);
    }
}

void AssetResourceRequest::requestMappingForPath(const QString& path) {
    countStat("StartedATPMappingRequest");
    auto assetClient = DependencyManager::get<AssetClient>();
    if (!assetClient) {
        finish(ServerUnavailable);
        countStat("FailedATPMappingRequest");
        countStat("FailedATPRequest");
        return;
    }
    _assetMappingRequest = assetClient->createGetMappingRequest(path);
    connect(_assetMappingRequest, &GetMappingRequest::finished, this, [this, path](GetMappingRequest* request) {
        if (request != _assetMappingRequest) {
            return;
        }
        Result result = Success;
        bool done = false;
        switch (request->getError()) {
        case MappingRequest::NoError:
            qCDebug(networkingLogCategory) << "Got mapping for:" << path << "=>" << request->getHash();
            countStat("SuccessfulATPMappingRequest");
            if (request->wasRedirected()) {
                _url = QUrl("atp:" + request->getRedirectedPath());
                _relativePathURL = _url;
                if (_failOnRedirect) {
                    result = RedirectFail;
                    done = true;
                }
            }
            break;
        case MappingRequest::NotFound:
            result = NotFound;
            done = true;
            break;
        case MappingRequest::NetworkError:
            result = ServerUnavailable;
            done = true;
            break;
        default:
            result = Error;
            done = true;
            break;
        }
        const QString hash = request->getHash();
        _assetMappingRequest = nullptr;
        request->deleteLater();
        if (done) {
            finish(result);
            countStat("FailedATPMappingRequest");
            countStat("FailedATPRequest");
        } else {
            requestHash(hash);
        }
    });
    _assetMappingRequest->start();
}

void AssetResourceRequest::requestHash(const QString& hash) {
    auto assetClient = DependencyManager::get<AssetClient>();
    if (!assetClient) {
        finish(ServerUnavailable);
        countStat("FailedATPRequest");
        return;
    }
    _assetRequest = assetClient->createRequest(hash, _byteRange);
    connect(_assetRequest, &AssetRequest::progress, this, &AssetResourceRequest::onDownloadProgress);
    connect(_assetRequest, &AssetRequest::finished, this, [this](AssetRequest* request) {
        if (request != _assetRequest) {
            return;
        }
        Result result = Error;
        switch (request->getError()) {
        case AssetRequest::NoError:
            _data = request->getData();
            result = Success;
            recordBytesDownloaded("ATPBytesDownloaded", _data.size());
            break;
        case AssetRequest::NotFound:
            result = NotFound;
            break;
        case AssetRequest::InvalidHash:
            result = InvalidURL;
            break;
        case AssetRequest::NetworkError:
            result = ServerUnavailable;
            break;
        default:
            result = Error;
            break;
        }
        if (request->loadedFromCache()) {
            _loadedFromCache = true;
        }
        _assetRequest = nullptr;
        request->deleteLater();
        finish(result);
        if (result == Success) {
            countStat("SuccessfulATPRequest");
            if (_loadedFromCache) {
                countStat("CacheATPRequest");
            }
        } else {
            countStat("FailedATPRequest");
        }
    });
    _assetRequest->start();
}

void AssetResourceRequest::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
    Q_EMIT progress(bytesReceived, bytesTotal);
    recordBytesDownloaded("ATPBytesDownloaded", bytesReceived);
}
