// The domain connection without a live domain: the domain list and node records read safely, the
// check-in bursts and their limit, the sender checks, the node sends, pings and the gain bytes.

#include <QtCore/QDataStream>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include "Clock.h"
#include "DomainServerPackets.h"
#include "NodeList.h"
#include "ReceivedMessage.h"
#include "TestHome.h"
#include "udt/Socket.h"

namespace {
SockAddr loopback(quint16 port) {
    return SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), port);
}

struct Record {
    char type{'M'};
    QUuid uuid{QUuid::createUuid()};
    qint8 publicType{1};
    QHostAddress publicAddress{QHostAddress::LocalHost};
    quint16 publicPort{3001};
    quint16 localID{10};
};

// Writes what a domain server sends, with Qt's own stream so the reader is checked against it.
QByteArray domainList(const QList<Record>& records, quint16 sessionLocalID = 100, quint32 permissions = 2049,
                      const QUuid& domainID = QUuid("{11111111-2222-3333-4444-555555555555}")) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << domainID << quint16(1) << QUuid("{aaaaaaaa-2222-3333-4444-555555555555}") << sessionLocalID
           << qint32(permissions) << true << quint64(0) << quint64(0) << quint64(0) << true;
    for (const Record& record : records) {
        stream << qint8(record.type) << record.uuid << record.publicType
               << SockAddr(SocketType::UDP, record.publicAddress, record.publicPort) << qint8(1) << loopback(3002)
               << qint32(0) << false << record.localID << QUuid::createUuid();
    }
    return out;
}

std::unique_ptr<ReceivedMessage> received(PacketType type, const QByteArray& payload, const SockAddr& sender) {
    auto packet = NLPacket::create(type, std::max<qint64>(payload.size(), 1));
    packet->write(payload);
    std::unique_ptr<char[]> bytes(new char[size_t(packet->getDataSize())]);
    memcpy(bytes.get(), packet->getData(), size_t(packet->getDataSize()));
    auto copy = NLPacket::fromReceivedPacket(std::move(bytes), packet->getDataSize(), sender);
    return std::make_unique<ReceivedMessage>(*copy);
}

// A node list joined to a "domain" that is a plain socket of the test.
struct Joined {
    Joined() {
        list.reset(new NodeList('I'));
        list->addNodeTypesOfInterest({NodeType::AudioMixer, NodeType::AvatarMixer});
        list->setDomainPortAutoDiscovery(false);
        domain.bind(QHostAddress(QHostAddress::LocalHost), 0);
    }
    void target() {
        QSignalSpy discovered(&list->getDomainHandler(), &DomainHandler::completedSocketDiscovery);
        list->getDomainHandler().setURLAndID(QUrl(QString("zorb://127.0.0.1:%1").arg(domain.localPort())), QUuid());
        QTRY_COMPARE(discovered.count(), 1);
    }
    int drain() {
        int count = 0;
        while (domain.hasPendingDatagrams()) {
            domain.receiveDatagram();
            ++count;
        }
        return count;
    }
    void deliverList(const QByteArray& payload, quint16 fromPort = 0) {
        list->processDomainList(QSharedPointer<ReceivedMessage>(
            received(PacketType::DomainList, payload, loopback(fromPort ? fromPort : domain.localPort())).release()));
    }
    std::unique_ptr<NodeList> list;
    QUdpSocket domain;
};
} // namespace

class DomainConnectionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void domainListReading_data();
    void domainListReading();
    void domainListTruncations();
    void checkInBursts();
    void domainPacketsNeedDomainAddress_data();
    void domainPacketsNeedDomainAddress();
    void rightsAreTheServers_data();
    void rightsAreTheServers();
    void nodeRecordWithoutPublicAddress();
    void sends();
    void pingsPickSockets_data();
    void pingsPickSockets();
    void largerConnectionIDKills();
    void gainBytes_data();
    void gainBytes();
    void silentCheckInCounting();
    void repeatedDirectoryRefusals();
    void malformedPackets_data();
    void malformedPackets();
};

void DomainConnectionTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
    qputenv("ZORB_STUN_SERVER", ""); // no STUN: the public address is the local port at once
}

