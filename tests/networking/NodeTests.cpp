// Node types, permission bits, socket activation, clock skew and traffic rates of a node.

#include <QtCore/QUuid>
#include <QtTest/QtTest>

#include "HMACAuth.h"
#include "Node.h"
#include "NodePermissions.h"
#include "NodeType.h"
#include "SlidingPercentile.h"
#include "TestHome.h"

namespace {
SockAddr loopback(quint16 port) {
    return SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), port);
}

QString debugText(const Node& node) {
    QString text;
    QDebug(&text) << node;
    return text;
}
} // namespace

class NodeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typeNames_data();
    void typeNames();
    void typeRelations();
    void permissionBits_data();
    void permissionBits();
    void permissionStream();
    void debugForm_data();
    void debugForm();
    void settingSockets();
    void activatingTwiceSignalsOnce();
    void softResetClearsSockets();
    void pingTimer();
    void connectionSecretKeysOnce();
    void clockSkewPercentile();
    void trafficRates();
};

void NodeTests::typeNames_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fromChar");
    QTest::addColumn<int>("assignment");
    QTest::newRow("domain") << int('D') << "Domain Server" << int('D') << 7;
    QTest::newRow("entity") << int('o') << "Entity Server" << int('o') << 6;
    QTest::newRow("agent") << int('I') << "Agent" << int('I') << 2;
    QTest::newRow("audio") << int('M') << "Audio Mixer" << int('M') << 0;
    QTest::newRow("avatar") << int('W') << "Avatar Mixer" << int('W') << 1;
    QTest::newRow("messages") << int('m') << "Messages Mixer" << int('m') << 4;
    QTest::newRow("asset") << int('A') << "Asset Server" << int('A') << 3;
    QTest::newRow("script") << int('S') << "Entity Script Server" << int('S') << 5;
    QTest::newRow("upstream audio") << int('B') << "Upstream Audio Mixer" << int('B') << 7;
    QTest::newRow("upstream avatar") << int('C') << "Upstream Avatar Mixer" << int('C') << 7;
    QTest::newRow("downstream audio") << int('a') << "Downstream Audio Mixer" << int('a') << 7;
    QTest::newRow("downstream avatar") << int('w') << "Downstream Avatar Mixer" << int('w') << 7;
    QTest::newRow("unassigned") << 1 << "Unassigned" << 1 << 7;
    QTest::newRow("unknown letter") << int('x') << "Unknown" << 1 << 7;
    QTest::newRow("zero") << 0 << "Unknown" << 1 << 7;
}

void NodeTests::typeNames() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(int, fromChar);
    QFETCH(int, assignment);
    QCOMPARE(NodeType::nodeTypeName(NodeType_t(type)), name);
    QCOMPARE(int(NodeType::nodeTypeFromChar(char(type))), fromChar);
    QCOMPARE(NodeType::assignmentTypeForNodeType(NodeType_t(type)), assignment);
}

void NodeTests::typeRelations() {
    QVERIFY(NodeType::isUpstreamType('B') && NodeType::isUpstreamType('C') && !NodeType::isUpstreamType('M'));
    QVERIFY(NodeType::isDownstreamType('a') && NodeType::isDownstreamType('w') && !NodeType::isDownstreamType('W'));
    QCOMPARE(NodeType::upstreamTypeOf('M'), NodeType_t('B'));
    QCOMPARE(NodeType::upstreamTypeOf('W'), NodeType_t('C'));
    QCOMPARE(NodeType::upstreamTypeOf('A'), NodeType::Unassigned);
    QCOMPARE(NodeType::downstreamTypeOf('M'), NodeType_t('a'));
    QCOMPARE(NodeType::downstreamTypeOf('W'), NodeType_t('w'));
    QCOMPARE(NodeType::downstreamTypeOf('m'), NodeType::Unassigned);
    QCOMPARE(NodeType::nodeTypeAsText(NodeType::Unassigned), QString(QChar(1)));
}

