// The scene switches and the test-script object.

#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <SceneScriptingInterface.h>
#include <StackTestScriptingInterface.h>

#include "TestHome.h"

class SceneScriptingInterfaceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void switchesAnnounceRealChanges() {
        SceneScriptingInterface scene;
        QVERIFY(scene.shouldRenderAvatars());
        QVERIFY(scene.shouldRenderEntities());
        QSignalSpy entities(&scene, &SceneScriptingInterface::shouldRenderEntitiesChanged);
        QSignalSpy avatars(&scene, &SceneScriptingInterface::shouldRenderAvatarsChanged);
        scene.setShouldRenderEntities(false);
        scene.setShouldRenderEntities(false);
        scene.setShouldRenderAvatars(true);
        QCOMPARE(entities.count(), 1);
        QCOMPARE(entities.first().first().toBool(), false);
        QCOMPARE(avatars.count(), 0);
        QVERIFY(!scene.shouldRenderEntities());
    }

    // Exiting ends the thread's loops for good, so the process checks it once: after a failure.
    void exitCodeAfterFailure() {
        StackTestScriptingInterface test;
        test.pass(QStringLiteral("one"));
        QVERIFY(!test.hasFailed());
        test.fail(QStringLiteral("two"));
        QVERIFY(test.hasFailed());
        const int code = 1;
        // exit ends every running loop of the thread; this one stands in for the application's.
        QEventLoop loop;
        QTimer::singleShot(0, &test, [&] { test.exit(); });
        const int result = loop.exec();
        QCOMPARE(result, code);
    }
};

ZORB_TEST_MAIN(SceneScriptingInterfaceTests)
#include "SceneScriptingInterfaceTests.moc"
