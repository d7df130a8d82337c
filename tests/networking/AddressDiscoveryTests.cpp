// Public address discovery: STUN replies matched to our requests and walked safely, the failure
// path run once, local address changes, the local-server port segment, and the ping packets.

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QUdpSocket>

#include <QtTest/QtTest>
#include <thread>

#include <unistd.h>

#include "Clock.h"
#include "LimitedNodeList.h"
#include "LocalServerPort.h"
#include "LogCapture.h"
#include "ReceivedMessage.h"
#include "TestHome.h"
#include "udt/Socket.h"

namespace {
const QByteArray RFC_TRANSACTION = QByteArray::fromHex("b7e7a701bc34d686fa87dfae");

QByteArray rfc5769Response() {
    QFile file(qEnvironmentVariable("ZORB_TEST_DATA") + "/stun/rfc5769-ipv4-response.bin");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray attribute(quint16 type, const QByteArray& value) {
    QByteArray out(4, '\0');
    qToBigEndian<quint16>(type, out.data());
    qToBigEndian<quint16>(quint16(value.size()), out.data() + 2);
    out += value;
    while (out.size() % 4) {
        out += '\0';
    }
    return out;
}

QByteArray xorMapped(quint8 family = 1) {
    QByteArray value(8, '\0');
    value[1] = char(family);
    qToBigEndian<quint16>(quint16(5000 ^ 0x2112), value.data() + 2);
    qToBigEndian<quint32>(QHostAddress("10.1.2.3").toIPv4Address() ^ 0x2112A442, value.data() + 4);
    return attribute(0x0020, value);
}

QByteArray response(const QByteArray& attributes, quint16 type = 0x0101,
                    const QByteArray& transaction = RFC_TRANSACTION) {
    QByteArray out(20, '\0');
    qToBigEndian<quint16>(type, out.data());
    qToBigEndian<quint16>(quint16(attributes.size()), out.data() + 2);
    qToBigEndian<quint32>(0x2112A442, out.data() + 4);
    out.replace(8, 12, transaction);
    return out + attributes;
}

std::unique_ptr<ReceivedMessage> received(const std::unique_ptr<NLPacket>& packet, const SockAddr& sender) {
    std::unique_ptr<char[]> bytes(new char[size_t(packet->getDataSize())]);
    memcpy(bytes.get(), packet->getData(), size_t(packet->getDataSize()));
    auto copy = NLPacket::fromReceivedPacket(std::move(bytes), packet->getDataSize(), sender);
    return std::make_unique<ReceivedMessage>(*copy);
}
} // namespace

class AddressDiscoveryTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stunResponses_data();
    void stunResponses();
    void stunFailureRunsOnce();
    void stunRepliesThroughSocket();
    void localAddressChanges();
    void localServerPort();
    void pingPackets();
    void socketLocalPort();
    void localAddressProbe();
};

void AddressDiscoveryTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
    qputenv("ZORB_STUN_SERVER", "");
}

void AddressDiscoveryTests::stunResponses_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("mapped");

    const QByteArray rfc = rfc5769Response();
    QTest::newRow("RFC 5769 IPv4 response") << rfc << "192.0.2.1:32853";
    QTest::newRow("MAPPED-ADDRESS first")
        << response(attribute(0x0001, QByteArray(8, '\1')) + xorMapped()) << "10.1.2.3:5000";
    QTest::newRow("5-byte attribute padded") << response(attribute(0x8022, "fake!") + xorMapped()) << "10.1.2.3:5000";
    QTest::newRow("IPv6 family skipped") << response(xorMapped(2)) << "";
    QTest::newRow("no attributes") << response(QByteArray()) << "";
    QTest::newRow("unknown transaction") << response(xorMapped(), 0x0101, QByteArray(12, '\x5a')) << "";
    QTest::newRow("error response type") << response(xorMapped(), 0x0111) << "";
    QTest::newRow("request type") << response(xorMapped(), 0x0001) << "";
    QByteArray badCookie = response(xorMapped());
    badCookie[4] = 0;
    QTest::newRow("bad cookie") << badCookie << "";
    QTest::newRow("length longer than datagram") << response(xorMapped()).left(30) << "";
    QTest::newRow("length shorter than datagram") << response(xorMapped()) + QByteArray(4, '\0') << "";
    QByteArray overrun = response(attribute(0x8022, QByteArray(4, 'x')));
    qToBigEndian<quint16>(200, overrun.data() + 22); // attribute claims more than the message holds
    QTest::newRow("attribute past the end") << overrun << "";
    QByteArray shortValue = response(attribute(0x0020, QByteArray(4, '\1')));
    QTest::newRow("XOR-MAPPED-ADDRESS too short") << shortValue << "";
    QTest::newRow("header only, truncated") << rfc.left(19) << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void AddressDiscoveryTests::stunResponses() {
    QFETCH(QByteArray, datagram);
    QFETCH(QString, mapped);
    QHostAddress address;
    quint16 port = 0;
    const bool parsed =
        LimitedNodeList::parseSTUNResponse(datagram.constData(), datagram.size(), {RFC_TRANSACTION}, address, port);
    QCOMPARE(parsed, !mapped.isEmpty());
    if (parsed) {
        QCOMPARE(QString("%1:%2").arg(address.toString()).arg(port), mapped);
    }
    // Every cut of a good reply is refused without reading past it.
    if (parsed) {
        for (int size = 0; size < datagram.size(); ++size) {
            const QByteArray cut = datagram.left(size);
            QVERIFY(!LimitedNodeList::parseSTUNResponse(cut.constData(), cut.size(), {RFC_TRANSACTION}, address, port));
        }
    }
}