void NodeTests::permissionBits_data() {
    QTest::addColumn<uint>("permission");
    QTest::addColumn<uint>("bit");
    using P = NodePermissions::Permission;
    QTest::newRow("connect") << uint(P::canConnectToDomain) << 0u;
    QTest::newRow("editor") << uint(P::canAdjustLocks) << 1u;
    QTest::newRow("rez") << uint(P::canRezPermanentEntities) << 2u;
    QTest::newRow("rez temporary") << uint(P::canRezTemporaryEntities) << 3u;
    QTest::newRow("write assets") << uint(P::canWriteToAssetServer) << 4u;
    QTest::newRow("kick") << uint(P::canKick) << 6u;
    QTest::newRow("replace content") << uint(P::canReplaceDomainContent) << 7u;
    QTest::newRow("private user data") << uint(P::canGetAndSetPrivateUserData) << 10u;
    QTest::newRow("avatar entities") << uint(P::canRezAvatarEntities) << 11u;
    QTest::newRow("asset URLs") << uint(P::canViewAssetURLs) << 12u;
}

void NodeTests::permissionBits() {
    QFETCH(uint, permission);
    QFETCH(uint, bit);
    QCOMPARE(permission, 1u << bit);
    NodePermissions permissions;
    const auto flag = NodePermissions::Permission(permission);
    QVERIFY(!permissions.can(flag));
    permissions.set(flag, true);
    QCOMPARE(permissions.flags(), permission);
    QVERIFY(permissions.can(flag));
    permissions.setAll(true);
    permissions.set(flag, false);
    QCOMPARE(permissions.flags(), 0xFFFFFFFFu & ~permission);
}

void NodeTests::permissionStream() {
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        NodePermissions all;
        all.setAll(true);
        out << all;
    }
    QCOMPARE(bytes, QByteArray(4, char(0xFF)));
    NodePermissions read;
    QDataStream in(bytes);
    in >> read;
    QCOMPARE(read.flags(), 0xFFFFFFFFu);

    // A truncated word leaves the permissions as they were.
    NodePermissions untouched;
    untouched.set(NodePermissions::Permission::canKick, true);
    QDataStream shortStream(QByteArray(3, char(0xFF)));
    shortStream >> untouched;
    QCOMPARE(untouched.flags(), uint32_t(NodePermissions::Permission::canKick));
}

void NodeTests::debugForm_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("start");
    QTest::newRow("audio mixer") << int('M') << "\"Audio Mixer\" (M) ";
    QTest::newRow("unassigned") << 1 << "\"Unassigned\" (1) ";
}

void NodeTests::debugForm() {
    QFETCH(int, type);
    QFETCH(QString, start);
    const QUuid id("{11111111-2222-3333-4444-555555555555}");
    Node node(id, NodeType_t(type), loopback(40102), loopback(40103));
    node.setLocalID(7);
    const QString text = debugText(node);
    QVERIFY2(text.startsWith(start + id.toString() + "(7) "), qPrintable(text));
    QVERIFY2(text.contains("40102") && text.contains("/") && text.contains("40103"), qPrintable(text));
}

void NodeTests::settingSockets() {
    Node node(QUuid::createUuid(), NodeType::AudioMixer, SockAddr(), SockAddr());
    QSignalSpy updated(&node, &NetworkPeer::socketUpdated);

    // The first value is no change of address.
    node.setPublicSocket(loopback(1000));
    QCOMPARE(updated.count(), 0);
    QCOMPARE(node.getPublicSocket().objectName(), QString("Audio Mixer"));
    node.setPublicSocket(loopback(1000));
    QCOMPARE(updated.count(), 0);

    node.activatePublicSocket();
    QCOMPARE(node.getActiveSocket(), &node.getPublicSocket());
    node.setPublicSocket(loopback(1001));
    QCOMPARE(node.getActiveSocket(), nullptr);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).value<SockAddr>().getPort(), quint16(1000));
    QCOMPARE(updated.at(0).at(1).value<SockAddr>().getPort(), quint16(1001));
    QCOMPARE(node.getPublicSocket().objectName(), QString("Audio Mixer"));

    // Changing another socket leaves the active one alone.
    node.setLocalSocket(loopback(2000));
    node.activateLocalSocket();
    node.setSymmetricSocket(loopback(3000));
    QCOMPARE(node.getActiveSocket(), &node.getLocalSocket());
}

