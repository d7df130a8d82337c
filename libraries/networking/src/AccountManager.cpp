// The user's directory-service account, and the one gate every directory-service request goes through.

#include "AccountManager.h"

#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaEnum>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtNetwork/QHttpMultiPart>

#include "MetaverseServerURL.h"
#include "NetworkAccessManager.h"
#include "NetworkLogging.h"
#include "RSAKeypairGenerator.h"
#include "RequestSafety.h"

Q_DECLARE_METATYPE(QNetworkAccessManager::Operation)

namespace {
const QByteArray AUTHORIZATION_HEADER = "Authorization";
const QByteArray SESSION_ID_HEADER = "ZBM-SessionID";
const QString ACCESS_TOKEN_SCOPE = "owner";
constexpr qint64 REFRESH_MARGIN_MSECS = 3600 * 1000;
constexpr int SETTINGS_RETRY_MSECS = 2000;
constexpr int SETTINGS_PUSH_MSECS = 10000;
constexpr int MAX_SETTINGS_RETRIES = 10;
constexpr int AUTH_REQUIRED_DELAY_MSECS = 500;
const char REFRESHED_TOKEN_PROPERTY[] = "refreshedToken";

qint64 nowMsecs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray formValue(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

QString errorName(QNetworkReply::NetworkError error) {
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// Grant replies are logged when they are incomplete; the tokens in them never are.
QByteArray redactedTokenResponse(QJsonObject object) {
    for (const char* secret : {"access_token", "refresh_token", "id_token"}) {
        if (object.contains(secret)) {
            object.insert(secret, "<redacted>");
        }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool hasTokenValues(const QJsonObject& object) {
    return object.contains("access_token") && object.contains("expires_in") && object.contains("token_type");
}

QByteArray bearer(const QString& token) {
    return QString("Bearer %1").arg(token).toUtf8();
}
} // namespace

JSONCallbackParameters::JSONCallbackParameters(QObject* callbackReceiver, const QString& jsonCallbackMethod,
                                               const QString& errorCallbackMethod, const QJsonObject& callbackData)
    : callbackReceiver(callbackReceiver), jsonCallbackMethod(jsonCallbackMethod),
      errorCallbackMethod(errorCallbackMethod), callbackData(callbackData) {}

AccountManager::AccountManager(bool accountSettingsEnabled, UserAgentGetter userAgentGetter)
    : _userAgentGetter(std::move(userAgentGetter)), _accountSettingsEnabled(accountSettingsEnabled) {
    if (!_userAgentGetter) {
        _userAgentGetter = [] { return QCoreApplication::applicationName(); };
    }
    DataServerAccountInfo::registerType();
    qRegisterMetaType<OAuthAccessToken>("OAuthAccessToken");
    qRegisterMetaType<QNetworkAccessManager::Operation>("QNetworkAccessManager::Operation");
    qRegisterMetaType<JSONCallbackParameters>("JSONCallbackParameters");
    qRegisterMetaType<QHttpMultiPart*>("QHttpMultiPart*");
    qRegisterMetaType<AccountManagerAuth::Type>("AccountManagerAuth::Type");
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");

    _settingsRetryTimer.setSingleShot(true);
    _settingsRetryTimer.setInterval(SETTINGS_RETRY_MSECS);
    _settingsPushTimer.setInterval(SETTINGS_PUSH_MSECS);
    _settingsRetryTimer.setParent(this);
    _settingsPushTimer.setParent(this);

    connect(this, &AccountManager::loginComplete, this, &AccountManager::uploadPublicKey);
    connect(this, &AccountManager::loginComplete, this, &AccountManager::requestAccountSettings);
    connect(&_settingsRetryTimer, &QTimer::timeout, this, &AccountManager::requestAccountSettings);
    connect(this, &AccountManager::accountSettingsLoaded, &_settingsPushTimer, qOverload<>(&QTimer::start));
    connect(this, &AccountManager::logoutComplete, &_settingsPushTimer, &QTimer::stop);
    connect(&_settingsPushTimer, &QTimer::timeout, this, &AccountManager::postAccountSettings);
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &AccountManager::postAccountSettings);
    }
}

QNetworkRequest AccountManager::baseRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    RequestSafety::setVerifiedRedirects(request);
    request.setHeader(QNetworkRequest::UserAgentHeader, _userAgentGetter());
    request.setSslConfiguration(_sslConfiguration);
    return request;
}

QUrl AccountManager::serviceURL(const QString& apiPath) const {
    QUrl url = _authURL;
    url.setPath(getMetaverseServerURLPath(false) + apiPath);
    return url;
}

QNetworkRequest AccountManager::buildRequest(QString path, AccountManagerAuth::Type authType) {
    QNetworkRequest request;
    RequestSafety::setVerifiedRedirects(request);
    request.setHeader(QNetworkRequest::UserAgentHeader, _userAgentGetter());
    request.setRawHeader(SESSION_ID_HEADER, _sessionID.toString(QUuid::WithoutBraces).toLocal8Bit());
    request.setSslConfiguration(_sslConfiguration);

    QUrl requestURL = _authURL.isEmpty() ? getMetaverseServerURL() : _authURL;
    const int queryStart = path.indexOf('?');
    const QString pathPart = queryStart < 0 ? path : path.left(queryStart);
    QString basePath = getMetaverseServerURLPath(false);
    if (!basePath.isEmpty() && !path.startsWith('/')) {
        basePath += '/';
    }
    // Escapes in the path stay escapes: callers percent-encode names, so a "/" or "?" in a name
    // can't reach another API path or add a query.
    requestURL.setPath(basePath + pathPart, QUrl::TolerantMode);
    requestURL.setQuery(queryStart < 0 ? QString() : path.mid(queryStart + 1));

    if (authType != AccountManagerAuth::NoToken) {
        if (hasValidAccessToken()) {
            request.setRawHeader(AUTHORIZATION_HEADER, bearer(_accountInfo.getAccessToken().token));
        } else if (authType == AccountManagerAuth::TokenRequired) {
            qCDebug(networking) << "No valid access token present. Bailing on invoked request to" << path
                                << "that requires authentication";
            return QNetworkRequest();
        }
    }
    request.setUrl(requestURL);
    return request;
}

QJsonObject AccountManager::replyDataObject(QNetworkReply* reply) {
    const QJsonObject object = RequestSafety::readJsonObject(reply);
    if (object.value("status").toString() == "success" && object.contains("data")) {
        return object.value("data").toObject();
    }
    return QJsonObject();
}

void AccountManager::sendRequest(QString path, AccountManagerAuth::Type authType,
                                 QNetworkAccessManager::Operation operation, JSONCallbackParameters callbackParams,
                                 QByteArray dataByteArray, QHttpMultiPart* dataMultiPart, QVariantMap propertyMap) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "sendRequest", Qt::AutoConnection, Q_ARG(QString, path), Q_ARG(AccountManagerAuth::Type, authType),
            Q_ARG(QNetworkAccessManager::Operation, operation), Q_ARG(JSONCallbackParameters, callbackParams),
            Q_ARG(QByteArray, dataByteArray), Q_ARG(QHttpMultiPart*, dataMultiPart), Q_ARG(QVariantMap, propertyMap));
        return;
    }

    QNetworkAccessManager& networkAccessManager = NetworkAccessManager::getInstance();
    QNetworkRequest request = buildRequest(path, authType);
    QNetworkReply* reply = nullptr;
    switch (operation) {
    case QNetworkAccessManager::GetOperation:
        reply = networkAccessManager.get(request);
        break;
    case QNetworkAccessManager::PutOperation:
    case QNetworkAccessManager::PostOperation:
        if (dataMultiPart) {
            reply = operation == QNetworkAccessManager::PostOperation
                        ? networkAccessManager.post(request, dataMultiPart)
                        : networkAccessManager.put(request, dataMultiPart);
            connect(reply, &QObject::destroyed, dataMultiPart, &QObject::deleteLater);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            reply = operation == QNetworkAccessManager::PostOperation
                        ? networkAccessManager.post(request, dataByteArray)
                        : networkAccessManager.put(request, dataByteArray);
        }
        break;
    case QNetworkAccessManager::DeleteOperation:
        reply = networkAccessManager.sendCustomRequest(request, "DELETE");
        break;
    default:
        break;
    }
    if (!reply) {
        delete dataMultiPart;
        return;
    }
    RequestSafety::guardReply(reply, request.hasRawHeader(AUTHORIZATION_HEADER));

    for (auto it = propertyMap.cbegin(); it != propertyMap.cend(); ++it) {
        reply->setProperty(it.key().toLocal8Bit().constData(), it.value());
    }

    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->hasRawHeader(SESSION_ID_HEADER)) {
            _sessionID = QUuid(reply->rawHeader(SESSION_ID_HEADER));
        }
    });

    if (QObject* receiver = callbackParams.callbackReceiver.data()) {
        connect(reply, &QNetworkReply::finished, receiver, [reply, callbackParams] {
            const QString method = RequestSafety::succeeded(reply) ? callbackParams.jsonCallbackMethod
                                                                   : callbackParams.errorCallbackMethod;
            QObject* receiver = callbackParams.callbackReceiver.data();
            if (receiver && !method.isEmpty()) {
                const QByteArray name = method.toUtf8();
                const bool invoked = callbackParams.callbackData.isEmpty()
                                         ? QMetaObject::invokeMethod(receiver, name.constData(), Qt::AutoConnection,
                                                                     Q_ARG(QNetworkReply*, reply))
                                         : QMetaObject::invokeMethod(receiver, name.constData(), Qt::AutoConnection,
                                                                     Q_ARG(QNetworkReply*, reply),
                                                                     Q_ARG(QJsonObject, callbackParams.callbackData));
                if (!invoked) {
                    qCWarning(networking).noquote()
                        << "Could not invoke " + method + " with QNetworkReply* " + "on callbackReceiver.";
                }
            }
            reply->deleteLater();
        });
    } else {
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
}

