#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "NLPacket.h"
#include "PacketHeaders.h"
#include "TestHome.h"

class PacketHeadersTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versions_data();
    void versions();
    void headerSets();
    void textForm_data();
    void textForm();
    void signatureMatchesIndependentMd5();
    void signatureForms();
};

void PacketHeadersTests::versions_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("version");
    QTest::newRow("Unknown") << 0 << 22;
    QTest::newRow("DomainList") << 2 << 25;
    QTest::newRow("PingReply") << 4 << 22;
    QTest::newRow("EntityData") << 41 << 147;
    QTest::newRow("EntityQueryInitialResultsComplete") << 99 << 92;
    QTest::newRow("WebRTCSignaling") << 105 << 22;
    QTest::newRow("beyond the table") << 200 << 22;
}

void PacketHeadersTests::versions() {
    QFETCH(int, type);
    QFETCH(int, version);
    QCOMPARE(int(versionForPacketType(static_cast<PacketType>(type))), version);
}

void PacketHeadersTests::headerSets() {
    QCOMPARE(NUM_PACKET_TYPE, 106);
    QCOMPARE(unsourcedPacketTypes().size(), 38);
    QCOMPARE(unverifiedPacketTypes().size(), 10);
    QVERIFY(unsourcedPacketTypes().contains(PacketType::StopNode));
    QVERIFY(unverifiedPacketTypes().contains(PacketType::StopNode));
    QCOMPARE(NLPacket::localHeaderSize(PacketType::StopNode), 2);
    QCOMPARE(NLPacket::localHeaderSize(PacketType::DomainList), 2);
    QCOMPARE(NLPacket::localHeaderSize(PacketType::NodeJsonStats), 4);
    QCOMPARE(NLPacket::localHeaderSize(PacketType::AvatarData), 20);
}

void PacketHeadersTests::textForm_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0 (Unknown) after ";
    QTest::newRow("2") << 2 << "2 (DomainList) after ";
    QTest::newRow("57") << 57 << "57 (MessagesData) after ";
    QTest::newRow("no name") << 150 << "150 () after ";
}

void PacketHeadersTests::textForm() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QString written;
    // The type switches the line to unquoted text; a string before it stays quoted.
    QDebug(&written) << static_cast<PacketType>(type) << QString("after");
    QCOMPARE(written, text);
}

void PacketHeadersTests::signatureMatchesIndependentMd5() {
    QByteArray versions;
    for (int i = 0; i < NUM_PACKET_TYPE; ++i) {
        versions += char(versionForPacketType(static_cast<PacketType>(i)));
    }
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import hashlib,sys; print(hashlib.md5(bytes([106]) + sys.stdin.buffer.read()).hexdigest())"});
    if (!python.waitForStarted(10000)) {
        QSKIP("/usr/bin/python3 is not available");
    }
    python.write(versions);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    const QByteArray expected = python.readAllStandardOutput().trimmed();
    QCOMPARE(protocolVersionsSignatureHex().toLatin1(), expected);
    QCOMPARE(versions.at(0), char(22));
    QCOMPARE(versions.at(1), char(17));
}

void PacketHeadersTests::signatureForms() {
    const QByteArray signature = protocolVersionsSignature();
    QCOMPARE(signature.size(), 16);
    QCOMPARE(protocolVersionsSignatureBase64(), QString::fromLatin1(signature.toBase64()));
    QCOMPARE(protocolVersionsSignatureBase64().size(), 24);
    QCOMPARE(protocolVersionsSignatureHex().size(), 32);
    const auto versions = protocolVersionsMap();
    QCOMPARE(versions.size(), 106);
    QCOMPARE(int(versions.value(PacketType::EntityEdit)), 147);
    QCOMPARE(versions.firstKey(), PacketType::Unknown);
}

ZORB_TEST_MAIN(PacketHeadersTests)
#include "PacketHeadersTests.moc"
