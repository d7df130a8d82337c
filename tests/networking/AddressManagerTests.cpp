#include <memory>

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <AccountFile.h>
#include <AccountManager.h>
#include <AddressManager.h>
#include <DomainLink.h>
#include <SettingHandle.h>
#include <SettingManager.h>

#include "DirectoryServiceFake.h"
#include "LogCapture.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {
const QUuid DOMAIN_ID("{8f6a1d2e-4b3c-4d5e-9f60-718293a4b5c6}");
const QUuid ICE_DOMAIN_ID("{1f6a1d2e-4b3c-4d5e-9f60-718293a4b5c6}");
} // namespace

// The application side of the clipboard: the library hands the text to it by name.
class ClipboardApplication : public QCoreApplication {
    Q_OBJECT
public:
    using QCoreApplication::QCoreApplication;
    QString clipboard;
    Q_INVOKABLE void copyToClipboard(const QString& text) { clipboard = text; }
};

class FakeDomainLink : public DomainLink {
public:
    bool connected{false};
    bool errorState{false};
    QUuid uuid;
    int askedCleared{0};
    QList<int> steps;
    bool isConnected() const override { return connected; }
    bool isInErrorState() const override { return errorState; }
    QUuid getUUID() const override { return uuid; }
    void clearConnectWithoutAvatarEntitiesAsked() override { ++askedCleared; }
    void flagTimeForConnectionStep(LimitedNodeList::ConnectionStep step) override { steps << int(step); }
};

// Every signal of the manager, in order, as text.
class SignalLog : public QObject {
public:
    QStringList events;
    explicit SignalLog(AddressManager& manager) {
        connect(&manager, &AddressManager::lookupResultsFinished, this, [this] { events << "finished"; });
        connect(&manager, &AddressManager::lookupResultIsOffline, this, [this] { events << "offline"; });
        connect(&manager, &AddressManager::lookupResultIsNotFound, this, [this] { events << "notFound"; });
        connect(&manager, &AddressManager::possibleDomainChangeRequired, this,
                [this](const QUrl& url, const QUuid& id) {
                    events << "domain " + url.toString() + (id.isNull() ? "" : " " + id.toString(QUuid::WithoutBraces));
                });
        connect(&manager, &AddressManager::possibleDomainChangeRequiredViaICEForID, this,
                [this](const QString& ice, const QUuid& id) {
                    events << "ice " + ice + " " + id.toString(QUuid::WithoutBraces);
                });
        connect(&manager, &AddressManager::locationChangeRequired, this,
                [this](const glm::vec3& p, bool hasOrientation, const glm::quat& q, bool face) {
                    events << QString("move %1,%2,%3%4%5")
                                  .arg(p.x)
                                  .arg(p.y)
                                  .arg(p.z)
                                  .arg(hasOrientation ? QString(" / %1,%2,%3,%4").arg(q.x).arg(q.y).arg(q.z).arg(q.w)
                                                      : QString())
                                  .arg(face ? " facing" : "");
                });
        connect(&manager, &AddressManager::pathChangeRequired, this,
                [this](const QString& path) { events << "path " + path; });
        connect(&manager, &AddressManager::hostChanged, this,
                [this](const QString& host) { events << "host " + host; });
        connect(&manager, &AddressManager::goBackPossible, this,
                [this](bool possible) { events << QString("back %1").arg(possible); });
        connect(&manager, &AddressManager::goForwardPossible, this,
                [this](bool possible) { events << QString("forward %1").arg(possible); });
    }
    QStringList only(const QString& prefix) const { return events.filter(QRegularExpression("^" + prefix)); }
};

class AddressManagerTests : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DirectoryServiceFake> _fake;
    QSharedPointer<AccountManager> _accountManager;
    FakeDomainLink _link;

    std::unique_ptr<AddressManager> makeManager() {
        auto manager = std::make_unique<AddressManager>();
        manager->setDomainLink(&_link);
        manager->setPositionGetter([] { return glm::vec3(1.5f, 0.0f, -2.0f); });
        manager->setOrientationGetter([] { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); });
        return manager;
    }
    // Follows the text and waits until the lookup has ended.
    static bool lookUp(AddressManager& manager, const QString& text) {
        QSignalSpy finished(&manager, &AddressManager::lookupResultsFinished);
        manager.handleLookupString(text);
        return finished.count() > 0 || finished.wait(10000);
    }

