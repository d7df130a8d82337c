// The avatar classes over the real node list against the fake domain's avatar mixer: the own
// avatar's record, identity and traits reach the mixer, and what the mixer sends back (relayed and
// synthetic avatars, identities, kills, bulk traits, a model-URL override) feeds the avatar map,
// while the same packets from another node of the domain are dropped.

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <AvatarData.h>
#include <AvatarHashMap.h>
#include <ClientTraitsHandler.h>
#include <DependencyManager.h>
#include <DomainHandler.h>
#include <NodeList.h>
#include <NodeListAvatarMixerLink.h>
#include <NodeType.h>
#include <StatTracker.h>

#include "FakeServer.h"
#include "TestHome.h"

using zorb::test::FakeServer;

namespace {

// Records why each avatar left.
class RecordingAvatarMap : public AvatarHashMap {
public:
    using AvatarHashMap::AvatarHashMap;
    QList<int> reasons;

protected:
    void onAvatarDropped(const AvatarSharedPointer& avatar, AvatarRemovalReason reason) override {
        AvatarHashMap::onAvatarDropped(avatar, reason);
        reasons << int(reason);
    }
};

QUuid idFrom(const QString& line, const QString& key) {
    for (const QString& word : line.split(' ')) {
        if (word.startsWith(key + "=")) {
            return QUuid(word.mid(key.size() + 1));
        }
    }
    return QUuid();
}

} // namespace

class AvatarMixerLinkTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
        qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
        DependencyManager::set<StatTracker>();
    }
    void throughTheDomainsAvatarMixer();
};

