#include <memory>

#include <QtCore/QFile>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <AccountFile.h>
#include <AccountManager.h>
#include <MetaverseServerURL.h>

#include "DirectoryServiceFake.h"
#include "LogCapture.h"
#include "OpensslTool.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {
const QString PASSWORD = QString::fromUtf8("p&ss=+ w\xc3\xb6rd");
}

// Receives directory-service callbacks by name, as the address manager and others do.
class CallbackReceiver : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    QList<QVariant> properties;
    Q_INVOKABLE void succeeded(QNetworkReply* reply) {
        calls << "succeeded";
        properties << reply->property("lookup_trigger");
    }
    Q_INVOKABLE void failed(QNetworkReply* reply) { calls << "failed:" + QString::number(reply->error()); }
    Q_INVOKABLE void succeededWithData(QNetworkReply*, QJsonObject data) {
        calls << "succeededWithData:" + data.value("n").toString();
    }
};

class AccountManagerTests : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DirectoryServiceFake> _fake;

    std::unique_ptr<AccountManager> makeManager() {
        auto manager = std::make_unique<AccountManager>(true, [] { return QString("VantreTests/1.0"); });
        manager->setSslConfiguration(_fake->sslConfiguration());
        manager->setAuthURL(_fake->url());
        return manager;
    }
    bool signIn(AccountManager& manager) {
        QSignalSpy login(&manager, &AccountManager::loginComplete);
        QSignalSpy profile(&manager, &AccountManager::profileChanged);
        manager.requestAccessToken("alice", PASSWORD);
        return login.wait(10000) && (profile.count() > 0 || profile.wait(10000));
    }
    int tokenRequests(const QString& grant) const {
        int count = 0;
        for (const QJsonObject& request : _fake->requests("/oauth/token")) {
            count += request.value("body").toString().startsWith("grant_type=" + grant) ? 1 : 0;
        }
        return count;
    }

private slots:
    void initTestCase() {
        _fake = std::make_unique<DirectoryServiceFake>();
        QVERIFY(_fake->isRunning());
        qputenv("ZORB_METAVERSE_URL", _fake->url().toString().toUtf8());
    }
    void init() {
        _fake->reset();
        QFile::remove(AccountFile::defaultPath());
    }

    void metaverseURL_data();
    void metaverseURL();
    void buildRequest_data();
    void buildRequest();
    void tokenForms_data();
    void tokenForms();
    void signInScenario();
    void expiredTokenIsRefreshed();
    void signInFailures_data();
    void signInFailures();
    void callbacks();
    void sessionID_data();
    void sessionID();
    void redirects_data();
    void redirects();
    void settingsRetriesStop();
    void keypairPendingUntilSignIn();
    void domainKeypair();
    // Last: signing out asks the application to quit, which ends every later event loop.
    void launcherConfigFollowsTheLoginState();
};

void AccountManagerTests::metaverseURL_data() {
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("path");
    QTest::newRow("https") << "https://directory.example.test/api"
                           << "https://directory.example.test/api"
                           << "/api/";
    QTest::newRow("http on loopback") << "http://127.0.0.1:9/x"
                                      << "http://127.0.0.1:9/x"
                                      << "/x/";
    QTest::newRow("http elsewhere refused")
        << "http://directory.example.test/server" << defaultMetaverseServerURL().toString() << "/server/";
    QTest::newRow("no path") << "https://127.0.0.1:9"
                             << "https://127.0.0.1:9"
                             << "";
}

void AccountManagerTests::metaverseURL() {
    QFETCH(QString, environment);
    QFETCH(QString, expected);
    QFETCH(QString, path);
    const QByteArray previous = qgetenv("ZORB_METAVERSE_URL");
    qputenv("ZORB_METAVERSE_URL", environment.toUtf8());
    QCOMPARE(getMetaverseServerURL().toString(), expected);
    QCOMPARE(getMetaverseServerURLPath(true), path);
    qputenv("ZORB_METAVERSE_URL", previous);
}

