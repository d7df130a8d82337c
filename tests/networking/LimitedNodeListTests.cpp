// The node table: replacement rules, kills and connection IDs, silence, throttled adds, own rights and step times.

#include <QtCore/QMetaEnum>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include "HMACAuth.h"
#include "LimitedNodeList.h"
#include "PacketReceiver.h"
#include "TestHome.h"
#include "udt/Socket.h"

namespace {
SockAddr loopback(quint16 port) {
    return SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), port);
}

QUuid idOf(int n) {
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
}

// Records the order of additions and kills.
struct Journal {
    explicit Journal(LimitedNodeList& list) {
        QObject::connect(&list, &LimitedNodeList::nodeAdded, &list,
                         [this](SharedNodePointer node) { events << "added " + node->getUUID().toString(); });
        QObject::connect(&list, &LimitedNodeList::nodeKilled, &list,
                         [this](SharedNodePointer node) { events << "killed " + node->getUUID().toString(); });
    }
    QStringList events;
};
// A client's node list: not a domain server, with a domain at a known address and local ID.
class ClientNodeList : public LimitedNodeList {
public:
    bool actsAsDomainServer() const override { return false; }
    NLPacket::LocalID currentDomainLocalID() const override { return 500; }
    SockAddr currentDomainSockAddr() const override { return loopback(40102); }
};

std::unique_ptr<udt::Packet> datagram(PacketType type, const SockAddr& sender, NLPacket::LocalID source = 0,
                                      HMACAuth* hmac = nullptr, int versionOffset = 0) {
    auto packet = NLPacket::create(type);
    packet->setVersion(PacketVersion(versionForPacketType(type) + versionOffset));
    packet->writeSourceID(source);
    packet->write("payload");
    if (hmac) {
        packet->writeVerificationHash(*hmac);
    }
    std::unique_ptr<char[]> bytes(new char[size_t(packet->getDataSize())]);
    memcpy(bytes.get(), packet->getData(), size_t(packet->getDataSize()));
    return udt::Packet::fromReceivedPacket(std::move(bytes), packet->getDataSize(), sender);
}

} // namespace

class LimitedNodeListTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void lookups();
    void soloTypesReplace_data();
    void soloTypesReplace();
    void sameAddressReplaces();
    void reannounceUpdatesInPlace();
    void killsAndConnectionIDs();
    void activationSignalledOnce();
    void silence_data();
    void silence();
    void throttledAgents();
    void sessionIdentity();
    void permissionSignals_data();
    void permissionSignals();
    void connectionStepNames();
    void connectionSteps();
    void eraseAndReset();
    void versionMismatches();
    void sources_data();
    void sources();
    void hashes();
    void receivesThroughSocket();
};

void LimitedNodeListTests::initTestCase() {
    // Loopback only, and no STUN host to look up.
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qputenv("ZORB_STUN_SERVER", "");
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
}

void LimitedNodeListTests::cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void LimitedNodeListTests::lookups() {
    LimitedNodeList list;
    auto mixer = list.insertOrUpdateNode(idOf(1), NodeType::AudioMixer, loopback(1001), loopback(2001), 11);
    list.insertOrUpdateNode(idOf(2), NodeType::AvatarMixer, loopback(1002), loopback(2002), 12);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.nodeWithUUID(idOf(1)), mixer);
    QCOMPARE(list.nodeWithLocalID(11), mixer);
    QCOMPARE(list.nodeWithLocalID(12)->getType(), NodeType::AvatarMixer);
    QVERIFY(list.nodeWithLocalID(13).isNull());
    QVERIFY(list.nodeWithUUID(idOf(3)).isNull());
    QCOMPARE(list.soloNodeOfType(NodeType::AudioMixer), mixer);
    QCOMPARE(list.nodeWithSockAddr(loopback(2001)), mixer);
    QVERIFY(list.isKnownNodeAddress(loopback(1002)));
    QVERIFY(!list.isKnownNodeAddress(loopback(1003)));
    // The receiver finds senders through the same table.
    QCOMPARE(list.connectionIDForNode(idOf(1)), ConnectionID(0));
    int visited = 0;
    list.eachMatchingNode([](const SharedNodePointer& node) { return node->getType() == NodeType::AvatarMixer; },
                          [&](const SharedNodePointer&) { ++visited; });
    QCOMPARE(visited, 1);
}