void AccountManager::updateSessionID(const QUuid& sessionID) {
    if (_sessionID != sessionID) {
        qCDebug(networking) << "Directory Services session ID changed to" << sessionID.toString(QUuid::WithoutBraces);
        _sessionID = sessionID;
    }
}

void AccountManager::updateAuthURLFromMetaverseServerURL() {
    setAuthURL(getMetaverseServerURL());
}

void AccountManager::setAuthURL(const QUrl& authURL) {
    if (_authURL == authURL) {
        return;
    }
    _authURL = authURL;
    qCDebug(networking) << "AccountManager URL for authenticated requests has been changed to"
                        << qPrintable(_authURL.toString());

    bool success = false;
    const QVariantMap accounts = readAccountFile(&success);
    if (success) {
        _accountInfo = accounts.value(_authURL.toString()).value<DataServerAccountInfo>();
        qCDebug(networking) << "Found directory services API account information for"
                            << qPrintable(_authURL.toString());
    } else {
        qCWarning(networking) << "Unable to load account file. No existing account settings will be loaded.";
    }

    const OAuthAccessToken& token = _accountInfo.getAccessToken();
    if (_isAgent && !token.token.isEmpty() && !_accountInfo.hasProfile()) {
        fetchProfile();
    }
    if (!token.token.isEmpty() && token.expiryTimestamp > 0 &&
        token.expiryTimestamp < nowMsecs() + REFRESH_MARGIN_MSECS) {
        refreshAccessToken();
    }
    if (!_authURL.isEmpty() && hasValidAccessToken()) {
        emit loginComplete(_authURL);
    }
    emit authEndpointChanged();
}

