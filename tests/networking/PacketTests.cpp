#include <cstring>

#include <QtTest/QtTest>

#include "TestHome.h"
#include "udt/ControlPacket.h"
#include "udt/Packet.h"
#include "udt/SequenceNumber.h"

using namespace udt;

namespace {

QByteArray wireBytes(const BasePacket& packet) {
    return QByteArray(packet.getData(), int(packet.getDataSize()));
}

std::unique_ptr<char[]> bufferOf(const QByteArray& bytes) {
    std::unique_ptr<char[]> buffer(new char[std::max(bytes.size(), 1)]);
    memcpy(buffer.get(), bytes.constData(), bytes.size());
    return buffer;
}

std::unique_ptr<Packet> receive(const QByteArray& bytes) {
    return Packet::fromReceivedPacket(bufferOf(bytes), bytes.size(), SockAddr());
}

} // namespace

class PacketTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizes();
    void headerRoundTrip();
    void headerBitsArePinned_data();
    void headerBitsArePinned();
    void controlHeader_data();
    void controlHeader();
    void obfuscation();
    void malformedDatagrams_data();
    void malformedDatagrams();
    void writeStringAndReset();
    void writesPastCapacityFail();
    void sequenceNumbers_data();
    void sequenceNumbers();
    void sequenceLengthAcrossWrap();
};

void PacketTests::sizes() {
    auto packet = Packet::create();
    QCOMPARE(packet->getPayloadCapacity(), qint64(1460));
    QCOMPARE(Packet::create(-1, true, true)->getPayloadCapacity(), qint64(1452));
    QCOMPARE(Packet::maxPayloadSize(false), 1460);
    QCOMPARE(Packet::maxPayloadSize(true), 1452);
    packet->write("abcd", 4);
    QCOMPARE(packet->getDataSize(), qint64(8));
    QCOMPARE(packet->getWireSize(), qint64(36));
    // An explicit size names the payload of a plain packet; a message part loses 8 of it.
    QCOMPARE(Packet::create(100)->getPayloadCapacity(), qint64(100));
    QCOMPARE(Packet::create(100, false, true)->getPayloadCapacity(), qint64(92));
}

void PacketTests::headerRoundTrip() {
    auto packet = Packet::create(-1, true, true);
    packet->writeSequenceNumber(SequenceNumber(0x7FFFFFF));
    packet->writeMessageNumber(0x3FFFFFFF, Packet::MIDDLE, 5);
    packet->write("payload");
    packet->obfuscate(Packet::ObfuscationL3);

    const QByteArray bytes = wireBytes(*packet);
    QVERIFY(!(uchar(bytes[3]) & 0x80));
    auto received = receive(bytes);
    QVERIFY(received);
    QVERIFY(received->isReliable());
    QVERIFY(received->isPartOfMessage());
    QCOMPARE(received->getSequenceNumber(), SequenceNumber(0x7FFFFFF));
    QCOMPARE(received->getMessageNumber(), Packet::MessageNumber(0x3FFFFFFF));
    QCOMPARE(received->getPacketPosition(), Packet::MIDDLE);
    QCOMPARE(received->getMessagePartNumber(), Packet::MessagePartNumber(5));
    // Unscrambled on receipt and back at level 0.
    QCOMPARE(received->getObfuscationLevel(), Packet::NoObfuscation);
    QCOMPARE(QByteArray(received->getPayload(), int(received->getPayloadSize())), QByteArray("payload"));
}

void PacketTests::headerBitsArePinned_data() {
    QTest::addColumn<bool>("reliable");
    QTest::addColumn<bool>("message");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("plain") << false << false << 1 << QByteArray("01000000");
    QTest::newRow("reliable") << true << false << 0x123456 << QByteArray("56341240");
    QTest::newRow("message part first, 7, part 0") << true << true << 0x7FFFFFF
                                                   << QByteArray("ffffff67"
                                                                 "07000080"
                                                                 "00000000");
}

void PacketTests::headerBitsArePinned() {
    QFETCH(bool, reliable);
    QFETCH(bool, message);
    QFETCH(int, sequence);
    QFETCH(QByteArray, header);
    auto packet = Packet::create(-1, reliable, message);
    packet->writeSequenceNumber(SequenceNumber(sequence));
    if (message) {
        packet->writeMessageNumber(7, Packet::FIRST, 0);
    }
    QCOMPARE(wireBytes(*packet).toHex(), header);
}

void PacketTests::controlHeader_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("ACK") << int(ControlPacket::ACK) << QByteArray("00000080");
    QTest::newRow("Handshake") << int(ControlPacket::Handshake) << QByteArray("00000180");
    QTest::newRow("HandshakeACK") << int(ControlPacket::HandshakeACK) << QByteArray("00000280");
    QTest::newRow("HandshakeRequest") << int(ControlPacket::HandshakeRequest) << QByteArray("00000380");
}

void PacketTests::controlHeader() {
    QFETCH(int, type);
    QFETCH(QByteArray, header);
    auto packet = ControlPacket::create(static_cast<ControlPacket::Type>(type), 0);
    QCOMPARE(wireBytes(*packet).toHex(), header);
    auto received = ControlPacket::fromReceivedPacket(bufferOf(QByteArray::fromHex(header)), 4, SockAddr());
    QVERIFY(received);
    QCOMPARE(int(received->getType()), type);
    QCOMPARE(received->getPayloadSize(), qint64(0));
}

