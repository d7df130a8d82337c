#include <limits>

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <Clock.h>
#include <RateCounter.h>

#include "TestHome.h"

namespace {
// Moves the common clock by the given microseconds from where the test left it.
struct ClockShift {
    ~ClockShift() { setMicrosecondClockOffset(0); }
    void to(std::int64_t offset) { setMicrosecondClockOffset(offset); }
};
} // namespace

class ClockTests : public QObject {
    Q_OBJECT
private slots:
    // First: nothing else in this process has read secondsSinceStart yet.
    void secondsSinceStartCountsFromItsFirstCall() {
        ClockShift shift;
        QCOMPARE(secondsSinceStart(), 0.0f);
        shift.to(1500000);
        const float later = secondsSinceStart();
        QVERIFY2(later >= 1.5f && later < 1.6f, qPrintable(QString::number(later)));
    }

    void offsetSkewsTheClock() {
        ClockShift shift;
        shift.to(-5000000);
        const qint64 system = QDateTime::currentMSecsSinceEpoch() * 1000;
        const qint64 skewed = qint64(microsecondsSinceEpoch());
        QVERIFY2(qAbs(system - skewed - 5000000) < 1000000, qPrintable(QString::number(system - skewed)));
    }

    void formatUsecTime_data() {
        QTest::addColumn<quint64>("usecs");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << quint64(0) << "0 usecs";
        QTest::newRow("1000") << quint64(1000) << "1000 usecs";
        QTest::newRow("1001") << quint64(1001) << "1.001 msecs";
        QTest::newRow("1e6") << quint64(1000000) << "1000.000 msecs";
        QTest::newRow("1.5e6") << quint64(1500000) << "1.500 secs";
        QTest::newRow("60e6") << quint64(60000000) << "60.000 secs";
        QTest::newRow("3600e6") << quint64(3600000000ull) << "60.000 mins";
        QTest::newRow("3780e6") << quint64(3780000000ull) << "1.050 hrs";
        QTest::newRow("largest") << std::numeric_limits<quint64>::max() << "5124095576.030 hrs";
    }
    void formatUsecTime() {
        QFETCH(quint64, usecs);
        QFETCH(QString, text);
        QCOMPARE(::formatUsecTime(usecs), text);
        if (usecs <= quint64(std::numeric_limits<qint64>::max())) {
            QCOMPARE(::formatUsecTimeSigned(qint64(usecs)), text);
        }
    }

    void formatUsecTimeSigned_data() {
        QTest::addColumn<qint64>("usecs");
        QTest::addColumn<QString>("text");
        QTest::newRow("-1.5e6") << qint64(-1500000) << "-1.500 secs";
        QTest::newRow("-999") << qint64(-999) << "-999 usecs";
        QTest::newRow("-3780e6") << qint64(-3780000000ll) << "-1.050 hrs";
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-2562047788.015 hrs";
    }
    void formatUsecTimeSigned() {
        QFETCH(qint64, usecs);
        QFETCH(QString, text);
        QCOMPARE(::formatUsecTimeSigned(usecs), text);
    }

    void formatSecondsElapsed_data() {
        QTest::addColumn<float>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59") << 59.0f << "0 hours 0 minutes 59 seconds";
        QTest::newRow("3661") << 3661.0f << "1 hours 1 minutes 1 seconds";
        QTest::newRow("86400") << 86400.0f << "1 day 0 hours 0 minutes 0 seconds";
        QTest::newRow("90061") << 90061.0f << "1 day 1 hours 1 minutes 1 seconds";
        QTest::newRow("172800.5") << 172800.5f << "2 days 0 hours 0 minutes 0 seconds";
    }
    void formatSecondsElapsed() {
        QFETCH(float, seconds);
        QFETCH(QString, text);
        QCOMPARE(::formatSecondsElapsed(seconds), text);
    }

    void rateCounterClosesItsWindowLazily() {
        ClockShift shift;
        RateCounter<1000> counter;
        for (int i = 0; i < 50; ++i) {
            counter.increment();
        }
        QCOMPARE(counter.rate(), 0.0f); // window still open
        shift.to(1200000);              // 200 ms past the window's end
        // 50 / 1.2 s = 41.67; the real time the test itself takes lengthens the divisor a little.
        const float rate = counter.rate();
        QVERIFY2(rate <= 41.67f && rate > 41.0f, qPrintable(QString::number(rate)));
        shift.to(1200000 + 1100000); // the next window started at that read and counted nothing
        QCOMPARE(counter.rate(), 0.0f);
    }

    // Counts stamped with the caller's time close the window by that time, not the clock's.
    void rateCounterTakesTheCallersTime() {
        RateCounter<1000> counter;
        const std::uint64_t start = microsecondsSinceEpoch();
        counter.increment(50, start);
        counter.increment(0, start + 1200000);
        const float rate = counter.rate();
        QVERIFY2(rate <= 41.67f && rate > 41.6f, qPrintable(QString::number(rate)));
    }

    void sleepMicrosecondsWaitsAtLeastTheTime() {
        QElapsedTimer timer;
        timer.start();
        sleepMicroseconds(0);
        sleepMicroseconds(-5);
        sleepMicroseconds(2500);
        QVERIFY(timer.nsecsElapsed() >= 2500000);
    }
};

ZORB_TEST_MAIN(ClockTests)
#include "ClockTests.moc"