void DomainConnectionTests::cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DomainConnectionTests::domainListReading_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("records");

    QTest::newRow("no records") << domainList({}) << 0;
    QTest::newRow("two records") << domainList({Record(), Record{'W'}}) << 2;
    Record nullPublic;
    nullPublic.publicAddress = QHostAddress();
    QTest::newRow("null public address") << domainList({nullPublic}) << 1;
    Record badSocketType;
    badSocketType.publicType = 9;
    QTest::newRow("unknown socket type") << domainList({badSocketType}) << -1;
    const int publicAddressAt = domainList({}).size() + 1 + 16 + 1;
    QByteArray badProtocol = domainList({Record()});
    badProtocol[publicAddressAt] = 7; // the public address's protocol byte
    QTest::newRow("unknown address protocol") << badProtocol << -1;
    Record ipv6;
    ipv6.publicAddress = QHostAddress("fe80::1%eth0");
    QTest::newRow("IPv6 with scope") << domainList({ipv6}) << 1;
    QByteArray hugeScope = domainList({ipv6});
    qToBigEndian<quint32>(0x7FFFFFF0, hugeScope.data() + publicAddressAt + 1 + 16);
    QTest::newRow("IPv6 scope length past the end") << hugeScope << -1;
    QTest::newRow("trailing byte") << domainList({Record()}) + QByteArray(1, 'x') << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void DomainConnectionTests::domainListReading() {
    QFETCH(QByteArray, payload);
    QFETCH(int, records);
    DomainListHeader header;
    std::vector<NodeRecord> read;
    const bool ok = DomainServerPackets::readDomainList(payload, header, read);
    QCOMPARE(ok, records >= 0);
    if (ok) {
        QCOMPARE(int(read.size()), records);
        QCOMPARE(header.sessionLocalID, quint16(100));
        QCOMPARE(header.permissions, quint32(2049));
        QVERIFY(header.newConnection && header.authenticatePackets);
    }
}

void DomainConnectionTests::domainListTruncations() {
    const QByteArray full = domainList({Record(), Record{'W'}});
    const int headerSize = domainList({}).size();
    const int recordSize = (full.size() - headerSize) / 2;
    DomainListHeader header;
    std::vector<NodeRecord> read;
    for (int size = 0; size < full.size(); ++size) {
        const bool whole = size >= headerSize && (size - headerSize) % recordSize == 0;
        QCOMPARE(DomainServerPackets::readDomainList(full.left(size), header, read), whole);
    }
    // More records than any domain has is refused before they are kept.
    QByteArray many = domainList({});
    const QByteArray one = full.mid(headerSize, recordSize);
    for (int i = 0; i <= DomainServerPackets::MAX_NODE_RECORDS; ++i) {
        many += one;
    }
    QVERIFY(!DomainServerPackets::readDomainList(many, header, read));
}

void DomainConnectionTests::checkInBursts() {
    Joined joined;
    NodeList& list = *joined.list;
    QSignalSpy limit(&list.getDomainHandler(), &DomainHandler::limitOfSilentDomainCheckInsReached);
    joined.target(); // the discovery sends the first check-in
    const int expected[] = {1, 1, 2, 4, 8, 0};
    int total = 0;
    int expectedTotal = 0;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            list.sendDomainServerCheckIn();
        }
        expectedTotal += expected[i];
        QTRY_COMPARE((total += joined.drain()), expectedTotal);
        QCOMPARE(list.isSquelchingNodeTraffic(), i >= 2);
    }
    QTest::qWait(50);
    QCOMPARE(total + joined.drain(), expectedTotal);
    QCOMPARE(limit.count(), 1);
    QCOMPARE(list.getConnectReason(), LimitedNodeList::SilentDomainDisconnect);

    // An answer from the domain clears the count.
    joined.deliverList(domainList({}));
    QCOMPARE(list.getDomainHandler().getCheckInPacketsSinceLastReply(), 0);
    QVERIFY(!list.isSquelchingNodeTraffic());
}

void DomainConnectionTests::domainPacketsNeedDomainAddress_data() {
    QTest::addColumn<bool>("samePort");
    QTest::newRow("domain's address and port") << true;
    QTest::newRow("domain's host, another port") << false;
}

