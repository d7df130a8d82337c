#include "AtpReply.h"

#include <cstring>

#include <DependencyManager.h>

#include "ResourceManager.h"
#include "ResourceRequest.h"

AtpReply::AtpReply(const QUrl& url, QObject* parent) {
    setUrl(url);
    setOperation(QNetworkAccessManager::GetOperation);
    if (DependencyManager::isSet<ResourceManager>()) {
        _resourceRequest = DependencyManager::get<ResourceManager>()->createResourceRequest(parent, url, true, -1,
                                                                                            "AtpReply::AtpReply");
    }
    if (!_resourceRequest) {
        // Nothing can fetch it ("atp:" support off): the reply still ends, as a failure, once the
        // reader is connected.
        QMetaObject::invokeMethod(
            this,
            [this] {
                open(QIODevice::ReadOnly | QIODevice::Unbuffered);
                setError(QNetworkReply::ProtocolUnknownError, "Unknown error");
                setHeader(QNetworkRequest::ContentLengthHeader, 0);
                Q_EMIT errorOccurred(QNetworkReply::ProtocolUnknownError);
                setFinished(true);
                Q_EMIT readyRead();
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
        return;
    }
    connect(_resourceRequest, &ResourceRequest::progress, this, &AtpReply::downloadProgress);
    connect(_resourceRequest, &ResourceRequest::finished, this, &AtpReply::handleRequestFinish);
    _resourceRequest->send();
}

AtpReply::~AtpReply() {
    if (_resourceRequest) {
        _resourceRequest->disconnect(this);
        _resourceRequest->deleteLater();
        _resourceRequest = nullptr;
    }
}

qint64 AtpReply::bytesAvailable() const {
    return _content.size() + QIODevice::bytesAvailable() - _readOffset;
}

qint64 AtpReply::readData(char* data, qint64 maxSize) {
    if (_readOffset >= _content.size()) {
        return -1;
    }
    const qint64 count = qMin(maxSize, qint64(_content.size()) - _readOffset);
    std::memcpy(data, _content.constData() + _readOffset, size_t(count));
    _readOffset += count;
    return count;
}

void AtpReply::handleRequestFinish() {
    // Opened first: opening a device clears its error text.
    open(ReadOnly | Unbuffered);
    switch (_resourceRequest->getResult()) {
    case ResourceRequest::Success:
        setError(NoError, "Success");
        _content = _resourceRequest->getData();
        break;
    case ResourceRequest::Timeout:
        setError(TimeoutError, "Timeout");
        break;
    case ResourceRequest::ServerUnavailable:
        setError(ServiceUnavailableError, "Service unavailable");
        break;
    case ResourceRequest::AccessDenied:
        setError(ContentAccessDenied, "Access denied");
        break;
    case ResourceRequest::InvalidURL:
        setError(ContentNotFoundError, "Invalid URL");
        break;
    case ResourceRequest::NotFound:
        setError(ContentNotFoundError, "Not found");
        break;
    default:
        setError(UnknownNetworkError, "Unknown error");
        break;
    }
    setHeader(QNetworkRequest::ContentLengthHeader, QVariant(_content.size()));
    if (error() != NoError) {
        Q_EMIT errorOccurred(error());
    }
    setFinished(true);
    Q_EMIT readyRead();
    Q_EMIT finished();
    _resourceRequest->disconnect(this);
    _resourceRequest->deleteLater();
    _resourceRequest = nullptr;
}
