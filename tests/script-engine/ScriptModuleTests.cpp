// require: resolution and its errors, the module cache, cycles, JSON, failing modules, resets,
// entity rules, and the same fixture tree run by node as an independent CommonJS oracle.

#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>

#include "../shared/SettingsSandbox.h"
#include "ScriptFixtures.h"
#include "ScriptManagerScriptingInterface.h"
#include "ScriptRunner.h"
#include "TestHome.h"
#include "v8/ScriptEngineV8.h"

using zorb::test::ScriptRunner;

namespace {

// Module code shared by both runtimes: "say" prints in ours and in node.
const QByteArray SAY = "var say = typeof print === 'function' ? print : console.log;\n";

// What both runtimes must agree on: one evaluation per module, partial exports in cycles,
// primitive exports cached, a throwing module tried again, JSON.
const QByteArray ORACLE_MAIN = SAY + R"(
var c = require('./counter.js'); var c2 = require('./counter.js');
say('counter same ' + (c === c2) + ' ' + c.n);
say('answer ' + require('./answer.js') + ' ' + require('./answer.js'));
var a = require('./cycle_a.js');
say('cycle ' + a.done + ' ' + a.sawB);
for (var i = 0; i < 2; ++i) {
  try { require('./throws.js'); say('no throw'); } catch (e) { say('caught ' + /boom/.test(String(e))); }
}
say('json ' + require('./data.json').value);
say('nested ' + require('./sub/outer.js'));
)";

void writeOracleTree(const zorb::test::ScriptTree& tree) {
    tree.write("oracle.js", ORACLE_MAIN);
    tree.write("counter.js", SAY + "say('counter evaluated'); exports.n = 1;");
    tree.write("answer.js", SAY + "say('answer evaluated'); module.exports = 42;");
    tree.write("cycle_a.js", "exports.done = false; var b = require('./cycle_b.js');"
                             "exports.sawB = b.sawADone; exports.done = true;");
    tree.write("cycle_b.js", "var a = require('./cycle_a.js'); exports.sawADone = a.done;");
    tree.write("throws.js", SAY + "say('throws evaluated'); throw new Error('boom');");
    tree.write("data.json", R"({"value": 7})");
    tree.write("upper.JSON", R"({"value": 8})");
    tree.write("sub/outer.js", "module.exports = require('./inner.js') + 1;");
    tree.write("sub/inner.js", "module.exports = 10;");
}

// The engine answers warm requires by itself only while the module category's debug lines are off.
class QuietModuleLog {
public:
    QuietModuleLog() { QLoggingCategory::setFilterRules(QStringLiteral("vantre.scriptengine.module.debug=false")); }
    ~QuietModuleLog() { QLoggingCategory::setFilterRules(QString()); }
};

} // namespace

class ScriptModuleTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        zorb::test::SettingsSandbox::setApplicationNames();
        _settings.begin();
        _settings.startStore();
        _services = std::make_unique<zorb::test::ScriptServices>(_tree);
        writeOracleTree(_tree);
        _tree.write("~/modules/sysmod.js", "module.exports = 'system';");
        _tree.write("sibling.js", "module.exports = 1;");
        QDir(_tree.work()).mkpath("folder.js");
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void cleanupTestCase() {
        _services.reset();
        _settings.end();
    }

    void oracleTree() {
        ScriptRunner runner(QString::fromUtf8(ORACLE_MAIN), ScriptManager::CLIENT_CONTEXT,
                            _tree.url("oracle.js").toString());
        runner.start();
        const QStringList expected{
            "counter evaluated", "counter same true 1", "answer evaluated", "answer 42 42", "cycle true false",
            "throws evaluated",  "caught true",         "throws evaluated", "caught true",  "json 7",
            "nested 11"};
        QTRY_COMPARE(runner.log.printed().size(), expected.size());
        QCOMPARE(runner.log.printed(), expected);

        const QString node = QStandardPaths::findExecutable("node");
        if (node.isEmpty()) {
            QSKIP("node is not installed: the CommonJS oracle cannot run");
        }
        QProcess process;
        process.start(node, {_tree.work() + "/oracle.js"});
        QVERIFY(process.waitForFinished(60000));
        const QStringList nodeLines =
            QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(nodeLines, expected);
    }

    void resolveErrors_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("message");
        QTest::newRow("bare name of a sibling") << "sibling.js"
                                                << "Cannot find module 'sibling.js' (relative module ids must be "
                                                   "anchored; use './sibling.js' instead)";
        QTest::newRow("bare name, no extension") << "sibling"
                                                 << "Cannot find module 'sibling' (system module not found)";
        QTest::newRow("too long") << QString(4097, 'x') << "rejecting invalid module id size (4097 chars [1,4096])";
        QTest::newRow("longest, missing")
            << "./" + QString(4094, 'x') << "Cannot find module './" + QString(78, 'x') + "...' (path does not exist: ";
        QTest::newRow("missing") << "./missing.js"
                                 << "Cannot find module './missing.js' (path does not exist: ";
        QTest::newRow("folder") << "./folder.js"
                                << "Cannot find module './folder.js' (path is not a file: ";
    }
    void resolveErrors() {
        QFETCH(QString, id);
        QFETCH(QString, message);
        ScriptRunner runner("try { require('" + id + "'); print('no error'); } catch (e) { print(String(e)); }",
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE(runner.log.printed().size(), 1);
        QVERIFY2(runner.log.printed().first().contains(message), qPrintable(runner.log.printed().first()));
    }

    void resolveForms() {
        ScriptRunner runner("print(require('sysmod'));"
                            "print(require.resolve('./x.js', 'https://elsewhere.example/dir/main.js'));"
                            "print(require.resolve === Script._requireResolve);"
                            "print(typeof Script.require.cache.__created__);"
                            "print(require('./upper.JSON').value);",
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE(runner.log.printed().size(), 5);
        // An upper-case extension is JSON too (node would read it as code).
        QCOMPARE(runner.log.printed(),
                 (QStringList{"system", "https://elsewhere.example/dir/x.js", "true", "number", "8"}));
    }

    // A reset instantiates each module again at its next require, and only there: also once warm
    // requires have remembered how its id resolves.
    void resetModuleCache_data() {
        QTest::addColumn<bool>("deleteScriptCache");
        QTest::addColumn<int>("rounds");
        QTest::newRow("modules only") << false << 1;
        QTest::newRow("and the script cache") << true << 1;
        QTest::newRow("warm, modules only") << false << 4;
        QTest::newRow("warm, and the script cache") << true << 4;
    }
    void resetModuleCache() {
        QFETCH(bool, deleteScriptCache);
        QFETCH(int, rounds);
        const QuietModuleLog quiet;
        _tree.write("changing.js", SAY + "say('first'); module.exports = 1;");
        ScriptRunner runner(QString("function some() { for (var i = 0; i < %2; ++i) { require('./changing.js'); } }"
                                    "some(); Script.resetModuleCache(%1);"
                                    "Script.setTimeout(some, 50);")
                                .arg(deleteScriptCache ? "true" : "false")
                                .arg(rounds),
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{"first"});
        QTRY_COMPARE(runner.log.printed().size(), 2);
        QCOMPARE(runner.log.printed(), (QStringList{"first", "first"}));
    }

    // The user's setting, read from the store at each require, makes a cached module load afresh.
    void cachebustSetting_data() {
        QTest::addColumn<bool>("cachebust");
        QTest::newRow("off: the cached module") << false;
        QTest::newRow("on: fetched again") << true;
    }
    void cachebustSetting() {
        QFETCH(bool, cachebust);
        Setting::Manager* settings = _settings.store();
        settings->setValue("cachebustScriptRequire", cachebust);
        // Off again for the next test, whatever this one's outcome; the script ends before it.
        const auto reset = qScopeGuard([settings] { settings->setValue("cachebustScriptRequire", false); });
        _tree.write("edited.js", "module.exports = 'before';");
        const QString code = "print(require('./edited.js'));";
        ScriptRunner runner(code, ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{"before"});
        _tree.write("edited.js", "module.exports = 'after';");
        ScriptManager* manager = runner.manager.get();
        const QString name = _tree.url("main.js").toString();
        QMetaObject::invokeMethod(manager, [manager, code, name] { manager->evaluate(code, name); });
        QTRY_COMPARE(runner.log.printed().size(), 2);
        QCOMPARE(runner.log.printed().last(), QString(cachebust ? "after" : "before"));
    }

    // Each module runs in a closure with a Script object of its own: once a reset drops the modules,
    // a full collection must take those closures and objects back.
    void resetLeavesNoClosureBehind() {
        _tree.write("leak/a.js", "module.exports = require('./b.js') + require('./c.js');");
        _tree.write("leak/b.js", "module.exports = 1;");
        _tree.write("leak/c.js", "module.exports = 2;");
        ScriptRunner runner(
            "var total = 0;\n"
            "for (var i = 0; i < 100; ++i) { Script.resetModuleCache(); total += require('./leak/a.js'); }\n"
            "print(total);",
            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(runner.log.printed(), QStringList{"300"}, 30000);
        ScriptManager* manager = runner.manager.get();
        auto* engine = static_cast<ScriptEngineV8*>(manager->engine().get());
        qint64 usedHeap = 0;
        QMetaObject::invokeMethod(
            manager,
            [&] {
                v8::Locker locker(engine->getIsolate());
                v8::Isolate::Scope isolateScope(engine->getIsolate());
                engine->getIsolate()->LowMemoryNotification();
                usedHeap = static_cast<qint64>(engine->getMemoryUsageStatistics().usedHeapSize);
            },
            Qt::BlockingQueuedConnection);
        auto liveScriptObjects = [manager] {
            int count = 0;
            QMetaObject::invokeMethod(
                manager, [&] { count = manager->findChildren<ScriptManagerScriptingInterface*>().size(); },
                Qt::BlockingQueuedConnection);
            return count;
        };
        // Only the last pass's modules are still cached; the 297 before them are garbage, freed once
        // the script thread has run their deferred deletions.
        QTRY_VERIFY2(liveScriptObjects() <= 3, qPrintable(QString::number(liveScriptObjects())));
        // Kept alive, 300 closures hold tens of megabytes.
        QVERIFY2(usedHeap < 16 * 1024 * 1024, qPrintable(QString::number(usedHeap)));
    }

    // A cached module stays as it was, whatever happens to its file, until "cachebustScriptRequire"
    // makes every require fetch it afresh; remembered resolutions must not outlive either rule.
    void cachedModuleAfterItsFileChanges_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString missing = "Cannot find module './stale";
        QTest::newRow("cached, file changed")
            << QStringList{"require", "require", "change", "require", "require"} << QStringList{"1", "1", "1", "1"};
        QTest::newRow("cached, file removed")
            << QStringList{"require", "require", "remove", "require", "require"} << QStringList{"1", "1", "1", "1"};
        QTest::newRow("cachebust, file changed")
            << QStringList{"bust", "require", "require", "change", "require"} << QStringList{"1", "1", "2"};
        QTest::newRow("cachebust, file removed")
            << QStringList{"bust", "require", "require", "remove", "require"} << QStringList{"1", "1", missing};
        QTest::newRow("cachebust set after warm requires")
            << QStringList{"require", "require", "require", "change", "bust", "require"}
            << QStringList{"1", "1", "1", "2"};
        QTest::newRow("cachebust set after the file went")
            << QStringList{"require", "require", "require", "remove", "bust", "require"}
            << QStringList{"1", "1", "1", missing};
    }
    void cachedModuleAfterItsFileChanges() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        const QuietModuleLog quiet;
        // A file of its own: the script cache outlives each row's script.
        static int row = 0;
        const QString file = QString("stale%1.js").arg(++row);
        const QUrl stale = _tree.write(file, "module.exports = 1;");
        Setting::Manager* settings = _settings.store();
        settings->setValue("cachebustScriptRequire", false);
        ScriptRunner runner(QString(), ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        ScriptManager* manager = runner.manager.get();
        const QString code = "try { print(require('./" + file + "')); } catch (e) { print(String(e)); }";
        const QString name = _tree.url("main.js").toString();
        int requires = 0;
        for (const QString& step : steps) {
            if (step == "change") {
                _tree.write(file, "module.exports = 2;");
            } else if (step == "remove") {
                QVERIFY(QFile::remove(stale.toLocalFile()));
            } else if (step == "bust") {
                settings->setValue("cachebustScriptRequire", true);
            } else {
                // One at a time: a require that fetches waits in an event loop that would run the next.
                QMetaObject::invokeMethod(manager, [manager, code, name] { manager->evaluate(code, name); });
                ++requires;
                QTRY_COMPARE(runner.log.printed().size(), requires);
            }
        }
        settings->setValue("cachebustScriptRequire", false);
        QCOMPARE(runner.log.printed().size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QString printed = runner.log.printed().at(i);
            QVERIFY2(expected.at(i).size() > 1 ? printed.contains(expected.at(i)) : printed == expected.at(i),
                     qPrintable(runner.log.printed().join('|')));
        }
    }

    // One relative id names a different module from each file that requires it, however often.
    void relativeIdFollowsTheCallingFile() {
        const QuietModuleLog quiet;
        _tree.write("a/inc.js", "function fromA() { return require('./x.js'); }");
        _tree.write("a/x.js", "module.exports = 'a';");
        _tree.write("b/inc.js", "function fromB() { return require('./x.js'); }");
        _tree.write("b/x.js", "module.exports = 'b';");
        ScriptRunner runner("Script.include(['./a/inc.js', './b/inc.js']);"
                            "var seen = [];"
                            "for (var i = 0; i < 4; ++i) { seen.push(fromA() + fromB() + require('./a/x.js')); }"
                            "print(seen.join(' '));",
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE(runner.log.printed(), QStringList{"aba aba aba aba"});
    }

    // Code of an entity script from the web reaches no local module outside the standard library.
    void entityRules_data() {
        QTest::addColumn<QString>("entityURL");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("web entity, local module") << "https://content.example/e.js"
                                                  << "LOCAL" << false;
        QTest::newRow("web entity, system module") << "https://content.example/e.js"
                                                   << "sysmod" << true;
        QTest::newRow("local entity, local module") << "LOCALENTITY"
                                                    << "LOCAL" << true;
        QTest::newRow("no entity in an entity host") << ""
                                                     << "LOCAL" << false;
    }
    void entityRules() {
        QFETCH(QString, entityURL);
        QFETCH(QString, id);
        QFETCH(bool, allowed);
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:host");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        const QString moduleId = id == "LOCAL" ? _tree.url("sibling.js").toString() : id;
        const QUrl entity = entityURL == "LOCALENTITY" ? _tree.url("e.js") : QUrl(entityURL);
        const QString code = "try { require('" + moduleId + "'); print('loaded'); } catch (e) { print(String(e)); }";
        ScriptManager* manager = runner.manager.get();
        QMetaObject::invokeMethod(manager, [manager, entity, code] {
            manager->runInEntityEnvironment(QUuid::createUuid(), entity, [&] { manager->evaluate(code, "e.js"); });
        });
        QTRY_COMPARE(runner.log.printed().size(), 1);
        if (allowed) {
            QCOMPARE(runner.log.printed().first(), QString("loaded"));
        } else {
            QVERIFY2(runner.log.printed().first().contains("outside of origin script"),
                     qPrintable(runner.log.printed().first()));
        }
    }

    // What a script does to the module cache between warm requires is seen by the next one, however
    // many warm requires came before it.
    void warmRequireSeesCacheEdits_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("expected");
        const QString four = "module module module module ";
        QTest::newRow("nothing") << "" << QStringList{"evaluated", four + "module module"};
        QTest::newRow("entry deleted") << "delete require.cache[key];"
                                       << QStringList{"evaluated", "evaluated", four + "module module"};
        QTest::newRow("entry replaced") << "require.cache[key] = {exports: 'swapped'};"
                                        << QStringList{"evaluated", four + "swapped swapped"};
        QTest::newRow("exports reassigned")
            << "require.cache[key].exports = 'later';" << QStringList{"evaluated", four + "later later"};
        QTest::newRow("cache replaced") << "Script.require.cache = {};"
                                        << QStringList{"evaluated", "evaluated", four + "module module"};
    }
    void warmRequireSeesCacheEdits() {
        QFETCH(QString, edit);
        QFETCH(QStringList, expected);
        const QuietModuleLog quiet;
        _tree.write("warm.js", "print('evaluated'); module.exports = 'module';");
        ScriptRunner runner("function get() { return require('./warm.js'); }\n"
                            "var key = require.resolve('./warm.js');\n"
                            "var seen = [get(), get(), get(), get()];\n" +
                                edit +
                                "\nseen.push(get(), get());\n"
                                "print(seen.join(' '));",
                            ScriptManager::CLIENT_CONTEXT, _tree.url("main.js").toString());
        runner.start();
        QTRY_COMPARE(runner.log.printed().size(), expected.size());
        QCOMPARE(runner.log.printed(), expected);
    }

    // A module cached by code allowed to reach it is still refused to code that is not, also once
    // warm requires from the same file have been answered.
    void cachedModuleStillCheckedPerEnvironment_data() {
        QTest::addColumn<bool>("namedByURL");
        QTest::newRow("caller named by a relative name") << false;
        QTest::newRow("caller named by its URL") << true;
    }
    void cachedModuleStillCheckedPerEnvironment() {
        QFETCH(bool, namedByURL);
        const QuietModuleLog quiet;
        _tree.write("cached.js", "module.exports = 'cached';");
        ScriptRunner runner(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, "about:host");
        runner.start();
        QTRY_VERIFY(runner.manager->isRunning());
        ScriptManager* manager = runner.manager.get();
        const QString code =
            "try { print(require('" + _tree.url("cached.js").toString() + "')); } catch (e) { print(String(e)); }";
        const QString caller = namedByURL ? _tree.url("e.js").toString() : QString("e.js");
        const QUrl local = _tree.url("e.js");
        const QUrl web("https://content.example/e.js");
        // One at a time: a first require waits for its fetch in an event loop that would run the next.
        int runs = 0;
        for (const QUrl& entity : {local, local, local, local, web, local, web}) {
            QMetaObject::invokeMethod(manager, [manager, entity, code, caller] {
                manager->runInEntityEnvironment(QUuid::createUuid(), entity, [&] { manager->evaluate(code, caller); });
            });
            ++runs;
            QTRY_COMPARE(runner.log.printed().size(), runs);
        }
        const QStringList printed = runner.log.printed();
        for (int i : {0, 1, 2, 3, 5}) {
            QCOMPARE(printed.at(i), QString("cached"));
        }
        for (int i : {4, 6}) {
            QVERIFY2(printed.at(i).contains("outside of origin script"), qPrintable(printed.at(i)));
        }
    }

private:
    zorb::test::SettingsSandbox _settings;
    zorb::test::ScriptTree _tree;
    std::unique_ptr<zorb::test::ScriptServices> _services;
};

ZORB_TEST_MAIN(ScriptModuleTests)
#include "ScriptModuleTests.moc"