bool AccountManager::needsTokenRefresh() const {
    const OAuthAccessToken& token = _accountInfo.getAccessToken();
    return !token.token.isEmpty() && token.expiryTimestamp > 0 &&
           token.expiryTimestamp < nowMsecs() + REFRESH_MARGIN_MSECS;
}

bool AccountManager::hasValidAccessToken() {
    const OAuthAccessToken& token = _accountInfo.getAccessToken();
    if (token.token.isEmpty()) {
        return false;
    }
    if (token.expiryTimestamp != -1 && token.isExpired()) {
        // An expired token would otherwise stay stored and useless for the rest of the session.
        if (!_isWaitingForTokenRefresh && !token.refreshToken.isEmpty()) {
            refreshAccessToken();
        }
        return false;
    }
    if (!_isWaitingForTokenRefresh && needsTokenRefresh()) {
        refreshAccessToken();
    }
    return true;
}

bool AccountManager::checkAndSignalForAccessToken() {
    const bool hasToken = hasValidAccessToken();
    if (!hasToken) {
        QTimer::singleShot(AUTH_REQUIRED_DELAY_MSECS, this, &AccountManager::authRequired);
    }
    return hasToken;
}

QNetworkReply* AccountManager::postTokenForm(const QByteArray& form, bool followRedirects) {
    QNetworkRequest request = baseRequest(serviceURL("/oauth/token"));
    if (!followRedirects) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = NetworkAccessManager::getInstance().post(request, form);
    RequestSafety::guardReply(reply, true);
    return reply;
}