private slots:
    void initTestCase() {
        DependencyManager::set<Setting::Manager>();
        _fake = std::make_unique<DirectoryServiceFake>();
        QVERIFY(_fake->isRunning());
        qputenv("ZORB_METAVERSE_URL", _fake->url().toString().toUtf8());
        _accountManager = DependencyManager::set<AccountManager>(false, [] { return QString("agent"); });
        _accountManager->setSslConfiguration(_fake->sslConfiguration());
        _accountManager->setAuthURL(_fake->url());
    }
    void cleanupTestCase() {
        _accountManager.reset();
        DependencyManager::destroy<AccountManager>();
    }
    void init() {
        _fake->reset();
        _link = FakeDomainLink();
    }

    void lookupStrings_data();
    void lookupStrings();
    void malformedAddresses_data();
    void malformedAddresses();
    void history();
    void userFromPeopleListKeepsHeading();
    void addresses();
    void shareableName();
    void storeCurrentAddress();
    void clipboard();
};

void AddressManagerTests::lookupStrings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("domainURL");
    const QString id = DOMAIN_ID.toString(QUuid::WithoutBraces);
    const QString domain = "domain zorb://127.0.0.1:40104 " + id;
    QTest::newRow("user")
        << "@visitor"
        << "/api/v1/users/visitor/location"
        << QStringList{domain, "forward 0", "back 1", "host mydomain", "move 5,5,5 / 0,0,0,1 facing", "finished"}
        << "zorb://mydomain";
    QTest::newRow("network address with viewpoint")
        << "zorb://10.0.0.5:40104/1,2,3"
        << ""
        << QStringList{"finished", "forward 0", "back 1", "host 10.0.0.5", "domain zorb://10.0.0.5:40104", "move 1,2,3"}
        << "zorb://10.0.0.5:40104";
    QTest::newRow("host and port without scheme")
        << "localhost:40102"
        << ""
        << QStringList{"finished", "forward 0", "back 1", "host localhost", "domain zorb://localhost:40102", "path /"}
        << "zorb://localhost:40102";
    QTest::newRow("place") << "myplace"
                           << "/api/v1/places/myplace"
                           << QStringList{domain,    "forward 0", "back 1", "host myplace", "move 1,2,3 / 0,0,0,1",
                                          "finished"}
                           << "zorb://myplace";
    QTest::newRow("place with path") << "myplace/2,3,4"
                                     << "/api/v1/places/myplace"
                                     << QStringList{domain,         "forward 0",  "back 1",
                                                    "host myplace", "move 2,3,4", "finished"}
                                     << "zorb://myplace";
    QTest::newRow("domain id in upper case")
        << "zorb://" + id.toUpper() + "/7,8,9"
        << "/api/v1/domains/" + id
        << QStringList{domain, "forward 0", "back 1", "host mydomain", "move 7,8,9", "finished"} << "zorb://mydomain";
    QTest::newRow("offline place") << "offline"
                                   << "/api/v1/places/offline" << QStringList{"offline", "finished"} << "";
    QTest::newRow("unknown place") << "nowhere"
                                   << "/api/v1/places/nowhere" << QStringList{"notFound", "finished"} << "";
    QTest::newRow("place without a path")
        << "nopath"
        << "/api/v1/places/nopath" << QStringList{"domain zorb://127.0.0.1:40102 " + id,
                                                  "forward 0",
                                                  "back 1",
                                                  "host nopath",
                                                  "path /",
                                                  "finished"}
        << "zorb://nopath";
    QTest::newRow("place behind ice") << "iceplace"
                                      << "/api/v1/places/iceplace"
                                      << QStringList{"ice ice.example.test " +
                                                         ICE_DOMAIN_ID.toString(QUuid::WithoutBraces),
                                                     "forward 0",
                                                     "back 1",
                                                     "host iceplace",
                                                     "path /",
                                                     "finished"}
                                      << "zorb://iceplace";
    QTest::newRow("reply without domain") << "nodomain"
                                          << "/api/v1/places/nodomain" << QStringList{"finished"} << "";
    QTest::newRow("place name stays one path segment")
        << "zorb://a?b=c#d"
        << "/api/v1/places/a%3Fb%3Dc%23d" << QStringList{"notFound", "finished"} << "";
    QTest::newRow("viewpoint alone") << "/1,2,3"
                                     << "" << QStringList{"forward 0", "back 1", "move 1,2,3", "finished"} << "";
    QTest::newRow("non-finite viewpoint") << "/1e39,0,0"
                                          << "" << QStringList{"forward 0", "back 1", "finished"} << "";
    QTest::newRow("named path") << "/spawn"
                                << "" << QStringList{"path /spawn", "finished"} << "";
    QTest::newRow("four numbers is a named path") << "/1,2,3,4"
                                                  << "" << QStringList{"path /1,2,3,4", "finished"} << "";
    QTest::newRow("serverless with location")
        << "file:///tmp/x.json?location=/5,5,5"
        << "" << QStringList{"forward 0", "back 1",    "host ", "domain file:///tmp/x.json?location=/5,5,5",
                             "finished",  "move 5,5,5"}
        << "file:///tmp/x.json?location=/5,5,5";
}

