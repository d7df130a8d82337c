#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "CrashHandler.h"
#include "DeadlockWatchdog.h"
#include "TestHome.h"

namespace {
struct FakeClock {
    uint64_t now{1'000'000};
    DeadlockWatchdogState::Clock function() {
        return [this] { return now; };
    }
};
} // namespace

class DeadlockWatchdogTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Annotations reach the dictionary the watchdog's report is read from once the handler runs.
    void initTestCase() { QVERIFY(CrashHandler::getInstance().start()); }

    void movingAverage() {
        FakeClock clock;
        DeadlockWatchdogState state(clock.function());
        state.setLastHeartbeat(clock.now);
        clock.now += 100'000;
        state.updateHeartbeat();
        // The first interval is taken as it is.
        QCOMPARE(state.elapsedMovingAverage(), 100'000);
        clock.now += 200'000;
        state.updateHeartbeat();
        // The second moves it by a hundred-thousandth of the difference.
        QCOMPARE(state.elapsedMovingAverage(), 100'001);
        QCOMPARE(state.sampleCount(), uint64_t(2));
        QCOMPARE(state.lastHeartbeat(), clock.now);
    }

    void limit_data() {
        QTest::addColumn<uint64_t>("age");
        QTest::addColumn<bool>("deadlocked");
        QTest::newRow("well within") << uint64_t(100'000) << false;
        QTest::newRow("exactly the limit") << uint64_t(120'000'000) << false;
        QTest::newRow("one past the limit") << uint64_t(120'000'001) << true;
    }
    void limit() {
        QFETCH(uint64_t, age);
        QFETCH(bool, deadlocked);
        FakeClock clock;
        DeadlockWatchdogState state(clock.function());
        state.updateHeartbeat();
        clock.now += age;
        QCOMPARE(state.check(), deadlocked);
        QCOMPARE(state.maxElapsed(), age);
    }

    void clockBehindTheHeartbeatIsNoAge() {
        FakeClock clock;
        DeadlockWatchdogState state(clock.function());
        state.setLastHeartbeat(clock.now + 500'000'000);
        QVERIFY(!state.check());
        QCOMPARE(state.maxElapsed(), uint64_t(0));
    }

    void pausedChecksNothing() {
        FakeClock clock;
        DeadlockWatchdogState state(clock.function());
        state.updateHeartbeat();
        state.runPaused([&] {
            clock.now += 500'000'000;
            QVERIFY(!state.check());
            QCOMPARE(state.maxElapsed(), uint64_t(0));
        });
        // The paused work ends with a heartbeat, so it leaves no age behind.
        QVERIFY(!state.isPaused());
        QVERIFY(!state.check());
    }

    void maxAverageFollowsOnlyPastTenPercent() {
        FakeClock clock;
        DeadlockWatchdogState state(clock.function());
        auto beatAfter = [&](uint64_t interval) {
            clock.now += interval;
            state.updateHeartbeat();
            state.check();
        };
        state.setLastHeartbeat(clock.now);
        beatAfter(100'000);
        QCOMPARE(state.maxElapsedAverage(), 100'000);
        // One long interval lifts the average to about 109,000: less than 10 % above the maximum.
        beatAfter(900'100'000);
        QVERIFY(state.elapsedMovingAverage() > 108'000 && state.elapsedMovingAverage() < 110'000);
        QCOMPARE(state.maxElapsedAverage(), 100'000);
        // Another takes it past 110,000, and the maximum follows.
        beatAfter(200'100'000);
        QVERIFY(state.elapsedMovingAverage() > 110'000);
        QCOMPARE(state.maxElapsedAverage(), state.elapsedMovingAverage());
    }

    void watchdogThreadCallsTheCrashFunction() {
        FakeClock clock;
        DeadlockWatchdogState state(clock.function());
        state.updateHeartbeat();
        DeadlockWatchdogThread watchdog(state);
        std::atomic<bool> crashed{false};
        watchdog.setLimits(1'000'000, 10);
        watchdog.setCrashFunction([&] { crashed = true; });
        watchdog.setMainThreadId(QThread::currentThreadId());
        watchdog.start();
        QTest::qWait(50);
        QVERIFY(!crashed);
        clock.now += 1'000'001;
        QTRY_VERIFY_WITH_TIMEOUT(crashed, 5000);
        QVERIFY(watchdog.wait(5000));
        QCOMPARE(CrashHandler::annotationValue("deadlock"), std::string("1"));
        QCOMPARE(QString::fromStdString(CrashHandler::annotationValue("_mod_faulting_tid")),
                 QString::number(quintptr(QThread::currentThreadId())));
    }

    void quitEndsTheLoop() {
        FakeClock clock;
        DeadlockWatchdogState state(clock.function());
        state.updateHeartbeat();
        DeadlockWatchdogThread watchdog(state);
        watchdog.setLimits(1'000'000, 10);
        watchdog.start();
        QCOMPARE(watchdog.objectName(), QString("Deadlock Watchdog"));
        watchdog.requestQuit();
        QVERIFY(watchdog.wait(5000));
    }

    void hungChildIsEndedWithAReport() {
        const QString child = qEnvironmentVariable("ZORB_WATCHDOG_CHILD");
        if (child.isEmpty()) {
            QSKIP("ZORB_WATCHDOG_CHILD names no program");
        }
        // The child's crash reports land in a data folder of its own.
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home.path());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(child, QStringList());
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        const QString output = process.readAll();
        QVERIFY2(output.contains("DEADLOCK DETECTED"), qPrintable(output));

        QDirIterator reports(home.path(), {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(reports.hasNext(), qPrintable(output));
        QFile report(reports.next());
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QString text = report.readAll();
        QVERIFY2(text.contains("(SIGABRT)"), qPrintable(text));
        QVERIFY2(text.contains("\ndeadlock=1\n"), qPrintable(text));
        QVERIFY2(text.contains("\nexception_code=0xDEAD10CC\n"), qPrintable(text));
        QVERIFY2(text.contains("\n_mod_faulting_tid="), qPrintable(text));
    }
};

ZORB_TEST_MAIN(DeadlockWatchdogTests)
#include "DeadlockWatchdogTests.moc"