void AccountManager::requestAccessToken(const QString& login, const QString& password) {
    const QByteArray form = "grant_type=password&username=" + formValue(login) + "&password=" + formValue(password) +
                            "&scope=" + formValue(ACCESS_TOKEN_SCOPE);
    QNetworkReply* reply = postTokenForm(form, true);
    connect(reply, &QNetworkReply::finished, this, &AccountManager::requestAccessTokenFinished);
}

void AccountManager::requestAccessTokenWithAuthCode(const QString& authCode, const QString& clientId,
                                                    const QString& clientSecret, const QString& redirectUri) {
    const QByteArray form = "grant_type=authorization_code&client_id=" + formValue(clientId) +
                            "&client_secret=" + formValue(clientSecret) + "&code=" + formValue(authCode) +
                            "&redirect_uri=" + formValue(redirectUri);
    QNetworkReply* reply = postTokenForm(form, true);
    connect(reply, &QNetworkReply::finished, this, &AccountManager::requestAccessTokenFinished);
}

void AccountManager::requestAccessTokenWithOculus(const QString& nonce, const QString& oculusID) {
    const QByteArray form = "grant_type=password&oculus_nonce=" + formValue(nonce) +
                            "&oculus_id=" + formValue(oculusID) + "&scope=" + formValue(ACCESS_TOKEN_SCOPE);
    QNetworkReply* reply = postTokenForm(form, false);
    connect(reply, &QNetworkReply::finished, this, &AccountManager::requestAccessTokenFinished);
}

void AccountManager::requestAccessTokenWithSteam(QByteArray authSessionTicket) {
    const QString ticket = QString::fromUtf8(
        authSessionTicket.constData(), int(qstrnlen(authSessionTicket.constData(), uint(authSessionTicket.size()))));
    const QByteArray form =
        "grant_type=password&steam_auth_ticket=" + formValue(ticket) + "&scope=" + formValue(ACCESS_TOKEN_SCOPE);
    QNetworkReply* reply = postTokenForm(form, false);
    connect(reply, &QNetworkReply::finished, this, &AccountManager::requestAccessTokenFinished);
}

