#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <Clock.h>
#include <DependencyManager.h>
#include <PerformanceTimer.h>
#include <ScopedTimingWarning.h>
#include <StatTracker.h>

#include "LogCapture.h"
#include "TestHome.h"

using zorb::test::LogCapture;

namespace {
// Moves the common clock on, so that scopes "last" as long as a test needs without sleeping.
std::int64_t clockSkew = 0;
void advanceClock(std::int64_t micros) {
    clockSkew += micros;
    setMicrosecondClockOffset(clockSkew);
}
} // namespace

class TimingTests : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        PerformanceTimer::setActive(false);
        ScopedTimingWarning::setHideShortTimings(false);
        clockSkew = 0;
        setMicrosecondClockOffset(0);
    }

    void nestedTimersFormPathsPerThread() {
        PerformanceTimer::setActive(true);
        auto nested = [] {
            PerformanceTimer a(QStringLiteral("a"));
            { PerformanceTimer b(QStringLiteral("b")); }
            PerformanceTimer c(QStringLiteral("c"));
        };
        nested();
        std::thread other(nested);
        other.join();
        { PerformanceTimer d(QStringLiteral("d")); }
        PerformanceTimer::addTimerRecord(QStringLiteral("/physics"), 250);
        const auto records = PerformanceTimer::getTimerRecords();
        QCOMPARE(records.keys(), (QStringList{"/a", "/a/b", "/a/c", "/d", "/physics"}));
        QCOMPARE(records["/a"].pendingCount, 2u);
        QCOMPARE(records["/a/b"].pendingCount, 2u);
        QCOMPARE(records["/d"].pendingCount, 1u);
        QCOMPARE(records["/physics"].accumulatedMicros, 250u);
    }

    void inactiveTimersRecordNothing() {
        {
            PerformanceTimer before(QStringLiteral("before"));
            PerformanceTimer::setActive(true);
        }
        QVERIFY(PerformanceTimer::getTimerRecords().isEmpty());
        {
            PerformanceTimer straddling(QStringLiteral("straddling"));
            PerformanceTimer::setActive(false);
        }
        PerformanceTimer::setActive(true);
        QVERIFY(PerformanceTimer::getTimerRecords().isEmpty());
        { PerformanceTimer fresh(QStringLiteral("fresh")); }
        // The straddling timer left nothing of its path behind.
        QCOMPARE(PerformanceTimer::getTimerRecords().keys(), QStringList{"/fresh"});

        // Switched off and on again inside a scope: the outer timer's path is gone, so it records
        // nothing and leaves the paths of the timers after it alone.
        {
            PerformanceTimer outer(QStringLiteral("outer"));
            PerformanceTimer::setActive(false);
            PerformanceTimer::setActive(true);
            { PerformanceTimer inner(QStringLiteral("inner")); }
        }
        { PerformanceTimer after(QStringLiteral("after")); }
        QCOMPARE(PerformanceTimer::getTimerRecords().keys(), (QStringList{"/after", "/inner"}));
    }

    void switchingLogsOnlyOnChange() {
        LogCapture capture;
        PerformanceTimer::setActive(true);
        PerformanceTimer::addTimerRecord(QStringLiteral("/kept"), 1);
        PerformanceTimer::setActive(true);
        QVERIFY(PerformanceTimer::getTimerRecords().contains("/kept"));
        PerformanceTimer::setActive(false);
        PerformanceTimer::setActive(false);
        QCOMPARE(capture.texts("zorb.shared"),
                 (QStringList{"PerformanceTimer has been turned on", "PerformanceTimer has been turned off"}));
    }

    void tallyAveragesAndExpires() {
        PerformanceTimer::setActive(true);
        PerformanceTimer::addTimerRecord(QStringLiteral("/busy"), 100);
        PerformanceTimer::addTimerRecord(QStringLiteral("/busy"), 300);
        PerformanceTimer::addTimerRecord(QStringLiteral("/idle"), 50);
        PerformanceTimer::tallyRecords();
        auto records = PerformanceTimer::getTimerRecords();
        QCOMPARE(records["/busy"].tallyCount, 1u);
        QCOMPARE(records["/busy"].pendingCount, 0u);
        QCOMPARE(records["/busy"].lastTallyTotal, 400u);
        QCOMPARE(records["/busy"].average.getAverage(), 400.0f);

        advanceClock(3000000);
        PerformanceTimer::addTimerRecord(QStringLiteral("/busy"), 200);
        PerformanceTimer::tallyRecords();
        records = PerformanceTimer::getTimerRecords();
        QCOMPARE(records["/busy"].tallyCount, 2u);
        QCOMPARE(records["/busy"].accumulatedMicros, 600u);
        QVERIFY(records.contains("/idle"));

        // More than 4 s after its last tally with work, a path disappears.
        advanceClock(1500000);
        PerformanceTimer::tallyRecords();
        records = PerformanceTimer::getTimerRecords();
        QVERIFY(!records.contains("/idle"));
        QVERIFY(records.contains("/busy"));
    }

    void timingWarnings_data() {
        QTest::addColumn<int>("micros");
        QTest::addColumn<bool>("printEnabled");
        QTest::addColumn<bool>("showAlways");
        QTest::addColumn<bool>("hideShort");
        QTest::addColumn<QString>("pattern"); // empty: nothing printed
        QTest::newRow("short") << 500 << true << false << false << QString();
        QTest::newRow("short, always") << 500 << false << true << false << R"(label took 0\.5\d milliseconds)";
        QTest::newRow("5 ms") << 5000 << true << false << false << R"(label took 5\.\d\d milliseconds )";
        QTest::newRow("15 ms") << 15000 << true << false << false << R"(label took 15\.\d\d milliseconds WARNING!)";
        QTest::newRow("15 ms, always") << 15000 << true << true << false << R"(label took 15\.\d\d milliseconds )";
        QTest::newRow("2 s") << 2000000 << true << false << false << R"(label took 2\.00 seconds WARNING!)";
        QTest::newRow("2 s, always") << 2000000 << false << true << false << R"(label took 2\.00 seconds )";
        QTest::newRow("hidden 5 ms") << 5000 << true << false << true << QString();
        QTest::newRow("hidden 15 ms") << 15000 << true << false << true << R"(label took 15\.\d milliseconds WARNING!)";
        QTest::newRow("not printed") << 15000 << false << false << false << QString();
    }
    void timingWarnings() {
        QFETCH(int, micros);
        QFETCH(bool, printEnabled);
        QFETCH(bool, showAlways);
        QFETCH(bool, hideShort);
        QFETCH(QString, pattern);
        ScopedTimingWarning::setHideShortTimings(hideShort);
        std::uint64_t total = 0;
        std::uint64_t calls = 0;
        LogCapture capture;
        {
            ScopedTimingWarning warning("label", printEnabled, showAlways, &total, &calls);
            advanceClock(micros);
        }
        const QStringList printed = capture.texts("zorb.shared");
        if (pattern.isEmpty()) {
            QCOMPARE(printed, QStringList());
        } else {
            QCOMPARE(printed.size(), 1);
            QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(printed.first()).hasMatch(),
                     qPrintable(printed.first()));
        }
        QVERIFY(total >= std::uint64_t(micros) && total < std::uint64_t(micros) + 400);
        QCOMPARE(calls, 1u);
    }

    void sharedCountersAddUpAcrossThreads() {
        std::uint64_t total = 0;
        std::uint64_t calls = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 1000; ++i) {
                    ScopedTimingWarning warning("shared", false, false, &total, &calls);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        QCOMPARE(calls, 4000u);
    }

    void statTracker() {
        auto stats = DependencyManager::set<StatTracker>();
        QCOMPARE(stats->getStat("never").toLongLong(), 0);
        stats->decrementStat("Processing");
        QCOMPARE(stats->getStat("Processing").toLongLong(), -1);
        stats->updateStat("PendingProcessing", 5);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 1000; ++i) {
                    stats->incrementStat("PendingProcessing");
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        QCOMPARE(stats->getStat("PendingProcessing"), QVariant::fromValue<qint64>(4005));
        DependencyManager::destroy<StatTracker>();
    }
};

ZORB_TEST_MAIN(TimingTests)
#include "TimingTests.moc"
