// Guards for requests to outside services: redirects that would leak credentials, and oversized replies.

#include "RequestSafety.h"

#include <memory>

#include <QtCore/QJsonDocument>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "NetworkLogging.h"

namespace {
int effectivePort(const QUrl& url) {
    return url.port(url.scheme() == "https" ? 443 : url.scheme() == "http" ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}
} // namespace

namespace RequestSafety {

void setVerifiedRedirects(QNetworkRequest& request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

void guardReply(QNetworkReply* reply, bool carriesCredentials) {
    // By the time the signal arrives the reply already names the target; keep where it came from.
    auto from = std::make_shared<QUrl>(reply->url());
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, carriesCredentials, from](const QUrl& target) {
        const QUrl to = from->resolved(target);
        const bool downgrade = from->scheme() == "https" && to.scheme() != "https";
        if (downgrade || (carriesCredentials && !sameOrigin(*from, to))) {
            qCWarning(networking) << "Refusing a redirect from" << from->toDisplayString(QUrl::RemoveQuery) << "to"
                                  << to.toDisplayString(QUrl::RemoveQuery);
            // The reply then ends as the redirect itself, which callers take as a failure.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        *from = to;
        reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > MAX_REPLY_BYTES || total > MAX_REPLY_BYTES) {
            qCWarning(networking) << "Reply from" << reply->url().toDisplayString(QUrl::RemoveQuery)
                                  << "is too large, abandoning it";
            reply->abort();
        }
    });
}

bool succeeded(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && (status < 300 || status >= 400);
}

QJsonObject readJsonObject(QNetworkReply* reply) {
    if (reply->bytesAvailable() > MAX_REPLY_BYTES) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace RequestSafety