void LimitedNodeListTests::soloTypesReplace_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("replaces");
    QTest::newRow("audio mixer") << int('M') << true;
    QTest::newRow("avatar mixer") << int('W') << true;
    QTest::newRow("asset server") << int('A') << true;
    QTest::newRow("entity server") << int('o') << true;
    QTest::newRow("messages mixer") << int('m') << true;
    QTest::newRow("entity script server") << int('S') << true;
    QTest::newRow("agent") << int('I') << false;
    QTest::newRow("upstream audio mixer") << int('B') << false;
}

void LimitedNodeListTests::soloTypesReplace() {
    QFETCH(int, type);
    QFETCH(bool, replaces);
    LimitedNodeList list;
    Journal journal(list);
    list.insertOrUpdateNode(idOf(1), NodeType_t(type), loopback(1001), loopback(2001), 1);
    list.insertOrUpdateNode(idOf(2), NodeType_t(type), loopback(1002), loopback(2002), 2);
    if (replaces) {
        QCOMPARE(journal.events, QStringList({"added " + idOf(1).toString(), "killed " + idOf(1).toString(),
                                              "added " + idOf(2).toString()}));
        QCOMPARE(list.size(), 1);
        QVERIFY(list.nodeWithLocalID(1).isNull());
    } else {
        QCOMPARE(journal.events.size(), 2);
        QCOMPARE(list.size(), 2);
    }
    QCOMPARE(list.nodeWithUUID(idOf(2))->isUpstream(), NodeType::isUpstreamType(NodeType_t(type)));
}

void LimitedNodeListTests::sameAddressReplaces() {
    LimitedNodeList list;
    Journal journal(list);
    list.insertOrUpdateNode(idOf(1), NodeType::Agent, loopback(1001), loopback(2001), 1);
    list.insertOrUpdateNode(idOf(2), NodeType::Agent, loopback(1001), loopback(2002), 2);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.connectionIDForNode(idOf(1)), ConnectionID(1));
    // A new node whose local socket another node holds also replaces it.
    list.insertOrUpdateNode(idOf(3), NodeType::Agent, loopback(1003), loopback(2002), 3);
    QCOMPARE(list.size(), 1);
    QVERIFY(list.nodeWithUUID(idOf(3)));
    QCOMPARE(journal.events.filter("killed").size(), 2);
}

void LimitedNodeListTests::reannounceUpdatesInPlace() {
    LimitedNodeList list;
    auto node = list.insertOrUpdateNode(idOf(1), NodeType::AudioMixer, loopback(1001), loopback(2001), 1);
    QSignalSpy added(&list, &LimitedNodeList::nodeAdded);
    QSignalSpy socketUpdated(&list, &LimitedNodeList::nodeSocketUpdated);
    const QUuid secret = QUuid::createUuid();
    NodePermissions permissions;
    permissions.set(NodePermissions::Permission::canKick, true);
    auto again = list.insertOrUpdateNode(idOf(1), NodeType::AudioMixer, loopback(1005), loopback(2005), 1, true, false,
                                         secret, permissions);
    QCOMPARE(again, node);
    QCOMPARE(added.count(), 0);
    QCOMPARE(socketUpdated.count(), 2);
    QCOMPARE(node->getPublicSocket().getPort(), quint16(1005));
    QCOMPARE(node->getConnectionSecret(), secret);
    QVERIFY(node->getAuthenticateHash());
    QVERIFY(node->isReplicated());
    QVERIFY(node->getPermissions().can(NodePermissions::Permission::canKick));
}

void LimitedNodeListTests::killsAndConnectionIDs() {
    LimitedNodeList list;
    QSignalSpy killed(&list, &LimitedNodeList::nodeKilled);
    list.insertOrUpdateNode(idOf(1), NodeType::Agent, loopback(1001), loopback(2001), 1);
    QVERIFY(list.killNodeWithUUID(idOf(1), 7));
    QCOMPARE(list.connectionIDForNode(idOf(1)), ConnectionID(7));
    QVERIFY(list.nodeWithUUID(idOf(1)).isNull());
    QVERIFY(list.nodeWithLocalID(1).isNull());
    QVERIFY(!list.killNodeWithUUID(idOf(1)));
    QCOMPARE(killed.count(), 1);

    list.insertOrUpdateNode(idOf(1), NodeType::Agent, loopback(1001), loopback(2001), 1);
    QCOMPARE(list.connectionIDForNode(idOf(1)), ConnectionID(7));
    QVERIFY(list.killNodeWithUUID(idOf(1)));
    QCOMPARE(list.connectionIDForNode(idOf(1)), ConnectionID(8));
    QVERIFY(list.getLastKillTime() > 0);
}