void DomainConnectionTests::domainPacketsNeedDomainAddress() {
    QFETCH(bool, samePort);
    Joined joined;
    NodeList& list = *joined.list;
    joined.target();
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 fromPort = samePort ? joined.domain.localPort() : other.localPort();

    Record mixer;
    joined.deliverList(domainList({mixer}), fromPort);
    QCOMPARE(list.getDomainHandler().isConnected(), samePort);
    QCOMPARE(list.size(), samePort ? 1 : 0);

    // Removal, token and refusal from anywhere but the domain socket change nothing.
    QSignalSpy refused(&list.getDomainHandler(), &DomainHandler::domainConnectionRefused);
    list.processDomainServerRemovedNode(QSharedPointer<ReceivedMessage>(
        received(PacketType::DomainServerRemovedNode, mixer.uuid.toRfc4122(), loopback(fromPort)).release()));
    QCOMPARE(list.size(), 0);
    const QUuid token = QUuid::createUuid();
    list.processDomainServerConnectionTokenPacket(QSharedPointer<ReceivedMessage>(
        received(PacketType::DomainServerConnectionToken, token.toRfc4122(), loopback(fromPort)).release()));
    QCOMPARE(list.getDomainHandler().getConnectionToken() == token, samePort);
    QByteArray denial(1, char(1));
    denial += QByteArray::fromHex("0200") + "no" + QByteArray::fromHex("0000");
    list.getDomainHandler().processDomainServerConnectionDeniedPacket(QSharedPointer<ReceivedMessage>(
        received(PacketType::DomainConnectionDenied, denial, loopback(fromPort)).release()));
    QCOMPARE(refused.count(), samePort ? 1 : 0);
}

void DomainConnectionTests::rightsAreTheServers_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("userAgrees");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("old settings, user declines") << "2.4" << false << false;
    QTest::newRow("old settings, user agrees") << "2.4" << true << true;
    QTest::newRow("new settings, user agrees") << "2.5" << true << true;
}

void DomainConnectionTests::rightsAreTheServers() {
    QFETCH(QString, version);
    QFETCH(bool, userAgrees);
    QFETCH(bool, accepted);
    Joined joined;
    NodeList& list = *joined.list;
    DomainHandler& handler = list.getDomainHandler();
    joined.target();
    const QByteArray settings = QString("{\"version\": %1}").arg(version).toUtf8();
    handler.processSettingsPacketList(QSharedPointer<ReceivedMessage>(
        received(PacketType::DomainSettings, settings, loopback(joined.domain.localPort())).release()));
    QCOMPARE(handler.getSettingsObject().value("version").toDouble(), version.toDouble());
    QSignalSpy asked(&handler, &DomainHandler::confirmConnectWithoutAvatarEntities);
    connect(&handler, &DomainHandler::confirmConnectWithoutAvatarEntities, &handler,
            [&] { handler.setCanConnectWithoutAvatarEntities(userAgrees); });

    // Connect right without the avatar-entity right: the client never grants itself the right.
    joined.deliverList(domainList({}, 100, 1));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(handler.isConnected(), accepted);
    QVERIFY(!list.getPermissions().can(NodePermissions::Permission::canRezAvatarEntities));
}

void DomainConnectionTests::nodeRecordWithoutPublicAddress() {
    Joined joined;
    joined.target();
    Record record;
    record.publicAddress = QHostAddress();
    record.publicPort = 4567;
    joined.deliverList(domainList({record}));
    SharedNodePointer node = joined.list->nodeWithUUID(record.uuid);
    QVERIFY(node);
    QCOMPARE(node->getPublicSocket(), loopback(4567));
}