void AddressDiscoveryTests::stunFailureRunsOnce() {
    // No STUN server: the failure path at once, and a later time-out finds nothing more to do.
    LimitedNodeList list;
    QSignalSpy changed(&list, &LimitedNodeList::publicSockAddrChanged);
    list.startSTUNPublicSocketUpdate();
    QCOMPARE(changed.count(), 1);
    QVERIFY(list.hasCompletedInitialSTUN());
    QVERIFY(list.getPublicSockAddr().getAddress().isNull());
    QCOMPARE(list.getPublicSockAddr().getPort(), list.getNodeSocket().localPort(SocketType::UDP));
    list.STUNAddressLookupTimeout();
    list.STUNAddressLookupFailed();
    QCOMPARE(changed.count(), 1);
    int activeTimers = 0;
    for (const QTimer* timer : list.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        activeTimers += timer->isActive() ? 1 : 0;
    }
    QCOMPARE(activeTimers, 4 + 1); // the node list's four and one steady STUN timer
}

void AddressDiscoveryTests::stunRepliesThroughSocket() {
    // A STUN "server" on loopback: requests counted, the failure after eleven unanswered ones, then
    // a matching reply replaces the address without a new fast phase; foreign replies are refused.
    QUdpSocket server;
    QVERIFY(server.bind(QHostAddress(QHostAddress::LocalHost), 0));
    qputenv("ZORB_STUN_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(server.localPort()));
    LimitedNodeList list;
    qputenv("ZORB_STUN_SERVER", "");
    QSignalSpy changed(&list, &LimitedNodeList::publicSockAddrChanged);
    for (int i = 0; i < 12; ++i) {
        list.sendSTUNRequest();
    }
    QCOMPARE(changed.count(), 1);
    QVERIFY(list.hasCompletedInitialSTUN());
    QTRY_COMPARE(server.pendingDatagramSize() >= 20, true);
    QByteArray request;
    QHostAddress from;
    quint16 fromPort = 0;
    int requests = 0;
    while (server.hasPendingDatagrams()) {
        request.resize(int(server.pendingDatagramSize()));
        server.readDatagram(request.data(), request.size(), &from, &fromPort);
        ++requests;
    }
    QCOMPARE(requests, 12);
    QCOMPARE(request.size(), 20);
    QCOMPARE(qFromBigEndian<quint16>(request.constData()), quint16(1));
    QCOMPARE(qFromBigEndian<quint32>(request.constData() + 4), quint32(0x2112A442));

    server.writeDatagram(response(xorMapped(), 0x0101, QByteArray(12, '\x11')), from, fromPort);
    server.writeDatagram(response(xorMapped(), 0x0101, request.mid(8, 12)), from, fromPort);
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(list.getPublicSockAddr().getAddress(), QHostAddress("10.1.2.3"));
    QCOMPARE(list.getPublicSockAddr().getPort(), quint16(5000));
    QCOMPARE(list.refusedSTUNResponseCount(), quint64(1));
    // The same address again changes nothing.
    server.writeDatagram(response(xorMapped(), 0x0101, request.mid(8, 12)), from, fromPort);
    QTest::qWait(50);
    QCOMPARE(changed.count(), 2);
}

void AddressDiscoveryTests::localAddressChanges() {
    LimitedNodeList list;
    list.insertOrUpdateNode(QUuid::createUuid(), NodeType::AudioMixer,
                            SockAddr(SocketType::UDP, QHostAddress::LocalHost, 1001),
                            SockAddr(SocketType::UDP, QHostAddress::LocalHost, 1002));
    QSignalSpy changed(&list, &LimitedNodeList::localSockAddrChanged);
    const quint16 port = list.getNodeSocket().localPort(SocketType::UDP);
    // Before any confirmed probe, a new address only replaces the old one.
    list.setLocalSockAddr(SockAddr(SocketType::UDP, QHostAddress("10.0.0.1"), port));
    list.setLocalSockAddr(SockAddr(SocketType::UDP, QHostAddress("10.0.0.1"), 9)); // port alone: ignored
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.getLocalSockAddr().getPort(), port);
}