void AccountManagerTests::buildRequest_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("authType");
    QTest::addColumn<qint64>("expiresInMsecs");
    QTest::addColumn<QString>("expectedURL");
    QTest::addColumn<bool>("hasAuthorization");
    const auto none = int(AccountManagerAuth::NoToken);
    const auto required = int(AccountManagerAuth::TokenRequired);
    const auto ifValid = int(AccountManagerAuth::TokenIfValid);
    const QString base = "https://127.0.0.1:9/server";
    QTest::newRow("query split") << "/api/v1/places/x?a=1&b=2" << none << qint64(0) << base + "/api/v1/places/x?a=1&b=2"
                                 << false;
    QTest::newRow("joined with /") << "api/v1/x" << none << qint64(0) << base + "/api/v1/x" << false;
    QTest::newRow("escapes kept") << "/api/v1/users/a%2Fb%3Fc/location" << none << qint64(0)
                                  << base + "/api/v1/users/a%2Fb%3Fc/location" << false;
    QTest::newRow("valid token sent") << "/p" << ifValid << qint64(7200000) << base + "/p" << true;
    QTest::newRow("expired token not sent") << "/p" << ifValid << qint64(-1000) << base + "/p" << false;
    QTest::newRow("required without token") << "/p" << required << qint64(-1000) << "" << false;
    QTest::newRow("required with token") << "/p" << required << qint64(7200000) << base + "/p" << true;
}

void AccountManagerTests::buildRequest() {
    QFETCH(QString, path);
    QFETCH(int, authType);
    QFETCH(qint64, expiresInMsecs);
    QFETCH(QString, expectedURL);
    QFETCH(bool, hasAuthorization);
    const QByteArray previous = qgetenv("ZORB_METAVERSE_URL");
    qputenv("ZORB_METAVERSE_URL", "https://127.0.0.1:9/server");
    AccountManager manager(false, [] { return QString("agent"); });
    if (expiresInMsecs != 0) {
        // A token without a refresh token: validity checks can't start any request.
        manager.applyTokenResponse(QString("{\"access_token\":\"abc\",\"expires_in\":%1,\"token_type\":\"Bearer\"}")
                                       .arg(double(expiresInMsecs) / 1000.0));
    }
    LogCapture log;
    const QNetworkRequest request = manager.buildRequest(path, AccountManagerAuth::Type(authType));
    qputenv("ZORB_METAVERSE_URL", previous);
    QCOMPARE(request.url().toString(QUrl::FullyEncoded), expectedURL);
    QCOMPARE(request.hasRawHeader("Authorization"), hasAuthorization);
    if (hasAuthorization) {
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer abc"));
    }
    if (!expectedURL.isEmpty()) {
        QCOMPARE(request.header(QNetworkRequest::UserAgentHeader).toString(), QString("agent"));
        QCOMPARE(QUuid(request.rawHeader("ZBM-SessionID")), manager.getSessionID());
    } else {
        QVERIFY(log.texts().contains("No valid access token present. Bailing on invoked request to \"/p\" that "
                                     "requires authentication"));
    }
}

void AccountManagerTests::tokenForms_data() {
    QTest::addColumn<QString>("grant");
    QTest::addColumn<QString>("body");
    QTest::newRow("password") << "password"
                              << "grant_type=password&username=a%26b%3Dc&password=p%26ss%3D%2B%20w%C3%B6rd&scope=owner";
    QTest::newRow("authorization code")
        << "code"
        << "grant_type=authorization_code&client_id=id%26x&client_secret=s%3Dy&code=c%2Bz&redirect_uri=https%3A%2F%2Fr"
           ".test%2Fcb%3Fa%3D1";
    QTest::newRow("oculus") << "oculus"
                            << "grant_type=password&oculus_nonce=n%26o&oculus_id=42&scope=owner";
    QTest::newRow("steam") << "steam"
                           << "grant_type=password&steam_auth_ticket=t%26k&scope=owner";
}