void AccountManager::refreshAccessToken() {
    const QString refreshToken = _accountInfo.getAccessToken().refreshToken;
    if (refreshToken.isEmpty()) {
        qCWarning(networking) << "Cannot refresh access token without refresh token."
                              << "Access token will need to be manually refreshed.";
        return;
    }
    qCDebug(networking) << "Refreshing access token since it will be expiring soon.";
    _isWaitingForTokenRefresh = true;
    const QByteArray form =
        "grant_type=refresh_token&refresh_token=" + formValue(refreshToken) + "&scope=" + formValue(ACCESS_TOKEN_SCOPE);
    QNetworkReply* reply = postTokenForm(form, true);
    reply->setProperty(REFRESHED_TOKEN_PROPERTY, refreshToken);
    connect(reply, &QNetworkReply::finished, this, &AccountManager::refreshAccessTokenFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &AccountManager::refreshAccessTokenError);
}

QUrl AccountManager::replyAccountURL(QNetworkReply* reply) const {
    QUrl url = reply->url();
    url.setPath(getMetaverseServerURLPath(false));
    return url;
}

void AccountManager::handleTokenObject(const QJsonObject& object, const QUrl& accountURL,
                                       const char* missingValuesText) {
    if (object.contains("error")) {
        qCWarning(networking) << "Error in response for password grant -"
                              << object.value("error").toVariant().toString();
        emit loginFailed();
        return;
    }
    if (!hasTokenValues(object)) {
        qCWarning(networking).noquote() << missingValuesText;
        qCWarning(networking) << "Response:" << redactedTokenResponse(object);
        // The sign-in dialog would otherwise wait for an answer that never comes.
        emit loginFailed();
        return;
    }
    qCDebug(networking) << "Storing an account with access-token for" << qPrintable(accountURL.toString());
    _accountInfo = DataServerAccountInfo();
    _accountInfo.setAccessTokenFromJSON(object);
    emit loginComplete(accountURL);
    saveAccountToFile();
    fetchProfile();
}

void AccountManager::requestAccessTokenFinished() {
    QNetworkReply* reply = finishedReply();
    if (!reply) {
        return;
    }
    const QJsonObject object = RequestSafety::readJsonObject(reply);
    if (!RequestSafety::succeeded(reply) && !object.contains("error")) {
        qCWarning(networking) << "Error in response for password grant -" << errorName(reply->error());
        emit loginFailed();
        return;
    }
    handleTokenObject(object, replyAccountURL(reply),
                      "Error requesting access token. Received a response for password grant that is missing one "
                      "or more expected values.");
}

void AccountManager::applyTokenResponse(const QString& tokenResponse) {
    const QJsonObject object = QJsonDocument::fromJson(tokenResponse.toUtf8()).object();
    QUrl url = object.contains("url") ? QUrl(object.value("url").toString()) : _authURL;
    url.setPath(getMetaverseServerURLPath(false));
    handleTokenObject(object, url,
                      "Error setting access token. Received a response for password grant that is missing one or "
                      "more expected values.");
}

void AccountManager::setConfigFileURL(const QString& configFilePath) {
    const bool first = _configFilePath.isEmpty();
    _configFilePath = configFilePath;
    if (first) {
        connect(this, &AccountManager::loginComplete, this, [this] { writeLoginStateToConfigFile(true); });
        connect(this, &AccountManager::logoutComplete, this, [this] { writeLoginStateToConfigFile(false); });
    }
}

