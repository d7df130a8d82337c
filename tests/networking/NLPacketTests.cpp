#include <cstring>

#include <QtCore/QProcess>
#include <QtCore/QUuid>
#include <QtTest/QtTest>

#include "HMACAuth.h"
#include "NLPacket.h"
#include "NLPacketList.h"
#include "TestHome.h"

namespace {

const QUuid SECRET("{6f1d2c3b-4a59-4e8f-9a7b-0c1d2e3f4a5b}");

std::unique_ptr<char[]> bufferOf(const QByteArray& bytes) {
    std::unique_ptr<char[]> buffer(new char[std::max(bytes.size(), 1)]);
    memcpy(buffer.get(), bytes.constData(), bytes.size());
    return buffer;
}

QByteArray wireBytes(const udt::BasePacket& packet) {
    return QByteArray(packet.getData(), int(packet.getDataSize()));
}

} // namespace

class NLPacketTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void payloadOffsets_data();
    void payloadOffsets();
    void explicitSizeAndVersion();
    void sourceIDBytes();
    void receivedRoundTrip();
    void hashCoversPayloadOnly();
    void hmacMatchesIndependentHmac();
    void hmacRestartsAfterEachFinish();
    void truncatedHeaders_data();
    void truncatedHeaders();
    void listPacketsCarryTheHeader();
};

void NLPacketTests::payloadOffsets_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("message");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("maxPayload");
    QTest::newRow("DomainList") << int(PacketType::DomainList) << false << 6 << 1458;
    QTest::newRow("DomainList part") << int(PacketType::DomainList) << true << 14 << 1450;
    QTest::newRow("NodeJsonStats") << int(PacketType::NodeJsonStats) << false << 8 << 1456;
    QTest::newRow("AvatarData") << int(PacketType::AvatarData) << false << 24 << 1440;
}

void NLPacketTests::payloadOffsets() {
    QFETCH(int, type);
    QFETCH(bool, message);
    QFETCH(int, offset);
    QFETCH(int, maxPayload);
    auto packet = NLPacket::create(static_cast<PacketType>(type), -1, false, message);
    QCOMPARE(int(packet->getPayload() - packet->getData()), offset);
    QCOMPARE(NLPacket::maxPayloadSize(static_cast<PacketType>(type), message), maxPayload);
    QCOMPARE(packet->getPayloadCapacity(), qint64(maxPayload));
}

void NLPacketTests::explicitSizeAndVersion() {
    auto packet = NLPacket::create(PacketType::AvatarData, 100);
    QCOMPARE(packet->getPayloadCapacity(), qint64(100));
    QCOMPARE(packet->getPayload() - packet->getData() + packet->getPayloadCapacity(), qint64(4 + 20 + 100));
    QCOMPARE(uchar(packet->getData()[4]), uchar(6));
    QCOMPARE(uchar(packet->getData()[5]), uchar(55));
    auto versioned = NLPacket::create(PacketType::AvatarData, -1, false, false, 5);
    QCOMPARE(versioned->getVersion(), PacketVersion(5));
    QCOMPARE(uchar(versioned->getData()[5]), uchar(5));
}

void NLPacketTests::sourceIDBytes() {
    auto packet = NLPacket::create(PacketType::Ping);
    packet->writeSourceID(0x1234);
    QCOMPARE(QByteArray(packet->getData() + 6, 2).toHex(), QByteArray("3412"));
    QCOMPARE(NLPacket::sourceIDInHeader(*packet), NLPacket::LocalID(0x1234));
    // Unsourced types have no field for it; the payload stays untouched.
    auto unsourced = NLPacket::create(PacketType::DomainList);
    unsourced->write("xy", 2);
    unsourced->writeSourceID(0x1234);
    QCOMPARE(QByteArray(unsourced->getPayload(), 2), QByteArray("xy"));
}

void NLPacketTests::receivedRoundTrip() {
    auto packet = NLPacket::create(PacketType::EntityQuery, -1, true, false);
    packet->writeSourceID(77);
    packet->write("query");
    const QByteArray bytes = wireBytes(*packet);
    auto received = NLPacket::fromReceivedPacket(bufferOf(bytes), bytes.size(), SockAddr());
    QVERIFY(received);
    QCOMPARE(received->getType(), PacketType::EntityQuery);
    QCOMPARE(received->getVersion(), versionForPacketType(PacketType::EntityQuery));
    QCOMPARE(received->getSourceID(), NLPacket::LocalID(77));
    QVERIFY(received->isReliable());
    QCOMPARE(received->readAll(), QByteArray("query"));

    auto copy = NLPacket::createCopy(*received);
    QCOMPARE(copy->getSourceID(), NLPacket::LocalID(77));
    QCOMPARE(wireBytes(*copy), bytes);
}