void AvatarMixerLinkTests::throughTheDomainsAvatarMixer() {
    FakeServer stun("stun_server.py");
    // Connect, rez avatar entities and view asset URLs.
    FakeServer domain("domain_server.py", {"--mixers", "M,W", "--permissions", QString::number(1 | 2048 | 4096)});
    QVERIFY(stun.isRunning() && domain.isRunning());
    const QString ids = domain.waitForLine("avatars ");
    const QUuid relayID = idFrom(ids, "relay");
    const QUuid syntheticID = idFrom(ids, "synthetic");
    QVERIFY(!relayID.isNull() && !syntheticID.isNull());
    qputenv("ZORB_STUN_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(stun.port()));

    NodeList list('I');
    list.addNodeTypesOfInterest({NodeType::AvatarMixer, NodeType::AudioMixer});
    list.setDomainPortAutoDiscovery(false);
    NodeListAvatarMixerLink link(&list);
    RecordingAvatarMap map(&list, &link);
    AvatarData own;
    own.setAvatarMixerLink(&link);
    own.setRandomDraw([] { return 0.5f; });
    auto* traits = new ClientTraitsHandler(&own, &list, &link);
    own.setClientTraitsHandler(traits);

    // Before the mixer is known nothing goes out and nothing is lost.
    QVERIFY(!link.hasActiveAvatarMixer());
    QCOMPARE(own.sendAvatarDataPacket(true), 0);
    QCOMPARE(traits->sendPendingTraits(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!list.getPublicSockAddr().isNull(), 10000);
    list.getDomainHandler().setURLAndID(QUrl(QString("zorb://127.0.0.1:%1").arg(domain.port())), QUuid());
    QTRY_VERIFY_WITH_TIMEOUT(link.hasActiveAvatarMixer() && list.soloNodeOfType(NodeType::AudioMixer) &&
                                 list.soloNodeOfType(NodeType::AudioMixer)->getActiveSocket(),
                             10000);
    QVERIFY(link.canViewAssetURLs());
    own.setSessionUUID(list.getSessionUUID());

    // The record goes out with its sequence number; the mixer relays it beside a synthetic avatar.
    // The own avatar's update keeps the global position.
    own.setWorldPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    own.setGlobalPosition(own.getWorldPosition());
    QVERIFY(own.sendAvatarDataPacket(true) > 0);
    const QString data = domain.waitForLine("avatar-data ");
    QVERIFY2(data.endsWith("position=1,2,3"), qPrintable(data));
    QTRY_VERIFY_WITH_TIMEOUT(map.lookupAvatar(relayID) && map.lookupAvatar(syntheticID), 5000);
    QCOMPARE(map.lookupAvatar(relayID)->getWorldPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
    QCOMPARE(map.lookupAvatar(syntheticID)->getJointCount(), 9);
    QCOMPARE(map.lookupAvatar(syntheticID)->getWorldPosition(), glm::vec3(1.5f, -2.25f, 3.0f));
    QVERIFY(!map.lookupAvatar(list.getSessionUUID()));

    // Identity as a reliable list.
    own.setDisplayName("Ünïcode name");
    own.sendIdentityPacket();
    QCOMPARE(domain.waitForLine("identity "), QString("identity session=%1 seq=1 name=Ünïcode name flags=2")
                                                  .arg(list.getSessionUUID().toString(QUuid::WithoutBraces)));

    // Traits: everything on the first send to a new mixer, then only what changed.
    own.setSkeletonModelURL(QUrl("https://models.example/own.fst"));
    QVERIFY(traits->sendPendingTraits() > 0);
    QCOMPARE(domain.waitForLine("trait-model-url "), QString("trait-model-url https://models.example/own.fst"));
    QVERIFY(domain.waitForLine("traits version=1 ").startsWith("traits version=1 0:"));

    // The mixer's identity, bulk traits (acknowledged with their sequence number) and override.
    domain.command("avatar identity Relayed 4 0");
    QTRY_COMPARE_WITH_TIMEOUT(map.lookupAvatar(relayID)->getDisplayName(), QString("Relayed"), 5000);
    QVERIFY(!map.lookupAvatar(relayID)->getLookAtSnappingEnabled());
    domain.command("avatar traits 3 https://models.example/relayed.fst");
    QCOMPARE(domain.waitForLine("traits-ack "), QString("traits-ack 1 ok"));
    QTRY_COMPARE_WITH_TIMEOUT(map.lookupAvatar(relayID)->getSkeletonModelURL(),
                              QUrl("https://models.example/relayed.fst"), 5000);
    domain.command("avatar override https://models.example/override.fst");
    QTRY_COMPARE_WITH_TIMEOUT(own.getSkeletonModelURL(), QUrl("https://models.example/override.fst"), 5000);
    // The overridden URL is not sent back.
    QCOMPARE(traits->sendPendingTraits(), 0);

    // The same packets from the audio mixer change nothing; a later one from the avatar mixer shows
    // they have been dealt with.
    domain.command("avatar identity Impostor 9 0 from=M");
    domain.command("avatar traits 9 https://models.example/impostor.fst from=M");
    domain.command("avatar override https://models.example/impostor.fst from=M");
    domain.command("avatar kill 1 relay from=M");
    domain.command("avatar kill 1 null");
    domain.command("avatar identity Later 5 2");
    QTRY_COMPARE_WITH_TIMEOUT(map.lookupAvatar(relayID)->getDisplayName(), QString("Later"), 5000);
    QCOMPARE(map.lookupAvatar(relayID)->getSkeletonModelURL(), QUrl("https://models.example/relayed.fst"));
    QCOMPARE(own.getSkeletonModelURL(), QUrl("https://models.example/override.fst"));
    QVERIFY(domain.takeLines("traits-ack ").isEmpty());
    QVERIFY(map.reasons.isEmpty());

    // Kills with each reason, the avatar coming back with the next relayed record; unknown reasons
    // are carried through.
    QSignalSpy removed(&map, &AvatarHashMap::avatarRemovedEvent);
    for (int reason : {0, 1, 3, 7}) {
        domain.command(QString("avatar kill %1 relay").arg(reason));
        QTRY_VERIFY_WITH_TIMEOUT(!map.lookupAvatar(relayID), 5000);
        QCOMPARE(map.reasons.last(), reason);
        QCOMPARE(removed.takeLast().at(0).toUuid(), relayID);
        own.sendAvatarDataPacket(false);
        QTRY_VERIFY_WITH_TIMEOUT(map.lookupAvatar(relayID), 5000);
    }

    // The avatar mixer leaves: every avatar goes with it.
    domain.command("remove W");
    QTRY_COMPARE_WITH_TIMEOUT(map.size(), 0, 5000);
    QVERIFY(!link.hasActiveAvatarMixer());
    own.setDisplayName("after");
    own.sendIdentityPacket();
    QVERIFY(!own.isIdentityDirty());
}

ZORB_TEST_MAIN(AvatarMixerLinkTests)
#include "AvatarMixerLinkTests.moc"