void AccountManagerTests::tokenForms() {
    QFETCH(QString, grant);
    QFETCH(QString, body);
    auto manager = makeManager();
    QSignalSpy failed(manager.get(), &AccountManager::loginFailed);
    QSignalSpy login(manager.get(), &AccountManager::loginComplete);
    if (grant == "password") {
        manager->requestAccessToken("a&b=c", PASSWORD);
    } else if (grant == "code") {
        manager->requestAccessTokenWithAuthCode("c+z", "id&x", "s=y", "https://r.test/cb?a=1");
    } else if (grant == "oculus") {
        manager->requestAccessTokenWithOculus("n&o", "42");
    } else {
        manager->requestAccessTokenWithSteam(QByteArray("t&k\0rest", 8));
    }
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() + login.count() == 1, 10000);
    const QList<QJsonObject> requests = _fake->requests("/oauth/token");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].value("body").toString(), body);
    const QJsonObject headers = requests[0].value("headers").toObject();
    QCOMPARE(headers.value("Content-Type").toString(), QString("application/x-www-form-urlencoded"));
    QCOMPARE(headers.value("User-Agent").toString(), QString("VantreTests/1.0"));
    QVERIFY(!headers.contains("Authorization") && !headers.contains("ZBM-SessionID"));
}

void AccountManagerTests::signInScenario() {
    _fake->config("expires_in", "1800");
    auto manager = makeManager();
    QSignalSpy username(manager.get(), &AccountManager::usernameChanged);
    QSignalSpy settingsLoaded(manager.get(), &AccountManager::accountSettingsLoaded);
    QVERIFY(signIn(*manager));
    QCOMPARE(username.value(0).value(0).toString(), QString("alice"));
    // Less than an hour left: the first use refreshes, a second one meanwhile doesn't.
    _fake->config("expires_in", "86400");
    const QString oldToken = manager->getAccountInfo().getAccessToken().token;
    QVERIFY(manager->checkAndSignalForAccessToken());
    QVERIFY(manager->hasValidAccessToken());
    QTRY_VERIFY_WITH_TIMEOUT(manager->getAccountInfo().getAccessToken().token != oldToken, 10000);
    QCOMPARE(tokenRequests("refresh_token"), 1);
    QCOMPARE(manager->getAccountInfo().getXMPPPassword(), QString("xmpp-alice"));
    QVERIFY(settingsLoaded.count() == 1 || settingsLoaded.wait(10000));
    QCOMPARE(manager->getAccountSettings().getHomeLocation(), QString("zorb://home/1,2,3"));
    QCOMPARE(manager->getAccountSettings().getLoadState(), AccountSettings::Loaded);

    // Changed settings are pushed once; unchanged ones are not pushed again.
    manager->getAccountSettings().setHomeLocation("zorb://elsewhere/4,5,6");
    manager->postAccountSettings();
    auto lockerPuts = [this] {
        QList<QJsonObject> puts;
        for (const QJsonObject& request : _fake->requests("/api/v1/user/locker")) {
            if (request.value("method").toString() == "PUT") {
                puts << request;
            }
        }
        return puts;
    };
    QTRY_COMPARE_WITH_TIMEOUT(lockerPuts().size(), 1, 10000);
    QCOMPARE(lockerPuts()[0].value("body").toString(),
             QString("{\"locker\":{\"home_location\":\"zorb://elsewhere/4,5,6\"}}"));
    QTest::qWait(200);
    manager->postAccountSettings();
    QTest::qWait(200);
    QCOMPARE(lockerPuts().size(), 1);

    // A key pair: generated off the main thread, uploaded with the token, then kept in the file.
    QSignalSpy newKeypair(manager.get(), &AccountManager::newKeypair);
    manager->generateNewUserKeypair();
    QVERIFY(manager->isWaitingForKeypair());
    QVERIFY(!manager->hasStoredPrivateKey());
    manager->generateNewUserKeypair();
    QVERIFY(newKeypair.wait(60000));
    QTest::qWait(100);
    QCOMPARE(newKeypair.count(), 1);
    QCOMPARE(_fake->requests("/api/v1/user/public_key").size(), 1);
    QVERIFY(_fake->requests("/api/v1/user/public_key")[0]
                .value("headers")
                .toObject()
                .value("Authorization")
                .toString()
                .startsWith("Bearer "));
    const QByteArray publicKey = _fake->getRaw("/_public_key");
    const QUuid connectionToken = QUuid::createUuid();
    const DataServerAccountInfo& account = manager->getAccountInfo();
    QVERIFY(opensslVerifies(publicKey, account.getUsernameSignature(connectionToken),
                            "alice" + connectionToken.toRfc4122()));
    bool read = false;
    const QVariantMap stored = manager->readAccountFile(&read);
    QVERIFY(read);
    QCOMPARE(stored.value(_fake->url().toString()).value<DataServerAccountInfo>(), account);

    QCOMPARE(tokenRequests("refresh_token"), 1);

    // A new manager on the same address finds the stored account.
    {
        AccountManager again(false, [] { return QString("agent"); });
        again.setSslConfiguration(_fake->sslConfiguration());
        QSignalSpy login(&again, &AccountManager::loginComplete);
        again.setAuthURL(_fake->url());
        QCOMPARE(login.count(), 1);
        QCOMPARE(again.getAccountInfo().getAccessToken().token, manager->getAccountInfo().getAccessToken().token);
    }

    QStringList order;
    connect(manager.get(), &AccountManager::logoutComplete, [&order] { order << "logoutComplete"; });
    connect(manager.get(), &AccountManager::usernameChanged,
            [&order](const QString& name) { order << "usernameChanged:" + name; });
    manager->logout();
    QCOMPARE(order, QStringList({"logoutComplete", "usernameChanged:"}));
    QVERIFY(!manager->hasValidAccessToken());
    QCOMPARE(manager->getAccountSettings().getLoadState(), AccountSettings::NotYetLoaded);
    QVERIFY(!manager->readAccountFile(&read).contains(_fake->url().toString()));
}

