#include <QtTest/QtTest>

#include "LogCapture.h"
#include "NLPacket.h"
#include "SentPacketHistory.h"
#include "TestHome.h"
#include "udt/PacketList.h"

using namespace udt;

namespace {

QVector<qint64> payloadSizes(PacketList& list) {
    QVector<qint64> sizes;
    for (const auto& packet : list.packets()) {
        sizes << packet->getPayloadSize();
    }
    return sizes;
}

} // namespace

class PacketListTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void orderedListSplitsAndNumbers();
    void unorderedListKeepsWritesWhole();
    void unorderedWriteTooLargeFails();
    void segmentMovesWhole();
    void segmentTooLargeRollsBack();
    void emptyListSendsHeaderOnly();
    void extendedHeaderTooLarge();
    void historyKeepsTheLastPackets();
    void historyWrapsSixteenBits();
};

void PacketListTests::orderedListSplitsAndNumbers() {
    auto list = PacketList::create(0, QByteArray(), true, true);
    QCOMPARE(list->write(QByteArray(3000, 'o')), qint64(3000));
    QCOMPARE(list->getNumPackets(), size_t(3));
    QCOMPARE(list->getDataSize(), size_t(3000));
    list->closeCurrentPacket();
    QCOMPARE(payloadSizes(*list), QVector<qint64>({1452, 1452, 96}));

    list->preparePackets(7);
    const QVector<Packet::PacketPosition> positions{Packet::FIRST, Packet::MIDDLE, Packet::LAST};
    int part = 0;
    for (const auto& packet : list->packets()) {
        QCOMPARE(packet->getMessageNumber(), Packet::MessageNumber(7));
        QCOMPARE(packet->getPacketPosition(), positions[part]);
        QCOMPARE(packet->getMessagePartNumber(), Packet::MessagePartNumber(part));
        ++part;
    }

    auto single = PacketList::create(0, QByteArray(), true, true);
    single->write("one");
    single->closeCurrentPacket();
    single->preparePackets(8);
    QCOMPARE(single->packets().front()->getPacketPosition(), Packet::ONLY);
}

void PacketListTests::unorderedListKeepsWritesWhole() {
    auto list = PacketList::create(0);
    QCOMPARE(list->write(QByteArray(1000, 'a')), qint64(1000));
    QCOMPARE(list->write(QByteArray(1000, 'b')), qint64(1000));
    list->closeCurrentPacket();
    QCOMPARE(payloadSizes(*list), QVector<qint64>({1000, 1000}));
    QCOMPARE(list->packets().back()->getPayload()[0], 'b');
}

void PacketListTests::unorderedWriteTooLargeFails() {
    zorb::test::LogCapture log;
    auto list = PacketList::create(0);
    list->write("x");
    QCOMPARE(list->write(QByteArray(1461, 'x')), qint64(-1));
    QCOMPARE(list->getDataSize(), size_t(1));
    QVERIFY(log.texts().join('\n').contains("attempted to write data to an unordered packet"));
}

void PacketListTests::segmentMovesWhole() {
    auto list = PacketList::create(0, QByteArray("HDR"));
    list->write(QByteArray(1000, 'a'));
    list->startSegment();
    list->write(QByteArray(300, 's'));
    list->write(QByteArray(300, 't'));
    list->endSegment();
    list->closeCurrentPacket();
    // The segment left the first packet whole and follows the header of the second.
    QCOMPARE(payloadSizes(*list), QVector<qint64>({1003, 603}));
    const auto& second = list->packets().back();
    QCOMPARE(QByteArray(second->getPayload(), 4), QByteArray("HDRs"));
}

void PacketListTests::segmentTooLargeRollsBack() {
    auto list = PacketList::create(0);
    list->write(QByteArray(100, 'a'));
    list->startSegment();
    list->write(QByteArray(1000, 's'));
    QCOMPARE(list->write(QByteArray(500, 't')), qint64(-1));
    list->endSegment();
    list->closeCurrentPacket();
    QCOMPARE(payloadSizes(*list), QVector<qint64>({100}));
}

void PacketListTests::emptyListSendsHeaderOnly() {
    auto list = PacketList::create(0, QByteArray("head"), true, true);
    list->closeCurrentPacket(true);
    QCOMPARE(payloadSizes(*list), QVector<qint64>({4}));
    auto nothing = PacketList::create(0);
    nothing->closeCurrentPacket();
    QCOMPARE(nothing->getNumPackets(), size_t(0));
}

void PacketListTests::extendedHeaderTooLarge() {
    zorb::test::LogCapture log;
    auto list = PacketList::create(0, QByteArray(1500, 'h'));
    list->write("x");
    list->closeCurrentPacket();
    QCOMPARE(payloadSizes(*list), QVector<qint64>({1}));
    QVERIFY(log.texts().join('\n').contains("Could not write extendedHeader"));
}

void PacketListTests::historyKeepsTheLastPackets() {
    SentPacketHistory history(1000);
    for (int i = 0; i < 1500; ++i) {
        auto packet = NLPacket::create(PacketType::EntityEdit);
        packet->writePrimitive(i);
        history.packetSent(uint16_t(i), *packet);
    }
    const NLPacket* newest = history.getPacket(1499);
    QVERIFY(newest);
    int value = 0;
    memcpy(&value, newest->getPayload(), sizeof(value));
    QCOMPARE(value, 1499);
    const NLPacket* oldest = history.getPacket(1499 - 999);
    QVERIFY(oldest);
    memcpy(&value, oldest->getPayload(), sizeof(value));
    QCOMPARE(value, 500);
    QVERIFY(!history.getPacket(1499 - 1000));
    QVERIFY(!history.getPacket(1500));
}

void PacketListTests::historyWrapsSixteenBits() {
    zorb::test::LogCapture log;
    SentPacketHistory history(10);
    history.packetSent(0xFFFE);
    QVERIFY(log.texts().join('\n').contains("Unexpected sequence number"));
    log.clear();
    history.packetSent(0xFFFF, *NLPacket::create(PacketType::EntityEdit));
    history.packetSent(0, *NLPacket::create(PacketType::EntityEdit));
    QVERIFY(log.texts().isEmpty());
    QVERIFY(history.getPacket(0xFFFF));
    QVERIFY(history.getPacket(0));
}

ZORB_TEST_MAIN(PacketListTests)
#include "PacketListTests.moc"
