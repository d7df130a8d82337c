// Arrival classification, loss counting, wrap-around and re-synchronisation of sequence numbers.

#include <QtTest/QtTest>

#include "SequenceNumberStats.h"
#include "TestHome.h"

using Sequence = QVector<int>;
Q_DECLARE_METATYPE(Sequence)

class SequenceNumberStatsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void arrivals_data();
    void arrivals();
    void resyncAfterUnreasonableRun();
    void brokenUnreasonableRunDoesNotResync();
    void newSenderResets();
    void missingSetIsPruned();
    void historyWindow();
};

void SequenceNumberStatsTests::arrivals_data() {
    // The sequence, then the last number's status and difference, and the counters after it.
    QTest::addColumn<Sequence>("sequence");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("difference");
    QTest::addColumn<int>("expectedReceived");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("recovered");
    QTest::addColumn<int>("unreasonable");
    QTest::addColumn<int>("missing");
    QTest::addColumn<int>("lastReceived");

    using S = SequenceNumberStats;
    QTest::newRow("in order") << Sequence{10, 11, 12} << int(S::OnTime) << 0 << 3 << 0 << 0 << 0 << 0 << 0 << 12;
    QTest::newRow("early") << Sequence{10, 13} << int(S::Early) << 2 << 4 << 2 << 0 << 0 << 0 << 2 << 13;
    QTest::newRow("recovered") << Sequence{10, 13, 12} << int(S::Recovered) << -2 << 4 << 1 << 1 << 1 << 0 << 1 << 13;
    QTest::newRow("wraps") << Sequence{65534, 65535, 0, 1} << int(S::OnTime) << 0 << 4 << 0 << 0 << 0 << 0 << 0 << 1;
    QTest::newRow("early across wrap") << Sequence{65535, 2} << int(S::Early) << 2 << 4 << 2 << 0 << 0 << 0 << 2 << 2;
    QTest::newRow("recovered across wrap")
        << Sequence{65534, 1, 65535} << int(S::Recovered) << -3 << 4 << 1 << 1 << 1 << 0 << 1 << 1;
    QTest::newRow("duplicate") << Sequence{5, 3} << int(S::Unreasonable) << -3 << 1 << 0 << 1 << 0 << 1 << 0 << 5;
    QTest::newRow("repeat of last") << Sequence{5, 6, 6} << int(S::Unreasonable) << -1 << 2 << 0 << 1 << 0 << 1 << 0
                                    << 6;
    QTest::newRow("far ahead") << Sequence{100, 2000} << int(S::Unreasonable) << 0 << 1 << 0 << 0 << 0 << 1 << 0 << 100;
    QTest::newRow("gap of exactly 1000") << Sequence{100, 1101} << int(S::Early) << 1000 << 1002 << 1000 << 0 << 0 << 0
                                         << 1000 << 1101;
    QTest::newRow("second recovery") << Sequence{10, 13, 12, 11} << int(S::Recovered) << -3 << 4 << 0 << 2 << 2 << 0
                                     << 0 << 13;
}

void SequenceNumberStatsTests::arrivals() {
    QFETCH(Sequence, sequence);
    QFETCH(int, status);
    QFETCH(int, difference);
    QFETCH(int, expectedReceived);
    QFETCH(int, lost);
    QFETCH(int, late);
    QFETCH(int, recovered);
    QFETCH(int, unreasonable);
    QFETCH(int, missing);
    QFETCH(int, lastReceived);

    SequenceNumberStats stats;
    SequenceNumberStats::ArrivalResult result;
    for (int number : sequence) {
        result = stats.sequenceNumberReceived(uint16_t(number), 3);
    }
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.difference, difference);
    const SequenceCounters& counters = stats.getStats();
    QCOMPARE(int(counters.received), sequence.size());
    QCOMPARE(int(counters.expectedReceived), expectedReceived);
    QCOMPARE(int(counters.lost), lost);
    QCOMPARE(int(counters.late), late);
    QCOMPARE(int(counters.recovered), recovered);
    QCOMPARE(int(counters.unreasonable), unreasonable);
    QCOMPARE(stats.getMissingSetSize(), missing);
    QCOMPARE(int(stats.getLastReceivedSequence()), lastReceived);
}

