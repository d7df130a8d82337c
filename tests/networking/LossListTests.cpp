#include <QtTest/QtTest>

#include "TestHome.h"
#include "udt/LossList.h"

using namespace udt;

namespace {

// "5-7,9" form of a loss list, for readable table rows.
QString describe(const LossList& list) {
    QStringList ranges;
    for (const auto& range : list.ranges()) {
        ranges << (range.first == range.second
                       ? QString::number(range.first.value())
                       : QString::number(range.first.value()) + "-" + QString::number(range.second.value()));
    }
    return ranges.join(',');
}

SequenceNumber n(int value) {
    return SequenceNumber(value);
}

// 10-12,20-22,30: the list the range tables start from.
LossList threeRanges() {
    LossList list;
    list.append(n(10), n(12));
    list.append(n(20), n(22));
    list.append(n(30));
    return list;
}

void checkRangeOperation(void (LossList::*operation)(SequenceNumber, SequenceNumber)) {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, expected);
    QFETCH(int, length);
    LossList list = threeRanges();
    (list.*operation)(n(first), n(last));
    QCOMPARE(describe(list), expected);
    QCOMPARE(list.getLength(), length);
}

} // namespace

class LossListTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations();
    void insertMerges_data();
    void insertMerges();
    void removeRange_data();
    void removeRange();
    void acrossTheWrap();
};

void LossListTests::operations() {
    LossList list;
    list.append(n(5));
    list.append(n(6));
    list.append(n(7));
    QCOMPARE(describe(list), QString("5-7"));
    QCOMPARE(list.getLength(), 3);
    QVERIFY(list.remove(n(6)));
    QCOMPARE(describe(list), QString("5,7"));
    QCOMPARE(list.getLength(), 2);
    list.insert(n(4), n(9));
    QCOMPARE(describe(list), QString("4-9"));
    QCOMPARE(list.getLength(), 6);
    QVERIFY(!list.remove(n(0)));
    QCOMPARE(list.popFirstSequenceNumber(), n(4));
    QCOMPARE(list.getFirstSequenceNumber(), n(5));
    list.append(n(11), n(12));
    QCOMPARE(describe(list), QString("5-9,11-12"));
    QCOMPARE(list.getLength(), 7);
    list.clear();
    QVERIFY(list.isEmpty());
}

void LossListTests::insertMerges_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("length");
    // Starting from 10-12,20-22,30.
    QTest::newRow("before everything") << 1 << 3 << "1-3,10-12,20-22,30" << 10;
    QTest::newRow("in a gap") << 15 << 16 << "10-12,15-16,20-22,30" << 9;
    QTest::newRow("inside a range") << 11 << 11 << "10-12,20-22,30" << 7;
    QTest::newRow("extends a start") << 8 << 10 << "8-12,20-22,30" << 9;
    QTest::newRow("bridges two ranges") << 12 << 20 << "10-22,30" << 14;
    QTest::newRow("swallows all") << 0 << 40 << "0-40" << 41;
    QTest::newRow("after everything") << 35 << 36 << "10-12,20-22,30,35-36" << 9;
    QTest::newRow("touching, not overlapping") << 13 << 19 << "10-12,13-19,20-22,30" << 14;
}

void LossListTests::insertMerges() {
    checkRangeOperation(&LossList::insert);
}

void LossListTests::removeRange_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("length");
    // Starting from 10-12,20-22,30.
    QTest::newRow("nothing held") << 0 << 5 << "10-12,20-22,30" << 7;
    QTest::newRow("whole range") << 10 << 12 << "20-22,30" << 4;
    QTest::newRow("front of a range") << 5 << 10 << "11-12,20-22,30" << 6;
    QTest::newRow("tail of a range") << 12 << 15 << "10-11,20-22,30" << 6;
    QTest::newRow("hole in a range") << 21 << 21 << "10-12,20,22,30" << 6;
    QTest::newRow("across ranges") << 11 << 21 << "10,22,30" << 3;
    QTest::newRow("everything") << 0 << 40 << "" << 0;
}

void LossListTests::removeRange() {
    checkRangeOperation(&LossList::remove);
}

void LossListTests::acrossTheWrap() {
    LossList list;
    list.append(n(0), n(3));
    QVERIFY(list.remove(n(0)));
    QCOMPARE(describe(list), QString("1-3"));

    LossList wrapped;
    wrapped.append(n(0x7FFFFFE), n(2));
    QCOMPARE(wrapped.getLength(), 5);
    QVERIFY(wrapped.remove(n(0)));
    QCOMPARE(describe(wrapped), QString("134217726-134217727,1-2"));
    QCOMPARE(wrapped.getLength(), 4);
    wrapped.remove(n(0x7FFFFFF), n(1));
    QCOMPARE(describe(wrapped), QString("134217726,2"));
}

ZORB_TEST_MAIN(LossListTests)
#include "LossListTests.moc"
