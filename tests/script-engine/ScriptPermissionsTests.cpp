// Script permissions: decided by where a script was fetched from, with prefixes matched as URLs.

#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <ScriptContext.h>
#include <ScriptEngine.h>
#include <ScriptManager.h>
#include <ScriptPermissions.h>
#include <SettingHandle.h>

#include "../shared/SettingsSandbox.h"
#include "TestHome.h"

namespace {

ScriptValue askAvatarPermission(ScriptContext*, ScriptEngine* engine) {
    return engine->newValue(
        ScriptPermissions::isCurrentScriptAllowed(ScriptPermissions::Permission::SCRIPT_PERMISSION_GET_AVATAR_URL));
}

} // namespace

class ScriptPermissionsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        zorb::test::SettingsSandbox::setApplicationNames();
        _settings.begin();
        _settings.startStore();
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void cleanupTestCase() { _settings.end(); }

    void prefixes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same host") << "https://trusted.example/x.js"
                                   << "https://trusted.example" << true;
        QTest::newRow("host without case") << "https://TRUSTED.example/x.js"
                                           << "https://trusted.example/" << true;
        QTest::newRow("look-alike host") << "https://trusted.example.evil.net/x.js"
                                         << "https://trusted.example" << false;
        QTest::newRow("user info") << "https://trusted.example@evil.net/x.js"
                                   << "https://trusted.example" << false;
        QTest::newRow("other scheme") << "http://trusted.example/x.js"
                                      << "https://trusted.example" << false;
        QTest::newRow("other port") << "https://trusted.example:8443/x.js"
                                    << "https://trusted.example" << false;
        QTest::newRow("path inside") << "https://trusted.example/apps/a/x.js"
                                     << "https://trusted.example/apps" << true;
        QTest::newRow("path boundary") << "https://trusted.example/appsevil/x.js"
                                       << "https://trusted.example/apps" << false;
        QTest::newRow("path with slash") << "https://trusted.example/apps/x.js"
                                         << "https://trusted.example/apps/" << true;
        QTest::newRow("empty prefix") << "https://trusted.example/x.js"
                                      << "" << false;
        QTest::newRow("local file") << "file:///home/u/x.js"
                                    << "file:///" << true;
        QTest::newRow("console") << "about:console"
                                 << "about:console" << true;
        QTest::newRow("console look-alike") << "about:consoleevil"
                                            << "about:console" << false;
    }
    void prefixes() {
        QFETCH(QString, url);
        QFETCH(QString, prefix);
        QFETCH(bool, matches);
        QCOMPARE(ScriptPermissions::urlMatchesPrefix(QUrl(url), prefix), matches);
    }

    void allowed_data() {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("entityScriptURL");
        QTest::addColumn<QString>("extraPrefixes");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("allowed");
        const QString ask = QStringLiteral("ask()");
        QTest::newRow("local file") << 0 << "file:///home/u/a.js"
                                    << ""
                                    << "" << true << ask << true;
        QTest::newRow("web script") << 0 << "https://other.example/a.js"
                                    << ""
                                    << "" << true << ask << false;
        QTest::newRow("web script listed") << 0 << "https://other.example/a.js"
                                           << ""
                                           << "\nhttps://other.example/" << true << ask << true;
        QTest::newRow("blank lines allow nothing") << 0 << "https://other.example/a.js"
                                                   << ""
                                                   << "\n\n"
                                                   << true << ask << false;
        QTest::newRow("check switched off") << 0 << "https://other.example/a.js"
                                            << ""
                                            << "" << false << ask << true;
        // A script can name its own frames: the fetch URL decides, not the frame's name.
        QTest::newRow("spoofed source URL") << 0 << "https://other.example/a.js"
                                            << ""
                                            << "" << true << "eval('ask()\\n//# sourceURL=file:///x.js')" << false;
        QTest::newRow("entity from a local file") << 1 << "about:Entities 1"
                                                  << "file:///home/u/e.js"
                                                  << "" << true << ask << true;
        QTest::newRow("entity from the web") << 1 << "about:Entities 1"
                                             << "https://other.example/e.js"
                                             << "" << true << ask << false;
        QTest::newRow("entity host without an entity") << 1 << "about:Entities 1"
                                                       << ""
                                                       << "" << true << ask << false;
    }
    void allowed() {
        QFETCH(int, context);
        QFETCH(QString, fileName);
        QFETCH(QString, entityScriptURL);
        QFETCH(QString, extraPrefixes);
        QFETCH(bool, enabled);
        QFETCH(QString, code);
        QFETCH(bool, allowed);
        Setting::Handle<bool>(QStringLiteral("private/scriptPermissionGetAvatarURLEnable"), true).set(enabled);
        Setting::Handle<QString>(QStringLiteral("private/scriptPermissionGetAvatarURLSafeURLs"), QString())
            .set(extraPrefixes);
        ScriptManagerPointer manager =
            newScriptManager(static_cast<ScriptManager::Context>(context), QString(), fileName);
        ScriptEnginePointer engine = manager->engine();
        engine->globalObject().setProperty(QStringLiteral("ask"), engine->newFunction(askAvatarPermission, 0));
        bool answer = !allowed;
        manager->runInEntityEnvironment(entityScriptURL.isEmpty() ? QUuid() : QUuid::createUuid(),
                                        QUrl(entityScriptURL), [&] { answer = engine->evaluate(code).toBool(); });
        QCOMPARE(answer, allowed);
    }

    // Native code outside any script is not a script asking.
    void nativeCallerAllowed() {
        QVERIFY(
            ScriptPermissions::isCurrentScriptAllowed(ScriptPermissions::Permission::SCRIPT_PERMISSION_GET_AVATAR_URL));
        QVERIFY(!ScriptPermissions::isCurrentScriptAllowed(ScriptPermissions::Permission::NUM_PERMISSIONS));
    }

private:
    zorb::test::SettingsSandbox _settings;
};

ZORB_TEST_MAIN(ScriptPermissionsTests)
#include "ScriptPermissionsTests.moc"
