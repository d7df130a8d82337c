// Sending the own avatar's record and identity to the avatar mixer: the detail chosen, the size
// fall-backs, the sequence number and what is returned.

#include <QtTest/QtTest>

#include <AvatarData.h>
#include <AvatarDataPacket.h>
#include <NLPacket.h>

#include "AvatarMixerFixtures.h"
#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;
using namespace AvatarDataPacket;

namespace {
HasFlags maskOf(const FakeMixerLink::Sent& sent) {
    return le16(sent.payload, 2);
}
} // namespace

class AvatarSendingTests : public QObject {
    Q_OBJECT
private slots:
    void detailChosen_data() {
        QTest::addColumn<bool>("sendAll");
        QTest::addColumn<float>("draw");
        QTest::addColumn<bool>("everything");
        QTest::newRow("send all sends everything") << true << 0.5f << true;
        QTest::newRow("full update by the draw") << false << 0.01f << true;
        QTest::newRow("small changes culled") << false << 0.5f << false;
    }
    // After one full record, the second carries every section only when asked for or drawn.
    void detailChosen() {
        QFETCH(bool, sendAll);
        QFETCH(float, draw);
        QFETCH(bool, everything);
        FakeMixerLink link;
        auto avatar = makeAvatar(4);
        avatar->setAvatarMixerLink(&link);
        avatar->setRandomDraw([] { return 0.5f; });
        QVERIFY(avatar->sendAvatarDataPacket(true) > 0);
        avatar->setRandomDraw([draw] { return draw; });
        const int bytes = avatar->sendAvatarDataPacket(sendAll);
        QCOMPARE(link.sent.size(), 2);
        const FakeMixerLink::Sent& second = link.sent[1];
        QCOMPARE(int(second.type), int(PacketType::AvatarData));
        QVERIFY(!second.reliable);
        QCOMPARE(le16(second.payload, 0), uint16_t(le16(link.sent[0].payload, 0) + 1));
        QCOMPARE(bool(maskOf(second) & Orientation), everything);
        QCOMPARE(second.payload.size() == link.sent[0].payload.size(), everything);
        QCOMPARE(bytes, NLPacket::totalHeaderSize(PacketType::AvatarData) + second.payload.size() + 28);
    }

    void drawnFullUpdateKeepsTolerance_data() {
        QTest::addColumn<float>("draw");
        QTest::addColumn<bool>("tinyChangeRecorded");
        QTest::newRow("drawn full update") << 0.01f << false;
        QTest::newRow("ordinary update") << 0.5f << true;
        QTest::newRow("just above the draw") << 0.02f << true;
    }
    // A full update drawn at random leaves changes below the tolerance unrecorded as sent, so the
    // next small-change pass still sees them.
    void drawnFullUpdateKeepsTolerance() {
        QFETCH(float, draw);
        QFETCH(bool, tinyChangeRecorded);
        FakeMixerLink link;
        auto avatar = makeAvatar(2);
        avatar->setAvatarMixerLink(&link);
        avatar->setRandomDraw([] { return 0.5f; });
        avatar->sendAvatarDataPacket(true);
        const glm::quat before = avatar->getLastSentJointData()[1].rotation;
        const glm::quat tiny = glm::angleAxis(1.0e-4f, glm::vec3(0.0f, 0.0f, 1.0f)) * before;
        const glm::vec3 previous = avatar->getLastSentJointData()[1].translation;
        const glm::vec3 nudged = previous + glm::vec3(0.00005f, 0.0f, 0.0f);
        avatar->setJointData(1, tiny, nudged);
        avatar->setRandomDraw([draw] { return draw; });
        avatar->sendAvatarDataPacket(false);
        const JointData sent = avatar->getLastSentJointData()[1];
        QCOMPARE(sent.rotation != before, tinyChangeRecorded);
        QCOMPARE(sent.translation != previous, tinyChangeRecorded);
    }

    // Too large for one packet: without the face, then the minimum; never more than fits.
    void largeRecordsFallBack() {
        FakeMixerLink link;
        auto avatar = makeAvatar(255);
        avatar->setAvatarMixerLink(&link);
        avatar->setRandomDraw([] { return 0.5f; });
        QVERIFY(avatar->sendAvatarDataPacket(true) > 0);
        const FakeMixerLink::Sent& sent = link.sent.last();
        QVERIFY(sent.payload.size() - 2 <= NLPacket::maxPayloadSize(PacketType::AvatarData) - 2);
        QVERIFY(!(maskOf(sent) & JointDataSection));
        AvatarData reader;
        QCOMPARE(reader.readFromBuffer(sent.payload.mid(2)), sent.payload.size() - 2);
    }

    void withoutMixerNothingGoes() {
        FakeMixerLink link;
        link.mixerActive = false;
        AvatarData avatar;
        avatar.setAvatarMixerLink(&link);
        QCOMPARE(avatar.sendAvatarDataPacket(true), 0);
        AvatarData unlinked;
        QCOMPARE(unlinked.sendAvatarDataPacket(), 0);
    }

    // A changed identity advances the sequence once; the flag clears even without a mixer.
    void identityPackets() {
        FakeMixerLink link;
        AvatarData avatar;
        avatar.setAvatarMixerLink(&link);
        avatar.setDisplayName("name");
        const int size = avatar.sendIdentityPacket();
        QCOMPARE(size, avatar.writeIdentity(false).size());
        QCOMPARE(avatar.getIdentitySequence(), 1);
        QVERIFY(!avatar.isIdentityDirty());
        QCOMPARE(link.sent.size(), 1);
        QVERIFY(link.sent[0].reliable && link.sent[0].list);
        QCOMPARE(int(link.sent[0].type), int(PacketType::AvatarIdentity));
        avatar.sendIdentityPacket();
        QCOMPARE(avatar.getIdentitySequence(), 1);
        link.mixerActive = false;
        avatar.setDisplayName("other");
        avatar.sendIdentityPacket();
        QVERIFY(!avatar.isIdentityDirty());
    }
};

ZORB_TEST_MAIN(AvatarSendingTests)
#include "AvatarSendingTests.moc"