void AddressDiscoveryTests::localServerPort() {
    const QString key = QString("vantre-test-port-%1").arg(QCoreApplication::applicationPid());
    LimitedNodeList list;
    quint16 port = 7;
    QVERIFY(!list.readLocalServerPort(key, port));
    QCOMPARE(port, quint16(7));
    QVERIFY(writeLocalServerPortSegment(key, 40555));
    QVERIFY(list.readLocalServerPort(key, port));
    QCOMPARE(port, quint16(40555));
    QVERIFY(localServerPortSegmentName(key).endsWith(QString(".%1").arg(getuid())));
    // A segment under our name that another user owns is not believed.
    const QByteArray path = "/dev/shm" + localServerPortSegmentName(key).toLocal8Bit();
    if (chown(path.constData(), getuid() == 65534 ? 65533 : 65534, uid_t(-1)) == 0) {
        port = 7;
        QVERIFY(!list.readLocalServerPort(key, port));
        QCOMPARE(port, quint16(7));
    } else {
        qInfo("not allowed to hand the segment to another user here; the ownership case is not run");
    }
    removeLocalServerPortSegment(key);
    QVERIFY(!list.readLocalServerPort(key, port));
}

void AddressDiscoveryTests::pingPackets() {
    LimitedNodeList list;
    const QUuid node = QUuid::createUuid();
    QCOMPARE(list.connectionIDForNode(node), ConnectionID(-1));
    const quint64 before = microsecondsSinceEpoch();
    auto ping = list.makePingPacket(node, LimitedNodeList::Public);
    QCOMPARE(ping->getPayloadSize(), qint64(17));
    QCOMPARE(list.connectionIDForNode(node), ConnectionID(0)); // the entry is made by the ping
    const SockAddr sender(SocketType::UDP, QHostAddress::LocalHost, 4000);
    auto message = received(ping, sender);
    QCOMPARE(quint8(message->getMessage().at(0)), quint8(LimitedNodeList::Public));
    const qint64 pingTime = qFromLittleEndian<qint64>(message->getMessage().constData() + 1);
    QVERIFY(quint64(pingTime) >= before);
    QCOMPARE(qFromLittleEndian<qint64>(message->getMessage().constData() + 9), qint64(0));

    auto reply = list.makePingReplyPacket(*message);
    auto replyMessage = received(reply, sender);
    QCOMPARE(replyMessage->getSize(), qint64(17));
    QCOMPARE(quint8(replyMessage->getMessage().at(0)), quint8(LimitedNodeList::Public));
    QCOMPARE(qFromLittleEndian<qint64>(replyMessage->getMessage().constData() + 1), pingTime);

    const QUuid iceID = QUuid::createUuid();
    auto icePing = LimitedNodeList::makeICEPingPacket(LimitedNodeList::Local, iceID);
    auto iceMessage = received(icePing, sender);
    QCOMPARE(iceMessage->getMessage().left(16), iceID.toRfc4122());
    QCOMPARE(quint8(iceMessage->getMessage().at(16)), quint8(LimitedNodeList::Local));
    const QUuid ownID = QUuid::createUuid();
    auto iceReply = received(LimitedNodeList::makeICEPingReplyPacket(*iceMessage, ownID), sender);
    QCOMPARE(iceReply->getMessage(), ownID.toRfc4122() + QByteArray(1, char(LimitedNodeList::Local)));
}

void AddressDiscoveryTests::socketLocalPort() {
    LimitedNodeList list;
    quint16 freePort = 0;
    {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        freePort = probe.localPort();
    }
    // From another thread the call is posted to the list's thread.
    std::thread other([&] { list.setSocketLocalPort(SocketType::UDP, freePort); });
    other.join();
    QCOMPARE(list.getNodeSocket().localPort(SocketType::UDP) == freePort, false);
    QTRY_COMPARE(list.getNodeSocket().localPort(SocketType::UDP), freePort);
    list.setSocketLocalPort(SocketType::UDP, freePort); // the same port: nothing happens
    QCOMPARE(list.getNodeSocket().localPort(SocketType::UDP), freePort);
}

void AddressDiscoveryTests::localAddressProbe() {
    // A closed port: the guess stands and the failure is said once, not at every probe.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
        closedPort = probe.serverPort();
    }
    qputenv("ZORB_LOCAL_ADDRESS_PROBE", QByteArray("127.0.0.1:") + QByteArray::number(closedPort));
    zorb::test::LogCapture log;
    LimitedNodeList failing;
    failing.updateLocalSocket();
    failing.updateLocalSocket();
    auto probeFailures = [&] {
        int count = 0;
        for (const QString& text : log.texts()) {
            count += text.contains("falling back to guessed local address") ? 1 : 0;
        }
        return count;
    };
    QTest::qWait(300);
    QCOMPARE(probeFailures(), 1);

    // A reachable probe target: the local end of the connection becomes the local address.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    qputenv("ZORB_LOCAL_ADDRESS_PROBE", QByteArray("127.0.0.1:") + QByteArray::number(server.serverPort()));
    LimitedNodeList confirmed;
    QTRY_COMPARE(confirmed.getLocalSockAddr().getAddress(), QHostAddress(QHostAddress::LocalHost));
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
}

ZORB_TEST_MAIN(AddressDiscoveryTests)
#include "AddressDiscoveryTests.moc"