void LimitedNodeListTests::activationSignalledOnce() {
    LimitedNodeList list;
    QSignalSpy activated(&list, &LimitedNodeList::nodeActivated);
    auto node = list.insertOrUpdateNode(idOf(1), NodeType::AudioMixer, loopback(1001), loopback(2001), 1);
    QCOMPARE(activated.count(), 0);
    node->activatePublicSocket();
    node->activateLocalSocket();
    QCOMPARE(activated.count(), 1);
}

void LimitedNodeListTests::silence_data() {
    QTest::addColumn<qint64>("heardAgo");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("removed");
    QTest::newRow("just heard") << qint64(0) << false << false;
    QTest::newRow("exactly ten seconds") << qint64(10000000) << false << false;
    QTest::newRow("one microsecond more") << qint64(10000001) << false << true;
    QTest::newRow("long silent") << qint64(60000000) << false << true;
    QTest::newRow("forced never silent") << qint64(60000000) << true << false;
    // A time ahead of the clock is no reason to drop a node.
    QTest::newRow("heard in the future") << qint64(-5000000) << false << false;
}

void LimitedNodeListTests::silence() {
    QFETCH(qint64, heardAgo);
    QFETCH(bool, forced);
    QFETCH(bool, removed);
    LimitedNodeList list;
    quint64 now = 100000000;
    list.setClock([&now] { return now; });
    auto node = list.insertOrUpdateNode(idOf(1), NodeType::AudioMixer, loopback(1001), loopback(2001), 1);
    auto other = list.insertOrUpdateNode(idOf(2), NodeType::AvatarMixer, loopback(1002), loopback(2002), 2);
    node->setIsForcedNeverSilent(forced);
    node->setLastHeardMicrostamp(quint64(qint64(now) - heardAgo));
    QSignalSpy killed(&list, &LimitedNodeList::nodeKilled);
    list.removeSilentNodes();
    QCOMPARE(list.nodeWithUUID(idOf(1)).isNull(), removed);
    QCOMPARE(list.nodeWithLocalID(1).isNull(), removed);
    QCOMPARE(killed.count(), removed ? 1 : 0);
    QVERIFY(list.nodeWithUUID(idOf(2)));

    list.noteHeardFrom(*other);
    now += 10000001;
    list.removeSilentNodes();
    QVERIFY(list.nodeWithUUID(idOf(2)).isNull());
}

void LimitedNodeListTests::throttledAgents() {
    LimitedNodeList list;
    auto agent = [](int n) {
        PendingNodeInfo info;
        info.type = NodeType::Agent;
        info.uuid = idOf(n);
        info.publicSocket = loopback(quint16(1000 + n));
        info.localSocket = loopback(quint16(2000 + n));
        info.sessionLocalID = NLPacket::LocalID(n);
        return info;
    };
    for (int n = 1; n <= 5; ++n) {
        list.addNodeThrottled(agent(n));
    }
    QCOMPARE(list.size(), 5);
    QCOMPARE(list.delayedAddCount(), 0);

    list.setAgentAddLimit(2);
    list.processDelayedAdds();
    for (int n = 6; n <= 10; ++n) {
        list.addNodeThrottled(agent(n));
    }
    QCOMPARE(list.size(), 7);
    QCOMPARE(list.delayedAddCount(), 3);
    list.dropDelayedAdd(idOf(9));
    QCOMPARE(list.delayedAddCount(), 2);
    list.processDelayedAdds();
    QCOMPARE(list.size(), 9);
    QVERIFY(list.nodeWithUUID(idOf(8)) && list.nodeWithUUID(idOf(10)) && !list.nodeWithUUID(idOf(9)));
    QCOMPARE(list.delayedAddCount(), 0);
}

void LimitedNodeListTests::sessionIdentity() {
    LimitedNodeList list;
    QSignalSpy changed(&list, &LimitedNodeList::uuidChanged);
    list.setSessionUUID(idOf(4));
    list.setSessionUUID(idOf(4));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toUuid(), idOf(4));
    QVERIFY(changed.at(0).at(1).toUuid().isNull());
    list.setSessionLocalID(321);
    QCOMPARE(list.getSessionLocalID(), NLPacket::LocalID(321));
}

