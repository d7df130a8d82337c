// Traits both ways: what the own avatar's handler sends and when, the mixer's override of the
// model URL, and bulk traits applied by the avatar map with their versions and acknowledgment.

#include <QtTest/QtTest>

#include <AvatarData.h>
#include <AvatarHashMap.h>
#include <ClientTraitsHandler.h>

#include "AvatarMixerFixtures.h"
#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;
using namespace AvatarTraits;

namespace {

const QUuid AVATAR("{0a000000-0000-4000-8000-00000000000a}");
const QUuid ENTITY_1("{e1000000-0000-4000-8000-0000000000e1}");
const QUuid ENTITY_2("{e2000000-0000-4000-8000-0000000000e2}");

// Splits a SetAvatarTraits payload into its version and records (type, id, size, value).
struct SentRecord {
    int type;
    QUuid id;
    int size;
    QByteArray value;
};
int32_t sentVersion(const QByteArray& payload) {
    return qFromLittleEndian<int32_t>(payload.constData());
}
QList<SentRecord> sentRecords(const QByteArray& payload) {
    QList<SentRecord> records;
    int at = 4;
    while (at < payload.size()) {
        SentRecord record;
        record.type = int8_t(payload[at++]);
        if (record.type > 1) {
            record.id = QUuid::fromRfc4122(payload.mid(at, 16));
            at += 16;
        }
        record.size = qFromLittleEndian<int16_t>(payload.constData() + at);
        at += 2;
        if (record.size > 0) {
            record.value = payload.mid(at, record.size);
            at += record.size;
        }
        records.append(record);
    }
    return records;
}

} // namespace

class AvatarTraitsTests : public QObject {
    Q_OBJECT
private slots:
    void tableKeepsInsertionOrder() {
        TraitVersions table;
        table.setInstance(GrabTrait, ENTITY_2, 4);
        table.setInstance(AvatarEntityTrait, ENTITY_1, 1);
        table.setInstance(GrabTrait, ENTITY_1, 5);
        table.setInstance(GrabTrait, ENTITY_2, 6);
        QCOMPARE(int(table.instancedTypes().size()), 2);
        QCOMPARE(int(table.instancedTypes()[0].type), int(GrabTrait));
        QCOMPARE(table.instancedTypes()[0].instances[0].first, ENTITY_2);
        QCOMPARE(table.instancedTypes()[0].instances[0].second, 6);
        QCOMPARE(table.instance(AvatarEntityTrait, ENTITY_2), 0);
        table.simple(SkeletonTrait) = 3;
        table.reset();
        QCOMPARE(table.simple(SkeletonTrait), 0);
        QVERIFY(table.instancedTypes().empty());
    }

