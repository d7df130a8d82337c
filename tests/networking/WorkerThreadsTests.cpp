// The received-packet processor's batches and rate windows, the packet sender's rate budget, and
// the assignment base's check-in limit, all on test clocks.

#include <QtTest/QtTest>

#include "LimitedNodeList.h"
#include "NLPacketList.h"
#include "PacketSender.h"
#include "ReceivedMessage.h"
#include "ReceivedPacketProcessor.h"
#include "TestHome.h"
#include "ThreadedAssignment.h"

namespace {
class CountingProcessor : public ReceivedPacketProcessor {
public:
    int processed{0};

protected:
    void processMessage(QSharedPointer<ReceivedMessage>, SharedNodePointer) override { ++processed; }
    unsigned long maxWaitMs() const override { return 1; }
};

class Assignment : public ThreadedAssignment {
public:
    explicit Assignment(int* sent) : ThreadedAssignment([sent] { ++*sent; }) {}
    void run() override {}
    void stop() override { ++stops; }
    int stops{0};
};

QSharedPointer<ReceivedMessage> message() {
    auto packet = NLPacket::create(PacketType::Ping, 1);
    packet->write("x", 1);
    return QSharedPointer<ReceivedMessage>(new ReceivedMessage(*packet));
}
} // namespace

class WorkerThreadsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void processorBatchesAndCounts();
    void processorRateWindow();
    void senderRate_data();
    void senderRate();
    void senderCounts();
    void assignmentCheckIns();
};

void WorkerThreadsTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qputenv("ZORB_STUN_SERVER", "");
}

void WorkerThreadsTests::processorBatchesAndCounts() {
    CountingProcessor processor;
    QVERIFY(processor.process()); // nothing queued: waits briefly and goes on
    SharedNodePointer node(new Node(QUuid::createUuid(), NodeType::AudioMixer, SockAddr(), SockAddr()));
    processor.enqueueMessage(message(), node);
    processor.enqueueMessage(message(), node);
    QCOMPARE(processor.nodeQueuedCount(node->getUUID()), 2);
    QVERIFY(processor.process());
    QCOMPARE(processor.processed, 2);
    QCOMPARE(processor.nodeQueuedCount(node->getUUID()), 0);
    processor.enqueueMessage(message(), node);
    processor.nodeKilled(node); // the entry goes, the queued message stays and is processed
    QVERIFY(processor.process());
    QCOMPARE(processor.processed, 3);
    QCOMPARE(processor.nodeQueuedCount(node->getUUID()), -1);
}

void WorkerThreadsTests::processorRateWindow() {
    quint64 now = 1000000000;
    CountingProcessor processor;
    processor.setClock([&] { return now; });
    for (int i = 0; i < 250; ++i) {
        processor.enqueueMessage(message(), SharedNodePointer());
    }
    now += 2500000; // 2.5 s: whole seconds only, so 250 / 2
    processor.process();
    QCOMPARE(processor.getIncomingPPS(), 125.0f);
}

void WorkerThreadsTests::senderRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    // 30 per second called every millisecond: no base budget, packets only as they fall due.
    QTest::newRow("30/s, 1 ms calls, 33 calls") << 30 << 1000 << 33 << 0 << 0;
    QTest::newRow("30/s, 1 ms calls, 1 s") << 30 << 1000 << 1000 << 29 << 31;
    QTest::newRow("1000/s, 10 ms calls, 1 s") << 1000 << 10000 << 100 << 990 << 1000;
}

void WorkerThreadsTests::senderRate() {
    QFETCH(int, rate);
    QFETCH(int, hint);
    QFETCH(int, calls);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    LimitedNodeList list;
    PacketSender sender(&list, rate);
    quint64 now = 5000000000;
    sender.setClock([&] { return now; });
    sender.setProcessCallIntervalHint(hint);
    for (int i = 0; i < 2000; ++i) {
        sender.queuePacketForSending(SharedNodePointer(), NLPacket::create(PacketType::EntityEdit, 10));
    }
    for (int i = 0; i < calls; ++i) {
        now += quint64(hint);
        sender.process();
    }
    const int sent = int(sender.getTotalPacketsSent());
    QVERIFY2(sent >= minimum && sent <= maximum, qPrintable(QString::number(sent)));
}

void WorkerThreadsTests::senderCounts() {
    LimitedNodeList list;
    PacketSender sender(&list);
    sender.setPacketsPerSecond(0);
    QCOMPARE(sender.getPacketsPerSecond(), 1);
    auto packetList = NLPacketList::create(PacketType::EntityEdit, QByteArray(), false, false);
    const QByteArray block(1200, 'b');
    for (int i = 0; i < 3; ++i) {
        packetList->startSegment();
        packetList->write(block);
        packetList->endSegment();
    }
    packetList->write(QByteArray(400, 't'));
    QCOMPARE(int(packetList->getNumPackets()), 4); // three closed and an open fourth
    sender.queuePacketListForSending(SharedNodePointer(), std::move(packetList));
    QCOMPARE(sender.getTotalPacketsQueued(), quint64(4));
}

void WorkerThreadsTests::assignmentCheckIns() {
    int sent = 0;
    Assignment assignment(&sent);
    for (int i = 0; i < 6; ++i) {
        assignment.checkInWithDomainServerOrExit();
    }
    QCOMPARE(sent, 5);
    QCOMPARE(assignment.stops, 1);

    sent = 0;
    assignment.clearQueuedCheckIns();
    for (int i = 0; i < 4; ++i) {
        assignment.checkInWithDomainServerOrExit();
    }
    assignment.clearQueuedCheckIns();
    for (int i = 0; i < 6; ++i) {
        assignment.checkInWithDomainServerOrExit();
    }
    QCOMPARE(sent, 4 + 5);
    QCOMPARE(assignment.stops, 2);
    assignment.domainSettingsRequestFailed();
    QCOMPARE(assignment.stops, 3);
}

ZORB_TEST_MAIN(WorkerThreadsTests)
#include "WorkerThreadsTests.moc"