void LimitedNodeListTests::permissionSignals_data() {
    QTest::addColumn<int>("bit");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("editor") << 1 << QByteArray(SIGNAL(isAllowedEditorChanged(bool)));
    QTest::newRow("rez") << 2 << QByteArray(SIGNAL(canRezChanged(bool)));
    QTest::newRow("rez temporary") << 3 << QByteArray(SIGNAL(canRezTmpChanged(bool)));
    QTest::newRow("write assets") << 4 << QByteArray(SIGNAL(canWriteAssetsChanged(bool)));
    QTest::newRow("kick") << 6 << QByteArray(SIGNAL(canKickChanged(bool)));
    QTest::newRow("replace content") << 7 << QByteArray(SIGNAL(canReplaceContentChanged(bool)));
    QTest::newRow("private user data") << 10 << QByteArray(SIGNAL(canGetAndSetPrivateUserDataChanged(bool)));
    QTest::newRow("avatar entities") << 11 << QByteArray(SIGNAL(canRezAvatarEntitiesChanged(bool)));
    QTest::newRow("asset URLs") << 12 << QByteArray(SIGNAL(canViewAssetURLsChanged(bool)));
}

void LimitedNodeListTests::permissionSignals() {
    QFETCH(int, bit);
    QFETCH(QByteArray, signal);
    LimitedNodeList list;
    QSignalSpy spy(&list, signal.constData());
    int anySignal = 0;
    for (auto method :
         {&LimitedNodeList::isAllowedEditorChanged, &LimitedNodeList::canRezChanged, &LimitedNodeList::canRezTmpChanged,
          &LimitedNodeList::canWriteAssetsChanged, &LimitedNodeList::canKickChanged,
          &LimitedNodeList::canReplaceContentChanged, &LimitedNodeList::canGetAndSetPrivateUserDataChanged,
          &LimitedNodeList::canRezAvatarEntitiesChanged, &LimitedNodeList::canViewAssetURLsChanged}) {
        connect(&list, method, this, [&anySignal] { ++anySignal; });
    }
    NodePermissions permissions;
    // Bits without meaning to the client change along and raise nothing.
    permissions.setFlags((1u << bit) | 1u | (1u << 5) | (1u << 8) | (1u << 9));
    list.applyPermissions(permissions);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    list.applyPermissions(permissions);
    QCOMPARE(anySignal, 1);
    list.applyPermissions(NodePermissions());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(anySignal, 2);
}

void LimitedNodeListTests::connectionStepNames() {
    const QMetaEnum steps = QMetaEnum::fromType<LimitedNodeList::ConnectionStep>();
    const QStringList expected{
        "LookupAddress",        "HandleAddress",          "SendSTUNRequest",    "SetPublicSocketFromSTUN",
        "SetICEServerHostname", "SetICEServerSocket",     "SendICEServerQuery", "ReceiveDSPeerInformation",
        "SendPingsToDS",        "SetDomainHostname",      "SetDomainSocket",    "SendDSCheckIn",
        "ReceiveDSList",        "AddedAudioMixer",        "SendAudioPing",      "SetAudioMixerSocket",
        "SendAudioPacket",      "ReceiveFirstAudioPacket"};
    QCOMPARE(steps.keyCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(QString(steps.valueToKey(i + 1)), expected[i]);
    }
    QVERIFY(QMetaType::type("ConnectionStep") != QMetaType::UnknownType);
}