void AccountManager::writeLoginStateToConfigFile(bool loggedIn) {
    QFile file(_configFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(networking) << "Could not open the launcher configuration" << _configFilePath;
        return;
    }
    QJsonParseError error;
    QJsonObject config = QJsonDocument::fromJson(file.readAll(), &error).object();
    file.close();
    if (error.error != QJsonParseError::NoError) {
        // Writing back what could not be read would destroy the launcher's file.
        qCWarning(networking) << "Could not parse the launcher configuration" << _configFilePath << error.errorString();
        return;
    }
    if (config.contains("loggedIn")) {
        config["loggedIn"] = loggedIn;
    }
    QSaveFile output(_configFilePath);
    if (!output.open(QIODevice::WriteOnly) || output.write(QJsonDocument(config).toJson()) < 0 || !output.commit()) {
        qCWarning(networking) << "Could not write the launcher configuration" << _configFilePath;
    }
    const QString launcherPath = config.value("launcherPath").toString();
    if (!loggedIn && !launcherPath.isEmpty()) {
        QProcess::startDetached(launcherPath, {});
        if (auto* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }
}

void AccountManager::refreshAccessTokenFinished() {
    QNetworkReply* reply = finishedReply();
    if (!reply) {
        return;
    }
    const QJsonObject object = RequestSafety::readJsonObject(reply);
    if (object.contains("error")) {
        qCWarning(networking) << "Error in response for refresh grant - "
                              << object.value("error_description").toVariant().toString();
    } else if (reply->property(REFRESHED_TOKEN_PROPERTY).toString() != _accountInfo.getAccessToken().refreshToken) {
        // Signed out or signed in anew meanwhile: the reply must not bring the old account back.
        qCDebug(networking) << "Ignoring a refreshed access-token for an account that has changed.";
    } else if (hasTokenValues(object)) {
        qCDebug(networking) << "Storing an account with a refreshed access-token for"
                            << qPrintable(replyAccountURL(reply).toString());
        _accountInfo.setAccessTokenFromJSON(object);
        saveAccountToFile();
    } else {
        qCDebug(networking) << "Received a response for refresh grant that is missing one or more expected values.";
    }
    _isWaitingForTokenRefresh = false;
}

void AccountManager::refreshAccessTokenError(QNetworkReply::NetworkError error) {
    qCDebug(networking) << "AccountManager: failed to refresh access token - " << errorName(error);
    _isWaitingForTokenRefresh = false;
}

QNetworkReply* AccountManager::finishedReply() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply) {
        reply->deleteLater();
    }
    return reply;
}

QNetworkReply* AccountManager::sendWithToken(const QString& apiPath, const QByteArray* putBody) {
    QNetworkRequest request = baseRequest(serviceURL(apiPath));
    request.setRawHeader(AUTHORIZATION_HEADER, bearer(_accountInfo.getAccessToken().token));
    QNetworkReply* reply = nullptr;
    if (putBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        reply = NetworkAccessManager::getInstance().put(request, *putBody);
    } else {
        reply = NetworkAccessManager::getInstance().get(request);
    }
    RequestSafety::guardReply(reply, true);
    return reply;
}

void AccountManager::fetchProfile() {
    QNetworkReply* reply = sendWithToken("/api/v1/user/profile");
    connect(reply, &QNetworkReply::finished, this, &AccountManager::requestProfileFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &AccountManager::requestProfileError);
}

void AccountManager::requestProfileFinished() {
    QNetworkReply* reply = finishedReply();
    if (!reply) {
        return;
    }
    const QJsonObject object = RequestSafety::readJsonObject(reply);
    if (object.value("status").toString() == "success") {
        _accountInfo.setProfileInfoFromJSON(object);
        emit profileChanged();
        emit usernameChanged(_accountInfo.getUsername());
        saveAccountToFile();
    } else {
        qCDebug(networking) << "Error in response for profile";
    }
}

void AccountManager::requestProfileError(QNetworkReply::NetworkError error) {
    qCDebug(networking) << "AccountManager requestProfileError - " << errorName(error);
}

void AccountManager::requestAccountSettings() {
    if (!_accountSettingsEnabled) {
        return;
    }
    qCDebug(networking) << "Requesting the Account Settings from the Directory Services API";
    QNetworkReply* reply = sendWithToken("/api/v1/user/locker");
    connect(reply, &QNetworkReply::finished, this, &AccountManager::requestAccountSettingsFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &AccountManager::requestAccountSettingsError);
    _settings.startedLoading();
}