void AccountManagerTests::expiredTokenIsRefreshed() {
    _fake->config("expires_in", "0");
    auto manager = makeManager();
    QVERIFY(signIn(*manager));
    _fake->config("expires_in", "86400");
    QVERIFY(!manager->hasValidAccessToken());
    QTRY_VERIFY_WITH_TIMEOUT(manager->hasValidAccessToken(), 10000);
    QCOMPARE(tokenRequests("refresh_token"), 1);

    // A refresh reply without a refresh token leaves none: the next refresh only warns.
    _fake->config("refresh_reply", "no_refresh_token");
    manager->refreshAccessToken();
    QTRY_VERIFY_WITH_TIMEOUT(manager->getAccountInfo().getAccessToken().refreshToken.isEmpty(), 10000);
    LogCapture log;
    manager->refreshAccessToken();
    QVERIFY(log.texts().contains(
        "Cannot refresh access token without refresh token. Access token will need to be manually refreshed."));
    QCOMPARE(tokenRequests("refresh_token"), 2);
}

void AccountManagerTests::signInFailures_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("warning");
    QTest::newRow("wrong password") << "wrong"
                                    << "Error in response for password grant - \"invalid_grant\"";
    QTest::newRow("error reply") << "error"
                                 << "Error in response for password grant - \"invalid_grant\"";
    QTest::newRow("not json") << "not_json"
                              << "Error requesting access token. Received a response for password grant that is "
                                 "missing one or more expected values.";
    QTest::newRow("empty") << "empty"
                           << "Error requesting access token. Received a response for password grant that is "
                              "missing one or more expected values.";
    QTest::newRow("missing token type") << "missing_token_type"
                                        << "Error requesting access token. Received a response for password grant "
                                           "that is missing one or more expected values.";
    QTest::newRow("no server") << "closed"
                               << "Error in response for password grant - \"ConnectionRefusedError\"";
}