void LimitedNodeListTests::connectionSteps() {
    LimitedNodeList list;
    list.flagTimeForConnectionStep(LimitedNodeList::LookupAddress, 1);
    QVERIFY(list.getConnectionTimes().empty());

    list.setConnectionStepTimingEnabled(true);
    using L = LimitedNodeList;
    list.flagTimeForConnectionStep(L::LookupAddress, 10);
    list.flagTimeForConnectionStep(L::AddedAudioMixer, 11);
    QCOMPARE(list.getConnectionTimes().size(), size_t(1));
    list.flagTimeForConnectionStep(L::SendDSCheckIn, 20);
    // Not after the check-in: from the domain being left.
    list.flagTimeForConnectionStep(L::ReceiveDSList, 20);
    list.flagTimeForConnectionStep(L::ReceiveDSList, 30);
    list.flagTimeForConnectionStep(L::ReceiveFirstAudioPacket, 40);
    list.flagTimeForConnectionStep(L::SendAudioPing, 50);
    list.flagTimeForConnectionStep(L::HandleAddress, 60);
    const std::map<quint64, L::ConnectionStep> expected{
        {10, L::LookupAddress}, {20, L::SendDSCheckIn}, {30, L::ReceiveDSList}, {40, L::ReceiveFirstAudioPacket}};
    QVERIFY(list.getConnectionTimes() == expected);

    list.flagTimeForConnectionStep(L::LookupAddress, 70);
    QCOMPARE(list.getConnectionTimes().size(), size_t(1));
    list.flagTimeForConnectionStep(L::HandleAddress, 80);
    QCOMPARE(list.getConnectionTimes().size(), size_t(2));

    // The one-argument form stamps the time itself; an audio mixer's arrival is recorded after a check-in.
    list.flagTimeForConnectionStep(L::SendDSCheckIn);
    list.insertOrUpdateNode(idOf(1), NodeType::AudioMixer, loopback(1001), loopback(2001), 1);
    const auto times = list.getConnectionTimes();
    QCOMPARE(times.rbegin()->second, L::AddedAudioMixer);
}

void LimitedNodeListTests::eraseAndReset() {
    LimitedNodeList list;
    QSignalSpy killed(&list, &LimitedNodeList::nodeKilled);
    for (int n = 1; n <= 3; ++n) {
        list.insertOrUpdateNode(idOf(n), NodeType::Agent, loopback(quint16(1000 + n)), loopback(quint16(2000 + n)),
                                NLPacket::LocalID(n));
    }
    list.setAgentAddLimit(0);
    PendingNodeInfo waiting;
    waiting.type = NodeType::Agent;
    waiting.uuid = idOf(9);
    list.addNodeThrottled(waiting);
    QCOMPARE(list.delayedAddCount(), 1);
    list.eraseAllNodes("test");
    QCOMPARE(killed.count(), 3);
    QCOMPARE(list.size(), 0);
    QVERIFY(list.nodeWithLocalID(2).isNull());
    QCOMPARE(list.delayedAddCount(), 0);
    QCOMPARE(list.connectionIDForNode(idOf(2)), ConnectionID(1));
    list.reset("again");
    QCOMPARE(list.connectionIDForNode(idOf(2)), ConnectionID(-1));
}

void LimitedNodeListTests::versionMismatches() {
    LimitedNodeList list;
    QSignalSpy mismatches(&list, &LimitedNodeList::packetVersionMismatch);
    QVERIFY(list.verifyIncomingPacket(*datagram(PacketType::DomainList, loopback(1))));
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::DomainList, loopback(1), 0, nullptr, 1)));
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::DomainList, loopback(1), 0, nullptr, 1)));
    QCOMPARE(mismatches.count(), 1);
    QCOMPARE(mismatches.at(0).at(1).value<SockAddr>(), loopback(1));
    // Another port is another sender.
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::DomainList, loopback(2), 0, nullptr, 1)));
    QCOMPARE(mismatches.count(), 2);
    // Sourced from a local ID no node has: reported every time, without a sender.
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::MessagesData, loopback(3), 77, nullptr, 1)));
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::MessagesData, loopback(3), 77, nullptr, 1)));
    QCOMPARE(mismatches.count(), 4);
    QVERIFY(mismatches.at(3).at(2).toUuid().isNull());
    // From a known node: once.
    list.insertOrUpdateNode(idOf(1), NodeType::MessagesMixer, loopback(3), loopback(4), 78);
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::MessagesData, loopback(3), 78, nullptr, 1)));
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::MessagesData, loopback(3), 78, nullptr, 1)));
    QCOMPARE(mismatches.count(), 5);
    QCOMPARE(mismatches.at(4).at(2).toUuid(), idOf(1));
}

void LimitedNodeListTests::sources_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("senderPort");
    QTest::addColumn<int>("sourceID");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("unsourced from anyone") << int(PacketType::DomainList) << 9 << 0 << true;
    QTest::newRow("replicated from upstream mixer")
        << int(PacketType::ReplicatedMicrophoneAudioNoEcho) << 7000 << 0 << true;
    QTest::newRow("replicated from elsewhere")
        << int(PacketType::ReplicatedMicrophoneAudioNoEcho) << 7001 << 0 << false;
    QTest::newRow("replicated from a plain mixer") << int(PacketType::ReplicatedBulkAvatarData) << 6000 << 0 << false;
    QTest::newRow("asset get from the domain") << int(PacketType::AssetGet) << 40102 << 500 << true;
    QTest::newRow("asset get, other local ID") << int(PacketType::AssetGet) << 40102 << 501 << false;
    QTest::newRow("asset get, other port") << int(PacketType::AssetGet) << 40103 << 500 << false;
    QTest::newRow("other type from the domain") << int(PacketType::MessagesData) << 40102 << 500 << false;
    QTest::newRow("unknown local ID") << int(PacketType::MessagesData) << 6000 << 99 << false;
}