void AccountManager::requestAccountSettingsFinished() {
    QNetworkReply* reply = finishedReply();
    if (!reply) {
        return;
    }
    const QJsonObject object = RequestSafety::readJsonObject(reply);
    if (object.value("status").toString() == "success") {
        if (object.value("data").isObject()) {
            _settings.unpack(object.value("data").toObject());
            _syncedSettingsTimestamp = _settings.getLastChangeTimestamp();
            qCDebug(networking) << "Received the Account Settings from the Directory Services API";
            emit accountSettingsLoaded();
            return;
        }
        qCDebug(networking) << "Error in response for account settings: no data object";
    } else {
        qCDebug(networking) << "Error in response for account settings" << reply->errorString();
    }
    retryAccountSettings();
}

void AccountManager::requestAccountSettingsError(QNetworkReply::NetworkError error) {
    qCWarning(networking) << "Account settings request encountered an error" << errorName(error);
    retryAccountSettings();
}

void AccountManager::retryAccountSettings() {
    if (!_settingsRetryTimer.isActive() && _numSettingsRetries < MAX_SETTINGS_RETRIES) {
        ++_numSettingsRetries;
        _settingsRetryTimer.start();
    }
}

void AccountManager::postAccountSettings() {
    if (!_accountSettingsEnabled) {
        return;
    }
    if (_settings.getLastChangeTimestamp() <= _syncedSettingsTimestamp && _syncedSettingsTimestamp != 0) {
        return;
    }
    if (_authURL.isEmpty() || !hasValidAccessToken()) {
        qCWarning(networking) << "Can't post account settings: Not logged in";
        return;
    }
    qCDebug(networking) << "Account Settings have changed, pushing them to the Directory Services API";
    _postedSettingsTimestamp = _settings.getLastChangeTimestamp();
    const QByteArray body = QJsonDocument(QJsonObject{{"locker", _settings.pack()}}).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = sendWithToken("/api/v1/user/locker", &body);
    connect(reply, &QNetworkReply::finished, this, &AccountManager::postAccountSettingsFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &AccountManager::postAccountSettingsError);
}

void AccountManager::postAccountSettingsFinished() {
    QNetworkReply* reply = finishedReply();
    if (!reply) {
        return;
    }
    if (RequestSafety::readJsonObject(reply).value("status").toString() == "success") {
        _syncedSettingsTimestamp = _postedSettingsTimestamp;
    } else {
        qCDebug(networking) << "Error in response for account settings post" << reply->errorString();
    }
}

void AccountManager::postAccountSettingsError(QNetworkReply::NetworkError error) {
    qCWarning(networking) << "Post encountered an error" << errorName(error);
}

void AccountManager::logout() {
    postAccountSettings();
    _numSettingsRetries = 0;
    _accountInfo = DataServerAccountInfo();
    removeAccountFromFile();
    emit logoutComplete();
    emit usernameChanged(QString());
    _settings.markNotLoaded();
}

QVariantMap AccountManager::readAccountFile(bool* success) const {
    return _accountFile.read(success);
}

bool AccountManager::writeAccountFile(const QVariantMap& accounts) const {
    return _accountFile.write(accounts);
}

void AccountManager::saveAccountToFile() {
    qCDebug(networking) << "Persisting AccountManager accounts to" << _accountFile.path();
    if (!_accountFile.saveAccount(_authURL, _accountInfo)) {
        qCWarning(networking) << "Could not load accounts file - unable to persist account information to file.";
    }
}

void AccountManager::removeAccountFromFile() {
    if (_accountFile.removeAccount(_authURL)) {
        qCDebug(networking) << "Removed account info for" << _authURL << "from settings file.";
    } else {
        qCWarning(networking) << "Count not load accounts file - unable to remove account information for" << _authURL
                              << "from settings file.";
    }
}

