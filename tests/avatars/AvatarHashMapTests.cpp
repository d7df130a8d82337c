// The avatar map fed through the packet receiver: arrivals with replicas, kills, ignored and own
// sessions, the mixer's departure, range queries and bulk traits.

#include <atomic>
#include <thread>

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <AvatarData.h>
#include <AvatarHashMap.h>
#include <ScriptAvatarData.h>

#include "AvatarMixerFixtures.h"
#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;

namespace {

const QUuid A("{0a000000-0000-4000-8000-00000000000a}");
const QUuid B("{0b000000-0000-4000-8000-00000000000b}");
const QUuid C("{0c000000-0000-4000-8000-00000000000c}");

// One bulk-data entry: the session ID and a record with a position.
QByteArray entry(const QUuid& id, const glm::vec3& position) {
    AvatarData source;
    source.setSessionUUID(id);
    source.setGlobalPosition(position);
    source.setWorldPosition(position);
    return id.toRfc4122() + source.toByteArrayStateful(RecordDetail::SendEverything);
}

// Records the events of the map with the avatar's position at the time of each.
class Events : public QObject {
public:
    Events(AvatarHashMap& map) : _map(map) {
        connect(&map, &AvatarHashMap::avatarAddedEvent, this, [this](const QUuid& id) {
            auto avatar = _map.lookupAvatar(id);
            log << "added " + id.toString() +
                       (avatar && avatar->getWorldPosition() != glm::vec3(0.0f) ? " placed" : "");
        });
        connect(&map, &AvatarHashMap::avatarRemovedEvent, this,
                [this](const QUuid& id) { log << "removed " + id.toString(); });
    }
    QStringList log;

private:
    AvatarHashMap& _map;
};

} // namespace

class AvatarHashMapTests : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ClientNodeList> _nodes;
    FakeMixerLink _link;
    std::unique_ptr<AvatarHashMap> _map;

