#include <memory>

#include <QtTest/QtTest>

#include <DomainAccountManager.h>

#include "DirectoryServiceFake.h"
#include "LogCapture.h"
#include "TestHome.h"

using namespace zorb::test;

class DomainAccountManagerTests : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DirectoryServiceFake> _fake;

private slots:
    void initTestCase() {
        _fake = std::make_unique<DirectoryServiceFake>();
        QVERIFY(_fake->isRunning());
    }
    void init() { _fake->reset(); }

    void login_data();
    void login();
    void tokensFollowTheDomain();
    void authRequiredNamesTheOrigin();
};

void DomainAccountManagerTests::login_data() {
    QTest::addColumn<QString>("tokenPath");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("signed in") << "/domain/oauth/token"
                               << "alice" << QString::fromUtf8("p&ss=+ w\xc3\xb6rd") << true;
    QTest::newRow("wrong password") << "/domain/oauth/token"
                                    << "alice"
                                    << "nope" << false;
    QTest::newRow("no token in a 2xx reply") << "/api/v1/places/myplace"
                                             << "alice"
                                             << "x" << false;
    QTest::newRow("not https") << ""
                               << "alice"
                               << "x" << false;
}

void DomainAccountManagerTests::login() {
    QFETCH(QString, tokenPath);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, succeeds);
    DomainAccountManager manager;
    manager.setDomainURL(QUrl("zorb://somewhere.example.test:40102"));
    manager.setClientID("domain-client");
    manager.setAuthURL(tokenPath.isEmpty() ? QUrl("http://accounts.example.test/token") : _fake->httpUrl(tokenPath));
    QSignalSpy complete(&manager, &DomainAccountManager::loginComplete);
    QSignalSpy failed(&manager, &DomainAccountManager::loginFailed);
    QSignalSpy newTokens(&manager, &DomainAccountManager::newTokens);
    manager.requestAccessToken(username, password);
    QTRY_COMPARE_WITH_TIMEOUT(complete.count() + failed.count(), 1, 10000);
    QCOMPARE(complete.count(), succeeds ? 1 : 0);
    QCOMPARE(newTokens.count(), succeeds ? 1 : 0);
    QCOMPARE(manager.isLoggedIn(), succeeds);
    QCOMPARE(manager.getUsername(), username);
    QCOMPARE(manager.getAuthedDomainName(), succeeds ? QString("somewhere.example.test") : QString());
    if (tokenPath.isEmpty()) {
        QCOMPARE(_fake->requests().size(), 0);
        return;
    }
    const QList<QJsonObject> requests = _fake->requests(tokenPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].value("body").toString(), "grant_type=password&username=alice&password=" +
                                                       QUrl::toPercentEncoding(password) + "&client_id=domain-client");
    QCOMPARE(requests[0].value("headers").toObject().value("User-Agent").toString(),
             QString("Mozilla/5.0 (VantreInterface)"));
}

void DomainAccountManagerTests::tokensFollowTheDomain() {
    DomainAccountManager manager;
    QSignalSpy hasLogIn(&manager, &DomainAccountManager::hasLogInChanged);
    const QUrl domainA("zorb://a.example.test"), domainB("zorb://b.example.test");
    manager.setDomainURL(domainA);
    manager.setClientID("domain-client");
    manager.setAuthURL(_fake->httpUrl("/domain/oauth/token"));
    manager.setAuthURL(_fake->httpUrl("/domain/oauth/token"));
    QCOMPARE(hasLogIn.count(), 2);
    QCOMPARE(hasLogIn.last().at(0).toBool(), true);

    QSignalSpy complete(&manager, &DomainAccountManager::loginComplete);
    manager.requestAccessToken("alice", QString::fromUtf8("p&ss=+ w\xc3\xb6rd"));
    QVERIFY(complete.wait(10000));
    const QString token = manager.getAccessToken();

    manager.setDomainURL(domainB);
    QVERIFY(!manager.hasLogIn());
    QVERIFY(manager.getAccessToken().isEmpty());
    manager.setDomainURL(domainA);
    QCOMPARE(manager.getAccessToken(), token);
    QCOMPARE(manager.getRefreshToken(), QString("domain-refresh"));
    QCOMPARE(manager.getAuthedDomainName(), QString("a.example.test"));
    QCOMPARE(hasLogIn.last().at(0).toBool(), true);
}

void DomainAccountManagerTests::authRequiredNamesTheOrigin() {
    DomainAccountManager manager;
    manager.setAuthRequiredDelay(10);
    manager.setAuthURL(QUrl("https://accounts.example.test:8443/oauth/token?x=1"));
    QSignalSpy authRequired(&manager, &DomainAccountManager::authRequired);
    QVERIFY(!manager.checkAndSignalForAccessToken());
    QCOMPARE(authRequired.count(), 0);
    QVERIFY(authRequired.wait(5000));
    QCOMPARE(authRequired.at(0).at(0).toString(), QString("https://accounts.example.test:8443"));
}

ZORB_TEST_MAIN(DomainAccountManagerTests)
#include "DomainAccountManagerTests.moc"
