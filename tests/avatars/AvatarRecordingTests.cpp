// Recording frames: what a frame holds, reading it back (also older versions), and frames that
// can't be trusted.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <AvatarData.h>
#include <HeadData.h>
#include <Transform.h>

#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;

namespace {
const glm::vec3 UP(0.0f, 1.0f, 0.0f);
}

class AvatarRecordingTests : public QObject {
    Q_OBJECT
private slots:
    void frameWithoutBasis() {
        auto avatar = makeAvatar(3);
        avatar->setWorldPosition(glm::vec3(1.0f, 2.0f, 3.0f));
        avatar->setWorldOrientation(glm::angleAxis(0.8f, UP));
        avatar->setDisplayName("recorder");
        const QJsonObject frame = avatar->toJson();
        QCOMPARE(frame.value("version").toInt(), 4);
        QVERIFY(!frame.contains("basisTransform"));
        QVERIFY(frame.contains("relativeTransform"));
        QVERIFY(!frame.contains("scale"));
        QCOMPARE(frame.value("jointArray").toArray().size(), 3);

        AvatarData player;
        AvatarData::decodeFrame(AvatarData::encodeFrame(*avatar), player, false);
        QVERIFY(closeTo(player.getWorldPosition(), glm::vec3(1.0f, 2.0f, 3.0f)));
        QVERIFY(sameRotation(player.getWorldOrientation(), glm::angleAxis(0.8f, UP)));
        QCOMPARE(player.getDisplayName(), QString("recorder"));
        QCOMPARE(player.getJointCount(), 3);
        QVERIFY(sameRotation(player.getJointRotation(2), avatar->getJointRotation(2)));
        QVERIFY(player.getSkeletonModelURL().isEmpty());
    }

    // With a basis, positions are stored relative to it and replayed relative to the player's.
    void frameWithBasis() {
        AvatarData avatar;
        avatar.setWorldPosition(glm::vec3(10.0f, 0.0f, 0.0f));
        avatar.setRecordBasis();
        avatar.setWorldPosition(glm::vec3(12.0f, 0.0f, 0.0f));
        avatar.setTargetScale(2.0f);
        const QJsonObject frame = avatar.toJson();
        QVERIFY(frame.contains("basisTransform"));
        QCOMPARE(frame.value("scale").toDouble(), 2.0);

        AvatarData player;
        player.setRecordBasis(std::make_shared<Transform>(glm::quat(), glm::vec3(1.0f), glm::vec3(0.0f, 5.0f, 0.0f)));
        player.fromJson(frame, false);
        QVERIFY(closeTo(player.getWorldPosition(), glm::vec3(2.0f, 5.0f, 0.0f)));
        QCOMPARE(player.getTargetScale(), 2.0f);
    }

