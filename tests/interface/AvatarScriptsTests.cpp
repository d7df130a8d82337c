// A change of the own avatar's model stops its scripts and only those.

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <PathUtils.h>
#include <ResourceManager.h>
#include <ScriptCache.h>
#include <ScriptEngines.h>

#include "../shared/SettingsSandbox.h"
#include "AvatarScripts.h"
#include "TestHome.h"

class AvatarScriptsTests : public QObject {
    Q_OBJECT

    zorb::test::SettingsSandbox _settings;
    QTemporaryDir _dir;

    QUrl writeScript(const QString& name) {
        QFile file(_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) {
            return QUrl();
        }
        // Keeps running until stopped.
        file.write("Script.setInterval(function () {}, 1000);");
        return QUrl::fromLocalFile(QFileInfo(file).canonicalFilePath());
    }

private Q_SLOTS:
    void initTestCase() {
        zorb::test::SettingsSandbox::setApplicationNames();
        _settings.begin();
        _settings.startStore();
        PathUtils::defaultScriptsLocation(_dir.path());
        DependencyManager::set<ResourceManager>();
        ResourceManager::addTrustedLocalPath(_dir.path());
        DependencyManager::set<ScriptCache>();
    }
    void cleanupTestCase() {
        DependencyManager::destroy<ScriptCache>();
        DependencyManager::get<ResourceManager>()->cleanup();
        DependencyManager::destroy<ResourceManager>();
        _settings.end();
    }

    void onlyAvatarScriptsStop() {
        auto registry = DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT, QUrl());
        const QUrl user = writeScript("user.js");
        const QUrl avatar = writeScript("avatar.js");
        const QUrl wings = writeScript("wings.js");
        registry->loadScript(user);
        registry->loadScript(avatar)->setType(ScriptManager::AVATAR);
        registry->loadScript(wings)->setType(ScriptManager::AVATAR);
        QTRY_COMPARE(registry->getRunningScripts().size(), 3);

        unloadAvatarScripts(*registry);
        QTRY_COMPARE(registry->getRunningScripts().size(), 1);
        const ScriptManagerPointer remaining = registry->getScriptEngine(user);
        QVERIFY(remaining && !remaining->isStopping());
        // Not restarted.
        QTest::qWait(300);
        QCOMPARE(registry->getRunningScripts().size(), 1);

        registry->shutdownScripting();
        registry.clear();
        DependencyManager::destroy<ScriptEngines>();
        // Stopped managers and their threads go on the event loop.
        QTest::qWait(200);
    }
};

ZORB_TEST_MAIN(AvatarScriptsTests)
#include "AvatarScriptsTests.moc"