void AccountManagerTests::signInFailures() {
    QFETCH(QString, mode);
    QFETCH(QString, warning);
    auto manager = makeManager();
    QVERIFY(signIn(*manager));
    const DataServerAccountInfo before = manager->getAccountInfo();
    if (mode != "wrong" && mode != "closed") {
        _fake->config("token_reply", mode);
    }
    if (mode == "closed") {
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        const QUrl closed(QString("https://127.0.0.1:%1").arg(unused.serverPort()));
        unused.close();
        manager->setAuthURL(closed);
    }
    LogCapture log;
    QSignalSpy failed(manager.get(), &AccountManager::loginFailed);
    QSignalSpy login(manager.get(), &AccountManager::loginComplete);
    manager->requestAccessToken("alice", mode == "wrong" ? "nope" : PASSWORD);
    QVERIFY(failed.wait(10000));
    QCOMPARE(login.count(), 0);
    QVERIFY2(log.texts().contains(warning), qPrintable(log.texts().join('\n')));
    if (mode == "closed") {
        return;
    }
    QCOMPARE(manager->getAccountInfo(), before);
    // Incomplete replies are logged without their tokens.
    for (const QString& text : log.texts()) {
        QVERIFY2(!text.contains(QRegularExpression("\"access_token\":\"(?!<redacted>)")), qPrintable(text));
    }
}

void AccountManagerTests::callbacks() {
    auto manager = makeManager();
    CallbackReceiver receiver;
    LogCapture log;
    manager->sendRequest("/api/v1/places/myplace", AccountManagerAuth::NoToken, QNetworkAccessManager::GetOperation,
                         JSONCallbackParameters(&receiver, "succeeded", "failed"), {}, nullptr,
                         {{"lookup_trigger", 3}});
    manager->sendRequest("/api/v1/places/myplace", AccountManagerAuth::NoToken, QNetworkAccessManager::GetOperation,
                         JSONCallbackParameters(&receiver, "succeededWithData", "failed", {{"n", "1"}}));
    // Only the one-argument form exists: it can't be called with data.
    manager->sendRequest("/api/v1/places/myplace", AccountManagerAuth::NoToken, QNetworkAccessManager::GetOperation,
                         JSONCallbackParameters(&receiver, "succeeded", "failed", {{"n", "2"}}));
    manager->sendRequest("/api/v1/user/profile", AccountManagerAuth::TokenRequired, QNetworkAccessManager::GetOperation,
                         JSONCallbackParameters(&receiver, "succeeded", "failed"));
    manager->sendRequest("/api/v1/places/nowhere", AccountManagerAuth::NoToken, QNetworkAccessManager::GetOperation,
                         JSONCallbackParameters(&receiver, "succeeded", "failed"));
    manager->sendRequest("/api/v1/places/myplace", AccountManagerAuth::NoToken, QNetworkAccessManager::HeadOperation,
                         JSONCallbackParameters(&receiver, "succeeded", "failed"));
    manager->sendRequest("/huge", AccountManagerAuth::NoToken, QNetworkAccessManager::GetOperation,
                         JSONCallbackParameters(&receiver, "succeeded", "failed"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.calls.size() + log.texts().filter("Could not invoke").size(), 6, 10000);
    QTest::qWait(200);
    QCOMPARE(receiver.calls.size(), 5);
    QVERIFY(receiver.calls.contains("failed:" + QString::number(QNetworkReply::OperationCanceledError)));
    QVERIFY(receiver.calls.contains("succeeded"));
    QVERIFY(receiver.calls.contains("succeededWithData:1"));
    QVERIFY(receiver.calls.contains("failed:" + QString::number(QNetworkReply::ProtocolUnknownError)));
    QVERIFY(receiver.calls.contains("failed:" + QString::number(QNetworkReply::ContentNotFoundError)));
    QCOMPARE(receiver.properties, QVariantList({3}));
    QVERIFY(log.texts().contains("Could not invoke succeeded with QNetworkReply* on callbackReceiver."));
    QCOMPARE(_fake->requests("/api/v1/places/myplace").size(), 3);
}

void AccountManagerTests::sessionID_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("changes");
    QTest::newRow("none") << "" << false;
    QTest::newRow("uuid") << "0b8e47a5-7f6e-4d2c-9a1b-3c4d5e6f7a8b" << true;
    QTest::newRow("not a uuid") << "not-a-uuid" << true;
}