void LimitedNodeListTests::sources() {
    QFETCH(int, type);
    QFETCH(int, senderPort);
    QFETCH(int, sourceID);
    QFETCH(bool, accepted);
    ClientNodeList list;
    list.setHMACEnabled(false);
    list.insertOrUpdateNode(idOf(1), NodeType::UpstreamAudioMixer, loopback(7000), loopback(7100), 70);
    list.insertOrUpdateNode(idOf(2), NodeType::AudioMixer, loopback(6000), loopback(6100), 60);
    QCOMPARE(list.verifyIncomingPacket(
                 *datagram(PacketType(type), loopback(quint16(senderPort)), NLPacket::LocalID(sourceID))),
             accepted);
}

void LimitedNodeListTests::hashes() {
    ClientNodeList list;
    quint64 now = 1000;
    list.setClock([&now] { return now; });
    const QUuid secret = QUuid::createUuid();
    auto node =
        list.insertOrUpdateNode(idOf(1), NodeType::MessagesMixer, loopback(3), loopback(4), 30, false, false, secret);
    auto bare = list.insertOrUpdateNode(idOf(2), NodeType::AssetServer, loopback(5), loopback(6), 31);
    HMACAuth right;
    right.setKeyFromUuid(secret);
    HMACAuth wrong;
    wrong.setKeyFromUuid(QUuid::createUuid());

    now = 2000;
    QVERIFY(list.verifyIncomingPacket(*datagram(PacketType::MessagesData, loopback(3), 30, &right)));
    QCOMPARE(node->getLastHeardMicrostamp(), quint64(2000));
    now = 3000;
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::MessagesData, loopback(3), 30, &wrong)));
    QCOMPARE(node->getLastHeardMicrostamp(), quint64(2000));
    // A node without a secret can't be verified.
    QVERIFY(!list.verifyIncomingPacket(*datagram(PacketType::AssetGetReply, loopback(5), 31, &right)));
    // Unverified types and a disabled check only stamp the time.
    list.setHMACEnabled(false);
    QVERIFY(list.verifyIncomingPacket(*datagram(PacketType::MessagesData, loopback(3), 30, &wrong)));
    QVERIFY(list.verifyIncomingPacket(*datagram(PacketType::AssetGetReply, loopback(5), 31)));
    QCOMPARE(bare->getLastHeardMicrostamp(), quint64(3000));
}

namespace {
class DomainListSink : public QObject {
public:
    void handle(QSharedPointer<ReceivedMessage> message) { payloads << message->readAll(); }
    QList<QByteArray> payloads;
};
} // namespace

void LimitedNodeListTests::receivesThroughSocket() {
    LimitedNodeList list;
    list.getNodeSocket().bind(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = list.getNodeSocket().localPort(SocketType::UDP);
    QVERIFY(port != 0);
    DomainListSink sink;
    list.getPacketReceiver().registerListener(
        PacketType::DomainList, PacketReceiver::makeUnsourcedListenerReference(&sink, &DomainListSink::handle));

    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    auto send = [&](int versionOffset, const QByteArray& payload) {
        auto packet = NLPacket::create(PacketType::DomainList);
        packet->setVersion(PacketVersion(versionForPacketType(PacketType::DomainList) + versionOffset));
        packet->write(payload);
        peer.writeDatagram(packet->getData(), packet->getDataSize(), QHostAddress(QHostAddress::LocalHost), port);
    };
    // The stale version is filtered out; the good one reaches the handler.
    send(1, "stale");
    send(0, "fresh");
    QTRY_COMPARE_WITH_TIMEOUT(sink.payloads.size(), 1, 5000);
    QCOMPARE(sink.payloads.first(), QByteArray("fresh"));
}

ZORB_TEST_MAIN(LimitedNodeListTests)
#include "LimitedNodeListTests.moc"