void DomainConnectionTests::sends() {
    Joined joined;
    NodeList& list = *joined.list;
    list.setSessionLocalID(77);
    QUdpSocket peerA, peerB;
    QVERIFY(peerA.bind(QHostAddress(QHostAddress::LocalHost), 0) &&
            peerB.bind(QHostAddress(QHostAddress::LocalHost), 0));
    auto a = list.insertOrUpdateNode(QUuid::createUuid(), NodeType::Agent, loopback(peerA.localPort()),
                                     loopback(peerA.localPort()), 1, false, false, QUuid::createUuid());
    auto b = list.insertOrUpdateNode(QUuid::createUuid(), NodeType::Agent, loopback(peerB.localPort()),
                                     loopback(peerB.localPort()), 2, false, false, QUuid::createUuid());
    list.insertOrUpdateNode(QUuid::createUuid(), NodeType::Agent, loopback(1), loopback(2), 3);
    a->activatePublicSocket();
    b->activatePublicSocket();

    // Without an active socket nothing goes out.
    auto inactive = list.nodeWithLocalID(3);
    QCOMPARE(list.sendPacket(NLPacket::create(PacketType::Ping), *inactive), qint64(-1));
    QCOMPARE(list.sendUnreliablePacket(*NLPacket::create(PacketType::Ping), *inactive), qint64(0));

    // The hole-punch pings of the additions: drained first.
    QTRY_VERIFY(peerA.hasPendingDatagrams() && peerB.hasPendingDatagrams());
    QTest::qWait(30);
    while (peerA.hasPendingDatagrams()) {
        peerA.receiveDatagram();
    }
    while (peerB.hasPendingDatagrams()) {
        peerB.receiveDatagram();
    }

    // A broadcast counts every matching node, sent or not.
    QCOMPARE(list.broadcastToNodes(NLPacket::create(PacketType::Ping), {NodeType::Agent}), 3u);
    QTRY_VERIFY(peerA.hasPendingDatagrams() && peerB.hasPendingDatagrams());
    const QByteArray datagram = peerA.receiveDatagram().data();
    // Source ID stamped, and the HMAC of the payload with the node's secret.
    QCOMPARE(qFromLittleEndian<quint16>(datagram.constData() + 4 + 2), quint16(77));
    QVERIFY(datagram.mid(4 + 4, 16) != QByteArray(16, '\0'));
    peerB.receiveDatagram();

    // With HMAC off, verified types leave without a hash; unsourced types never carry a source.
    list.setHMACEnabled(false);
    list.sendPacket(NLPacket::create(PacketType::Ping), *a);
    QTRY_VERIFY(peerA.hasPendingDatagrams());
    QCOMPARE(peerA.receiveDatagram().data().mid(4 + 4, 16), QByteArray(16, '\0'));
    list.sendPacket(NLPacket::create(PacketType::ICEPing, 0), loopback(peerA.localPort()));
    QTRY_VERIFY(peerA.hasPendingDatagrams());
    QCOMPARE(peerA.receiveDatagram().data().size(), 4 + 2);

    // Squelched: unreliable packets to known nodes are held back, others still go.
    list.setSquelchNodeTraffic(true);
    QCOMPARE(list.sendPacket(NLPacket::create(PacketType::Ping), *a), qint64(-1));
    QVERIFY(list.sendPacket(NLPacket::create(PacketType::ICEPing, 1), loopback(joined.domain.localPort())) > 0);
}

void DomainConnectionTests::pingsPickSockets_data() {
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<QString>("active");
    QTest::newRow("public only") << QList<int>{2} << "public";
    QTest::newRow("local after public") << QList<int>{2, 1} << "local";
    QTest::newRow("public after local") << QList<int>{1, 2} << "local";
    QTest::newRow("symmetric") << QList<int>{3} << "symmetric";
    QTest::newRow("agnostic") << QList<int>{0} << "none";
}

void DomainConnectionTests::pingsPickSockets() {
    QFETCH(QList<int>, replies);
    QFETCH(QString, active);
    Joined joined;
    NodeList& list = *joined.list;
    auto node = list.insertOrUpdateNode(QUuid::createUuid(), NodeType::AudioMixer, loopback(1001), loopback(1002), 5);
    node->setSymmetricSocket(loopback(1003));
    for (int type : replies) {
        QByteArray payload(1, char(type));
        const qint64 t0 = qint64(microsecondsSinceEpoch()) - 40000;
        payload += QByteArray(reinterpret_cast<const char*>(&t0), 8);
        const qint64 t1 = t0 + 30000;
        payload += QByteArray(reinterpret_cast<const char*>(&t1), 8);
        list.processPingReplyPacket(
            QSharedPointer<ReceivedMessage>(received(PacketType::PingReply, payload, loopback(1001)).release()), node);
    }
    const SockAddr* socket = node->getActiveSocket();
    const QString name = !socket                                 ? "none"
                         : socket == &node->getPublicSocket()    ? "public"
                         : socket == &node->getLocalSocket()     ? "local"
                         : socket == &node->getSymmetricSocket() ? "symmetric"
                                                                 : "?";
    QCOMPARE(name, active);
    QVERIFY(node->getPingMs() >= 40 && node->getPingMs() < 1000);
}