void PacketTests::obfuscation() {
    const QByteArray payload("0123456789abcdefXYZ");
    auto packet = Packet::create(-1, true, false);
    packet->write(payload);
    const QByteArray plain = wireBytes(*packet);

    packet->obfuscate(Packet::ObfuscationL1);
    QCOMPARE(wireBytes(*packet), wireBytes(*packet));
    const QByteArray level1 = wireBytes(*packet);
    packet->obfuscate(Packet::ObfuscationL1);
    QCOMPARE(wireBytes(*packet), level1);

    packet->obfuscate(Packet::ObfuscationL2);
    const QByteArray level2 = wireBytes(*packet);
    QCOMPARE((uchar(level2[3]) >> 3) & 0x3, 2);
    // Byte i of the region is XORed with byte (i mod 8) of the key, taken little-endian.
    const uint64_t key = Packet::obfuscationKey(Packet::ObfuscationL2);
    for (int i = 0; i < payload.size(); ++i) {
        QCOMPARE(uchar(level2[4 + i]), uchar(uchar(payload[i]) ^ uchar(key >> (8 * (i % 8)))));
    }

    auto received = receive(level2);
    QCOMPARE(received->getObfuscationLevel(), Packet::NoObfuscation);
    QCOMPARE(wireBytes(*received), plain);

    packet->obfuscate(Packet::NoObfuscation);
    QCOMPARE(wireBytes(*packet), plain);
}

void PacketTests::malformedDatagrams_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("three bytes") << QByteArray::fromHex("010000");
    QTest::newRow("message flag with 4 bytes") << QByteArray::fromHex("01000020");
    QTest::newRow("message flag with 11 bytes") << QByteArray::fromHex("0100002000000000000000");
    QTest::newRow("control bit") << QByteArray::fromHex("00000080");
}

void PacketTests::malformedDatagrams() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!Packet::hasValidHeader(bytes.constData(), bytes.size()));
    QVERIFY(!receive(bytes));
    if (bytes.size() < 4) {
        QVERIFY(!ControlPacket::fromReceivedPacket(bufferOf(bytes), bytes.size(), SockAddr()));
    }
}

void PacketTests::writeStringAndReset() {
    auto packet = Packet::create();
    QCOMPARE(packet->writeString("abc"), qint64(7));
    QCOMPARE(QByteArray(packet->getPayload(), int(packet->getPayloadSize())).toHex(), QByteArray("03000000616263"));
    QCOMPARE(packet->writeString(QString()), qint64(4));
    packet->reset();
    QCOMPARE(packet->getPayloadSize(), qint64(0));
    QCOMPARE(packet->pos(), qint64(0));

    auto received = receive(QByteArray::fromHex("01000000aabbcc"));
    QVERIFY(received->reset());
    QCOMPARE(received->getPayloadSize(), qint64(3));
    received->setPayloadSize(1);
    QCOMPARE(received->getPayloadSize(), qint64(3));
    char bytes[8];
    QCOMPARE(received->read(bytes, 8), qint64(3));
    QCOMPARE(received->read(bytes, 8), qint64(0));
}

void PacketTests::writesPastCapacityFail() {
    auto packet = Packet::create(10);
    QCOMPARE(packet->write(QByteArray(11, 'x')), qint64(-1));
    QCOMPARE(packet->getPayloadSize(), qint64(0));
    QCOMPARE(packet->write(QByteArray(10, 'x')), qint64(10));
    packet->setPayloadSize(11);
    QCOMPARE(packet->getPayloadSize(), qint64(10));
    // A message header can't be written over the payload of a packet laid out without room for it.
    packet->writeMessageNumber(1, Packet::ONLY, 0);
    QVERIFY(!packet->isPartOfMessage());
}

void PacketTests::sequenceNumbers_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("less");
    QTest::newRow("plain") << 5 << 10 << true;
    QTest::newRow("plain reversed") << 10 << 5 << false;
    QTest::newRow("across the wrap") << 0x7FFFFFF << 0 << true;
    QTest::newRow("across the wrap reversed") << 0 << 0x7FFFFFF << false;
    QTest::newRow("just inside the window") << 0 << 0x3FFFFFE << true;
    QTest::newRow("at the window") << 0 << 0x3FFFFFF << false;
    QTest::newRow("equal") << 7 << 7 << false;
}

void PacketTests::sequenceNumbers() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(bool, less);
    QCOMPARE(SequenceNumber(a) < SequenceNumber(b), less);
    QCOMPARE(SequenceNumber(b) > SequenceNumber(a), less);
    QCOMPARE(SequenceNumber(a) >= SequenceNumber(b), !less);
}

void PacketTests::sequenceLengthAcrossWrap() {
    QCOMPARE(sequenceLength(SequenceNumber(0x7FFFFFE), SequenceNumber(1)), 4);
    QCOMPARE(sequenceLength(SequenceNumber(3), SequenceNumber(3)), 1);
    QCOMPARE(SequenceNumber(0) - 1, SequenceNumber(0x7FFFFFF));
    QCOMPARE(SequenceNumber(0x7FFFFFF) + 1, SequenceNumber(0));
    QCOMPARE(SequenceNumber(5) - 10, SequenceNumber(0x7FFFFFB));
    QCOMPARE(SequenceNumber(0x8000000u), SequenceNumber(0x7FFFFFF));
    SequenceNumber number(0x7FFFFFF);
    QCOMPARE(++number, SequenceNumber(0));
    QCOMPARE(--number, SequenceNumber(0x7FFFFFF));
}

ZORB_TEST_MAIN(PacketTests)
#include "PacketTests.moc"