void AccountManagerTests::sessionID() {
    QFETCH(QString, header);
    QFETCH(bool, changes);
    _fake->config("session_id", header);
    auto manager = makeManager();
    const QUuid before = manager->getSessionID();
    CallbackReceiver receiver;
    manager->sendRequest("/api/v1/places/myplace", AccountManagerAuth::NoToken, QNetworkAccessManager::GetOperation,
                         JSONCallbackParameters(&receiver, "succeeded", "failed"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.calls.size(), 1, 10000);
    QCOMPARE(QUuid(_fake->requests("/api/v1/places")[0].value("headers").toObject().value("ZBM-SessionID").toString()),
             before);
    QCOMPARE(manager->getSessionID(), changes ? QUuid(header) : before);
}

void AccountManagerTests::redirects_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("followed");
    QTest::newRow("same origin with token") << "same" << true << true;
    QTest::newRow("cross origin with token") << "cross" << true << false;
    QTest::newRow("cross origin without token") << "cross" << false << true;
    QTest::newRow("to http without token") << "http" << false << false;
    QTest::newRow("to http with token") << "http" << true << false;
}

void AccountManagerTests::redirects() {
    QFETCH(QString, kind);
    QFETCH(bool, signedIn);
    QFETCH(bool, followed);
    auto manager = makeManager();
    if (signedIn) {
        QVERIFY(signIn(*manager));
    }
    _fake->reset();
    CallbackReceiver receiver;
    LogCapture log;
    manager->sendRequest("/redirect/" + kind + "?to=/api/v1/places/myplace", AccountManagerAuth::TokenIfValid,
                         QNetworkAccessManager::GetOperation, JSONCallbackParameters(&receiver, "succeeded", "failed"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.calls.size(), 1, 10000);
    QCOMPARE(receiver.calls[0] == "succeeded", followed);
    const QList<QJsonObject> targets = _fake->requests("/api/v1/places/myplace");
    QCOMPARE(targets.size(), followed ? 1 : 0);
    if (!followed) {
        QVERIFY(!log.texts().filter("Refusing a redirect from").isEmpty());
    }
}

void AccountManagerTests::settingsRetriesStop() {
    _fake->config("locker_reply", "fail");
    auto manager = makeManager();
    manager->setSettingsRetryInterval(10);
    QVERIFY(signIn(*manager));
    auto lockerGets = [this] {
        int gets = 0;
        for (const QJsonObject& request : _fake->requests("/api/v1/user/locker")) {
            gets += request.value("method").toString() == "GET" ? 1 : 0;
        }
        return gets;
    };
    QTRY_COMPARE_WITH_TIMEOUT(lockerGets(), 11, 10000);
    QTest::qWait(300);
    QCOMPARE(lockerGets(), 11);
    QCOMPARE(manager->getAccountSettings().getLoadState(), AccountSettings::Loading);

    // A reply without data fails the same way; a logout gives ten more tries.
    _fake->config("locker_reply", "no_data");
    manager->logout();
    QVERIFY(signIn(*manager));
    QTRY_COMPARE_WITH_TIMEOUT(lockerGets(), 22, 10000);
}

void AccountManagerTests::keypairPendingUntilSignIn() {
    auto manager = makeManager();
    QSignalSpy newKeypair(manager.get(), &AccountManager::newKeypair);
    LogCapture log;
    manager->generateNewUserKeypair();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isWaitingForKeypair(), 60000);
    QCOMPARE(newKeypair.count(), 0);
    QVERIFY(!manager->hasStoredPrivateKey());
    const QList<QJsonObject> refused = _fake->requests("/api/v1/user/public_key");
    QCOMPARE(refused.size(), 1);
    QVERIFY(!refused[0].value("headers").toObject().contains("Authorization"));
    QVERIFY(!log.texts().filter("PAGE: Public key upload failed from AccountManager to").isEmpty());

    // The pending pair goes up right after the next sign-in; signing in itself drops any stored key.
    QVERIFY(signIn(*manager));
    QVERIFY(newKeypair.count() == 1 || newKeypair.wait(10000));
    QVERIFY(manager->hasStoredPrivateKey());
    QCOMPARE(_fake->requests("/api/v1/user/public_key").size(), 2);
}