    // Only what changed goes, once; a new mixer gets everything again from version 1; a removed
    // entity goes as a deletion without version; a value over 32767 bytes is refused, the rest sent.
    void handlerSends() {
        FakeMixerLink link;
        AvatarData avatar;
        auto* handler = new ClientTraitsHandler(&avatar, nullptr, &link);
        avatar.setClientTraitsHandler(handler);
        QCOMPARE(handler->sendPendingTraits(), 0);

        avatar.setSkeletonModelURL(QUrl("https://example.com/a.fst"));
        avatar.putAvatarEntityPayload(ENTITY_1, "one");
        avatar.putAvatarEntityPayload(ENTITY_2, QByteArray(40000, 'x'));
        link.mixerActive = false;
        QCOMPARE(handler->sendPendingTraits(), 0);
        link.mixerActive = true;
        const int written = handler->sendPendingTraits();
        QCOMPARE(link.sent.size(), 1);
        QCOMPARE(int(link.sent[0].type), int(PacketType::SetAvatarTraits));
        QVERIFY(link.sent[0].reliable && link.sent[0].list);
        QCOMPARE(sentVersion(link.sent[0].payload), 1);
        auto records = sentRecords(link.sent[0].payload);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].type, int(ModelUrlTrait));
        QCOMPARE(records[0].value, QByteArray("https://example.com/a.fst"));
        QCOMPARE(records[1].id, ENTITY_1);
        QCOMPARE(records[1].value, QByteArray("one"));
        QCOMPARE(written, 3 + 25 + 19 + 3);
        QCOMPARE(handler->sendPendingTraits(), 0);

        avatar.clearAvatarEntity(ENTITY_1);
        avatar.clearAvatarEntity(QUuid::createUuid());
        handler->sendPendingTraits();
        records = sentRecords(link.sent.last().payload);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].id, ENTITY_1);
        QCOMPARE(records[0].size, -1);

        avatar.putAvatarEntityPayload(ENTITY_1, "back");
        handler->prepareForNewMixer();
        handler->sendPendingTraits();
        QCOMPARE(sentVersion(link.sent.last().payload), 1);
        records = sentRecords(link.sent.last().payload);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].type, int(ModelUrlTrait));
        QCOMPARE(records[1].type, int(SkeletonTrait));
        QCOMPARE(records[2].id, ENTITY_1);
        QCOMPARE(records[2].value, QByteArray("back"));
    }

    // Full avatars don't report the entity they refused; recording IDs are fresh, one per entity.
    void entityLimitsAndRecordingIds() {
        FakeMixerLink link;
        AvatarData avatar;
        auto* handler = new ClientTraitsHandler(&avatar, nullptr, &link);
        avatar.setClientTraitsHandler(handler);
        for (int i = 0; i < MAX_NUM_AVATAR_ENTITIES; ++i) {
            QVERIFY(avatar.putAvatarEntityPayload(QUuid::createUuid(), "e"));
        }
        handler->sendPendingTraits();
        const QUuid extra = QUuid::createUuid();
        QTest::ignoreMessage(QtWarningMsg, "Can't create more avatar entities on avatar, limit reached.");
        QVERIFY(!avatar.putAvatarEntityPayload(extra, "e"));
        QCOMPARE(handler->statusOf(AvatarEntityTrait, extra), ClientTraitsHandler::Clean);
        QVERIFY(!handler->hasChangedTraits());

        avatar.makeRecordingIds();
        const QSet<QUuid> ids = avatar.getRecordingAvatarEntityIds();
        QCOMPARE(ids.size(), MAX_NUM_AVATAR_ENTITIES);
        for (const QUuid& id : avatar.getAvatarEntityPayloads().keys()) {
            QVERIFY(!ids.contains(id));
        }
    }

    void deletionRecordForm() {
        QByteArray withVersion;
        QCOMPARE(writeTraitInstanceDeletion(GrabTrait, ENTITY_1, withVersion, 7), 23);
        QCOMPARE(withVersion.toHex(), QByteArray("0307000000") + ENTITY_1.toRfc4122().toHex() + "ffff");
        QByteArray without;
        QCOMPARE(writeTraitInstanceDeletion(GrabTrait, ENTITY_1, without, -1), 19);
    }

    // The mixer may put back a URL it refused, only for our latest send of it and only while no
    // newer change of ours waits; the restored URL is not sent back.
    void modelUrlOverride() {
        ClientNodeList nodes;
        FakeMixerLink link;
        AvatarData avatar;
        auto* handler = new ClientTraitsHandler(&avatar, &nodes, &link);
        avatar.setClientTraitsHandler(handler);
        avatar.setSkeletonModelURL(QUrl("https://example.com/mine.fst"));
        handler->sendPendingTraits();
        avatar.setSkeletonModelURL(QUrl("https://example.com/second.fst"));
        handler->sendPendingTraits();
        QCOMPARE(handler->currentSendVersion(), 2);

        const QByteArray fallback("https://example.com/fallback.fst");
        auto overrideRecord = [&](int32_t version) {
            QByteArray out;
            out.append(char(ModelUrlTrait));
            appendLE<int32_t>(out, version);
            appendLE<int16_t>(out, int16_t(fallback.size()));
            return out + fallback;
        };
        nodes.deliver(PacketType::SetAvatarTraits, overrideRecord(1));
        QCOMPARE(avatar.getSkeletonModelURL(), QUrl("https://example.com/second.fst"));
        nodes.deliver(PacketType::SetAvatarTraits, overrideRecord(2), OTHER_NODE_ID);
        QCOMPARE(avatar.getSkeletonModelURL(), QUrl("https://example.com/second.fst"));
        nodes.deliver(PacketType::SetAvatarTraits, overrideRecord(2) + QByteArray("\x00\x01", 2));
        QCOMPARE(avatar.getSkeletonModelURL(), QUrl(QString(fallback)));
        QVERIFY(!handler->hasChangedTraits());
        QCOMPARE(handler->sendPendingTraits(), 0);
    }

    void bulkTraitsApplied() {
        ClientNodeList nodes;
        FakeMixerLink link;
        AvatarHashMap map(&nodes, &link);
        const QByteArray skeleton = SkeletonData::pack({});

        // Fewer than 8 bytes: no acknowledgment; 8 bytes: acknowledged, nothing applied.
        nodes.deliver(PacketType::BulkAvatarTraits, QByteArray(7, '\1'));
        QVERIFY(link.sent.isEmpty());
        nodes.deliver(PacketType::BulkAvatarTraits, bulkTraits(0x0102030405060708ull, QByteArray()));
        QCOMPARE(link.sent.size(), 1);
        QCOMPARE(int(link.sent[0].type), int(PacketType::BulkAvatarTraitsAck));
        QCOMPARE(link.sent[0].payload.toHex(), QByteArray("0807060504030201"));
        QCOMPARE(map.size(), 0);

        QByteArray records = traitRecord(ModelUrlTrait, 2, "https://example.com/b.fst") +
                             traitRecord(AvatarEntityTrait, 1, "entity", ENTITY_1) +
                             traitRecord(AvatarEntityTrait, 1, "other", ENTITY_2);
        nodes.deliver(PacketType::BulkAvatarTraits, bulkTraits(1, traitsBlock(AVATAR, records)));
        auto avatar = map.lookupAvatar(AVATAR);
        QVERIFY(avatar);
        QCOMPARE(avatar->getSkeletonModelURL(), QUrl("https://example.com/b.fst"));
        QCOMPARE(avatar->getAvatarEntityPayloads().value(ENTITY_1), QByteArray("entity"));

        // Equal versions are skipped; a newer deletion removes; a newer URL applies.
        records = traitRecord(ModelUrlTrait, 2, "https://example.com/stale.fst") +
                  traitRecord(AvatarEntityTrait, 1, "changed", ENTITY_1) +
                  traitRecord(AvatarEntityTrait, 2, QByteArray(), ENTITY_2, true);
        nodes.deliver(PacketType::BulkAvatarTraits, bulkTraits(2, traitsBlock(AVATAR, records)));
        QCOMPARE(avatar->getSkeletonModelURL(), QUrl("https://example.com/b.fst"));
        QCOMPARE(avatar->getAvatarEntityPayloads().value(ENTITY_1), QByteArray("entity"));
        QVERIFY(!avatar->getAvatarEntityPayloads().contains(ENTITY_2));

        // A seventh grab is not stored, but its version is: resending it does nothing either.
        records.clear();
        for (int i = 0; i < 7; ++i) {
            records += traitRecord(GrabTrait, 1, "grab", QUuid(uint(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        }
        QTest::ignoreMessage(QtWarningMsg, "Can't create more grabs on avatar, limit reached.");
        nodes.deliver(PacketType::BulkAvatarTraits, bulkTraits(3, traitsBlock(AVATAR, records)));
        QCOMPARE(avatar->getGrabPayloads().size(), 6);
    }

    void malformedBulkTraits_data() {
        QTest::addColumn<QByteArray>("blocks");
        QTest::addColumn<bool>("warns");
        const QByteArray good = traitRecord(AvatarEntityTrait, 1, "entity", ENTITY_1);
        const QByteArray url = traitRecord(ModelUrlTrait, 1, "https://example.com/c.fst");
        QTest::newRow("short avatar ID") << QByteArray(10, '\1') << true;
        QTest::newRow("cut version") << AVATAR.toRfc4122() + QByteArray("\x02\x01\x00", 3) << true;
        QTest::newRow("size past the end") << AVATAR.toRfc4122() + good.left(good.size() - 2) << true;
        QTest::newRow("size below -1") << AVATAR.toRfc4122() + url.left(5) + QByteArray("\xfe\xff", 2) << true;
        QTest::newRow("ends after a record") << AVATAR.toRfc4122() + good << false;
        QTest::newRow("simple deletion skipped")
            << traitsBlock(AVATAR, traitRecord(ModelUrlTrait, 5, {}, {}, true)) << false;
    }
    // Refused with a warning or ended quietly; never read past the end; what came before stays.
    void malformedBulkTraits() {
        QFETCH(QByteArray, blocks);
        QFETCH(bool, warns);
        ClientNodeList nodes;
        FakeMixerLink link;
        AvatarHashMap map(&nodes, &link);
        if (warns) {
            QTest::ignoreMessage(QtWarningMsg, "Malformed bulk trait packet, bailling");
        }
        nodes.deliver(PacketType::BulkAvatarTraits, bulkTraits(9, blocks));
        QCOMPARE(link.sent.size(), 1);
        if (auto avatar = map.lookupAvatar(AVATAR)) {
            QVERIFY(avatar->getSkeletonModelURL().isEmpty());
        }
    }
};

ZORB_TEST_MAIN(AvatarTraitsTests)
#include "AvatarTraitsTests.moc"
