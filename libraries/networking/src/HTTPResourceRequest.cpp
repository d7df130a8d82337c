#include "HTTPResourceRequest.h"

#include <atomic>

#include <QtCore/QMetaEnum>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <DependencyManager.h>
#include <StatTracker.h>

#include "NetworkAccessManager.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"

namespace {
std::atomic<int> inactivityTimeoutMs{10000};

} // namespace

HTTPResourceRequest::HTTPResourceRequest(const QUrl& url, bool isObservable, qint64 callerId)
    : ResourceRequest(url, isObservable, callerId) {}

HTTPResourceRequest::~HTTPResourceRequest() {
    if (_reply) {
        _reply->disconnect(this);
        _reply->deleteLater();
        _reply = nullptr;
    }
}

void HTTPResourceRequest::setInactivityTimeout(int msecs) {
    inactivityTimeoutMs = msecs;
}

int HTTPResourceRequest::getInactivityTimeout() {
    return inactivityTimeoutMs;
}

void HTTPResourceRequest::doSend() {
    countStat("StartedHTTPRequest");
    QNetworkRequest networkRequest(_url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader, NetworkingConstants::VANTRE_USER_AGENT);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                _cacheEnabled ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);
    if (_byteRange.isSet()) {
        const QString range =
            _byteRange.fromInclusive < 0
                ? QString("bytes=%1").arg(_byteRange.fromInclusive)
                : QString("bytes=%1-%2").arg(_byteRange.fromInclusive).arg(_byteRange.toExclusive - 1);
        networkRequest.setRawHeader("Range", range.toLatin1());
    }

    _reply = NetworkAccessManager::getInstance().get(networkRequest);
    connect(_reply, &QNetworkReply::finished, this, &HTTPResourceRequest::onRequestFinished);
    connect(_reply, &QNetworkReply::downloadProgress, this, &HTTPResourceRequest::onDownloadProgress);

    _sendTimer = new QTimer();
    connect(this, &QObject::destroyed, _sendTimer, &QObject::deleteLater);
    connect(_sendTimer, &QTimer::timeout, this, &HTTPResourceRequest::onTimeout);
    _sendTimer->setSingleShot(true);
    _sendTimer->start(inactivityTimeoutMs);
}

bool HTTPResourceRequest::parseContentRangeTotal(const QByteArray& header, qint64& total) {
    const QList<QByteArray> parts = header.split(' ');
    if (parts.size() != 2) {
        return false;
    }
    const QList<QByteArray> rangeAndSize = parts[1].split('/');
    if (rangeAndSize.size() != 2) {
        return false;
    }
    if (rangeAndSize[1] == "*") {
        total = 0;
        return true;
    }
    bool ok = false;
    total = rangeAndSize[1].toLongLong(&ok);
    return ok;
}

void HTTPResourceRequest::cleanupTimer() {
    if (_sendTimer) {
        _sendTimer->disconnect(this);
        _sendTimer->deleteLater();
        _sendTimer = nullptr;
    }
}

void HTTPResourceRequest::onRequestFinished() {
    cleanupTimer();
    Result result = Error;
    switch (_reply->error()) {
    case QNetworkReply::NoError: {
        _data = _reply->readAll();
        _loadedFromCache = _reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
        result = Success;
        if (_byteRange.isSet()) {
            const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 206) {
                _rangeRequestSuccessful = true;
                const QByteArray contentRange = _reply->rawHeader("Content-Range");
                qint64 total = 0;
                if (!parseContentRangeTotal(contentRange, total)) {
                    qCWarning(networkingLogCategory).noquote()
                        << "Error parsing content-range header: " + QString::fromLatin1(contentRange);
                    total = 0;
                }
                _totalSizeOfResource = total;
            } else {
                _rangeRequestSuccessful = false;
                _totalSizeOfResource = _data.size();
            }
        }
        const QString contentType = QString::fromLatin1(_reply->rawHeader("Content-Type"));
        _webMediaType = contentType.split(';', Qt::KeepEmptyParts).first();
        recordBytesDownloaded("HTTPBytesDownloaded", _data.size());
        break;
    }
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ServiceUnavailableError:
        result = ServerUnavailable;
        break;
    case QNetworkReply::TimeoutError:
        result = Timeout;
        break;
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::UnknownContentError:
        result = AccessDenied;
        break;
    case QNetworkReply::ContentNotFoundError:
        result = NotFound;
        break;
    case QNetworkReply::ProtocolInvalidOperationError:
        result = InvalidURL;
        break;
    default:
        qCDebug(networkingLogCategory) << "HTTPResourceRequest error:"
                                       << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(
                                              _reply->error());
        result = Error;
        break;
    }
    _reply->disconnect(this);
    _reply->deleteLater();
    _reply = nullptr;
    finish(result);
    if (result == Success) {
        countStat("SuccessfulHTTPRequest");
        if (_loadedFromCache) {
            countStat("CacheHTTPRequest");
        }
    } else {
        countStat("FailedHTTPRequest");
    }
}

void HTTPResourceRequest::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
    if (_sendTimer) {
        _sendTimer->start(inactivityTimeoutMs);
    }
    Q_EMIT progress(bytesReceived, bytesTotal);
    recordBytesDownloaded("HTTPBytesDownloaded", bytesReceived);
}

void HTTPResourceRequest::onTimeout() {
    qCDebug(networkingLogCategory) << "Timeout: " << (_reply ? _reply->isFinished() : true);
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
        _reply = nullptr;
    }
    cleanupTimer();
    finish(Timeout);
    countStat("FailedHTTPRequest");
}