void NodeTests::activatingTwiceSignalsOnce() {
    Node node(QUuid::createUuid(), NodeType::AvatarMixer, loopback(1000), loopback(2000));
    node.startPingTimer();
    node.incrementConnectionAttempts();
    QSignalSpy activated(&node, &NetworkPeer::socketActivated);
    node.activateLocalSocket();
    node.activateLocalSocket();
    QCOMPARE(activated.count(), 1);
    QVERIFY(!node.hasPingTimer());
    QCOMPARE(node.getConnectionAttempts(), 0);
    node.activateSymmetricSocket();
    QCOMPARE(activated.count(), 2);
    QCOMPARE(node.getActiveSocket(), &node.getSymmetricSocket());
}

void NodeTests::softResetClearsSockets() {
    Node node(QUuid::createUuid(), NodeType::AssetServer, loopback(1000), loopback(2000));
    node.activatePublicSocket();
    node.reset();
    QVERIFY(node.getPublicSocket().isNull() && node.getLocalSocket().isNull());
    QCOMPARE(node.getPublicSocket().getType(), SocketType::UDP);
    QCOMPARE(node.getActiveSocket(), nullptr);
    QVERIFY(node.getUUID().isNull());
}

void NodeTests::pingTimer() {
    NetworkPeer peer;
    QSignalSpy pings(&peer, &NetworkPeer::pingTimerTimeout);
    peer.startPingTimer();
    peer.startPingTimer();
    QVERIFY(pings.wait(2000));
    peer.stopPingTimer();
    QVERIFY(!peer.hasPingTimer());
}

void NodeTests::connectionSecretKeysOnce() {
    Node node(QUuid::createUuid(), NodeType::AudioMixer, SockAddr(), SockAddr());
    QVERIFY(!node.getAuthenticateHash());
    const QUuid secret = QUuid::createUuid();
    node.setConnectionSecret(secret);
    HMACAuth* hash = node.getAuthenticateHash();
    QVERIFY(hash);
    HMACAuth::HMACHash first;
    QVERIFY(hash->hashData(first, "abc", 3));
    node.setConnectionSecret(secret);
    QCOMPARE(node.getAuthenticateHash(), hash);
    HMACAuth::HMACHash second;
    QVERIFY(hash->hashData(second, "abc", 3));
    QCOMPARE(first, second);
    node.setConnectionSecret(QUuid::createUuid());
    QVERIFY(hash->hashData(second, "abc", 3));
    QVERIFY(first != second);
}

void NodeTests::clockSkewPercentile() {
    Node node(QUuid::createUuid(), NodeType::AudioMixer, SockAddr(), SockAddr());
    for (int sample = 30; sample >= 1; --sample) {
        node.updateClockSkewUsec(sample);
    }
    QCOMPARE(node.getClockSkewUsec(), qint64(24));

    // Ages follow arrival, not value: the oldest here is 1.
    SlidingPercentile percentile(30, 0.8f);
    for (int sample = 1; sample <= 30; ++sample) {
        percentile.updatePercentile(sample);
    }
    QCOMPARE(percentile.getValueAtPercentile(), qint64(24));
    percentile.updatePercentile(100);
    QCOMPARE(percentile.getValueAtPercentile(), qint64(25));
    QCOMPARE(percentile.sampleCount(), 30);
    for (int sample = 0; sample < 30; ++sample) {
        percentile.updatePercentile(-sample);
    }
    QCOMPARE(percentile.getValueAtPercentile(), qint64(-6));
}

void NodeTests::trafficRates() {
    Node node(QUuid::createUuid(), NodeType::AudioMixer, SockAddr(), SockAddr());
    QCOMPARE(node.getInboundKbps(), 0.0f);
    QCOMPARE(node.getOutboundPPS(), 0);
    udt::ConnectionStats::Stats stats;
    stats.startTime = 5000000;
    stats.endTime = 6000000;
    stats.receivedBytes = 125000;
    stats.receivedPackets = 90;
    stats.receivedUnreliablePackets = 10;
    stats.sentBytes = 1000;
    stats.sentUnreliableBytes = 250;
    stats.sentPackets = 3;
    node.updateStats(stats);
    QCOMPARE(node.getInboundKbps(), 1000.0f);
    QCOMPARE(node.getInboundPPS(), 100);
    QCOMPARE(node.getOutboundKbps(), 10.0f);
    QCOMPARE(node.getOutboundPPS(), 3);
}

ZORB_TEST_MAIN(NodeTests)
#include "NodeTests.moc"