void AddressManagerTests::lookupStrings() {
    QFETCH(QString, text);
    QFETCH(QString, request);
    QFETCH(QStringList, events);
    QFETCH(QString, domainURL);
    auto manager = makeManager();
    SignalLog log(*manager);
    QVERIFY(lookUp(*manager, text));
    QTest::qWait(50);
    QCOMPARE(log.events, events);
    QCOMPARE(manager->getDomainURL().toString(), domainURL);
    const QList<QJsonObject> requests = _fake->requests("/api/");
    QCOMPARE(requests.size(), request.isEmpty() ? 0 : 1);
    if (!request.isEmpty()) {
        QCOMPARE(requests[0].value("path").toString(), request);
        QCOMPARE(manager->getLastVisitedURL().isEmpty(), false);
    }
    QCOMPARE(_link.askedCleared, 1);
}

void AddressManagerTests::malformedAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("blank") << "   ";
    QTest::newRow("other scheme") << "ftp://example.test/x";
    QTest::newRow("scheme only") << "zorb://";
}

void AddressManagerTests::malformedAddresses() {
    QFETCH(QString, text);
    auto manager = makeManager();
    SignalLog log(*manager);
    manager->handleLookupString(text);
    QTest::qWait(300);
    QVERIFY2(log.only("(domain|move|path|host|ice)").isEmpty(), qPrintable(log.events.join(", ")));
    QVERIFY(manager->getDomainURL().isEmpty());
    QVERIFY(!manager->canGoBack());
    QCOMPARE(_fake->requests("/api/").size(), 0);
}

void AddressManagerTests::history() {
    auto manager = makeManager();
    SignalLog log(*manager);
    manager->goBack();
    QVERIFY(log.events.isEmpty());

    QVERIFY(lookUp(*manager, "zorb://10.0.0.1:40104/1,2,3"));
    QVERIFY(lookUp(*manager, "zorb://10.0.0.2:40104/4,5,6"));
    QVERIFY(manager->canGoBack());
    log.events.clear();
    manager->goBack();
    QCOMPARE(manager->getDomainURL().toString(), QString("zorb://10.0.0.1:40104"));
    QCOMPARE(log.only("(back|forward|move)"), QStringList({"forward 1", "move 1.5,0,-2 / 0,0,0,1"}));
    QVERIFY(manager->canGoBack());
    QVERIFY(manager->canGoForward());

    log.events.clear();
    manager->goForward();
    QCOMPARE(manager->getDomainURL().toString(), QString("zorb://10.0.0.2:40104"));
    QCOMPARE(log.only("(back|forward|move)"), QStringList({"move 1.5,0,-2 / 0,0,0,1", "forward 0"}));

    // Typing clears the forward history; going back to the start empties the back stack.
    manager->goBack();
    QVERIFY(lookUp(*manager, "zorb://10.0.0.3:40104"));
    QVERIFY(!manager->canGoForward());
    manager->goBack();
    manager->goBack();
    QVERIFY(!manager->canGoBack());
    QCOMPARE(manager->getDomainURL().toString(), QString("zorb://10.0.0.1:40104"));
}

void AddressManagerTests::userFromPeopleListKeepsHeading() {
    auto manager = makeManager();
    SignalLog log(*manager);
    QSignalSpy finished(manager.get(), &AddressManager::lookupResultsFinished);
    manager->goToUser("visitor", false);
    QVERIFY(finished.wait(10000));
    QCOMPARE(_fake->requests("/api/")[0].value("path").toString(), QString("/api/v1/users/visitor/location"));
    QVERIFY(log.events.contains("move 5,5,5 / 0,0,0,1 facing"));
    QVERIFY(log.events.contains("forward 0"));
}