void NLPacketTests::hashCoversPayloadOnly() {
    HMACAuth auth;
    QVERIFY(auth.setKeyFromUuid(SECRET));
    auto packet = NLPacket::create(PacketType::AvatarData);
    packet->write("avatar bytes");
    packet->writeSourceID(9);
    packet->writeVerificationHash(auth);
    QCOMPARE(NLPacket::verificationHashInHeader(*packet), NLPacket::computeVerificationHash(*packet, auth));

    packet->writeSourceID(10);
    QCOMPARE(NLPacket::verificationHashInHeader(*packet), NLPacket::computeVerificationHash(*packet, auth));

    packet->getPayload()[0] ^= 1;
    QVERIFY(NLPacket::verificationHashInHeader(*packet) != NLPacket::computeVerificationHash(*packet, auth));
}

void NLPacketTests::hmacMatchesIndependentHmac() {
    HMACAuth auth;
    QVERIFY(auth.setKeyFromUuid(SECRET));
    const QByteArray message("The payload of one node packet");
    HMACAuth::HMACHash digest;
    QVERIFY(auth.hashData(digest, message.constData(), message.size()));
    const QByteArray ours(reinterpret_cast<const char*>(digest.data()), int(digest.size()));

    QProcess python;
    python.start("/usr/bin/python3", {"-c",
                                      "import hmac,hashlib,sys; k=bytes.fromhex(sys.argv[1]); "
                                      "print(hmac.new(k, sys.stdin.buffer.read(), hashlib.md5).hexdigest())",
                                      QString::fromLatin1(SECRET.toRfc4122().toHex())});
    if (!python.waitForStarted(10000)) {
        QSKIP("/usr/bin/python3 is not available");
    }
    python.write(message);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(ours.toHex(), python.readAllStandardOutput().trimmed());
}

void NLPacketTests::hmacRestartsAfterEachFinish() {
    HMACAuth auth;
    HMACAuth::HMACHash unkeyed{1, 2, 3};
    QVERIFY(!auth.hashData(unkeyed, "x", 1));
    QCOMPARE(unkeyed, HMACAuth::HMACHash({1, 2, 3}));

    QVERIFY(auth.setKeyFromUuid(SECRET));
    HMACAuth::HMACHash first;
    HMACAuth::HMACHash second;
    QVERIFY(auth.hashData(first, "same bytes", 10));
    QVERIFY(auth.hashData(second, "same bytes", 10));
    QCOMPARE(first.size(), size_t(16));
    QCOMPARE(first, second);

    HMACAuth badMethod(static_cast<HMACAuth::Method>(9));
    QVERIFY(!badMethod.setKeyFromUuid(SECRET));
}

void NLPacketTests::truncatedHeaders_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    // Transport word, then type and version (and source ID and hash for sourced types).
    QTest::newRow("no node-layer header") << QByteArray::fromHex("01000000") << false;
    QTest::newRow("type only") << QByteArray::fromHex("0100000002") << false;
    QTest::newRow("unsourced whole") << QByteArray::fromHex("010000000219") << true;
    QTest::newRow("unverified without source ID") << QByteArray::fromHex("01000000210016") << false;
    QTest::newRow("unverified whole") << QByteArray::fromHex("0100000021160100") << true;
    QTest::newRow("verified with short hash")
        << (QByteArray::fromHex("01000000063701000102") + QByteArray(13, 0)) << false;
    QTest::newRow("verified whole") << (QByteArray::fromHex("0100000006370100") + QByteArray(16, 0)) << true;
    QTest::newRow("message part, header cut") << QByteArray::fromHex("010000200000000000000000") << false;
}

void NLPacketTests::truncatedHeaders() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const quint64 before = NLPacket::malformedPacketCount();
    auto packet = NLPacket::fromReceivedPacket(bufferOf(bytes), bytes.size(), SockAddr());
    QCOMPARE(bool(packet), valid);
    QCOMPARE(NLPacket::malformedPacketCount() - before, quint64(valid ? 0 : 1));
    if (packet) {
        QCOMPARE(packet->getPayloadSize(), qint64(0));
    }
    auto transport = udt::Packet::fromReceivedPacket(bufferOf(bytes), bytes.size(), SockAddr());
    if (transport && !valid) {
        // The raw readers answer with nothing rather than read past the datagram.
        QVERIFY(NLPacket::verificationHashInHeader(*transport).isEmpty());
    }
}

void NLPacketTests::listPacketsCarryTheHeader() {
    auto list = NLPacketList::create(PacketType::EntityEdit, QByteArray(), true, true);
    QCOMPARE(list->maxPayloadSize(), qint64(1432));
    list->write(QByteArray(3000, 'e'));
    list->closeCurrentPacket();
    QCOMPARE(list->getNumPackets(), size_t(3));
    for (const auto& packet : list->packets()) {
        auto* nlPacket = qobject_cast<NLPacket*>(packet.get());
        QVERIFY(nlPacket);
        QCOMPARE(nlPacket->getType(), PacketType::EntityEdit);
        QVERIFY(nlPacket->isPartOfMessage());
        QVERIFY(nlPacket->isReliable());
        QCOMPARE(NLPacket::typeInHeader(*nlPacket), PacketType::EntityEdit);
    }
}

ZORB_TEST_MAIN(NLPacketTests)
#include "NLPacketTests.moc"
