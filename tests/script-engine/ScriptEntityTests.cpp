// Entity scripts in an entity host: the state of each record, the allow-list, method calls and
// remote callers, event handlers, unloading, and details read from other threads.

#include <atomic>
#include <thread>

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <QtCore/QFuture>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <PointerEvent.h>
#include <RegisteredMetaTypes.h>
#include <ScriptEngine.h>
#include <SettingHandle.h>

#include "../shared/SettingsSandbox.h"
#include "ScriptFixtures.h"
#include "ScriptRunner.h"
#include "TestHome.h"

using zorb::test::ScriptRunner;

namespace {

QString statusOf(ScriptManager* manager, const QUuid& id) {
    return manager->getEntityScriptDetails(id).toMap().value("status").toString();
}

QString errorOf(ScriptManager* manager, const QUuid& id) {
    return manager->getEntityScriptDetails(id).toMap().value("errorInfo").toString();
}

// Hands a script's text to the host as if the cache had fetched it.
void deliver(ScriptManager* manager, const QUuid& id, const QString& scriptOrURL, const QString& contents, bool isURL) {
    QMetaObject::invokeMethod(manager, "entityScriptContentAvailable", Q_ARG(QUuid, id), Q_ARG(QString, scriptOrURL),
                              Q_ARG(QString, contents), Q_ARG(bool, isURL), Q_ARG(bool, true),
                              Q_ARG(QString, QString("Success")));
}

const QString CALLABLE = "(function () { return { remotelyCallable: %1,"
                         " m: function (id, params) { print('m ' + params.join(',') + ' ' + Script.remoteCallerID); },"
                         " preload: function (id) { print('preload'); },"
                         " unload: function (id) { print('unload'); } }; })";

} // namespace

class ScriptEntityTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        zorb::test::SettingsSandbox::setApplicationNames();
        _settings.begin();
        _settings.startStore();
        _services = std::make_unique<zorb::test::ScriptServices>(_tree);
        _tree.write("ctor.js", "(function () { return { preload: function () { print('file preload'); } }; })");
        _tree.write("throwtop.js", "throw new Error('top');");
        ScriptManager::setDomainURLGetter([this] { return _domainURL; });
    }
    void init() {
        _domainURL = QUrl::fromLocalFile(_tree.work() + "/domain.json");
        qunsetenv("EXTRA_ALLOWLIST");
        Setting::Handle<bool>("private/allowlistEnabled", false).set(false);
        Setting::Handle<QVariant>("private/settingsSafeURLS", QVariant()).set(QVariant());
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void cleanupTestCase() {
        ScriptManager::setDomainURLGetter([] { return QUrl(); });
        _services.reset();
        _settings.end();
    }

    void states_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("errorInfo");
        QTest::newRow("embedded") << "(function () { return {}; })"
                                  << "running"
                                  << "";
        QTest::newRow("local file") << "FILE:ctor.js"
                                    << "running"
                                    << "";
        QTest::newRow("download failed") << "FILE:missing.js"
                                         << "error_loading_script"
                                         << "Failed to load script (NotFound)";
        QTest::newRow("syntax") << "(function () { var = ; })"
                                << "error_running_script"
                                << "Bad syntax (";
        // Both once ended running with no object, or loading for ever.
        QTest::newRow("constructor throws") << "(function () { throw new Error('ctor'); })"
                                            << "error_running_script"
                                            << "ctor";
        QTest::newRow("top level throws") << "FILE:throwtop.js"
                                          << "error_running_script"
                                          << "top";
        QTest::newRow("constructs an error") << "(function () { return new Error('value'); })"
                                             << "error_running_script"
                                             << "value";
    }
    void states() {
        QFETCH(QString, script);
        QFETCH(QString, status);
        QFETCH(QString, errorInfo);
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:Entities 1");
        QSignalSpy updates(runner.manager.get(), &ScriptManager::entityScriptDetailsUpdated);
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUuid id = QUuid::createUuid();
        const QString text = script.startsWith("FILE:") ? _tree.url(script.mid(5)).toString() : script;
        runner.manager->loadEntityScript(id, text, false);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(runner.manager.get(), id), status, 10000);
        QVERIFY2(errorOf(runner.manager.get(), id).contains(errorInfo), qPrintable(errorOf(runner.manager.get(), id)));
        QCOMPARE(runner.manager->getEntityScriptDetails(id).toMap().value("isRunning").toBool(), status == "running");
        // Pending, loading, the outcome.
        QCOMPARE(updates.size(), 3);
        QCOMPARE(runner.manager->getEntityScriptDetails(QUuid()).toMap().value("errorInfo").toString(),
                 QString("Error: getEntityScriptDetails -- invalid entityID"));
    }

    void allowList_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("runs");
        const int client = ScriptManager::ENTITY_CLIENT_CONTEXT;
        const QString embedded = "EMBEDDED";
        QTest::newRow("off") << false << ""
                             << ""
                             << "" << client << "https://any.example/a.js" << true;
        QTest::newRow("extra entry") << true << " https://alpha.example/ , , https://beta.example/ "
                                     << ""
                                     << "" << client << "https://beta.example/s/a.js" << true;
        QTest::newRow("not listed") << true << " https://alpha.example/ , , https://beta.example/ "
                                    << ""
                                    << "" << client << "https://gamma.example/a.js" << false;
        QTest::newRow("settings entry") << true << ""
                                        << "https://s1.example/\r\n,https://s2.example/,,"
                                        << "" << client << "https://s2.example/a.js" << true;
        QTest::newRow("look-alike host") << true << "https://good.example"
                                         << ""
                                         << "" << client << "https://good.example.evil.example/a.js" << false;
        QTest::newRow("whole domain") << true << "zorb://home.example"
                                      << ""
                                      << "zorb://home.example/0,0,0" << client << "https://other.example/a.js" << true;
        QTest::newRow("look-alike domain")
            << true << "zorb://home.example"
            << ""
            << "zorb://home.example.evil/0,0,0" << client << "https://other.example/a.js" << false;
        QTest::newRow("embedded text never meets prefixes") << true << ""
                                                            << ""
                                                            << "" << client << embedded << false;
        QTest::newRow("embedded, whole domain") << true << "zorb://home.example"
                                                << ""
                                                << "zorb://home.example" << client << embedded << true;
        QTest::newRow("entity server") << true << ""
                                       << ""
                                       << "" << int(ScriptManager::ENTITY_SERVER_CONTEXT)
                                       << "https://gamma.example/a.js" << true;
        QTest::newRow("local script, web domain") << false << ""
                                                  << ""
                                                  << "zorb://home.example" << client << "FILE" << false;
        QTest::newRow("local script, local domain") << true << ""
                                                    << ""
                                                    << "LOCAL" << client << "FILE" << true;
    }
    void allowList() {
        QFETCH(bool, enabled);
        QFETCH(QString, extra);
        QFETCH(QString, settings);
        QFETCH(QString, domain);
        QFETCH(int, context);
        QFETCH(QString, script);
        QFETCH(bool, runs);
        Setting::Handle<bool>("private/allowlistEnabled", false).set(enabled);
        Setting::Handle<QVariant>("private/settingsSafeURLS", QVariant()).set(settings);
        qputenv("EXTRA_ALLOWLIST", extra.toUtf8());
        _domainURL = domain == "LOCAL" ? _domainURL : QUrl(domain);
        ScriptRunner runner(QString(), static_cast<ScriptManager::Context>(context), "about:Entities 1");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUuid id = QUuid::createUuid();
        const QString body = "(function () { return {}; })";
        if (script == "EMBEDDED") {
            deliver(runner.manager.get(), id, "file:///\n" + body, "file:///\n" + body, false);
        } else if (script == "FILE") {
            deliver(runner.manager.get(), id, _tree.url("ctor.js").toString(), body, true);
        } else {
            deliver(runner.manager.get(), id, script, body, true);
        }
        QTRY_VERIFY(!statusOf(runner.manager.get(), id).isEmpty());
        QCOMPARE(statusOf(runner.manager.get(), id), runs ? QString("running") : QString("error_running_script"));
        if (!runs) {
            QVERIFY(errorOf(runner.manager.get(), id).contains("UNSAFE_ENTITY_SCRIPTS == 0"));
        }
    }

    void remoteCalls_data() {
        QTest::addColumn<QString>("callable");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("called");
        QTest::newRow("local, not listed") << "[]" << false << true;
        QTest::newRow("remote, listed") << "['x', 'm']" << true << true;
        QTest::newRow("remote, not listed") << "['x']" << true << false;
        QTest::newRow("remote, a string") << "'m'" << true << false;
    }
    void remoteCalls() {
        QFETCH(QString, callable);
        QFETCH(bool, remote);
        QFETCH(bool, called);
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:Entities 1");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUuid id = QUuid::createUuid();
        runner.manager->loadEntityScript(id, CALLABLE.arg(callable), false);
        QTRY_COMPARE(runner.log.printed(), QStringList{"preload"});
        const QUuid caller = remote ? QUuid::createUuid() : QUuid();
        runner.manager->callEntityScriptMethod(id, "m", {"p1", "p2"}, caller);
        runner.manager->callEntityScriptMethod(id, "m", {"after"}, QUuid());
        QStringList expected{"preload"};
        if (called) {
            expected << "m p1,p2 " + caller.toString();
        }
        expected << "m after " + QUuid().toString();
        QTRY_COMPARE(runner.log.printed(), expected);
    }

    // Pointer events and collisions reach only a running script's functions, with their arguments
    // converted; the collision's keys come in their documented order.
    void eventCalls() {
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:Entities 1");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUuid id = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        runner.manager->loadEntityScript(
            id,
            "(function () { return { notAFunction: 3,"
            " collisionWithEntity: function (self, other, c) { print(['collision', self, other,"
            "  Object.keys(c).join(), c.type, c.idA, c.idB, c.contactPoint.x, c.penetration.y,"
            "  c.velocityChange.z].join(' ')); },"
            " clickDownOnEntity: function (self, event) { print('click ' + self + ' ' + typeof event); },"
            " done: function () { print('done'); } }; })",
            false);
        QTRY_VERIFY(runner.manager->isEntityScriptRunning(id));
        const Collision collision(CONTACT_EVENT_TYPE_END, id, other, {1.5f, 2, 3}, {4, 5.5f, 6}, {7, 8, 9.5f});
        runner.manager->callEntityScriptMethod(id, "collisionWithEntity", other, collision);
        runner.manager->callEntityScriptMethod(QUuid::createUuid(), "collisionWithEntity", other, collision);
        runner.manager->callEntityScriptMethod(id, "missing", other, collision);
        runner.manager->callEntityScriptMethod(id, "notAFunction", other, collision);
        runner.manager->callEntityScriptMethod(id, "clickDownOnEntity", PointerEvent());
        runner.manager->callEntityScriptMethod(id, "done");
        QTRY_COMPARE(runner.log.printed().size(), 3);
        QCOMPARE(runner.log.printed(),
                 (QStringList{QString("collision %1 %2 type,idA,idB,penetration,contactPoint,velocityChange 2 %1 %2 "
                                      "1.5 5.5 9.5")
                                  .arg(id.toString(), other.toString()),
                              "click " + id.toString() + " object", "done"}));
        QVERIFY(runner.log.errors().isEmpty());
    }

    // The details read on a pool thread match the direct read; a manager gone before the pool
    // gets to the query cancels it.
    void detailsAsync() {
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:Entities 1");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUuid id = QUuid::createUuid();
        runner.manager->loadEntityScript(id, "(function () { return {}; })", false);
        QTRY_VERIFY(runner.manager->isEntityScriptRunning(id));
        for (const QUuid& asked : {id, QUuid::createUuid(), QUuid()}) {
            QFuture<QVariant> future = runner.manager->getEntityScriptDetailsAsync(asked);
            future.waitForFinished();
            QVERIFY(!future.isCanceled());
            QCOMPARE(future.result(), runner.manager->getEntityScriptDetails(asked));
        }
        QCOMPARE(runner.manager->getEntityScriptDetailsAsync(id).result().toMap().value("status").toString(),
                 QString("running"));

        // Hold every pool thread while the manager goes away.
        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore release;
        QSemaphore started;
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            pool->start([&] {
                started.release();
                release.acquire();
            });
        }
        QVERIFY(started.tryAcquire(threads, 10000));
        QFuture<QVariant> late = runner.manager->getEntityScriptDetailsAsync(id);
        std::weak_ptr<ScriptManager> weak = runner.manager;
        runner.finish();
        QTRY_VERIFY(weak.expired());
        release.release(threads);
        late.waitForFinished();
        QVERIFY(late.isCanceled());
        pool->waitForDone(10000);
    }

    // Unloading twice calls unload once and updates once; unloading everything from another thread
    // returns after the script thread did it; entity code may not unload anything itself.
    void unloading() {
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:Entities 1");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        runner.manager->loadEntityScript(first, CALLABLE.arg("[]"), false);
        runner.manager->loadEntityScript(second,
                                         "(function () { return { preload: function () {"
                                         " Script.unloadAllEntityScripts(); print('tried'); } }; })",
                                         false);
        QTRY_COMPARE(runner.log.printed().size(), 2);
        QVERIFY(runner.manager->isEntityScriptRunning(second));
        QSignalSpy updates(runner.manager.get(), &ScriptManager::entityScriptDetailsUpdated);
        runner.manager->unloadEntityScript(first);
        runner.manager->unloadEntityScript(first);
        QTRY_COMPARE(statusOf(runner.manager.get(), first), QString("unloaded"));
        QTest::qWait(50);
        QCOMPARE(updates.size(), 1);
        QCOMPARE(runner.log.printed().filter("unload").size(), 1);
        runner.manager->unloadAllEntityScripts(true);
        QVERIFY(runner.manager->getEntityIDsWithScripts().isEmpty());
    }

    void eventHandlers() {
        ScriptRunner runner("var id = '{11111111-2222-3333-4444-555555555555}';"
                            "function h(entity) { print('h ' + entity); }"
                            "Script.addEventHandler(id, 'enterEntity', h);"
                            "Script.addEventHandler(id, 'enterEntity', h);",
                            ScriptManager::ENTITY_CLIENT_CONTEXT, "about:Entities 1");
        QSignalSpy attach(runner.manager.get(), &ScriptManager::attachDefaultEventHandlers);
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUuid id("{11111111-2222-3333-4444-555555555555}");
        ScriptManager* manager = runner.manager.get();
        auto fire = [manager, id] {
            QMetaObject::invokeMethod(manager, [manager, id] {
                manager->forwardHandlerCall(id, "enterEntity", {manager->engine()->newValue(QString("x"))});
            });
        };
        fire();
        QTRY_COMPARE(runner.log.printed(), (QStringList{"h x", "h x"}));
        QMetaObject::invokeMethod(
            manager, [manager] { manager->evaluate("Script.removeEventHandler(id, 'enterEntity', h);", "t"); });
        fire();
        QTRY_COMPARE(runner.log.printed().size(), 3);
        QCOMPARE(attach.size(), 1);
    }

    // Details are read from other threads while the script thread writes the records.
    void detailsFromOtherThreads() {
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:Entities 1");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        QList<QUuid> ids;
        for (int i = 0; i < 20; ++i) {
            ids.append(QUuid::createUuid());
        }
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                while (!done) {
                    for (const QUuid& id : ids) {
                        runner.manager->getEntityScriptDetails(id);
                        runner.manager->isEntityScriptRunning(id);
                        ++reads;
                    }
                }
            });
        }
        for (const QUuid& id : ids) {
            runner.manager->loadEntityScript(id, "(function () { return {}; })", false);
        }
        for (const QUuid& id : ids) {
            QTRY_VERIFY(runner.manager->isEntityScriptRunning(id));
        }
        done = true;
        for (std::thread& reader : readers) {
            reader.join();
        }
        QVERIFY(reads > 0);
    }

private:
    zorb::test::ScriptTree _tree;
    std::unique_ptr<zorb::test::ScriptServices> _services;
    zorb::test::SettingsSandbox _settings;
    QUrl _domainURL;
};

ZORB_TEST_MAIN(ScriptEntityTests)
#include "ScriptEntityTests.moc"
