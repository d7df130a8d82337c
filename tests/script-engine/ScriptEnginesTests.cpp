// The script registry: URL forms, loading, saving and restoring, restarts, refused callers and quit.

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <AddressManager.h>
#include <DependencyManager.h>
#include <PathUtils.h>
#include <ResourceManager.h>
#include <ScriptCache.h>
#include <ScriptEngine.h>
#include <ScriptEngines.h>
#include <SettingHandle.h>
#include <SettingsAccessor.h>

#include "../shared/SettingsSandbox.h"
#include "LogCapture.h"
#include "ScriptRunner.h"
#include "TestHome.h"

namespace {

void writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

class ScriptEnginesTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        zorb::test::SettingsSandbox::setApplicationNames();
        _settings.begin();
        _settings.startStore();
        QVERIFY(QDir().mkpath(_dir.filePath("scripts")));
        QVERIFY(QDir().mkpath(_dir.filePath("scripts-evil")));
        QVERIFY(QDir().mkpath(_dir.filePath("local")));
        writeScript(_dir.filePath("scripts/defaultScripts.js"), "print('defaults');");
        _folder = QFileInfo(_dir.filePath("scripts")).canonicalFilePath();
        PathUtils::defaultScriptsLocation(_folder);
        _local = QFileInfo(_dir.filePath("local")).canonicalFilePath();
        DependencyManager::set<ResourceManager>();
        ResourceManager::addTrustedLocalPath(_dir.path());
        DependencyManager::set<ScriptCache>();
    }
    void init() {
        _settings.store()->setValue(QStringLiteral("RunningScripts"), QVariantList());
        makeRegistry();
    }
    void cleanup() { dropRegistry(); }
    void cleanupTestCase() {
        DependencyManager::destroy<ScriptCache>();
        DependencyManager::get<ResourceManager>()->cleanup();
        DependencyManager::destroy<ResourceManager>();
        _settings.end();
    }

    // "location" reads as the address manager and, when a script sets it, looks the text up there.
    void locationProperty() {
        QSharedPointer<AddressManager> addresses = DependencyManager::set<AddressManager>();
        ScriptEnginePointer engine = newScriptEngine();
        engine->registerGetterSetter(QStringLiteral("location"), ScriptEngines::locationGetter,
                                     ScriptEngines::locationSetter);
        QCOMPARE(engine->evaluate(QStringLiteral("typeof location.handleLookupString")).toString(),
                 QStringLiteral("function"));
        QSignalSpy finished(addresses.data(), &AddressManager::lookupResultsFinished);
        engine->evaluate(QStringLiteral("location = '/1,2,3';"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!engine->hasUncaughtException());
        engine.reset();
        addresses.reset();
        DependencyManager::destroy<AddressManager>();
    }

    void urlForms_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shortened");
        QTest::addColumn<QString>("normalized");
        const QString folderUrl = QUrl::fromLocalFile(_folder).toString();
        QTest::newRow("default scripts") << folderUrl + "/defaultScripts.js"
                                         << "file:///~//defaultScripts.js" << folderUrl + "/defaultScripts.js";
        QTest::newRow("tilde form") << "file:///~//defaultScripts.js"
                                    << "file:///~//defaultScripts.js" << folderUrl + "/defaultScripts.js";
        QTest::newRow("sibling folder") << folderUrl + "-evil/x.js" << folderUrl + "-evil/x.js"
                                        << folderUrl + "-evil/x.js";
        QTest::newRow("tilde escaping the folder") << "file:///~/../local/x.js"
                                                   << "file:///~/../local/x.js"
                                                   << "file:///~/../local/x.js";
        QTest::newRow("web") << "https://a.example/x.js"
                             << "https://a.example/x.js"
                             << "https://a.example/x.js";
        QTest::newRow("other scheme") << "ftp://a.example/x.js"
                                      << ""
                                      << "";
    }
    void urlForms() {
        QFETCH(QString, url);
        QFETCH(QString, shortened);
        QFETCH(QString, normalized);
        QCOMPARE(ScriptEngines::shortenScriptURL(QUrl(url)).toString(), shortened);
        QCOMPARE(ScriptEngines::normalizeScriptURL(QUrl(url)).toString(), normalized);
    }

    // Three scripts run and are saved; a missing one is reported and leaves nothing behind.
    void loadSaveAndRestore() {
        QStringList urls;
        for (const char* name : {"a", "b", "c"}) {
            const QString path = _local + "/" + name + ".js";
            writeScript(path, QByteArray("print('") + name + "');");
            urls.append(QUrl::fromLocalFile(path).toString());
        }
        QSignalSpy loadErrors(_registry.data(), &ScriptEngines::scriptLoadError);
        for (const QString& url : urls) {
            QVERIFY(_registry->loadScript(QUrl(url)));
        }
        _registry->loadScript(QUrl::fromLocalFile(_local + "/missing.js"));
        QTRY_COMPARE(loadErrors.count(), 1);
        QTRY_COMPARE(sortedPrinted(), (QStringList{"a", "b", "c"}));
        QCOMPARE(_registry->getRunningScripts().size(), 3);
        QCOMPARE(_registry->knownScriptCount(), 3);
        QStringList saved;
        for (const QVariant& entry : savedScripts()) {
            saved.append(entry.toString());
        }
        saved.sort();
        QCOMPARE(saved, urls);
        // Loading a running script again gives the same manager.
        QCOMPARE(_registry->loadScript(QUrl(urls[0])), _registry->getScriptEngine(QUrl(urls[0])));

        dropRegistry();
        makeRegistry();
        _registry->loadScripts();
        QTRY_COMPARE(sortedPrinted(), (QStringList{"a", "b", "c"}));
        QCOMPARE(_registry->getRunningScripts().size(), 3);
    }

    // An old list kept as a settings array is loaded once and deleted.
    void legacyArray() {
        const QString path = _local + "/legacy.js";
        writeScript(path, "print('legacy');");
        {
            SettingsAccessor settings;
            settings.beginWriteArray(QStringLiteral("RunningScripts"), 1);
            settings.setArrayIndex(0);
            settings.setValue(QStringLiteral("script"), QUrl::fromLocalFile(path).toString());
            settings.endArray();
        }
        _registry->loadScripts();
        QTRY_COMPARE(_log.printed(), QStringList{"legacy"});
        SettingsAccessor settings;
        QVERIFY(settings.beginReadArray(QStringLiteral("RunningScripts")) <= 0);
        settings.endArray();
    }

    // The default scripts named in the saved list give way to an override, and stay in the list.
    void defaultScriptsOverride() {
        const QString path = _local + "/override.js";
        writeScript(path, "print('override');");
        dropRegistry();
        _settings.store()->setValue(QStringLiteral("RunningScripts"),
                                    QVariantList{QVariant(ScriptEngines::DEFAULT_SCRIPTS_URL)});
        makeRegistry(QUrl::fromLocalFile(path));
        _registry->loadScripts();
        QTRY_COMPARE(_log.printed(), QStringList{"override"});
        _registry->saveScripts();
        QCOMPARE(savedScripts().size(), 1);
        QCOMPARE(savedScripts().first().toUrl(), ScriptEngines::DEFAULT_SCRIPTS_URL);
    }

    // A restart fetches the script again instead of reusing the cached text.
    void restartRefetches() {
        const QString path = _local + "/restart.js";
        writeScript(path, "print('first');");
        const QString url = QUrl::fromLocalFile(path).toString();
        _registry->loadScript(QUrl(url));
        QTRY_COMPARE(_log.printed(), QStringList{"first"});
        writeScript(path, "print('second');");
        zorb::test::LogCapture logs;
        QVERIFY(_registry->stopScript(url, true));
        QTRY_COMPARE(_log.printed(), (QStringList{"first", "second"}));
        // An ordinary stop and start neither wait on the script's own thread nor miss an optional tracer.
        for (const QString& text : logs.texts()) {
            QVERIFY2(!text.contains("waitTillDoneRunning") && !text.contains("No instance available"),
                     qPrintable(text));
        }
        QVERIFY(!_registry->stopScript(_local + "/never-ran.js"));
    }

    // A script stopped for good lets go of its manager and engine, whether it was idle or busy.
    void stoppedManagerIsDestroyed_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("idle") << QByteArray("print('started');");
        QTest::newRow("interval") << QByteArray("print('started'); Script.setInterval(function () {}, 10);");
        QTest::newRow("update") << QByteArray("print('started'); Script.update.connect(function () {});");
    }
    void stoppedManagerIsDestroyed() {
        QFETCH(QByteArray, text);
        const QString path = _local + "/stopped.js";
        writeScript(path, text);
        const QString url = QUrl::fromLocalFile(path).toString();
        ScriptManagerPointer manager = _registry->loadScript(QUrl(url));
        QVERIFY(manager);
        QTRY_COMPARE(_log.printed(), QStringList{"started"});
        const std::weak_ptr<ScriptManager> weak = manager;
        const QPointer<ScriptManager> object = manager.get();
        manager.reset();
        QVERIFY(_registry->stopScript(url, false));
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(object.isNull(), 5000);
        QCOMPARE(_registry->knownScriptCount(), 0);
        QVERIFY(_registry->getRunningScripts().isEmpty());
    }

    // A restart of all scripts keeps further restarts away for the guard time only.
    void reloadGuard() {
        const QString path = _local + "/guarded.js";
        writeScript(path, "print('guarded');");
        _registry->setReloadGuardMs(300);
        _registry->loadScript(QUrl::fromLocalFile(path));
        QTRY_COMPARE(_log.printed(), QStringList{"guarded"});
        QSignalSpy reloading(_registry.data(), &ScriptEngines::scriptsReloading);
        _registry->stopAllScripts(true);
        QTRY_VERIFY(_registry->isReloadingAllScripts());
        QTRY_COMPARE(reloading.count(), 1);
        QTRY_COMPARE(_log.printed(), (QStringList{"guarded", "guarded"}));
        // Within the guard a second restart does nothing.
        _registry->stopAllScripts(true);
        QTest::qWait(100);
        QCOMPARE(reloading.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!_registry->isReloadingAllScripts(), 5000);
    }

    // Quit can't be held by a script that never returns.
    void quitEndsEndlessScript() {
        const QString path = _local + "/endless.js";
        writeScript(path, "print('spinning'); while (true) {}");
        _registry->setTerminationGraceMs(200);
        _registry->loadScript(QUrl::fromLocalFile(path));
        QTRY_COMPARE(_log.printed(), QStringList{"spinning"});
        QElapsedTimer elapsed;
        elapsed.start();
        _registry->shutdownScripting();
        QVERIFY(elapsed.elapsed() < 3000);
        QCOMPARE(_registry->knownScriptCount(), 0);
    }

    // A script of another context reaching the registry can't stop the user's scripts.
    void nonClientCallerRefused() {
        const QString path = _local + "/victim.js";
        writeScript(path, "print('victim');");
        const QString url = QUrl::fromLocalFile(path).toString();
        _registry->loadScript(QUrl(url));
        QTRY_COMPARE(_log.printed(), QStringList{"victim"});
        zorb::test::ScriptRunner agent(
            QStringLiteral("ScriptDiscoveryService.stopAllScripts(); print(ScriptDiscoveryService.stopScript('%1'));")
                .arg(url),
            ScriptManager::AGENT_CONTEXT, QStringLiteral("about:agent.js"));
        agent.manager->engine()->registerGlobalObject(QStringLiteral("ScriptDiscoveryService"), _registry.data());
        agent.start();
        QTRY_COMPARE(agent.log.printed(), QStringList{"false"});
        QTest::qWait(200);
        QVERIFY(_registry->getScriptEngine(QUrl(url)));
        QVERIFY(!_registry->getScriptEngine(QUrl(url))->isStopping());
    }

private:
    // Read from the store itself: a second handle on the key would take the registry's place.
    QVariantList savedScripts() { return _settings.store()->value(QStringLiteral("RunningScripts")).toList(); }
    void makeRegistry(const QUrl& defaultScriptsOverride = QUrl()) {
        _registry = DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT, defaultScriptsOverride);
        _registry->registerScriptInitializer([this](ScriptManagerPointer manager) { _log.attach(manager.get()); });
        _log.clear();
    }
    void dropRegistry() {
        if (!_registry) {
            return;
        }
        _registry->shutdownScripting();
        _registry.clear();
        DependencyManager::destroy<ScriptEngines>();
        // Let the stopped managers and their threads go.
        QTest::qWait(50);
    }
    QStringList sortedPrinted() {
        QStringList printed = _log.printed();
        printed.sort();
        return printed;
    }

    QTemporaryDir _dir;
    QString _folder;
    QString _local;
    zorb::test::SettingsSandbox _settings;
    QSharedPointer<ScriptEngines> _registry;
    zorb::test::MessageLog _log;
};

ZORB_TEST_MAIN(ScriptEnginesTests)
#include "ScriptEnginesTests.moc"
