#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include "Clock.h"
#include "EasingCurves.h"
#include "MovingAverageRate.h"
#include "RunMarker.h"
#include "TestHome.h"

class UtilityTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void fadeInRatioCurve_data();
    void fadeInRatioCurve();
    void fadeInRatioFromClock();
    void easeInOutQuad_data();
    void easeInOutQuad();
    void runMarkerLifecycle();
    void runMarkerAlreadyRemoved();
    void runMarkerBlockedByFolder();
    void movingAverageFirstSamples();
    void movingAverageBlendsAndEstimates();
    void movingAverageClockSteppedBack();
    void movingAverageCopies();
};

void UtilityTests::cleanup() {
    setMicrosecondClockOffset(0);
}

void UtilityTests::fadeInRatioCurve_data() {
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<float>("expected");
    QTest::addColumn<float>("tolerance");
    QTest::newRow("just started") << qint64(0) << 0.000489f << 0.00001f;
    QTest::newRow("quarter second") << qint64(250000) << 0.5005f << 0.0001f;
    QTest::newRow("half second") << qint64(500000) << 1.0f << 0.0f;
    QTest::newRow("long past") << qint64(60000000) << 1.0f << 0.0f;
    QTest::newRow("in the future") << qint64(-1) << 1.0f << 0.0f;
    QTest::newRow("far future") << qint64(-60000000) << 1.0f << 0.0f;
}

void UtilityTests::fadeInRatioCurve() {
    QFETCH(qint64, elapsed);
    QFETCH(float, expected);
    QFETCH(float, tolerance);
    const std::uint64_t now = 1700000000000000ull;
    const float ratio = fadeInRatio(now - std::uint64_t(elapsed), now);
    QVERIFY2(std::abs(ratio - expected) <= tolerance, qPrintable(QString::number(ratio, 'g', 9)));
}

void UtilityTests::fadeInRatioFromClock() {
    QVERIFY(fadeInRatio(microsecondsSinceEpoch()) < 0.01f);
    QCOMPARE(fadeInRatio(microsecondsSinceEpoch() - 600000), 1.0f);
}

void UtilityTests::easeInOutQuad_data() {
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("expected");
    QTest::newRow("0") << 0.0f << 0.0f;
    QTest::newRow("0.25") << 0.25f << 0.125f;
    QTest::newRow("0.5") << 0.5f << 0.5f;
    QTest::newRow("0.75") << 0.75f << 0.875f;
    QTest::newRow("1") << 1.0f << 1.0f;
}

void UtilityTests::easeInOutQuad() {
    QFETCH(float, x);
    QFETCH(float, expected);
    QCOMPARE(::easeInOutQuad(x), expected);
}

void UtilityTests::runMarkerLifecycle() {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir(dataFolder).removeRecursively();
    const QString path = dataFolder + "/Interface.running";
    {
        RunMarker marker("Interface.running");
        QCOMPARE(marker.filePath(), path);
        QVERIFY(!marker.markerExists());
        // The data folder does not exist yet on a first run.
        QVERIFY(marker.writeMarker());
        QVERIFY(marker.markerExists());
        QCOMPARE(QFileInfo(path).size(), 0);
    }
    QVERIFY(!QFile::exists(path));

    // A marker left by a run that did not end: seen, then truncated by the new run's write.
    QFile leftover(path);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write("garbage");
    leftover.close();
    RunMarker marker("Interface.running");
    QVERIFY(marker.markerExists());
    QVERIFY(marker.writeMarker());
    QCOMPARE(QFileInfo(path).size(), 0);
}

void UtilityTests::runMarkerAlreadyRemoved() {
    auto* marker = new RunMarker("gone.running");
    QVERIFY(marker->writeMarker());
    QVERIFY(QFile::remove(marker->filePath()));
    delete marker;
}

void UtilityTests::runMarkerBlockedByFolder() {
    RunMarker marker("blocked.running");
    QVERIFY(QDir().mkpath(marker.filePath()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unable to write run marker"));
    QVERIFY(!marker.writeMarker());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unable to remove run marker"));
}

void UtilityTests::movingAverageFirstSamples() {
    MovingAverageRate rate(10);
    QCOMPARE(rate.addSample(4.0f), 1);
    QCOMPARE(rate.getAverage(), 4.0f);
    QCOMPARE(rate.getAverageInterval(), 0.0f);

    setMicrosecondClockOffset(2000000);
    QCOMPARE(rate.addSample(14.0f), 2);
    QCOMPARE(rate.getAverage(), 5.0f);
    // Real time only adds to the two seconds the clock was moved; seconds from a microsecond
    // clock in float may fall a rounding step short.
    QVERIFY(rate.getAverageInterval() >= 1.999f && rate.getAverageInterval() < 2.5f);
}

void UtilityTests::movingAverageBlendsAndEstimates() {
    MovingAverageRate rate(4);
    rate.addSample(0.0f);
    setMicrosecondClockOffset(1000000);
    rate.addSample(0.0f);
    setMicrosecondClockOffset(6000000);
    QCOMPARE(rate.addSample(8.0f), 3);
    QCOMPARE(rate.getAverage(), 2.0f);
    // 0.75 x 1 s + 0.25 x 5 s
    QVERIFY(rate.getAverageInterval() >= 1.999f && rate.getAverageInterval() < 2.3f);

    // Samples stop: the estimate grows by a quarter of the silence.
    const float before = rate.getEstimatedInterval();
    setMicrosecondClockOffset(14000000);
    const float after = rate.getEstimatedInterval();
    QVERIFY2(after - before >= 1.999f && after - before < 2.3f, qPrintable(QString::number(after - before, 'g', 9)));
}

void UtilityTests::movingAverageClockSteppedBack() {
    MovingAverageRate rate(4);
    setMicrosecondClockOffset(5000000);
    rate.addSample(1.0f);
    setMicrosecondClockOffset(4000000);
    rate.addSample(1.0f);
    // About a second back, not an interval of half a million years.
    QVERIFY2(rate.getAverageInterval() > -1.1f && rate.getAverageInterval() < -0.5f,
             qPrintable(QString::number(rate.getAverageInterval())));
    setMicrosecondClockOffset(3000000);
    QVERIFY2(std::abs(rate.getEstimatedInterval()) < 2.0f, qPrintable(QString::number(rate.getEstimatedInterval())));
}

void UtilityTests::movingAverageCopies() {
    MovingAverageRate rate(2);
    rate.addSample(3.0f);
    rate.addSample(5.0f);
    MovingAverageRate copy(rate);
    MovingAverageRate assigned(100);
    assigned = rate;
    for (const MovingAverageRate* other : {&copy, &assigned}) {
        QCOMPARE(other->getSampleCount(), 2);
        QCOMPARE(other->getAverage(), 4.0f);
        QCOMPARE(other->getLastSampleTime(), rate.getLastSampleTime());
        QCOMPARE(other->getAverageInterval(), rate.getAverageInterval());
    }
    // The weights come along too.
    assigned.addSample(8.0f);
    QCOMPARE(assigned.getAverage(), 6.0f);
}

ZORB_TEST_MAIN(UtilityTests)
#include "UtilityTests.moc"
