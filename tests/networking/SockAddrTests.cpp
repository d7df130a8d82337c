#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtTest/QtTest>

#include <unordered_map>

#include "SockAddr.h"
#include "TestHome.h"

class SockAddrTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void literalMakesNoLookup();
    void debugForm_data();
    void debugForm();
    void typeTakesPartInEqualityOnly();
    void fnvHashIsPinned();
    void streamKeepsType();
    void copyAndAssignCarryName();
    void nullAndClear();
    void blockingLookupOfLocalhost();
};

void SockAddrTests::literalMakesNoLookup() {
    SockAddr address(SocketType::UDP, QString("127.0.0.1"), 40102);
    QSignalSpy completed(&address, &SockAddr::lookupCompleted);
    QSignalSpy failed(&address, &SockAddr::lookupFailed);
    QCoreApplication::processEvents();
    QCOMPARE(address.getAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(address.toString(), QString("127.0.0.1:40102"));
    QCOMPARE(completed.count() + failed.count(), 0);
}

void SockAddrTests::debugForm_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("noQuote");
    QTest::addColumn<QString>("expected");
    QTest::newRow("udp unquoted") << int(SocketType::UDP) << true << "UDP 10.0.0.5:40102 next ";
    QTest::newRow("webrtc unquoted") << int(SocketType::WebRTC) << true << "WebRTC 10.0.0.5:40102 next ";
    QTest::newRow("udp quoted") << int(SocketType::UDP) << false << "\"UDP \"\"10.0.0.5\":40102 \"next\" ";
    QTest::newRow("unknown quoted") << int(SocketType::Unknown) << false << "\"\"\"10.0.0.5\":40102 \"next\" ";
}

void SockAddrTests::debugForm() {
    QFETCH(int, type);
    QFETCH(bool, noQuote);
    QFETCH(QString, expected);
    SockAddr address(static_cast<SocketType>(type), QHostAddress("10.0.0.5"), 40102);
    QString text;
    QDebug debug(&text);
    if (noQuote) {
        debug.noquote();
    }
    debug << address << QString("next");
    QCOMPARE(text, expected);

    QString empty;
    QDebug(&empty).noquote() << SockAddr();
    QCOMPARE(empty, QString(":0 "));
}

void SockAddrTests::typeTakesPartInEqualityOnly() {
    const SockAddr udp(SocketType::UDP, QHostAddress("10.0.0.1"), 5000);
    const SockAddr webrtc(SocketType::WebRTC, QHostAddress("10.0.0.1"), 5000);
    QVERIFY(udp != webrtc);
    QCOMPARE(qHash(udp, 7), qHash(webrtc, 7));
    QCOMPARE(std::hash<SockAddr>()(udp), std::hash<SockAddr>()(webrtc));
    QVERIFY(udp == SockAddr(SocketType::UDP, QHostAddress("10.0.0.1"), 5000));
    QVERIFY(udp != SockAddr(SocketType::UDP, QHostAddress("10.0.0.1"), 5001));
}

void SockAddrTests::fnvHashIsPinned() {
    // 64-bit FNV-1a over the address's four bytes, least significant first, XOR the same over the
    // port's two bytes; figures computed independently with Python.
    const SockAddr address(SocketType::UDP, QHostAddress("127.0.0.1"), 40102);
    const uint64_t fnvAddress = 0xad2b317747990669ull;
    const uint64_t fnvPort = 0x09716807b5f9dd7full;
    QCOMPARE(static_cast<uint64_t>(std::hash<SockAddr>()(address)), fnvAddress ^ fnvPort);

    std::unordered_map<SockAddr, int> table;
    table[address] = 1;
    table[SockAddr(SocketType::UDP, QHostAddress("127.0.0.1"), 40103)] = 2;
    QCOMPARE(table.at(address), 1);
    QCOMPARE(table.size(), size_t(2));
}

void SockAddrTests::streamKeepsType() {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << SockAddr(SocketType::UDP, QHostAddress("192.168.1.20"), 51000);
    }
    // QHostAddress's stream form (protocol byte, IPv4 word), then the port as a signed 16-bit.
    QCOMPARE(bytes.toHex(), QByteArray("00c0a80114c738"));
    SockAddr read(SocketType::WebRTC, QHostAddress("10.0.0.1"), 1);
    QDataStream in(bytes);
    in >> read;
    QCOMPARE(read.getType(), SocketType::WebRTC);
    QCOMPARE(read.getAddress(), QHostAddress("192.168.1.20"));
    QCOMPARE(read.getPort(), quint16(51000));
}

void SockAddrTests::copyAndAssignCarryName() {
    SockAddr named(SocketType::UDP, QHostAddress("10.0.0.1"), 5);
    named.setObjectName("Audio Mixer");
    SockAddr copy(named);
    QCOMPARE(copy.objectName(), QString("Audio Mixer"));
    SockAddr assigned;
    assigned = named;
    QCOMPARE(assigned.objectName(), QString("Audio Mixer"));
    QVERIFY(assigned == named);
}

void SockAddrTests::nullAndClear() {
    QVERIFY(SockAddr().isNull());
    SockAddr address(SocketType::WebRTC, QHostAddress("10.0.0.1"), 5);
    QVERIFY(!address.isNull());
    address.clear();
    QVERIFY(address.isNull());
    QCOMPARE(address.getType(), SocketType::WebRTC);
}

void SockAddrTests::blockingLookupOfLocalhost() {
    // "localhost" resolves from the hosts file, without any network traffic.
    SockAddr address(SocketType::UDP, QString("localhost"), 7, true);
    QCOMPARE(address.getAddress(), QHostAddress(QHostAddress::LocalHost));
}

ZORB_TEST_MAIN(SockAddrTests)
#include "SockAddrTests.moc"
