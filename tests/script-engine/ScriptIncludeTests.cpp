// Script.include, Script.load and the batch loader under them: order, once per manager, failures,
// local-file rules of entity hosts, and a batch that never completes.

#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <BatchLoader.h>
#include <ScriptEngine.h>
#include <ScriptException.h>

#include "FakeServer.h"
#include "ScriptFixtures.h"
#include "ScriptRunner.h"
#include "TestHome.h"

using zorb::test::ScriptRunner;

namespace {

// Runs code on the script's thread in the name of an entity whose script came from entityURL. The
// test thread must stay free: the script cache delivers on it.
void evaluateAsEntity(ScriptRunner& runner, const QUrl& entityURL, const QString& code) {
    ScriptManager* manager = runner.manager.get();
    QMetaObject::invokeMethod(manager, [manager, entityURL, code] {
        manager->runInEntityEnvironment(QUuid::createUuid(), entityURL,
                                        [&] { manager->evaluate(code, entityURL.toString()); });
    });
}

} // namespace

class ScriptIncludeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        _services = std::make_unique<zorb::test::ScriptServices>(_tree);
        _tree.write("a.js", "print('a');");
        _tree.write("b.js", "print('b');");
        _tree.write("throws.js", "print('t'); throw new Error('boom');");
        _tree.write("sub/rel.js", "Script.include('sibling.js');");
        _tree.write("sub/sibling.js", "print('sub sibling');");
        _tree.write("~/lib.js", "print('lib');");
        QVERIFY(QFile::link(_tree.work(), _tree.scripts() + "/outside"));
        QVERIFY(QFile::link(_tree.work() + "/b.js", _tree.scripts() + "/b-link.js"));
        QVERIFY(QFile::link(_tree.work() + "/gone.js", _tree.scripts() + "/gone-link.js"));
        QVERIFY(QFile::link(_tree.scripts() + "/lib.js", _tree.scripts() + "/lib-link.js"));
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void cleanupTestCase() { _services.reset(); }

    // Order kept, each file once per manager, URLs that normalise alike counted once (this batch
    // never finished when they were counted twice), nested includes relative to their own file.
    void blockingIncludeRunsInOrderOnce() {
        ScriptRunner runner("Script.include(['b.js', 'a.js', './a.js']); print('after 1');"
                            "Script.include('a.js'); Script.include('sub/rel.js'); print('after 2');",
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        const QString skipped =
            "Script.include() skipping evaluation of previously included url:" + _tree.url("a.js").toString();
        QTRY_COMPARE_WITH_TIMEOUT(runner.log.printed().size(), 7, 10000);
        QCOMPARE(runner.log.printed(), (QStringList{"b", "a", skipped, "after 1", skipped, "sub sibling", "after 2"}));
    }

    // A failing file and a throwing one stop neither the rest of the batch nor the callback, which
    // runs once, after include has returned.
    void failuresStopNothing() {
        ScriptRunner runner("Script.include(['missing.js', 'throws.js', 'b.js'], function () { print('callback'); });"
                            "print('returned');",
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        QList<std::shared_ptr<ScriptException>> exceptions;
        QMutex mutex;
        connect(
            runner.manager.get(), &ScriptManager::unhandledException, this,
            [&](std::shared_ptr<ScriptException> e) {
                QMutexLocker lock(&mutex);
                exceptions.append(e);
            },
            Qt::DirectConnection);
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(runner.log.printed().size(), 4, 10000);
        QCOMPARE(runner.log.printed(), (QStringList{"returned", "t", "b", "callback"}));
        QCOMPARE(runner.log.errors().filter("Error loading file (").size(), 1);
        QVERIFY(runner.log.errors().first().endsWith("): " + _tree.url("missing.js").toString()));
        QMutexLocker lock(&mutex);
        // The engine reports the throw as it happens; include reports it again, marked as its own.
        QCOMPARE(exceptions.size(), 2);
        QVERIFY(exceptions.last()->additionalInfo.endsWith("; evaluateInClosure"));
        QCOMPARE(exceptions.last()->errorMessage, QString("Uncaught Error: boom"));
    }

    // Who may include a local file outside the standard library.
    void localFileRules_data() {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("entityURL");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("client script") << int(ScriptManager::CLIENT_CONTEXT) << "" << true;
        QTest::newRow("entity host, no entity") << int(ScriptManager::ENTITY_CLIENT_CONTEXT) << "" << false;
        QTest::newRow("web entity script")
            << int(ScriptManager::ENTITY_CLIENT_CONTEXT) << "https://content.example/e.js" << false;
        QTest::newRow("local entity script") << int(ScriptManager::ENTITY_CLIENT_CONTEXT) << "LOCAL" << true;
        QTest::newRow("server, web entity")
            << int(ScriptManager::ENTITY_SERVER_CONTEXT) << "https://content.example/e.js" << false;
    }
    void localFileRules() {
        QFETCH(int, context);
        QFETCH(QString, entityURL);
        QFETCH(bool, allowed);
        ScriptRunner runner(QString(), static_cast<ScriptManager::Context>(context), "about:host");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QUrl entity = entityURL == "LOCAL" ? _tree.url("entity.js") : QUrl(entityURL);
        const QString code = "Script.include('" + _tree.url("a.js").toString() + "'); Script.include('/~/lib.js');";
        if (entity.isEmpty()) {
            ScriptManager* manager = runner.manager.get();
            QMetaObject::invokeMethod(manager, [manager, code] { manager->evaluate(code, "about:host"); });
        } else {
            evaluateAsEntity(runner, entity, code);
        }
        // The standard library is open to everyone.
        QStringList expected = allowed ? QStringList{"a", "lib"} : QStringList{"lib"};
        QTRY_COMPARE(runner.log.printed(), expected);
        QCOMPARE(runner.log.warnings().filter("Script.include() ignoring file path").size(), allowed ? 0 : 1);
    }

    // "/~/" paths stay inside the default scripts folder, symlinks included; a missing file there
    // is a load error, not a refusal.
    void standardLibraryPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("loadErrors");
        QTest::newRow("inside") << "/~/lib.js" << QStringList{"lib", "done"} << 0 << 0;
        QTest::newRow("climbs out") << "/~/../work/a.js" << QStringList{"done"} << 1 << 0;
        QTest::newRow("folder symlink out") << "/~/outside/a.js" << QStringList{"done"} << 1 << 0;
        QTest::newRow("file symlink out") << "/~/b-link.js" << QStringList{"done"} << 1 << 0;
        QTest::newRow("dangling symlink") << "/~/gone-link.js" << QStringList{"done"} << 1 << 0;
        QTest::newRow("symlink within") << "/~/lib-link.js" << QStringList{"lib", "done"} << 0 << 0;
        QTest::newRow("missing file") << "/~/missing.js" << QStringList{"done"} << 0 << 1;
    }
    void standardLibraryPaths() {
        QFETCH(QString, path);
        QFETCH(QStringList, printed);
        QFETCH(int, refusals);
        QFETCH(int, loadErrors);
        ScriptRunner runner("Script.include('" + path + "'); print('done');", ScriptManager::CLIENT_CONTEXT,
                            _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE(runner.log.printed(), printed);
        QCOMPARE(runner.log.warnings().filter("-- outside of standard libraries").size(), refusals);
        const QStringList errors = runner.log.errors().filter("Error loading file");
        QCOMPARE(errors.size(), loadErrors);
        if (loadErrors) {
            QVERIFY2(errors[0].endsWith(QUrl::fromLocalFile(_tree.scripts() + "/missing.js").toString()),
                     qPrintable(errors[0]));
        }
    }

    // A blocking include whose batch never completes gives way when the script is stopped.
    void stalledIncludeEndsWithTheScript() {
        zorb::test::FakeServer server("http_resource_server.py");
        QVERIFY(server.port());
        ScriptRunner runner(QString("print('before'); Script.include('http://127.0.0.1:%1/stall/100'); print('after');")
                                .arg(server.port()),
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.manager->setTerminationGraceMs(120000);
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{"before"});
        QTest::qWait(300);
        runner.manager->stop(true);
        QVERIFY(runner.manager->waitTillDoneRunning());
        // Not cut off: include returned and the rest of the script ran.
        QCOMPARE(runner.log.printed(), (QStringList{"before", "after"}));
    }

    void load_data() {
        QTest::addColumn<int>("context");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("client") << int(ScriptManager::CLIENT_CONTEXT) << true;
        QTest::newRow("entity host") << int(ScriptManager::ENTITY_CLIENT_CONTEXT) << false;
    }
    void load() {
        QFETCH(int, context);
        QFETCH(bool, emitted);
        ScriptRunner runner("Script.load('other.js');", static_cast<ScriptManager::Context>(context),
                            _tree.url("main.js").toString());
        QSignalSpy spy(runner.manager.get(), &ScriptManager::loadScript);
        runner.start();
        if (emitted) {
            QVERIFY(spy.wait(5000));
            QCOMPARE(spy.first().at(0).toString(), _tree.url("other.js").toString());
            QCOMPARE(spy.first().at(1).toBool(), false);
        } else {
            QTRY_COMPARE(runner.log.warnings().filter("Script.load() from entity script is ignored...").size(), 1);
            QCOMPARE(spy.size(), 0);
        }
    }

    void batchLoaderEdges_data() {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("empty") << QStringList();
        QTest::newRow("one file twice") << QStringList{"a.js", "a.js"};
        QTest::newRow("good and missing") << QStringList{"b.js", "missing.js"};
    }
    void batchLoaderEdges() {
        QFETCH(QStringList, files);
        QList<QUrl> urls;
        for (const QString& file : files) {
            urls.append(_tree.url(file));
        }
        BatchLoader loader(urls);
        QSignalSpy spy(&loader, &BatchLoader::finished);
        loader.start(1);
        loader.start(1);
        if (urls.isEmpty()) {
            QVERIFY(loader.isFinished());
        }
        QTRY_COMPARE(spy.size(), 1);
        const auto data = spy.first().at(0).value<QMap<QUrl, QString>>();
        const auto status = spy.first().at(1).value<QMap<QUrl, QString>>();
        QCOMPARE(data.size(), QSet<QUrl>(urls.begin(), urls.end()).size());
        for (const QUrl& url : urls) {
            const bool missing = url.fileName() == "missing.js";
            QCOMPARE(data.value(url).isNull(), missing);
            QCOMPARE(status.value(url) == "NotFound", missing);
        }
        QTest::qWait(50);
        QCOMPARE(spy.size(), 1);
    }

private:
    zorb::test::ScriptTree _tree;
    std::unique_ptr<zorb::test::ScriptServices> _services;
};

ZORB_TEST_MAIN(ScriptIncludeTests)
#include "ScriptIncludeTests.moc"
