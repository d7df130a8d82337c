#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <CrashHandler.h>

#include "LogCapture.h"
#include "TestHome.h"

using namespace zorb::test;

// The handler is one per process and can't be stopped: the tests run in order, before and after
// its start.
class CrashHandlerTests : public QObject {
    Q_OBJECT
private slots:
    void settingsBeforeStart();
    void startForwardsPendingAnnotations();
    void settingsAfterStart();
    void dictionaryLimits();
    void enablingDeletesPendingReports();
};

void CrashHandlerTests::settingsBeforeStart() {
    CrashHandler& handler = CrashHandler::getInstance();
    QVERIFY(!handler.isStarted());
    handler.setUrl("https://reports.example.test/api/1/minidump/?sentry_key=k");
    handler.setToken("1.0_linux_abc");
    QCOMPARE(handler.getUrl(), QString("https://reports.example.test/api/1/minidump/?sentry_key=k"));
    QCOMPARE(handler.getToken(), QString("1.0_linux_abc"));
    handler.setPath(QCoreApplication::applicationFilePath());
    QCOMPARE(handler.getPath(), QCoreApplication::applicationDirPath());
    handler.setPath("/no/such/folder");
    QCOMPARE(handler.getPath(), QString("/no/such/folder"));
    handler.setAnnotation("program", "interface");
    handler.setAnnotation("list", QString("a,b,c"));
    handler.setAnnotation("program", std::string("interface-2"));
    QCOMPARE(CrashHandler::annotationValue("program"), std::string());
}

void CrashHandlerTests::startForwardsPendingAnnotations() {
    CrashHandler& handler = CrashHandler::getInstance();
    LogCapture log;
    QSignalSpy enabledChanged(&handler, &CrashHandler::enabledChanged);
    // Turning uploads off on a handler that hasn't started starts it: reports are still written.
    handler.setEnabled(false);
    QVERIFY(handler.isStarted());
    QCOMPARE(enabledChanged.count(), 0);
    QVERIFY(log.texts().contains("Forwarded 2 annotations"));
    QVERIFY(log.texts().contains("Crash handler started"));
    QCOMPARE(CrashHandler::annotationValue("program"), std::string("interface-2"));
    QCOMPARE(CrashHandler::annotationValue("list"), std::string("a;b;c"));
    QVERIFY(!handler.start());

    const QFileInfo database(CrashHandler::databasePath());
    QVERIFY(database.isDir());
    QCOMPARE(database.permissions() & 0x0077, QFileDevice::Permissions());
}

void CrashHandlerTests::settingsAfterStart() {
    CrashHandler& handler = CrashHandler::getInstance();
    LogCapture log;
    handler.setUrl("https://reports.example.test/api/1/minidump/?sentry_key=k");
    handler.setToken("1.0_linux_abc");
    QVERIFY(log.texts().isEmpty());
    handler.setUrl("https://elsewhere.example.test/?sentry_key=secret");
    handler.setToken("2.0_linux_def");
    handler.setPath("/tmp");
    QCOMPARE(handler.getUrl(), QString("https://reports.example.test/api/1/minidump/?sentry_key=k"));
    QCOMPARE(handler.getToken(), QString("1.0_linux_abc"));
    QCOMPARE(handler.getPath(), QString("/tmp"));
    QCOMPARE(log.texts(),
             QStringList({"Setting crash reporting URL after the crash handler is already running has no effect",
                          "Setting crash reporting token to 2.0_linux_def after the crash handler is already running "
                          "has no effect",
                          "Crash handler already started, too late to set the path."}));
}

void CrashHandlerTests::dictionaryLimits() {
    CrashHandler& handler = CrashHandler::getInstance();
    handler.setAnnotation("", "nothing");
    handler.setAnnotation(std::string(300, 'k'), std::string(300, 'v'));
    QCOMPARE(CrashHandler::annotationValue(std::string(255, 'k')), std::string(255, 'v'));
    // Two keys are in already, and the long one: fill the rest, then one more.
    for (int i = 0; i < CrashHandler::ANNOTATION_ENTRIES - 3; ++i) {
        handler.setAnnotation("key" + std::to_string(i), "v");
    }
    handler.setAnnotation("one too many", "dropped");
    QCOMPARE(CrashHandler::annotationValue("key60"), std::string("v"));
    QCOMPARE(CrashHandler::annotationValue("one too many"), std::string());
    handler.setAnnotation("key0", "replaced");
    QCOMPARE(CrashHandler::annotationValue("key0"), std::string("replaced"));
}

void CrashHandlerTests::enablingDeletesPendingReports() {
    CrashHandler& handler = CrashHandler::getInstance();
    const QDir pending(CrashHandler::databasePath() + "/pending");
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile report(pending.filePath(name));
        QVERIFY(report.open(QIODevice::WriteOnly));
    }
    QCOMPARE(CrashHandler::pendingReports().size(), 2);
    QSignalSpy enabledChanged(&handler, &CrashHandler::enabledChanged);
    LogCapture log;
    handler.setEnabled(true);
    handler.setEnabled(true);
    QCOMPARE(enabledChanged.count(), 1);
    QVERIFY(CrashHandler::pendingReports().isEmpty());
    QCOMPARE(log.texts().filter("Deleted crash report").size(), 2);
    QVERIFY(log.texts().contains("Crashpad uploads enabled"));
    QFile settings(CrashHandler::databasePath() + "/settings.json");
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), QByteArray("{\"uploadsEnabled\":true}"));
}

ZORB_TEST_MAIN(CrashHandlerTests)
#include "CrashHandlerTests.moc"
