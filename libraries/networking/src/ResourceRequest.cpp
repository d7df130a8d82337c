#include "ResourceRequest.h"

#include <QtCore/QThread>

#include <DependencyManager.h>
#include <StatTracker.h>

#include "ResourceRequestObserver.h"

ResourceRequest::ResourceRequest(const QUrl& url, bool isObservable, qint64 callerId, const QString& extra)
    : _url(url), _isObservable(isObservable), _callerId(callerId), _extra(extra) {}

QString ResourceRequest::getResultString(Result result) {
    switch (result) {
    case Success:
        return QStringLiteral("Success");
    case Error:
        return QStringLiteral("Error");
    case Timeout:
        return QStringLiteral("Timeout");
    case ServerUnavailable:
        return QStringLiteral("Server Unavailable");
    case AccessDenied:
        return QStringLiteral("Access Denied");
    case InvalidURL:
        return QStringLiteral("Invalid URL");
    case NotFound:
        return QStringLiteral("Not Found");
    case RedirectFail:
        return QStringLiteral("Redirect Fail");
    default:
        return QStringLiteral("Unspecified Error");
    }
}

void ResourceRequest::send() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "send", Qt::QueuedConnection);
        return;
    }
    if (_isObservable) {
        if (DependencyManager::isSet<ResourceRequestObserver>()) {
            DependencyManager::get<ResourceRequestObserver>()->update(_url, _callerId,
                                                                      _extra + " => ResourceRequest::send");
        }
    }
    _state = InProgress;
    doSend();
}

void ResourceRequest::finish(Result result) {
    _result = result;
    _state = Finished;
    Q_EMIT finished();
}

void ResourceRequest::recordBytesDownloaded(const QString& statName, qint64 bytesReceived) {
    const qint64 delta = bytesReceived - _lastRecordedBytesDownloaded;
    if (delta > 0) {
        _lastRecordedBytesDownloaded = bytesReceived;
        countStat(statName, delta);
    }
}

void ResourceRequest::countStat(const QString& name, qint64 delta) {
    if (DependencyManager::isSet<StatTracker>()) {
        DependencyManager::get<StatTracker>()->updateStat(name, delta);
    }
}