private slots:
    void init() {
        _nodes = std::make_unique<ClientNodeList>();
        _link = FakeMixerLink();
        _map = std::make_unique<AvatarHashMap>(_nodes.get(), &_link);
    }
    void cleanup() {
        _map.reset();
        _nodes.reset();
    }

    // A new avatar and its replicas are added, in that order, before its record applies; the
    // record then reaches all three, replicas offset by their index.
    void arrivalWithReplicas() {
        _map->setReplicaCount(2);
        Events events(*_map);
        _nodes->deliver(PacketType::BulkAvatarData,
                        entry(A, glm::vec3(1.0f, 2.0f, 3.0f)) + entry(B, glm::vec3(-1.0f, 0.0f, 0.0f)));
        QCOMPARE(_map->size(), 6);
        QCOMPARE(events.log.size(), 6);
        QCOMPARE(events.log[0], "added " + A.toString());
        for (const QString& line : events.log) {
            QVERIFY2(!line.endsWith("placed"), qPrintable(line));
        }
        auto a = _map->lookupAvatar(A);
        QVERIFY(a->getIsNewAvatar());
        QVERIFY(closeTo(a->getWorldPosition(), glm::vec3(1.0f, 2.0f, 3.0f)));
        QCOMPARE(_map->lookupAvatar(B)->getReplicaIndex(), 0);

        int replicas = 0;
        for (const QUuid& id : _map->getAvatarIdentifiers()) {
            auto avatar = _map->lookupAvatar(id);
            if (avatar->getReplicaIndex() > 0) {
                ++replicas;
                QVERIFY(avatar->getWorldPosition() != glm::vec3(0.0f));
            }
        }
        QCOMPARE(replicas, 4);

        // Kill: the replicas first, then the avatar; nothing for an unknown ID.
        events.log.clear();
        _nodes->deliver(PacketType::KillAvatar, killPayload(A, 1));
        QCOMPARE(events.log.size(), 3);
        QCOMPARE(events.log.last(), "removed " + A.toString());
        _nodes->deliver(PacketType::KillAvatar, killPayload(C, 1));
        QCOMPARE(events.log.size(), 3);
        QCOMPARE(_map->size(), 3);
    }

    void discardedEntries_data() {
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<bool>("requestsDomainList");
        QTest::addColumn<bool>("previousOwn");
        QTest::addColumn<bool>("kept");
        QTest::newRow("ignored") << true << false << false << false;
        QTest::newRow("ignored while the domain list is asked for") << true << true << false << true;
        QTest::newRow("previous own session") << false << false << true << false;
    }
    // A dropped entry is still read past, so the entry after it applies.
    void discardedEntries() {
        QFETCH(bool, ignored);
        QFETCH(bool, requestsDomainList);
        QFETCH(bool, previousOwn);
        QFETCH(bool, kept);
        if (ignored) {
            _link.ignored.insert(A);
        }
        _link.requestsDomainListData = requestsDomainList;
        if (previousOwn) {
            _nodes->setSessionUUID(A);
            _nodes->setSessionUUID(C);
            QCOMPARE(_map->getPreviousOwnSessionId(), A);
        }
        _nodes->deliver(PacketType::BulkAvatarData,
                        entry(A, glm::vec3(5.0f, 0.0f, 0.0f)) + entry(B, glm::vec3(0.0f, 7.0f, 0.0f)));
        QCOMPARE(bool(_map->lookupAvatar(A)), kept);
        QVERIFY(closeTo(_map->lookupAvatar(B)->getWorldPosition(), glm::vec3(0.0f, 7.0f, 0.0f)));
    }

    // Mixer packets count only from the avatar mixer; kills of the null or own ID do nothing.
    void onlyTheMixerIsHeard() {
        _nodes->deliver(PacketType::BulkAvatarData, entry(A, glm::vec3(1.0f)), OTHER_NODE_ID);
        QCOMPARE(_map->size(), 0);
        _nodes->deliver(PacketType::BulkAvatarData, entry(A, glm::vec3(1.0f)) + entry(B, glm::vec3(1.0f)));
        _nodes->deliver(PacketType::KillAvatar, killPayload(A, 0), OTHER_NODE_ID);
        _nodes->deliver(PacketType::BulkAvatarTraits, bulkTraits(1, QByteArray()), OTHER_NODE_ID);
        QVERIFY(_link.sent.isEmpty());
        _nodes->setSessionUUID(B);
        _nodes->deliver(PacketType::KillAvatar, killPayload(B, 1));
        _nodes->deliver(PacketType::KillAvatar, killPayload(QUuid(), 1));
        _nodes->deliver(PacketType::KillAvatar, A.toRfc4122());
        QCOMPARE(_map->size(), 2);
    }

    void mixerKilledDropsEveryone() {
        _nodes->deliver(PacketType::BulkAvatarData, entry(A, glm::vec3(1.0f)) + entry(B, glm::vec3(2.0f)));
        Events events(*_map);
        _nodes->killNodeWithUUID(_nodes->mixer->getUUID());
        QTRY_COMPARE(_map->size(), 0);
        QCOMPARE(events.log.size(), 2);
    }

    void rangeBoundaries() {
        _nodes->deliver(PacketType::BulkAvatarData,
                        entry(A, glm::vec3(3.0f, 0.0f, 0.0f)) + entry(B, glm::vec3(0.0f, 4.0f, 0.0f)));
        QCOMPARE(_map->getAvatarsInRange(glm::vec3(0.0f), 3.0f), QVector<QUuid>());
        QCOMPARE(_map->getAvatarsInRange(glm::vec3(0.0f), 3.001f), QVector<QUuid>{A});
        QCOMPARE(_map->countAvatarsInRange(glm::vec3(0.0f), 4.5f), 2);
        QCOMPARE(_map->getAvatarsInRange(glm::vec3(3.0f, 0.0f, 0.0f), 0.0f), QVector<QUuid>());
        QVERIFY(!_map->isAvatarInRange(glm::vec3(0.0f), 3.0f));
        QVERIFY(_map->isAvatarInRange(glm::vec3(0.0f), 3.5f));
    }

    void identities() {
        AvatarData first;
        first.setSessionUUID(A);
        first.setDisplayName("first");
        first.advanceIdentitySequence();
        AvatarData second;
        second.setSessionUUID(B);
        second.setDisplayName("second");
        second.advanceIdentitySequence();
        _link.ignored.insert(A);
        Events events(*_map);
        _nodes->deliver(PacketType::AvatarIdentity, first.writeIdentity(false) + second.writeIdentity(false));
        QVERIFY(!_map->lookupAvatar(A));
        QCOMPARE(_map->lookupAvatar(B)->getDisplayName(), QString("second"));
        QCOMPARE(events.log, QStringList{"added " + B.toString()});

        // A null ID stops the packet; what came before stays.
        AvatarData nobody;
        nobody.setDisplayName("nobody");
        const QByteArray nullRecord = QByteArray(nobody.writeIdentity(false)).replace(0, 16, QByteArray(16, '\0'));
        second.setDisplayName("again");
        second.advanceIdentitySequence();
        AvatarData third;
        third.setSessionUUID(C);
        _nodes->deliver(PacketType::AvatarIdentity,
                        second.writeIdentity(false) + nullRecord + third.writeIdentity(false));
        QCOMPARE(_map->lookupAvatar(B)->getDisplayName(), QString("again"));
        QVERIFY(!_map->lookupAvatar(C));
    }

    // Script threads read avatars, views and ranges while records apply and avatars come and go.
    void readersWhileRecordsApply() {
        _map->setReplicaCount(1);
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (!done) {
                for (const QUuid& id : _map->getAvatarsInRange(glm::vec3(0.0f), 100.0f)) {
                    std::unique_ptr<ScriptAvatarData> view(_map->getAvatar(id));
                    view->getJointRotations();
                    view->getSensorToWorldMatrix();
                    view->getJointIndex("_FARGRAB_LEFTHAND");
                    ++reads;
                }
            }
        });
        // On a loaded machine the reader may not have run yet after 200 rounds: go on until it has.
        for (int round = 0; round < 200 || (reads == 0 && round < 200000); ++round) {
            AvatarData source;
            source.setSessionUUID(A);
            source.setWorldPosition(glm::vec3(float(round % 7)));
            for (int j = 0; j < 20; ++j) {
                source.setJointRotation(j, glm::angleAxis(0.01f * float(round + j), glm::vec3(0.0f, 1.0f, 0.0f)));
            }
            _nodes->deliver(PacketType::BulkAvatarData,
                            A.toRfc4122() + source.toByteArrayStateful(RecordDetail::SendEverything));
            if (round % 50 == 49) {
                _nodes->deliver(PacketType::KillAvatar, killPayload(A, 0));
            }
        }
        done = true;
        reader.join();
        QVERIFY(reads > 0);
    }

    void viewsOfAvatars() {
        _nodes->deliver(PacketType::BulkAvatarData, entry(A, glm::vec3(1.0f, 2.0f, 3.0f)));
        std::unique_ptr<ScriptAvatarData> view(_map->getAvatar(A));
        std::unique_ptr<ScriptAvatarData> nobody(_map->getAvatar(C));
        QVERIFY(nobody);
        QCOMPARE(nobody->getJointIndex("_CAMERA_MATRIX"), -1);
        QCOMPARE(view->getJointIndex("_CAMERA_MATRIX"), 0xFFF9);
        QVERIFY(closeTo(view->getPosition(), glm::vec3(1.0f, 2.0f, 3.0f)));
        QSignalSpy renamed(view.get(), &ScriptAvatarData::displayNameChanged);
        emit _map->lookupAvatar(A)->displayNameChanged();
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(view->getSkeletonModelURLFromScript(), QString());

        // Once dropped and released, the view reads its no-avatar values.
        _nodes->deliver(PacketType::KillAvatar, killPayload(A, 1));
        QCOMPARE(view->getPosition(), glm::vec3(0.0f));
        QCOMPARE(view->getOrientation(), glm::quat());
        QCOMPARE(view->getDisplayName(), QString());
        QCOMPARE(int(view->getHandState()), -1);
        QCOMPARE(view->getJointIndex("_CAMERA_MATRIX"), -1);
    }
};

ZORB_TEST_MAIN(AvatarHashMapTests)
#include "AvatarHashMapTests.moc"