void AccountManager::generateNewKeypair(bool isUserKeypair, const QUuid& domainID) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "generateNewKeypair", Qt::AutoConnection, Q_ARG(bool, isUserKeypair),
                                  Q_ARG(QUuid, domainID));
        return;
    }
    if (!isUserKeypair && domainID.isNull()) {
        qCWarning(networking) << "AccountManager::generateNewKeypair called for domain keypair with no domain ID."
                              << "Will not generate keypair.";
        return;
    }
    QSslConfiguration::defaultConfiguration();
    if (_isWaitingForKeypairResponse) {
        return;
    }
    _isWaitingForKeypairResponse = true;

    qCDebug(networking) << "Clearing current private key in DataServerAccountInfo";
    _accountInfo.setPrivateKey(QByteArray());

    auto* generator = new RSAKeypairGenerator();
    if (!isUserKeypair) {
        _accountInfo.setDomainID(domainID);
    }
    connect(generator, &RSAKeypairGenerator::generatedKeypair, this, &AccountManager::processGeneratedKeypair);
    connect(generator, &RSAKeypairGenerator::errorGeneratingKeypair, this,
            &AccountManager::handleKeypairGenerationError);
    qCDebug(networking) << "Starting worker thread to generate 2048-bit RSA keypair, priority" << 1
                        << "- QThreadPool::maxThreadCount =" << QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->start(generator, 1);
}

void AccountManager::handleKeypairGenerationError() {
    qCritical() << "Error generating keypair - this is likely to cause authentication issues.";
    _isWaitingForKeypairResponse = false;
}

void AccountManager::processGeneratedKeypair(QByteArray publicKey, QByteArray privateKey) {
    qCDebug(networking) << "Generated 2048-bit RSA keypair.";
    _pendingPublicKey = publicKey;
    _pendingPrivateKey = privateKey;
    uploadPublicKey();
}

void AccountManager::uploadPublicKey() {
    if (_pendingPrivateKey.isEmpty()) {
        return;
    }
    qCDebug(networking) << "Attempting upload of public key";
    const QUuid domainID = _accountInfo.getDomainID();
    const QString path = domainID.isNull()
                             ? QString("/api/v1/user/public_key")
                             : QString("/api/v1/domains/%1/public_key").arg(domainID.toString(QUuid::WithoutBraces));

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart publicKeyPart;
    publicKeyPart.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    publicKeyPart.setHeader(QNetworkRequest::ContentDispositionHeader,
                            "form-data; name=\"public_key\"; filename=\"public_key\"");
    publicKeyPart.setBody(_pendingPublicKey);
    multiPart->append(publicKeyPart);
    if (!domainID.isNull()) {
        QHttpPart apiKeyPart;
        apiKeyPart.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"api_key\"");
        apiKeyPart.setBody(domainID == _accountInfo.getTemporaryDomainID()
                               ? _accountInfo.getTemporaryDomainApiKey().toUtf8()
                               : QByteArray());
        multiPart->append(apiKeyPart);
    }
    sendRequest(path, AccountManagerAuth::TokenIfValid, QNetworkAccessManager::PutOperation,
                JSONCallbackParameters(this, "publicKeyUploadSucceeded", "publicKeyUploadFailed"), QByteArray(),
                multiPart, QVariantMap());
}

void AccountManager::publicKeyUploadSucceeded(QNetworkReply* reply) {
    Q_UNUSED(reply);
    qCDebug(networking) << "Uploaded public key to Directory Services API. RSA keypair generation is completed.";
    _accountInfo.setPrivateKey(_pendingPrivateKey);
    _pendingPrivateKey.clear();
    _pendingPublicKey.clear();
    saveAccountToFile();
    _isWaitingForKeypairResponse = false;
    emit newKeypair();
}

void AccountManager::publicKeyUploadFailed(QNetworkReply* reply) {
    qCritical() << "PAGE: Public key upload failed from AccountManager to" << reply->url() << reply->errorString();
    _isWaitingForKeypairResponse = false;
}