void DomainConnectionTests::largerConnectionIDKills() {
    Joined joined;
    NodeList& list = *joined.list;
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    auto node = list.insertOrUpdateNode(QUuid::createUuid(), NodeType::AudioMixer, loopback(peer.localPort()),
                                        loopback(1002), 5);
    auto ping = [&](qint64 connectionID, quint16 fromPort) {
        QByteArray payload(1, char(0));
        const qint64 now = qint64(microsecondsSinceEpoch());
        payload += QByteArray(reinterpret_cast<const char*>(&now), 8);
        payload += QByteArray(reinterpret_cast<const char*>(&connectionID), 8);
        list.processPingPacket(
            QSharedPointer<ReceivedMessage>(received(PacketType::Ping, payload, loopback(fromPort)).release()), node);
    };
    ping(0, peer.localPort());
    QTRY_VERIFY(peer.hasPendingDatagrams()); // answered at the ping's address
    QVERIFY(node->getSymmetricSocket().isNull());
    ping(0, 1777); // a third address becomes the symmetric socket
    QCOMPARE(node->getSymmetricSocket(), loopback(1777));
    QVERIFY(list.nodeWithUUID(node->getUUID()));
    ping(3, peer.localPort());
    QVERIFY(list.nodeWithUUID(node->getUUID()).isNull());
    QCOMPARE(list.connectionIDForNode(node->getUUID()), ConnectionID(3));
}

void DomainConnectionTests::gainBytes_data() {
    QTest::addColumn<float>("gain");
    QTest::addColumn<int>("byte");
    QTest::newRow("0 dB") << 0.0f << 195;
    QTest::newRow("-6.02 dB") << -6.0206f << 183;
    QTest::newRow("+6.02 dB") << 6.0206f << 207;
    QTest::newRow("-20 dB") << -20.0f << 155;
    QTest::newRow("+30 dB") << 30.0f << 255;
    QTest::newRow("-120 dB") << -120.0f << 0;
    QTest::newRow("-1000 dB") << -1000.0f << 0;
}

void DomainConnectionTests::gainBytes() {
    QFETCH(float, gain);
    QFETCH(int, byte);
    QCOMPARE(int(NodeList::encodeGain(gain)), byte);
}

void DomainConnectionTests::silentCheckInCounting() {
    // No public address yet, no domain address: nothing is counted or sent.
    qputenv("ZORB_STUN_SERVER", "127.0.0.1:9");
    NodeList list('I');
    qputenv("ZORB_STUN_SERVER", "");
    list.sendDomainServerCheckIn();
    QCOMPARE(list.getDomainHandler().getCheckInPacketsSinceLastReply(), 0);
    list.setCheckInEnabled(false);
    list.sendDomainServerCheckIn();
    QCOMPARE(list.getDomainHandler().getCheckInPacketsSinceLastReply(), 0);
}