    void olderJoints_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<glm::vec3>("translation");
        QTest::addColumn<bool>("rotationDefault");
        QTest::addColumn<bool>("translationDefault");
        QTest::newRow("version 1") << 1 << glm::vec3(1.0f, 0.0f, 0.0f) << false << false;
        QTest::newRow("version 2") << 2 << glm::vec3(1.0f, 0.0f, 0.0f) << true << false;
        QTest::newRow("version 3") << 3 << glm::vec3(0.01f, 0.0f, 0.0f) << true << false;
    }
    void olderJoints() {
        QFETCH(int, version);
        QFETCH(glm::vec3, translation);
        QFETCH(bool, rotationDefault);
        QFETCH(bool, translationDefault);
        AvatarData player;
        const QJsonObject frame{
            {"version", version},
            {"jointArray", QJsonArray{QJsonArray{QJsonArray{0, 0, 0, 1}, QJsonArray{0.01, 0, 0}, true, false}}}};
        player.fromJson(frame, false);
        const JointData joint = player.getRawJointData().value(0);
        QVERIFY(closeTo(joint.translation, translation, 1e-6f));
        QCOMPARE(joint.rotationIsDefaultPose, rotationDefault);
        QCOMPARE(joint.translationIsDefaultPose, translationDefault);
    }

    void versionZeroKeepsJoints() {
        auto player = makeAvatar(2);
        const glm::quat kept = player->getJointRotation(1);
        QTest::ignoreMessage(QtWarningMsg, "Version 0 avatar recordings not supported. using default rotations");
        player->fromJson({{"jointArray", QJsonArray{QJsonArray{}}}}, false);
        QCOMPARE(player->getJointCount(), 2);
        QVERIFY(sameRotation(player->getJointRotation(1), kept));
    }

    void namesAndModels() {
        AvatarData player;
        player.setDisplayName("before");
        player.fromJson({{"version", 4}, {"bodyModel", "https://example.com/clip.fst"}}, false);
        QCOMPARE(player.getDisplayName(), QString());
        QVERIFY(player.getSkeletonModelURL().isEmpty());
        player.fromJson({{"version", 4}, {"bodyModel", "https://example.com/clip.fst"}}, true);
        QCOMPARE(player.getSkeletonModelURL(), QUrl("https://example.com/clip.fst"));
    }

    // The head's rotation is kept relative to the body, whichever way the body turned.
    void headFrame() {
        AvatarData recorder;
        recorder.setWorldOrientation(glm::angleAxis(1.0f, UP));
        recorder.lazyInitHeadData();
        recorder.getHeadData()->setBaseYaw(25.0f);
        recorder.getHeadData()->setLookAtPosition(recorder.getWorldPosition() + glm::vec3(0.0f, 0.0f, 0.05f));
        const QJsonObject head = recorder.getHeadData()->toJson();
        QVERIFY(head.contains("rotation"));
        QVERIFY(head.contains("lookAt"));

        AvatarData player;
        player.setWorldOrientation(glm::angleAxis(-0.5f, UP));
        player.lazyInitHeadData();
        player.getHeadData()->fromJson(head);
        QVERIFY(qAbs(player.getHeadData()->getBaseYaw() - 25.0f) < 1e-3f);
        // A look-at this close (squared length 0.0025) is ignored.
        QCOMPARE(player.getHeadData()->getLookAtPosition(), glm::vec3(0.0f));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unable to deserialize head json: "));
        player.getHeadData()->fromJson({{"blendShapes", 3}});
    }

    void untrustedFrames_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("not binary JSON") << QByteArray("qbjs\x01\x00\x00\x00garbage", 16);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut") << AvatarData::encodeFrame(*makeAvatar(4)).left(40);
    }
    // Nothing moves, nothing is renamed.
    void untrustedFrames() {
        QFETCH(QByteArray, frame);
        AvatarData player;
        player.setWorldPosition(glm::vec3(4.0f));
        player.setDisplayName("kept");
        AvatarData::decodeFrame(frame, player, true);
        QCOMPARE(player.getWorldPosition(), glm::vec3(4.0f));
        QCOMPARE(player.getDisplayName(), QString("kept"));
    }

    void nonFiniteValuesSkipped() {
        AvatarData player;
        player.setWorldPosition(glm::vec3(4.0f));
        const QJsonObject frame{
            {"version", 4},
            {"relativeTransform", QJsonObject{{"translation", QJsonArray{1e39, 0, 0}}}},
            {"scale", 1e39},
            {"jointArray", QJsonArray{QJsonArray{QJsonArray{1e39, 0, 0, 1}, QJsonArray{0, 1e39, 0}}}}};
        player.fromJson(frame, false);
        QCOMPARE(player.getWorldPosition(), glm::vec3(4.0f));
        QCOMPARE(player.getTargetScale(), 1.0f);
        const JointData joint = player.getRawJointData().value(0);
        QCOMPARE(joint.rotation, glm::quat());
        QCOMPARE(joint.translation, glm::vec3(0.0f));
    }
};

ZORB_TEST_MAIN(AvatarRecordingTests)
#include "AvatarRecordingTests.moc"