void AccountManagerTests::domainKeypair() {
    auto manager = makeManager();
    LogCapture log;
    manager->generateNewDomainKeypair(QUuid());
    QVERIFY(!manager->isWaitingForKeypair());
    QVERIFY(log.texts().contains("AccountManager::generateNewKeypair called for domain keypair with no domain ID. "
                                 "Will not generate keypair."));

    QVERIFY(signIn(*manager));
    QSignalSpy newKeypair(manager.get(), &AccountManager::newKeypair);
    const QUuid domainID = QUuid::createUuid();
    manager->generateNewDomainKeypair(domainID);
    QVERIFY(newKeypair.wait(60000));
    const QString path = "/api/v1/domains/" + domainID.toString(QUuid::WithoutBraces) + "/public_key";
    const QList<QJsonObject> uploads = _fake->requests(path);
    QCOMPARE(uploads.size(), 1);
    // Another domain's API key is never sent: the part is there, empty.
    QVERIFY(uploads[0].value("body").toString().contains(
        QRegularExpression("name=\"api_key\"\r\n(Content-Length: 0\r\n)?\r\n\r\n--")));
    QCOMPARE(manager->getAccountInfo().getDomainID(), domainID);
}

void AccountManagerTests::launcherConfigFollowsTheLoginState() {
    QTemporaryDir folder;
    const QString configPath = folder.filePath("config.json");
    const QString launcher = folder.filePath("launcher.sh");
    const QString launched = folder.filePath("launched");
    {
        QFile script(launcher);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\ntouch '%1'\n").arg(launched).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto writeConfig = [&](const QJsonObject& config) {
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(config).toJson());
    };
    auto readConfig = [&] {
        QFile file(configPath);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    };

    auto manager = makeManager();
    manager->setConfigFileURL(configPath);
    // Without the key the file gains none.
    writeConfig({{"launcherPath", ""}, {"other", 1}});
    QVERIFY(signIn(*manager));
    QCOMPARE(readConfig(), QJsonObject({{"launcherPath", ""}, {"other", 1}}));

    writeConfig({{"launcherPath", launcher}, {"loggedIn", false}, {"other", 1}});
    QVERIFY(signIn(*manager));
    QCOMPARE(readConfig().value("loggedIn"), QJsonValue(true));
    QCOMPARE(readConfig().value("other"), QJsonValue(1));
    QVERIFY(!QFile::exists(launched));

    manager->logout();
    QCOMPARE(readConfig().value("loggedIn"), QJsonValue(false));
    QCOMPARE(readConfig().value("launcherPath"), QJsonValue(launcher));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launched), 10000);

    // A file the launcher left damaged is not overwritten.
    QFile damaged(configPath);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{launcherPath");
    damaged.close();
    LogCapture log;
    manager->logout();
    QFile kept(configPath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{launcherPath"));
}

ZORB_TEST_MAIN(AccountManagerTests)
#include "AccountManagerTests.moc"