void DomainConnectionTests::repeatedDirectoryRefusals() {
    Joined joined;
    NodeList& list = *joined.list;
    int keypairs = 0;
    int tokenChecks = 0;
    AccountLink account;
    account.generateNewKeypair = [&] { ++keypairs; };
    account.checkAndSignalForAccessToken = [&] { ++tokenChecks; };
    list.setLinks(account, DomainAccountLink(), AddressLink());
    joined.target();
    QSignalSpy refused(&list.getDomainHandler(), &DomainHandler::domainConnectionRefused);
    QByteArray denial(1, char(3));
    denial += QByteArray::fromHex("0200") + "no" + QByteArray::fromHex("0000");
    for (int i = 0; i < 4; ++i) {
        list.getDomainHandler().processDomainServerConnectionDeniedPacket(QSharedPointer<ReceivedMessage>(
            received(PacketType::DomainConnectionDenied, denial, loopback(joined.domain.localPort())).release()));
    }
    // One new key pair after three refusals, the token asked for once, the reason reported once.
    QCOMPARE(keypairs, 1);
    QCOMPARE(tokenChecks, 1);
    QCOMPARE(refused.count(), 1);

    // The DTLS requirement moves the domain port, from the domain's address only.
    list.getDomainHandler().processDTLSRequirementPacket(QSharedPointer<ReceivedMessage>(
        received(PacketType::DomainServerRequireDTLS, QByteArray::fromHex("3412"), loopback(1)).release()));
    QCOMPARE(list.getDomainHandler().getPort(), joined.domain.localPort());
    list.getDomainHandler().processDTLSRequirementPacket(QSharedPointer<ReceivedMessage>(
        received(PacketType::DomainServerRequireDTLS, QByteArray::fromHex("3412"), loopback(joined.domain.localPort()))
            .release()));
    QCOMPARE(list.getDomainHandler().getPort(), quint16(0x1234));
}

void DomainConnectionTests::malformedPackets_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray list = domainList({Record()});
    QTest::newRow("domain list cut in a record") << int(PacketType::DomainList) << list.left(list.size() - 3);
    QTest::newRow("domain list cut in the header") << int(PacketType::DomainList) << list.left(20);
    QTest::newRow("added node cut") << int(PacketType::DomainServerAddedNode) << list.mid(domainList({}).size(), 30);
    QTest::newRow("removed node short") << int(PacketType::DomainServerRemovedNode) << QByteArray(15, 'u');
    QTest::newRow("token short") << int(PacketType::DomainServerConnectionToken) << QByteArray(8, 't');
    QTest::newRow("ping short") << int(PacketType::Ping) << QByteArray(16, 'p');
    QTest::newRow("ping reply short") << int(PacketType::PingReply) << QByteArray(9, 'p');
    QTest::newRow("ICE ping short") << int(PacketType::ICEPing) << QByteArray(16, 'i');
    QTest::newRow("path response, path past the end")
        << int(PacketType::DomainServerPathResponse) << QByteArray::fromHex("ff00") + "/a";
    QTest::newRow("path response, viewpoint past the end")
        << int(PacketType::DomainServerPathResponse)
        << QByteArray::fromHex("0200") + "/a" + QByteArray::fromHex("0900");
    QTest::newRow("user name past the end")
        << int(PacketType::UsernameFromIDReply) << QByteArray(16, 'u') + QByteArray::fromHex("ffffff7f") + "x";
}

void DomainConnectionTests::malformedPackets() {
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    Joined joined;
    NodeList& list = *joined.list;
    joined.target();
    auto node = list.insertOrUpdateNode(QUuid::createUuid(), NodeType::AudioMixer, loopback(1001), loopback(1002), 5);
    const int before = list.size();
    const QSharedPointer<ReceivedMessage> message(
        received(PacketType(type), payload, loopback(joined.domain.localPort())).release());
    switch (PacketType(type)) {
    case PacketType::DomainList:
        list.processDomainList(message);
        break;
    case PacketType::DomainServerAddedNode:
        list.processDomainServerAddedNode(message);
        break;
    case PacketType::DomainServerRemovedNode:
        list.processDomainServerRemovedNode(message);
        break;
    case PacketType::DomainServerConnectionToken:
        list.processDomainServerConnectionTokenPacket(message);
        break;
    case PacketType::Ping:
        list.processPingPacket(message, node);
        break;
    case PacketType::PingReply:
        list.processPingReplyPacket(message, node);
        break;
    case PacketType::ICEPing:
        list.processICEPingPacket(message);
        break;
    case PacketType::DomainServerPathResponse:
        list.processDomainServerPathResponse(message);
        break;
    case PacketType::UsernameFromIDReply:
        list.processUsernameFromIDReply(message);
        break;
    default:
        QFAIL("no handler");
    }
    QCOMPARE(list.malformedPacketCount(), quint64(1));
    QCOMPARE(list.size(), before);
    QVERIFY(!list.getDomainHandler().isConnected());
    QVERIFY(!node->getActiveSocket());
}

ZORB_TEST_MAIN(DomainConnectionTests)
#include "DomainConnectionTests.moc"
