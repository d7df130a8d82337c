#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtTest/QSignalSpy>

#include "LogindPlatformHelper.h"
#include "PlatformHelper.h"
#include "TestHome.h"

class PlatformHelperTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void transitions_data();
    void transitions();
    void withoutSystemBus();
    void followsLoginManagerSignal();

private:
    QTemporaryDir _busFolder;
};

void PlatformHelperTests::initTestCase() {
    // Whatever bus the machine has, this process sees none.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + _busFolder.filePath("no-bus").toLocal8Bit());
}

void PlatformHelperTests::transitions_data() {
    QTest::addColumn<QString>("events"); // s: about to sleep, w: resumed
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<int>("wakes");
    QTest::newRow("sleep, then two resume reports") << "sww" << 1 << 1;
    QTest::newRow("resume without sleep") << "w" << 0 << 0;
    QTest::newRow("two sleeps") << "ss" << 1 << 0;
    QTest::newRow("two cycles") << "swsw" << 2 << 2;
}

void PlatformHelperTests::transitions() {
    QFETCH(QString, events);
    QFETCH(int, sleeps);
    QFETCH(int, wakes);
    LogindPlatformHelper helper(QDBusConnection(QStringLiteral("not connected")));
    QSignalSpy sleepSpy(&helper, &PlatformHelper::systemWillSleep);
    QSignalSpy wakeSpy(&helper, &PlatformHelper::systemWillWake);
    for (QChar event : events) {
        const bool start = event == 's';
        if (start == helper.isAwake()) {
            QTest::ignoreMessage(QtInfoMsg,
                                 start ? "Entering sleep or hibernation." : "Waking up from sleep or hibernation.");
        }
        QVERIFY(QMetaObject::invokeMethod(&helper, "onPrepareForSleep", Q_ARG(bool, start)));
    }
    QCOMPARE(sleepSpy.count(), sleeps);
    QCOMPARE(wakeSpy.count(), wakes);
}

void PlatformHelperTests::withoutSystemBus() {
    QVERIFY(!LogindPlatformHelper::isAvailable());
    {
        LogindPlatformHelper helper;
        QVERIFY(!helper.isListening());
        QVERIFY(helper.isAwake());
    }
    PlatformHelper::setup();
    QVERIFY(DependencyManager::isSet<PlatformHelper>());
    auto* helper = PlatformHelper::instance();
    QVERIFY(helper);
    QVERIFY(!qobject_cast<LogindPlatformHelper*>(helper));
    PlatformHelper::shutdown();
    QVERIFY(!DependencyManager::isSet<PlatformHelper>());
}

// A private bus stands in for the system bus, with this test playing the login manager.
void PlatformHelperTests::followsLoginManagerSignal() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) {
        QSKIP("dbus-daemon is not installed");
    }
    QProcess busProcess;
    busProcess.start(daemon,
                     {"--session", "--nofork", "--print-address", "--address=unix:path=" + _busFolder.filePath("bus")});
    QVERIFY(busProcess.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(busProcess.canReadLine() || busProcess.state() == QProcess::NotRunning ||
                                 busProcess.waitForReadyRead(100),
                             5000);
    if (!busProcess.canReadLine()) {
        // Installed without its configuration, for instance.
        QSKIP(qPrintable("dbus-daemon did not start: " + QString::fromLocal8Bit(busProcess.readAllStandardError())));
    }
    const QString address = QString::fromUtf8(busProcess.readLine()).trimmed();
    {
        auto loginManager = QDBusConnection::connectToBus(address, "login manager");
        auto bus = QDBusConnection::connectToBus(address, "client");
        QVERIFY(loginManager.isConnected() && bus.isConnected());
        QVERIFY(!LogindPlatformHelper::isAvailable(bus));
        QVERIFY(loginManager.registerService("org.freedesktop.login1"));
        QVERIFY(LogindPlatformHelper::isAvailable(bus));

        auto* helper = new LogindPlatformHelper(bus);
        QVERIFY(helper->isListening());
        QSignalSpy sleepSpy(helper, &PlatformHelper::systemWillSleep);
        QSignalSpy wakeSpy(helper, &PlatformHelper::systemWillWake);
        auto prepareForSleep = [&](bool start) {
            auto message = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                      "PrepareForSleep");
            message << start;
            QVERIFY(loginManager.send(message));
        };
        prepareForSleep(true);
        QVERIFY(sleepSpy.wait(5000));
        prepareForSleep(false);
        QVERIFY(wakeSpy.wait(5000));

        // Gone, it hears nothing more.
        delete helper;
        prepareForSleep(true);
        loginManager.unregisterService("org.freedesktop.login1");
    }
    QDBusConnection::disconnectFromBus("login manager");
    QDBusConnection::disconnectFromBus("client");
    busProcess.terminate();
    QVERIFY(busProcess.waitForFinished(5000));
}

ZORB_TEST_MAIN(PlatformHelperTests)
#include "PlatformHelperTests.moc"
