// Signs in to a domain's own account server when the domain asks for it, and keeps the tokens per
// domain for the rest of the run (never on disk).

#include "DomainAccountManager.h"

#include <QtCore/QJsonObject>
#include <QtCore/QMetaEnum>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "MetaverseServerURL.h"
#include "NetworkAccessManager.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "RequestSafety.h"

DomainAccountManager::DomainAccountManager() {
    connect(this, &DomainAccountManager::loginComplete, this, &DomainAccountManager::newTokens);
}

void DomainAccountManager::setDomainURL(const QUrl& domainURL) {
    if (domainURL == _currentAuth.domainURL) {
        return;
    }
    qCDebug(networking) << "DomainAccountManager domain URL has been changed to" << qPrintable(domainURL.toString());
    const auto known = _knownDomainAccounts.constFind(domainURL);
    if (known != _knownDomainAccounts.constEnd()) {
        _currentAuth = known.value();
    } else {
        _currentAuth = DomainAccountDetails();
        _currentAuth.domainURL = domainURL;
    }
    emit hasLogInChanged(hasLogIn());
}

void DomainAccountManager::setAuthURL(const QUrl& authURL) {
    if (authURL == _currentAuth.authURL) {
        return;
    }
    _currentAuth.authURL = authURL;
    qCDebug(networking) << "DomainAccountManager URL for authenticated requests has been changed to"
                        << qPrintable(authURL.toString());
    _currentAuth.accessToken.clear();
    _currentAuth.refreshToken.clear();
    emit hasLogInChanged(hasLogIn());
}

void DomainAccountManager::requestAccessToken(const QString& username, const QString& password) {
    _currentAuth.username = username;
    _currentAuth.accessToken.clear();
    _currentAuth.refreshToken.clear();

    // The URL comes from the domain server: a password goes nowhere it could be read on the way.
    if (!isSecureOrLoopbackURL(_currentAuth.authURL)) {
        qCWarning(networking) << "Refusing to send a domain password to"
                              << _currentAuth.authURL.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                              << "- it is not https";
        emit loginFailed();
        return;
    }

    QNetworkRequest request(_currentAuth.authURL);
    RequestSafety::setVerifiedRedirects(request);
    request.setHeader(QNetworkRequest::UserAgentHeader, NetworkingConstants::VANTRE_USER_AGENT);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    const QByteArray form = "grant_type=password&username=" + QUrl::toPercentEncoding(username) +
                            "&password=" + QUrl::toPercentEncoding(password) +
                            "&client_id=" + QUrl::toPercentEncoding(_currentAuth.clientID);
    QNetworkReply* reply = NetworkAccessManager::getInstance().post(request, form);
    RequestSafety::guardReply(reply, true);
    connect(reply, &QNetworkReply::finished, this, &DomainAccountManager::requestAccessTokenFinished);
}

void DomainAccountManager::requestAccessTokenFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    reply->deleteLater();
    const QJsonObject rootObject = RequestSafety::readJsonObject(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        qCDebug(networking) << "Error in response for password grant -" << status
                            << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()) << "-"
                            << rootObject.value("error").toString() << rootObject.value("error_description").toString();
        emit loginFailed();
        return;
    }
    if (!rootObject.contains("access_token")) {
        qCDebug(networking) << "Received a response for password grant that is missing one or more expected values.";
        emit loginFailed();
        return;
    }
    _currentAuth.authedDomainName = _currentAuth.domainURL.host();
    _currentAuth.accessToken = rootObject.value("access_token").toString();
    _currentAuth.refreshToken = rootObject.value("refresh_token").toString();
    _knownDomainAccounts.insert(_currentAuth.domainURL, _currentAuth);
    emit loginComplete();
}

bool DomainAccountManager::checkAndSignalForAccessToken() {
    const QUrl authURL = _currentAuth.authURL;
    const QString origin = authURL.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                            QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    QTimer::singleShot(_authRequiredDelay, this, [this, origin] { emit authRequired(origin); });
    return false;
}
