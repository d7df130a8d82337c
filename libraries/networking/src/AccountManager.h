#pragma once

// The user's directory-service account, and the one gate every directory-service request goes through.

#include <functional>

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

#include <DependencyManager.h>

#include "AccountFile.h"
#include "AccountSettings.h"
#include "DataServerAccountInfo.h"

class QHttpMultiPart;

namespace AccountManagerAuth {
Q_NAMESPACE
enum Type : qint32 {
    NoToken = 0,
    TokenRequired = 1,
    TokenIfValid = 2,
};
Q_ENUM_NS(Type)
} // namespace AccountManagerAuth

class JSONCallbackParameters {
public:
    JSONCallbackParameters(QObject* callbackReceiver = nullptr, const QString& jsonCallbackMethod = QString(),
                           const QString& errorCallbackMethod = QString(),
                           const QJsonObject& callbackData = QJsonObject());

    QPointer<QObject> callbackReceiver;
    QString jsonCallbackMethod;
    QString errorCallbackMethod;
    QJsonObject callbackData;
};

Q_DECLARE_METATYPE(JSONCallbackParameters)
Q_DECLARE_METATYPE(AccountManagerAuth::Type)

class AccountManager : public QObject, public Dependency {
    Q_OBJECT
public:
    using UserAgentGetter = std::function<QString()>;

    AccountManager(bool accountSettingsEnabled = false, UserAgentGetter userAgentGetter = {});

    Q_INVOKABLE QNetworkRequest buildRequest(QString path, AccountManagerAuth::Type authType);
    static QJsonObject replyDataObject(QNetworkReply* reply);

    const QUrl& getAuthURL() const { return _authURL; }
    void setAuthURL(const QUrl& authURL);

    bool hasValidAccessToken();
    bool needsTokenRefresh() const;
    bool isLoggedIn() { return !_authURL.isEmpty() && hasValidAccessToken(); }
    void applyTokenResponse(const QString& tokenResponse);

    // A launcher's "config.json": every later sign-in or sign-out is written to its "loggedIn" key,
    // and signing out hands the user back to the launcher it names.
    void setConfigFileURL(const QString& configFilePath);

    const DataServerAccountInfo& getAccountInfo() const { return _accountInfo; }
    bool hasStoredPrivateKey() const { return !_accountInfo.getPrivateKey().isEmpty(); }
    bool isWaitingForKeypair() const { return _isWaitingForKeypairResponse; }

    bool isAgent() const { return _isAgent; }
    void setIsAgent(bool isAgent) { _isAgent = isAgent; }

    QUuid getSessionID() const { return _sessionID; }
    void updateSessionID(const QUuid& sessionID);

    AccountSettings& getAccountSettings() { return _settings; }

    void fetchProfile();

    // Stored accounts, one per directory-service address.
    QVariantMap readAccountFile(bool* success) const;
    bool writeAccountFile(const QVariantMap& accounts) const;
    void saveAccountToFile();
    void removeAccountFromFile();
    void setAccountFilePath(const QString& path) { _accountFile = AccountFile(path); }

    // Trust and TLS settings of every directory-service request; the system's by default.
    void setSslConfiguration(const QSslConfiguration& configuration) { _sslConfiguration = configuration; }
    const QSslConfiguration& getSslConfiguration() const { return _sslConfiguration; }

    void setSettingsRetryInterval(int msecs) { _settingsRetryTimer.setInterval(msecs); }

public Q_SLOTS:
    void sendRequest(QString path, AccountManagerAuth::Type authType,
                     QNetworkAccessManager::Operation operation = QNetworkAccessManager::GetOperation,
                     JSONCallbackParameters callbackParams = JSONCallbackParameters(),
                     QByteArray dataByteArray = QByteArray(), QHttpMultiPart* dataMultiPart = nullptr,
                     QVariantMap propertyMap = QVariantMap());

    Q_INVOKABLE void updateAuthURLFromMetaverseServerURL();
    Q_INVOKABLE bool checkAndSignalForAccessToken();

    void requestAccessToken(const QString& login, const QString& password);
    void requestAccessTokenWithSteam(QByteArray authSessionTicket);
    void requestAccessTokenWithOculus(const QString& nonce, const QString& oculusID);
    void requestAccessTokenWithAuthCode(const QString& authCode, const QString& clientId, const QString& clientSecret,
                                        const QString& redirectUri);
    void refreshAccessToken();

    void requestAccessTokenFinished();
    void refreshAccessTokenFinished();
    void refreshAccessTokenError(QNetworkReply::NetworkError error);

    void requestProfileFinished();
    void requestProfileError(QNetworkReply::NetworkError error);

    void logout();

    void requestAccountSettings();
    void requestAccountSettingsFinished();
    void requestAccountSettingsError(QNetworkReply::NetworkError error);
    void postAccountSettings();
    void postAccountSettingsFinished();
    void postAccountSettingsError(QNetworkReply::NetworkError error);

    void generateNewUserKeypair() { generateNewKeypair(); }
    void generateNewDomainKeypair(const QUuid& domainID) { generateNewKeypair(false, domainID); }
    void generateNewKeypair(bool isUserKeypair = true, const QUuid& domainID = QUuid());
    void handleKeypairGenerationError();
    void processGeneratedKeypair(QByteArray publicKey, QByteArray privateKey);
    void uploadPublicKey();
    void publicKeyUploadSucceeded(QNetworkReply* reply);
    void publicKeyUploadFailed(QNetworkReply* reply);

Q_SIGNALS:
    void authRequired();
    void authEndpointChanged();
    void usernameChanged(const QString& username);
    void profileChanged();
    void loginComplete(const QUrl& authURL);
    void loginFailed();
    void logoutComplete();
    void newKeypair();
    void accountSettingsLoaded();

private:
    // The authentication URL with its path replaced by the directory-service path and apiPath.
    QUrl serviceURL(const QString& apiPath) const;
    QNetworkRequest baseRequest(const QUrl& url) const;
    // A request with the stored token whatever its validity; a GET, or a JSON PUT of the body.
    QNetworkReply* sendWithToken(const QString& apiPath, const QByteArray* putBody = nullptr);
    QNetworkReply* finishedReply();
    QNetworkReply* postTokenForm(const QByteArray& form, bool followRedirects);
    QUrl replyAccountURL(QNetworkReply* reply) const;
    void handleTokenObject(const QJsonObject& object, const QUrl& accountURL, const char* missingValuesText);
    void retryAccountSettings();
    void writeLoginStateToConfigFile(bool loggedIn);

    UserAgentGetter _userAgentGetter;
    bool _accountSettingsEnabled{false};
    QUrl _authURL;
    DataServerAccountInfo _accountInfo;
    bool _isWaitingForTokenRefresh{false};
    bool _isAgent{false};
    bool _isWaitingForKeypairResponse{false};
    QByteArray _pendingPrivateKey;
    QByteArray _pendingPublicKey;
    QUuid _sessionID{QUuid::createUuid()};
    AccountSettings _settings;
    qint64 _postedSettingsTimestamp{0};
    qint64 _syncedSettingsTimestamp{0};
    int _numSettingsRetries{0};
    QTimer _settingsRetryTimer;
    QTimer _settingsPushTimer;
    AccountFile _accountFile;
    QString _configFilePath;
    QSslConfiguration _sslConfiguration{QSslConfiguration::defaultConfiguration()};
};