void SequenceNumberStatsTests::resyncAfterUnreasonableRun() {
    SequenceNumberStats stats(30);
    stats.sequenceNumberReceived(100);
    stats.sequenceNumberReceived(103);
    stats.pushStatsToHistory();
    for (int number = 5000; number < 5007; ++number) {
        QCOMPARE(stats.sequenceNumberReceived(uint16_t(number)).status, SequenceNumberStats::Unreasonable);
        QCOMPARE(int(stats.getLastReceivedSequence()), 103);
    }
    QCOMPARE(stats.sequenceNumberReceived(5007).status, SequenceNumberStats::Unreasonable);
    QCOMPARE(int(stats.getLastReceivedSequence()), 5007);
    const SequenceCounters& counters = stats.getStats();
    QCOMPARE(int(counters.received), 8);
    QCOMPARE(int(counters.expectedReceived), 8);
    QCOMPARE(int(counters.lost + counters.early + counters.late + counters.unreasonable + counters.recovered), 0);
    QCOMPARE(stats.getMissingSetSize(), 0);
    QCOMPARE(stats.getHistoryEntryCount(), 0);
    QCOMPARE(stats.sequenceNumberReceived(5008).status, SequenceNumberStats::OnTime);
}

void SequenceNumberStatsTests::brokenUnreasonableRunDoesNotResync() {
    SequenceNumberStats stats;
    stats.sequenceNumberReceived(100);
    // Far-off numbers that don't follow one another never add up to a run.
    for (int i = 0; i < 20; ++i) {
        stats.sequenceNumberReceived(uint16_t(5000 + (i % 2) * 7000 + i * 3));
    }
    QCOMPARE(int(stats.getLastReceivedSequence()), 100);
    QCOMPARE(int(stats.getStats().unreasonable), 20);
}

void SequenceNumberStatsTests::newSenderResets() {
    SequenceNumberStats stats;
    stats.sequenceNumberReceived(10, 1);
    stats.sequenceNumberReceived(20, 1);
    QCOMPARE(int(stats.getStats().lost), 9);
    const auto result = stats.sequenceNumberReceived(500, 2);
    QCOMPARE(result.status, SequenceNumberStats::OnTime);
    QCOMPARE(int(stats.getStats().received), 1);
    QCOMPARE(int(stats.getStats().lost), 0);
    QCOMPARE(stats.getMissingSetSize(), 0);
    QCOMPARE(int(stats.getLastReceivedSequence()), 500);
}

void SequenceNumberStatsTests::missingSetIsPruned() {
    SequenceNumberStats stats;
    stats.sequenceNumberReceived(0);
    stats.sequenceNumberReceived(600);
    stats.sequenceNumberReceived(1200);
    // 1198 missing, of which those more than 1000 behind 1200 (1..199) go.
    QCOMPARE(stats.getMissingSetSize(), 1198 - 199);
    QCOMPARE(int(*stats.getMissingSet().begin()), 200);

    // Across the wrap the cutoff (300 - 1000) lands at 64836: from there to 299 stays.
    SequenceNumberStats wrapped;
    wrapped.sequenceNumberReceived(64000);
    wrapped.sequenceNumberReceived(64900);
    wrapped.sequenceNumberReceived(300);
    for (uint16_t kept : {uint16_t(64836), uint16_t(65535), uint16_t(0), uint16_t(299)}) {
        QVERIFY2(wrapped.getMissingSet().count(kept), qPrintable(QString::number(kept)));
    }
    QVERIFY(!wrapped.getMissingSet().count(64835));
    QVERIFY(!wrapped.getMissingSet().count(64001));
}

void SequenceNumberStatsTests::historyWindow() {
    SequenceNumberStats stats(30);
    QCOMPARE(stats.getStatsForHistoryWindow().received, 0u);
    uint16_t number = 0;
    for (int second = 0; second < 31; ++second) {
        for (int i = 0; i <= second; ++i) {
            stats.sequenceNumberReceived(number++);
        }
        stats.pushStatsToHistory();
    }
    QCOMPARE(stats.getHistoryEntryCount(), 30);
    // Newest holds 1 + 2 + ... + 31 received, the oldest kept (29 inserts earlier) 1 + 2.
    const SequenceCounters window = stats.getStatsForHistoryWindow();
    QCOMPARE(int(window.received), 31 * 32 / 2 - 3);
    QCOMPARE(int(window.expectedReceived), 31 * 32 / 2 - 3);
    QCOMPARE(window.getLostRate(), 0.0f);

    SequenceNumberStats noHistory(0);
    noHistory.sequenceNumberReceived(1);
    noHistory.pushStatsToHistory();
    QCOMPARE(noHistory.getStatsForHistoryWindow().received, 0u);
}

ZORB_TEST_MAIN(SequenceNumberStatsTests)
#include "SequenceNumberStatsTests.moc"
