#include <QtTest/QtTest>

#include "TestHome.h"
#include "udt/CongestionControl.h"

using namespace std::chrono;

namespace udt {

class CongestionControlTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstSamples();
    void sampleClamps_data();
    void sampleClamps();
    void karnsRuleSkipsResentPackets();
    void delayStep_data();
    void delayStep();
    void slowStartDoublesEverySecondAdjustment();
    void growthNeedsTheWindowInUse_data();
    void growthNeedsTheWindowInUse();
    void thirdDuplicateAckRetransmits();
    void bandwidthLimitWithoutSegmentSize();

private:
    const steady_clock::time_point _t0{steady_clock::now()};
};

void CongestionControlTests::firstSamples() {
    TCPVegasCC cc;
    QCOMPARE(cc.timeoutEstimate(), 10000);
    cc.setInitialSequenceNumber(SequenceNumber(100));
    cc.notePacketSent(1464, SequenceNumber(100), _t0);
    cc.notePacketSent(1464, SequenceNumber(101), _t0 + microseconds(1000));
    cc.handleAck(SequenceNumber(100), _t0 + microseconds(30000));
    QCOMPARE(cc.getSmoothedRTT(), 30000);
    QCOMPARE(cc.getRTTVariance(), 15000);
    QCOMPARE(cc.timeoutEstimate(), 90000);
    QCOMPARE(cc.sentRecordCount(), size_t(1));

    cc.handleAck(SequenceNumber(101), _t0 + microseconds(39000));
    QCOMPARE(cc.getSmoothedRTT(), 31000);
    QCOMPARE(cc.getRTTVariance(), 13000);
}

void CongestionControlTests::sampleClamps_data() {
    QTest::addColumn<qint64>("rtt");
    QTest::addColumn<int>("smoothed");
    QTest::newRow("zero counts as one") << qint64(0) << 1;
    QTest::newRow("twenty seconds is capped") << qint64(20000000) << 10000000;
}

void CongestionControlTests::sampleClamps() {
    QFETCH(qint64, rtt);
    QFETCH(int, smoothed);
    TCPVegasCC cc;
    cc.setInitialSequenceNumber(SequenceNumber(1));
    cc.notePacketSent(100, SequenceNumber(1), _t0);
    cc.handleAck(SequenceNumber(1), _t0 + microseconds(rtt));
    QCOMPARE(cc.getSmoothedRTT(), smoothed);
}

void CongestionControlTests::karnsRuleSkipsResentPackets() {
    TCPVegasCC cc;
    cc.setInitialSequenceNumber(SequenceNumber(1));
    cc.notePacketSent(100, SequenceNumber(1), _t0);
    cc.notePacketSent(100, SequenceNumber(2), _t0);
    cc.notePacketResent(100, SequenceNumber(1), _t0 + microseconds(50000));
    cc.handleAck(SequenceNumber(2), _t0 + microseconds(60000));
    QCOMPARE(cc.getSmoothedRTT(), -1);
    QCOMPARE(cc.sentRecordCount(), size_t(0));
}

void CongestionControlTests::delayStep_data() {
    QTest::addColumn<bool>("slowStart");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("currentMinRTT");
    QTest::addColumn<int>("expectedWindow");
    QTest::addColumn<bool>("expectedSlowStart");
    // Base RTT 10,000 throughout; diff = window x (current minimum - base) / base.
    QTest::newRow("slow start ends at diff 2") << true << 10 << 12000 << 9 << false;
    QTest::newRow("diff 7 shrinks") << false << 10 << 17000 << 9 << false;
    QTest::newRow("diff 3 grows") << false << 10 << 13000 << 11 << false;
    QTest::newRow("diff 5 keeps") << false << 10 << 15000 << 10 << false;
    QTest::newRow("never below 2") << false << 2 << 50000 << 2 << false;
    QTest::newRow("never above 25600") << false << 25600 << 10000 << 25600 << false;
}

void CongestionControlTests::delayStep() {
    QFETCH(bool, slowStart);
    QFETCH(int, window);
    QFETCH(int, currentMinRTT);
    QFETCH(int, expectedWindow);
    QFETCH(bool, expectedSlowStart);
    TCPVegasCC cc;
    cc._slowStart = slowStart;
    cc._congestionWindowSize = window;
    cc._baseRTT = 10000;
    cc._currentMinRTT = currentMinRTT;
    cc._numRTTs = 3;
    cc.adjustWindow(SequenceNumber(1));
    QCOMPARE(cc.getCongestionWindowSize(), expectedWindow);
    QCOMPARE(cc.isSlowStart(), expectedSlowStart);
}

void CongestionControlTests::slowStartDoublesEverySecondAdjustment() {
    TCPVegasCC cc;
    QVector<int> windows;
    for (int i = 0; i < 4; ++i) {
        cc._baseRTT = 10000;
        cc._currentMinRTT = 10000;
        cc._numRTTs = 3;
        cc.adjustWindow(SequenceNumber(1));
        windows << cc.getCongestionWindowSize();
    }
    QCOMPARE(windows, QVector<int>({4, 4, 8, 8}));
}

void CongestionControlTests::growthNeedsTheWindowInUse_data() {
    QTest::addColumn<int>("sendNumber");
    QTest::addColumn<int>("expectedWindow");
    // After slow start, window 10, last ACK 100, two samples: the window-growth step.
    QTest::newRow("nothing in flight") << 100 << 10;
    QTest::newRow("half the window in flight") << 105 << 10;
    QTest::newRow("window in use") << 109 << 11;
}

void CongestionControlTests::growthNeedsTheWindowInUse() {
    QFETCH(int, sendNumber);
    QFETCH(int, expectedWindow);
    TCPVegasCC cc;
    cc._slowStart = false;
    cc._congestionWindowSize = 10;
    cc._numRTTs = 2;
    cc._ackCount = 10;
    cc.setCurrentSequenceNumber(SequenceNumber(sendNumber));
    cc.adjustWindow(SequenceNumber(100));
    QCOMPARE(cc.getCongestionWindowSize(), expectedWindow);
}

void CongestionControlTests::thirdDuplicateAckRetransmits() {
    TCPVegasCC cc;
    cc.setInitialSequenceNumber(SequenceNumber(1));
    // Sent "later" than now, so the packet after the ACK has not yet outlived the timeout.
    const auto sent = steady_clock::now() + seconds(10);
    for (int seq = 1; seq <= 10; ++seq) {
        cc.notePacketSent(100, SequenceNumber(seq), sent);
    }
    const auto received = sent + microseconds(30000);
    QVERIFY(!cc.handleAck(SequenceNumber(4), received));
    QVERIFY(!cc.handleAck(SequenceNumber(4), received));
    QVERIFY(!cc.handleAck(SequenceNumber(4), received));
    QVERIFY(cc.handleAck(SequenceNumber(4), received));
    QVERIFY(!cc.isSlowStart());
}

void CongestionControlTests::bandwidthLimitWithoutSegmentSize() {
    TCPVegasCC cc;
    cc.setBandwidthLimit(1000000);
    QCOMPARE(cc.getPacketSendPeriod(), 0.0);
}

} // namespace udt

ZORB_TEST_MAIN(udt::CongestionControlTests)
#include "CongestionControlTests.moc"
