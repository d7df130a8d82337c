// The script manager: its thread, its 60 Hz loop, stopping and waiting, timers, exceptions and messages.

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <ScriptEngine.h>
#include <ScriptEngines.h>
#include <ScriptException.h>
#include <ScriptManager.h>
#include <ScriptManagerHelpers.h>
#include <ScriptManagerScriptingInterface.h>

#include "LogCapture.h"
#include "ScriptRunner.h"
#include "TestHome.h"

using zorb::test::ScriptRunner;

class ScriptManagerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT); }
    // Managers used on this thread go through its deferred deletions; run them before the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void cleanupTestCase() {
        DependencyManager::destroy<ScriptEngines>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void threadName_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("threadName");
        QTest::newRow("about") << "about:Entities 1"
                               << "js:Entities 1";
        QTest::newRow("file") << "file:///C:/scripts/a.js"
                              << "js:a.js";
        QTest::newRow("about in the name") << "https://example.com/x/about:about:b.js"
                                           << "js:b.js";
    }
    void threadName() {
        QFETCH(QString, fileName);
        QFETCH(QString, threadName);
        ScriptRunner runner(QString(), ScriptManager::NETWORKLESS_TEST_CONTEXT, fileName);
        runner.start();
        QCOMPARE(runner.thread->objectName(), threadName);
        QTRY_VERIFY(runner.manager->isRunning());
    }

    void contextNames_data() {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("contextName");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("client") << 0 << "client"
                                << "client";
        QTest::newRow("entity client") << 1 << "entity_client"
                                       << "entity_client";
        QTest::newRow("entity server") << 2 << "entity_server"
                                       << "entity_server";
        QTest::newRow("agent") << 3 << "agent"
                               << "agent";
        QTest::newRow("test") << 4 << "networkless_test"
                              << "networkless_test";
    }
    void contextNames() {
        QFETCH(int, context);
        QFETCH(QString, contextName);
        QFETCH(QString, typeName);
        ScriptManagerPointer manager =
            newScriptManager(static_cast<ScriptManager::Context>(context), QString(), QStringLiteral("a.js"));
        QCOMPARE(manager->getContext(), contextName);
        QCOMPARE(manager->getTypeAsString(), typeName);
        QCOMPARE(manager->isClientScript(), context == 0);
        QVERIFY(!manager->isDebugMode());
        if (context == ScriptManager::ENTITY_SERVER_CONTEXT) {
            QCOMPARE(ScriptManager::maxRetries(), 1);
        }
    }

    void fileNames_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("shortName");
        QTest::newRow("url") << "https://a.example/x/y.js"
                             << "y.js";
        QTest::newRow("no slash") << "about:y.js"
                                  << "about:y.js";
        QTest::newRow("trailing slash") << "https://a.example/x/"
                                        << "";
    }
    void fileNames() {
        QFETCH(QString, fileName);
        QFETCH(QString, shortName);
        ScriptManagerPointer manager = newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), fileName);
        QCOMPARE(manager->getFilename(), shortName);
        QCOMPARE(manager->getAbsoluteFilename(), fileName);
    }

    void stopTwiceChangesStateOnce() {
        ScriptRunner runner(QStringLiteral("var x = 1;"));
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        int changes = 0;
        connect(
            runner.manager.get(), &ScriptManager::runningStateChanged, this, [&] { ++changes; }, Qt::DirectConnection);
        runner.manager->stop();
        runner.manager->stop();
        QVERIFY(runner.manager->waitTillDoneRunning());
        // One for the stop, one for the end of running.
        QCOMPARE(changes, 2);
        QVERIFY(!runner.manager->isRunning());
    }

    // stop(true) from another thread; the wait returns only after the script's last signals.
    void stopFromAnotherThread() {
        ScriptRunner runner(QStringLiteral("Script.scriptEnding.connect(function () { print('ending'); });"));
        QAtomicInt finished = 0;
        QAtomicInt done = 0;
        connect(
            runner.manager.get(), &ScriptManager::finished, this, [&] { finished = 1; }, Qt::DirectConnection);
        connect(
            runner.manager.get(), &ScriptManager::doneRunning, this, [&] { done = 1; }, Qt::DirectConnection);
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        runner.manager->stop(true);
        QVERIFY(runner.manager->isStopping());
        QVERIFY(runner.manager->waitTillDoneRunning());
        QCOMPARE(int(finished), 1);
        QCOMPARE(int(done), 1);
        QVERIFY(runner.manager->isDoneRunning());
        QCOMPARE(runner.log.printed(), QStringList{"ending"});
    }

    // A client script's set-up wraps every global, the debug drawer's rays included, without a critical line.
    void setUpLogsNoCriticalLine() {
        zorb::test::LogCapture logs;
        ScriptRunner runner(QStringLiteral("print(typeof DebugDraw.drawRays);"), ScriptManager::CLIENT_CONTEXT);
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{"function"});
        runner.finish();
        for (const auto& message : logs.messages()) {
            QVERIFY2(message.type != QtCriticalMsg, qPrintable(message.text));
        }
    }

    // A start refused because the registry is stopped still releases whoever waits for the end.
    void refusedStartReleasesWaiters() {
        DependencyManager::get<ScriptEngines>()->shutdownScripting();
        ScriptRunner runner(QStringLiteral("print('ran');"), ScriptManager::CLIENT_CONTEXT);
        QSignalSpy doneSpy(runner.manager.get(), &ScriptManager::doneRunning);
        runner.start();
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(runner.manager->waitTillDoneRunning());
        QVERIFY(elapsed.elapsed() < 5000);
        QVERIFY(doneSpy.wait(5000) || doneSpy.count() == 1);
        QVERIFY(runner.log.printed().isEmpty());
        runner.finish();
        DependencyManager::destroy<ScriptEngines>();
        DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
    }

    void waitOnOwnThreadReturns() {
        ScriptRunner runner(QStringLiteral("var x = 1;"));
        // Never threaded: waiting there would never end, so it warns and returns.
        runner.manager->moveToThread(QThread::currentThread());
        QTest::ignoreMessage(
            QtWarningMsg,
            "ScriptManager::waitTillDoneRunning called, but the script is on the same thread: about:test.js");
        QVERIFY(!runner.manager->waitTillDoneRunning());
        QVERIFY(runner.manager->isFinished());
        runner.manager.reset();
    }

    void wrongThreadCallIsRefused() {
        ScriptRunner runner(QStringLiteral("var x = 1;"));
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        ScriptValue value;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Scripting::ScriptManager::formatException @ js:test.js "
                                                               "-- ignoring thread-unsafe call from .*"));
        QCOMPARE(runner.manager->formatException(value, true), QString());
    }

    // A top-level throw is reported by the loop once; the script keeps running and updating.
    void topLevelThrowKeepsRunning() {
        ScriptRunner runner(QStringLiteral("var n = 0; Script.update.connect(function () { if (++n === 10) "
                                           "print('still running'); }); throw new Error('top');"));
        QAtomicInt reports = 0;
        connect(
            runner.manager.get(), &ScriptManager::unhandledException, this, [&] { ++reports; }, Qt::DirectConnection);
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(runner.log.printed(), QStringList{"still running"}, 10000);
        // The engine's own report and the loop's: never one per frame.
        QCOMPARE(int(reports), 2);
        QVERIFY(runner.manager->isRunning());
    }

    // Scripts see their own unhandled errors through Script.unhandledException, as the thrown value.
    void scriptSeesItsUnhandledException() {
        ScriptRunner runner(
            QStringLiteral("Script.unhandledException.connect(function (e) { print('seen ' + e.message); });"
                           "throw new Error('top');"));
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(runner.log.printed().contains(QStringLiteral("seen top")), 5000);
    }

    // A throw inside a function that native code called (a timer, a signal handler) has no script
    // frame to catch it: it reaches the manager, and the script's own handler, as uncaught.
    void callbackThrowsAreUncaught_data() {
        QTest::addColumn<QString>("callback");
        QTest::newRow("timer") << "Script.setTimeout(function () { throw new Error('late'); }, 1);";
        QTest::newRow("signal handler")
            << "Script.update.connect(function h() { Script.update.disconnect(h); throw new Error('late'); });";
    }
    void callbackThrowsAreUncaught() {
        QFETCH(QString, callback);
        // Outlive the runner: its thread may report once more until the runner has stopped it.
        QMutex mutex;
        QStringList reported;
        ScriptRunner runner(QStringLiteral("Script.unhandledException.connect(function (e) { print('seen ' + "
                                           "e.message); });") +
                            callback);
        connect(
            runner.manager.get(), &ScriptManager::unhandledException, this,
            [&](std::shared_ptr<ScriptException> exception) {
                QMutexLocker lock(&mutex);
                reported.append(exception ? exception->errorMessage : QStringLiteral("null"));
            },
            Qt::DirectConnection);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(runner.log.printed().contains(QStringLiteral("seen late")), 5000);
        QMutexLocker lock(&mutex);
        QVERIFY2(!reported.isEmpty() && reported.first().contains(QStringLiteral("late")),
                 qPrintable(reported.join('|')));
        QVERIFY(runner.manager->isRunning());
    }

    // A handler of unhandled exceptions that throws itself is not called back for ever.
    void throwingExceptionHandlerEnds() {
        ScriptRunner runner(
            QStringLiteral("Script.unhandledException.connect(function (e) { print('seen'); throw e; });"
                           "Script.setTimeout(function () { throw new Error('late'); }, 1);"));
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(!runner.log.printed().isEmpty(), 5000);
        QTest::qWait(300);
        QVERIFY2(runner.log.printed().size() <= 2, qPrintable(QString::number(runner.log.printed().size())));
        QVERIFY(runner.manager->isRunning());
    }

    // The collector deletes the test object once no script value holds it.
    void garbageCollectorDebuggingObject() {
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("gc.js"));
        manager->initializeEngine();
        QPointer<QObject> object =
            manager->engine()
                ->evaluate(QStringLiteral("var o = Script.createGarbageCollectorDebuggingObject(); o"))
                .toQObject();
        QVERIFY(object);
        QCOMPARE(object->metaObject()->className(), "TestQObject");
        manager->engine()->evaluate(QStringLiteral("o = null;"));
        for (int attempt = 0; attempt < 20 && object; ++attempt) {
            manager->engine()->requestGarbageCollection();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Each method function of a wrapper holds the wrapper strongly, so no wrapped object is collected.
        QEXPECT_FAIL("", "method functions keep their object's wrapper alive", Continue);
        QVERIFY(object.isNull());
        manager->removeFromScriptEngines();
    }

    // The loop keeps to 60 passes a second from a fixed start: late passes are caught up, not dropped.
    void updatesKeepSchedule() {
        ScriptRunner runner{QString()};
        QAtomicInt updates = 0;
        QElapsedTimer clock;
        qint64 firstAt = -1;
        qint64 lastAt = -1;
        connect(
            runner.manager.get(), &ScriptManager::update, this,
            [&](float) {
                const int count = ++updates;
                if (count == 1) {
                    firstAt = clock.nsecsElapsed();
                } else if (count == 121) {
                    lastAt = clock.nsecsElapsed();
                }
            },
            Qt::DirectConnection);
        clock.start();
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(updates >= 121, 10000);
        const double seconds = (lastAt - firstAt) / 1e9;
        // 120 frames of 16.667 ms.
        QVERIFY2(seconds > 1.95 && seconds < 2.15, qPrintable(QString::number(seconds)));
    }

    void updatesFollowPredicate() {
        ScriptRunner runner{QString()};
        std::atomic<bool> allowed{false};
        runner.manager->setEmitScriptUpdatesFunction([&] { return allowed.load(); });
        QMutex mutex;
        QList<float> deltas;
        connect(
            runner.manager.get(), &ScriptManager::update, this,
            [&](float delta) {
                QMutexLocker lock(&mutex);
                deltas.append(delta);
            },
            Qt::DirectConnection);
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        QTest::qWait(300);
        {
            QMutexLocker lock(&mutex);
            QVERIFY(deltas.isEmpty());
        }
        allowed = true;
        QTRY_VERIFY([&] {
            QMutexLocker lock(&mutex);
            return !deltas.isEmpty();
        }());
        QMutexLocker lock(&mutex);
        // The first update after the pause covers one pass, not the pause.
        QVERIFY2(deltas.first() < 0.1f, qPrintable(QString::number(deltas.first())));
    }

    // Printed text reaches the manager's signals (and so the registry and the UI).
    void printReachesSignals() {
        ScriptRunner runner(QStringLiteral("print('a', 1, true); Script.print('b');"));
        runner.start();
        QTRY_COMPARE(runner.log.printed(), (QStringList{"a 1 true", "b"}));
    }

    // Every script-visible timer rule, each checked from inside the script.
    void timers_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("zero timeout once") << "var n = 0; Script.setTimeout(function () { n++; }, 0);"
                                              "Script.setTimeout(function () { print(n); }, 50);"
                                           << QStringList{"1"};
        QTest::newRow("precise below 200") << "print(Script.setInterval(function () {}, 199).timerType);"
                                              "print(Script.setInterval(function () {}, 200).timerType);"
                                           << QStringList{"0", "1"};
        QTest::newRow("this is the function")
            << "var f = function () { print(this === f); }; Script.setTimeout(f, 1);" << QStringList{"true"};
        QTest::newRow("clear with a plain object")
            << "Script.clearInterval({}); Script.clearTimeout({}); print('ok');" << QStringList{"ok"};
        QTest::newRow("clear in own callback")
            << "var n = 0; var t = Script.setInterval(function () { n++; Script.clearInterval(t); }, 5);"
               "Script.setTimeout(function () { print(n); }, 100);"
            << QStringList{"1"};
        QTest::newRow("clear twice") << "var t = Script.setTimeout(function () { print('never'); }, 50);"
                                        "Script.clearTimeout(t); Script.clearTimeout(t); print('cleared');"
                                     << QStringList{"cleared"};
        QTest::newRow("interval repeats") << "var n = 0; var t = Script.setInterval(function () { if (++n === 3) {"
                                             "Script.clearInterval(t); print('three'); } }, 10);"
                                          << QStringList{"three"};
        QTest::newRow("throwing timer keeps firing")
            << "var n = 0; var t = Script.setInterval(function () { if (++n === 2) { Script.clearInterval(t);"
               "print('again'); } throw new Error('t'); }, 10);"
            << QStringList{"again"};
    }
    void timers() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        ScriptRunner runner(script);
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(runner.log.printed(), expected, 5000);
        QTest::qWait(100);
        QCOMPARE(runner.log.printed(), expected);
    }

    void stopInUpdate() {
        ScriptRunner runner(QStringLiteral("Script.update.connect(function () { Script.stop(); });"
                                           "Script.setInterval(function () {}, 1000);"));
        QSignalSpy finished(runner.manager.get(), &ScriptManager::doneRunning);
        runner.start();
        QTRY_VERIFY(runner.manager->isDoneRunning());
        QCOMPARE(runner.manager->timerCount(), 0);
    }

    // Pending timers go with the manager when it is destroyed.
    void destroyedWithTimersPending() {
        ScriptRunner runner(QStringLiteral("Script.setInterval(function () {}, 1000); Script.setTimeout(function () "
                                           "{}, 5000); print('set');"));
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{"set"});
        runner.finish();
        QVERIFY(runner.thread.isNull());
    }

    // Timers are refused once the registry has stopped: null and a warning naming the script.
    void timersRefusedAfterStop() {
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::CLIENT_CONTEXT, QString(), QStringLiteral("https://a.example/t.js"));
        zorb::test::MessageLog log;
        log.attach(manager.get());
        DependencyManager::get<ScriptEngines>()->shutdownScripting();
        ScriptValue function = manager->engine()->evaluate(QStringLiteral("(function () {})"));
        QCOMPARE(manager->setInterval(function, 10), nullptr);
        QCOMPARE(manager->setTimeout(function, 10), nullptr);
        QCOMPARE(log.warnings().size(), 2);
        QCOMPARE(log.warnings().first(), QStringLiteral("Script.setInterval() while shutting down is ignored... "
                                                        "parent script:t.js"));
        manager.reset();
        DependencyManager::destroy<ScriptEngines>();
        DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
    }

    // A script that never returns can't hold its stop: its code is abandoned after the grace.
    void endlessScriptIsTerminated() {
        ScriptRunner runner(QStringLiteral("Script.scriptEnding.connect(function () { print('ending'); });"
                                           "print('looping'); while (true) {}"));
        runner.manager->setTerminationGraceMs(200);
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{"looping"});
        QElapsedTimer elapsed;
        elapsed.start();
        runner.manager->stop(true);
        QVERIFY(runner.manager->waitTillDoneRunning());
        QVERIFY(elapsed.elapsed() < 3000);
        // The script's own ending handler still runs once the endless code is gone.
        QCOMPARE(runner.log.printed(), (QStringList{"looping", "ending"}));
    }

    void formatException_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full") << "({toString: function () { return 'M'; }, fileName: 'F', lineNumber: 5, stack: 'S'})"
                              << true << "[UncaughtException] M in F:5\n[Backtrace]\n    S";
        QTest::newRow("detail")
            << "({toString: function () { return 'M'; }, fileName: 'F', lineNumber: 5, detail: 'D'})" << true
            << "[UncaughtException D] M in F:5\n[Backtrace]\n    undefined";
        QTest::newRow("detail not asked")
            << "({toString: function () { return 'M'; }, fileName: 'F', lineNumber: 5, stack: '', detail: 'D'})"
            << false << "[UncaughtException] M in F:5";
        QTest::newRow("placeholders kept")
            << "({toString: function () { return 'a %2 b'; }, fileName: '%3', lineNumber: 1, stack: ''})" << true
            << "[UncaughtException] a %2 b in %3:1";
        QTest::newRow("string") << "'just text'" << true << "";
        QTest::newRow("number") << "42" << true << "";
    }
    void formatException() {
        QFETCH(QString, value);
        QFETCH(bool, extended);
        QFETCH(QString, expected);
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("f.js"));
        ScriptValue exception = manager->engine()->evaluate(value);
        QCOMPARE(manager->formatException(exception, extended), expected);
    }

    void entityEnvironmentNests() {
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("e.js"));
        const QUuid outer = QUuid::createUuid();
        const QUuid inner = QUuid::createUuid();
        QList<QUuid> seen;
        manager->runInEntityEnvironment(outer, QUrl("https://a.example/outer.js"), [&] {
            seen.append(manager->currentEntityIdentifier());
            manager->runInEntityEnvironment(inner, QUrl("https://a.example/inner.js"),
                                            [&] { seen.append(manager->currentEntityIdentifier()); });
            seen.append(manager->currentEntityIdentifier());
            QCOMPARE(manager->currentEntityScriptURL(), QUrl("https://a.example/outer.js"));
        });
        QCOMPARE(seen, (QList<QUuid>{outer, inner, outer}));
        QVERIFY(manager->currentEntityIdentifier().isNull());
        QVERIFY(manager->currentEntityScriptURL().isEmpty());
    }

    // Messages of entity code also go out as entity messages; ordinary code's only on entity servers.
    void entityMessages() {
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::ENTITY_CLIENT_CONTEXT, QString(), QStringLiteral("about:Entities 1"));
        QSignalSpy plain(manager.get(), &ScriptManager::warningMessage);
        QSignalSpy entity(manager.get(), &ScriptManager::warningEntityMessage);
        manager->logScriptWarning(QStringLiteral("outside"), QStringLiteral("f.js"), 3);
        const QUuid id = QUuid::createUuid();
        manager->runInEntityEnvironment(id, QUrl(), [&] { manager->logScriptWarning("inside", "g.js", 4); });
        QCOMPARE(plain.count(), 2);
        QCOMPARE(entity.count(), 1);
        QCOMPARE(entity.first().at(0).toString(), QStringLiteral("inside"));
        QCOMPARE(entity.first().at(3).toUuid(), id);
        QCOMPARE(entity.first().at(4).toBool(), false);
    }

    void scriptGlobals_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TREE_SCALE") << "typeof TREE_SCALE + ' ' + TREE_SCALE"
                                    << "number 32768";
        QTest::newRow("context") << "Script.context + ' ' + Script.type + ' ' + Script.isClientScript()"
                                 << "networkless_test networkless_test false";
        QTest::newRow("btoa atob") << "Script.btoa(Script.atob('Zm9vYmFy'))"
                                   << "Zm9vYmFy";
        QTest::newRow("uuids differ") << "String(Script.generateUUID() !== Script.generateUUID())"
                                      << "true";
        QTest::newRow("external paths") << "Script.ExternalPaths.Assets"
                                        << "3";
        QTest::newRow("math globals") << "Vec3.length(Vec3.sum(Vec3.ONE, Vec3.ONE)).toFixed(3) + ' ' + "
                                         "Uuid.NONE.length + ' ' + Quat.IDENTITY.w + ' ' + typeof Mat4.inverse"
                                      << "3.464 38 1 function";
        QTest::newRow("diagnostics refused") << "(function () { try { Script.getMemoryUsageStatistics(); return "
                                                "'allowed'; } catch (e) { return 'refused'; } })()"
                                             << "refused";
    }
    void scriptGlobals() {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        ScriptRunner runner(QStringLiteral("print(%1);").arg(expression));
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{expected});
    }

    // Base64 both ways against the RFC 4648 test vectors.
    void base64_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("f") << "f"
                           << "Zg==";
        QTest::newRow("fo") << "fo"
                            << "Zm8=";
        QTest::newRow("foo") << "foo"
                             << "Zm9v";
        QTest::newRow("foob") << "foob"
                              << "Zm9vYg==";
        QTest::newRow("fooba") << "fooba"
                               << "Zm9vYmE=";
        QTest::newRow("foobar") << "foobar"
                                << "Zm9vYmFy";
    }
    void base64() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("b.js"));
        ScriptManagerScriptingInterface* script = manager->scriptingInterface();
        QCOMPARE(script->btoa(text.toLatin1()), encoded);
        QCOMPARE(script->atob(encoded), text.toLatin1());
    }

    void resolvePath_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute web") << "https://a.example/s/main.js"
                                      << "https://b.example/x.js"
                                      << "https://b.example/x.js";
        QTest::newRow("relative to the script") << "https://a.example/s/main.js"
                                                << "lib/x.js"
                                                << "https://a.example/s/lib/x.js";
        QTest::newRow("parent folder") << "https://a.example/s/main.js"
                                       << "../x.js"
                                       << "https://a.example/x.js";
        QTest::newRow("drive letter") << "https://a.example/s/main.js"
                                      << "C:/x.js"
                                      << "file:///C:/x.js";
        QTest::newRow("rooted path") << "https://a.example/s/main.js"
                                     << "/tmp/x.js"
                                     << "file:///tmp/x.js";
    }
    void resolvePath() {
        QFETCH(QString, fileName);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        ScriptManagerPointer manager = newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), fileName);
        QCOMPARE(manager->resolvePath(path).toString(), expected);
    }

    // What each variant becomes; the script side answers in JSON-like text.
    void variantConversions_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bool") << QVariant(true) << "boolean true";
        QTest::newRow("int") << QVariant(-7) << "number -7";
        QTest::newRow("double") << QVariant(0.1) << "number 0.1";
        QTest::newRow("2^24 + 1") << QVariant(qlonglong(16777217)) << "number 16777217";
        QTest::newRow("2^53 - 1") << QVariant(qlonglong(9007199254740991LL)) << "number 9007199254740991";
        QTest::newRow("unsigned 64") << QVariant(qulonglong(4294967297ULL)) << "number 4294967297";
        QTest::newRow("float") << QVariant(0.5f) << "number 0.5";
        QTest::newRow("string") << QVariant(QStringLiteral("s")) << "string s";
        QTest::newRow("url") << QVariant(QUrl("https://a.example/x")) << "string https://a.example/x";
        QTest::newRow("uuid") << QVariant(QUuid::createUuid()) << "undefined undefined";
        QTest::newRow("list") << QVariant(QVariantList{1, "a", QVariantList{true}}) << "object [1,\"a\",[true]]";
        QTest::newRow("map") << QVariant(QVariantMap{{"b", 2}, {"a", QVariantMap{{"c", "d"}}}})
                             << "object {\"a\":{\"c\":\"d\"},\"b\":2}";
    }
    void variantConversions() {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        ScriptEnginePointer engine = newScriptEngine();
        ScriptValue converted = variantToScriptValue(value, *engine);
        ScriptValue describe = engine->evaluate(QStringLiteral(
            "(function (v) { return typeof v + ' ' + (typeof v === 'object' ? JSON.stringify(v) : String(v)); })"));
        QCOMPARE(
            describe.call(ScriptValue(), ScriptValueList{converted.isValid() ? converted : engine->undefinedValue()})
                .toString(),
            expected);
    }

    // Every accepted form of a scoped callback, called with two arguments.
    void scopedCallbacks_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        QTest::newRow("function") << "(function (a, b) { return 'f ' + a + b; })"
                                  << ""
                                  << "f 12";
        QTest::newRow("object and name") << "({n: 'o', m: function (a, b) { return this.n + a + b; }})"
                                         << "'m'"
                                         << "o12";
        QTest::newRow("object and function") << "({n: 'p'})"
                                             << "(function (a, b) { return this.n + a + b; })"
                                             << "p12";
        QTest::newRow("ready pair") << "({scope: {n: 'q'}, callback: function (a, b) { return this.n + a + b; }})"
                                    << ""
                                    << "q12";
    }
    void scopedCallbacks() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        ScriptEnginePointer engine = newScriptEngine();
        ScriptValue handler = makeScopedCallbackObject(engine->evaluate(first),
                                                       second.isEmpty() ? ScriptValue() : engine->evaluate(second));
        QCOMPARE(callScopedCallbackObject(handler, engine->newValue(1), engine->newValue(2)).toString(), expected);
    }

    // An object whose "callback" is no function is itself the callback, with no scope.
    void scopedCallbackWithoutFunction() {
        ScriptEnginePointer engine = newScriptEngine();
        ScriptValue object = engine->evaluate(QStringLiteral("({callback: 5})"));
        ScriptValue handler = makeScopedCallbackObject(object, ScriptValue());
        QVERIFY(handler.property(QStringLiteral("callback")).strictlyEquals(object));
        QVERIFY(!handler.property(QStringLiteral("scope")).isObject());
    }

    void registerValueKeepsDottedName() {
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("r.js"));
        ScriptEnginePointer engine = manager->engine();
        manager->registerValue(QStringLiteral("a.b"), engine->newValue(7));
        QCOMPARE(engine->evaluate(QStringLiteral("this['a.b']")).toInt32(), 7);
        QVERIFY(engine->evaluate(QStringLiteral("typeof a")).toString() == QLatin1String("undefined"));
    }
};

ZORB_TEST_MAIN(ScriptManagerTests)
#include "ScriptManagerTests.moc"