void AddressManagerTests::addresses() {
    auto manager = makeManager();
    QCOMPARE(manager->currentPath(), QString("/1.5,0,-2/0,0,0,1"));
    QCOMPARE(manager->currentPath(false), QString("/1.5,0,-2"));
    QVERIFY(lookUp(*manager, "zorb://10.0.0.5:40104"));
    QCOMPARE(manager->currentAddress().toString(), QString("zorb://10.0.0.5:40104/1.5,0,-2/0,0,0,1"));
    QCOMPARE(manager->currentAddress(true).toString(), QString("zorb://10.0.0.5:40104"));
    QCOMPARE(manager->currentFacingAddress().toString(), QString("zorb://10.0.0.5:40104/1.5,0,-4/0,1,0,-4.37114e-08"));
    QCOMPARE(manager->getPlaceName(), QString());
    QVERIFY(lookUp(*manager, "file:///tmp/x.json"));
    QCOMPARE(manager->currentAddress().toString(), QString("file:///tmp/x.json"));
    QVERIFY(manager->currentNetworkedAddress().isEmpty());

    AddressManager noGetters;
    LogCapture capture;
    QCOMPARE(noGetters.currentPath(), QString());
    QVERIFY(capture.texts().first().startsWith("Cannot create address path without a getter for position."));
}

void AddressManagerTests::shareableName() {
    auto manager = makeManager();
    QVERIFY(lookUp(*manager, "zorb://10.0.0.5:40104"));
    _link.uuid = DOMAIN_ID;
    manager->lookupShareableNameForDomainID(DOMAIN_ID);
    QTRY_COMPARE_WITH_TIMEOUT(manager->getPlaceName(), QString("mydomain"), 10000);
    QCOMPARE(manager->currentAddress(true).toString(), QString("zorb://mydomain"));
    QCOMPARE(manager->currentNetworkedAddress().toString(), QString("zorb://mydomain/1.5,0,-2/0,0,0,1"));

    // A name for another domain than the current one is ignored.
    QVERIFY(lookUp(*manager, "zorb://10.0.0.6:40104"));
    _link.uuid = QUuid::createUuid();
    _fake->reset();
    manager->lookupShareableNameForDomainID(DOMAIN_ID);
    QTRY_COMPARE_WITH_TIMEOUT(_fake->requests("/api/").size(), 1, 10000);
    QTest::qWait(200);
    QCOMPARE(manager->getPlaceName(), QString());
}

void AddressManagerTests::storeCurrentAddress() {
    auto settings = DependencyManager::get<Setting::Manager>();
    auto stored = [&settings] { return settings->value("AddressManager/address").toUrl(); };
    auto manager = makeManager();
    QVERIFY(lookUp(*manager, "zorb://10.0.0.5:40104"));
    LogCapture log;
    manager->storeCurrentAddress();
    QVERIFY(log.texts().filter("Ignoring attempt to save current address because not connected to domain:").size() ==
            1);
    QCOMPARE(stored(), QUrl());

    _link.connected = true;
    manager->storeCurrentAddress();
    QCOMPARE(stored().toString(), QString("zorb://10.0.0.5:40104/1.5,0,-2/0,0,0,1"));

    auto later = makeManager();
    SignalLog events(*later);
    later->goToStartupAddress();
    QCOMPARE(later->getDomainURL().toString(), QString("zorb://10.0.0.5:40104"));
    QVERIFY(events.events.contains("move 1.5,0,-2 / 0,0,0,1"));
    QVERIFY(!later->canGoBack());
}

void AddressManagerTests::clipboard() {
    auto manager = makeManager();
    QVERIFY(lookUp(*manager, "zorb://10.0.0.5:40104"));
    auto* application = static_cast<ClipboardApplication*>(QCoreApplication::instance());
    manager->copyAddress();
    QCOMPARE(application->clipboard, QString("zorb://10.0.0.5:40104/1.5,0,-2/0,0,0,1"));
    QString fromThread;
    QThread* thread = QThread::create([&manager] { manager->copyPath(); });
    thread->start();
    QVERIFY(thread->wait(5000));
    delete thread;
    QTRY_COMPARE(application->clipboard, QString("/1.5,0,-2/0,0,0,1"));
}

ZORB_TEST_MAIN_WITH(ClipboardApplication, AddressManagerTests)
#include "AddressManagerTests.moc"
