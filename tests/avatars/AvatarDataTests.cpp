// The avatar record: joints by index and by name, reserved joints, scale and height limits.

#include <atomic>
#include <memory>

#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

#include <glm/gtc/matrix_transform.hpp>

#include <AvatarData.h>
#include <SharedUtil.h>

#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;

namespace {
// An avatar whose eye height is measured, as the rendered one's is.
class MeasuredAvatar : public AvatarData {
public:
    bool eyeHeightIsMeasured() const override { return true; }
};
// An avatar with a head joint turned as a rig would turn it.
class HeadedAvatar : public AvatarData {
public:
    int getJointIndex(const QString& name) const override {
        return name == "Head" ? 3 : AvatarData::getJointIndex(name);
    }
    glm::quat getAbsoluteJointRotationInObjectFrame(int index) const override {
        return index == 3 ? head : glm::quat();
    }
    glm::quat head;
};
const glm::quat Q = glm::angleAxis(0.7f, glm::vec3(0.0f, 1.0f, 0.0f));
const glm::vec3 T(0.1f, 0.2f, 0.3f);
} // namespace

class AvatarDataTests : public QObject {
    Q_OBJECT
private slots:
    void jointSetters_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expectedCount");
        // Each row runs on an avatar with 3 joints.
        QTest::newRow("rotation beyond the list grows it") << "rotation" << 5 << QString() << 6;
        QTest::newRow("data within the list") << "data" << 1 << QString() << 3;
        QTest::newRow("translation reserved index") << "translation" << 0xFFF6 << QString() << 3;
        QTest::newRow("data reserved top index") << "data" << 0xFFFE << QString() << 3;
        QTest::newRow("data negative index") << "data" << -1 << QString() << 3;
        QTest::newRow("clear negative index") << "clear" << -7 << QString() << 3;
        QTest::newRow("clear beyond the list grows it") << "clear" << 4 << QString() << 5;
        QTest::newRow("data by reserved name") << "data" << -1 << "_FARGRAB_LEFTHAND" << 3;
        QTest::newRow("rotation by reserved name") << "rotation" << -1 << "_SENSOR_TO_WORLD_MATRIX" << 3;
        QTest::newRow("translation by reserved name") << "translation" << -1 << "_CAMERA_MATRIX" << 3;
        QTest::newRow("clear by reserved name") << "clear" << -1 << "_FARGRAB_MOUSE" << 3;
        QTest::newRow("by unknown name") << "data" << -1 << "Head" << 3;
    }
    void jointSetters() {
        QFETCH(QString, call);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, expectedCount);
        auto avatar = makeAvatar(3);
        const QVector<JointData> before = avatar->getRawJointData();
        const bool byName = !name.isNull();
        if (call == "data") {
            byName ? avatar->setJointData(name, Q, T) : avatar->setJointData(index, Q, T);
        } else if (call == "rotation") {
            byName ? avatar->setJointRotation(name, Q) : avatar->setJointRotation(index, Q);
        } else if (call == "translation") {
            byName ? avatar->setJointTranslation(name, T) : avatar->setJointTranslation(index, T);
        } else {
            byName ? avatar->clearJointData(name) : avatar->clearJointData(index);
        }
        const QVector<JointData> after = avatar->getRawJointData();
        QCOMPARE(after.size(), expectedCount);
        if (expectedCount == before.size() && (byName || AvatarData::isReservedJointIndex(index))) {
            for (int j = 0; j < after.size(); ++j) {
                QCOMPARE(after[j].rotation, before[j].rotation);
                QCOMPARE(after[j].translation, before[j].translation);
            }
            return;
        }
        const JointData& joint = after[index];
        for (int j = before.size(); j < after.size() - 1; ++j) {
            QVERIFY(after[j].rotationIsDefaultPose && after[j].translationIsDefaultPose);
        }
        if (call == "rotation") {
            QCOMPARE(joint.rotation, Q);
            QVERIFY(!joint.rotationIsDefaultPose);
            QVERIFY(joint.translationIsDefaultPose);
        } else if (call == "data") {
            QCOMPARE(joint.rotation, Q);
            QCOMPARE(joint.translation, T);
            QVERIFY(!joint.rotationIsDefaultPose && !joint.translationIsDefaultPose);
        } else if (call == "clear") {
            QCOMPARE(joint.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
            QVERIFY(joint.rotationIsDefaultPose && joint.translationIsDefaultPose);
        }
    }

    void jointIndexByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("model joint unknown here") << "Head" << -1;
        QTest::newRow("camera") << "_CAMERA_MATRIX" << 0xFFF9;
        QTest::newRow("sensor") << "_SENSOR_TO_WORLD_MATRIX" << 0xFFFE;
        QTest::newRow("mouse far grab") << "_FARGRAB_MOUSE" << 0xFFF6;
        QTest::newRow("case matters") << "_camera_matrix" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void jointIndexByName() {
        QFETCH(QString, name);
        QFETCH(int, index);
        AvatarData avatar;
        QCOMPARE(avatar.getJointIndex(name), index);
    }

    void reservedJointsAnswerFromMatrices() {
        AvatarData avatar;
        const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
        QCOMPARE(avatar.getJointRotation(CAMERA_MATRIX_INDEX), identity);
        QVERIFY(sameRotation(avatar.getJointRotation(FARGRAB_MOUSE_INDEX), identity));
        QVERIFY(!avatar.isJointDataValid(FARGRAB_LEFTHAND_INDEX));

        const glm::quat grab = glm::angleAxis(1.0f, glm::vec3(1.0f, 0.0f, 0.0f));
        avatar.farGrabLeftCache().set(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * glm::mat4_cast(grab));
        QVERIFY(avatar.isJointDataValid(FARGRAB_LEFTHAND_INDEX));
        QVERIFY(sameRotation(avatar.getJointRotation(FARGRAB_LEFTHAND_INDEX), grab));
        QVERIFY(closeTo(avatar.getJointTranslation(FARGRAB_LEFTHAND_INDEX), glm::vec3(1, 2, 3)));
        QVERIFY(sameRotation(avatar.getJointRotation(QStringLiteral("_FARGRAB_LEFTHAND")), grab));
        // By name, reserved names are measured against the list like any index.
        QVERIFY(!avatar.isJointDataValid(QStringLiteral("_FARGRAB_LEFTHAND")));
        QVERIFY(!avatar.isJointDataValid(CAMERA_MATRIX_INDEX));
        QVERIFY(!avatar.isJointDataValid(-1));
    }

    void jointVectors() {
        auto avatar = makeAvatar(10);
        avatar->setJointRotations(QVector<glm::quat>(3, Q));
        QCOMPARE(avatar->getJointCount(), 10);
        QCOMPARE(avatar->getJointRotation(2), Q);
        QVERIFY(avatar->getJointRotation(3) != Q);
        avatar->setJointTranslations(QVector<glm::vec3>(12, T));
        QCOMPARE(avatar->getJointCount(), 12);
        QCOMPARE(avatar->getJointTranslations().size(), 12);
        avatar->clearJointsData();
        const QVector<JointData> cleared = avatar->getRawJointData();
        QCOMPARE(cleared.size(), 12);
        for (const JointData& joint : cleared) {
            QVERIFY(joint.rotationIsDefaultPose && joint.translationIsDefaultPose);
            QCOMPARE(joint.translation, glm::vec3(0.0f));
        }
    }

    void headFacingDirection_data() {
        QTest::addColumn<float>("bodyYawDegrees");
        QTest::addColumn<float>("headYawDegrees");
        QTest::addColumn<float>("headPitchDegrees");
        QTest::addColumn<float>("expectedYawDegrees");
        // The head joint faces the model's +z; the avatar faces its -z.
        QTest::newRow("straight") << 0.0f << 0.0f << 0.0f << 180.0f;
        QTest::newRow("body turned") << 90.0f << 0.0f << 0.0f << 270.0f;
        QTest::newRow("head turned") << 0.0f << -30.0f << 0.0f << 150.0f;
        QTest::newRow("both turned") << 45.0f << 45.0f << 0.0f << 270.0f;
        QTest::newRow("nodding changes nothing") << 0.0f << 20.0f << 40.0f << 200.0f;
    }
    // Only the yaw of body and head counts; the result stays level and of unit length.
    void headFacingDirection() {
        QFETCH(float, bodyYawDegrees);
        QFETCH(float, headYawDegrees);
        QFETCH(float, headPitchDegrees);
        QFETCH(float, expectedYawDegrees);
        const glm::vec3 up(0.0f, 1.0f, 0.0f);
        HeadedAvatar avatar;
        avatar.setWorldOrientation(glm::angleAxis(glm::radians(bodyYawDegrees), up));
        avatar.head = glm::angleAxis(glm::radians(headYawDegrees), up) *
                      glm::angleAxis(glm::radians(headPitchDegrees), glm::vec3(1.0f, 0.0f, 0.0f));
        const glm::vec3 facing = avatar.getHeadFacingDirection();
        const glm::vec3 expected = glm::angleAxis(glm::radians(expectedYawDegrees), up) * glm::vec3(0.0f, 0.0f, -1.0f);
        QVERIFY2(glm::length(facing - expected) < 1.0e-4f,
                 qPrintable(QString("%1 %2 %3").arg(facing.x).arg(facing.y).arg(facing.z)));
    }

    void scaleAndHeight_data() {
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("stored");
        QTest::newRow("zero clamps up") << 0.0f << 0.005f;
        QTest::newRow("huge clamps down") << 5000.0f << 1000.0f;
        QTest::newRow("in range") << 2.0f << 2.0f;
    }
    void scaleAndHeight() {
        QFETCH(float, scale);
        QFETCH(float, stored);
        AvatarData avatar;
        avatar.setTargetScale(scale);
        QCOMPARE(avatar.getTargetScale(), stored);
        QCOMPARE(avatar.getEyeHeight(), 1.645f * stored);
        const uint64_t stamped = avatar.getScaleTime();
        QThread::usleep(2);
        avatar.setTargetScale(stored);
        QCOMPARE(avatar.getScaleTime(), stamped);
    }

    void domainLimits() {
        AvatarData avatar;
        avatar.setDomainMinHeight(0.0f);
        avatar.setDomainMaxHeight(10000.0f);
        QCOMPARE(avatar.getDomainMinHeight(), MIN_AVATAR_HEIGHT);
        QCOMPARE(avatar.getDomainMaxHeight(), MAX_AVATAR_HEIGHT);

        avatar.setDomainMinHeight(1.0f);
        avatar.setDomainMaxHeight(2.0f);
        avatar.setTargetScale(5.0f);
        // Unmeasured eye height: the target scale passes unchanged.
        QCOMPARE(avatar.getDomainLimitedScale(), 5.0f);
        QVERIFY(qAbs(avatar.getDomainMinScale() - 0.5720f) < 1e-3f);
        QVERIFY(qAbs(avatar.getDomainMaxScale() - 1.1441f) < 1e-3f);

        MeasuredAvatar measured;
        measured.setDomainMinHeight(1.0f);
        measured.setDomainMaxHeight(2.0f);
        measured.setTargetScale(5.0f);
        QVERIFY(qAbs(measured.getDomainLimitedScale() - 1.1441f) < 1e-3f);
        measured.setTargetScale(0.1f);
        QVERIFY(qAbs(measured.getDomainLimitedScale() - 0.5720f) < 1e-3f);
    }

    // Script threads read joints and matrices while records apply on the avatar's thread.
    void concurrentReadsWhileRecordsApply() {
        auto source = makeAvatar(30);
        source->farGrabLeftCache().set(glm::mat4(1.0f));
        RecordSendState state;
        const QByteArray bytes =
            source->toByteArray(RecordDetail::SendEverything, 0, {}, state, false, false, glm::vec3(0.0f));
        AvatarData target;
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        auto reader = [&] {
            while (!stop.load()) {
                const QVector<glm::quat> rotations = target.getJointRotations();
                const QVector<glm::vec3> translations = target.getJointTranslations();
                Q_UNUSED(translations);
                QVERIFY(rotations.isEmpty() || rotations.size() == 30 || rotations.size() == 5);
                target.getJointRotation(FARGRAB_LEFTHAND_INDEX);
                target.isJointDataValid(12);
                target.getSensorToWorldMatrix();
                reads.fetch_add(1);
            }
        };
        std::unique_ptr<QThread> threads[2] = {std::unique_ptr<QThread>(QThread::create(reader)),
                                               std::unique_ptr<QThread>(QThread::create(reader))};
        for (auto& thread : threads) {
            thread->start();
        }
        const QByteArray fewer =
            makeAvatar(5)->toByteArray(RecordDetail::SendEverything, 0, {}, state, false, false, glm::vec3(0.0f));
        for (int i = 0; i < 300; ++i) {
            QCOMPARE(target.readFromBuffer(i % 2 ? bytes : fewer), (i % 2 ? bytes : fewer).size());
        }
        QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 10, 10000);
        stop.store(true);
        for (auto& thread : threads) {
            QVERIFY(thread->wait(10000));
        }
    }

    void avatarEntityAndGrabLimits() {
        AvatarData avatar;
        QVector<QUuid> ids;
        for (int i = 0; i < MAX_NUM_AVATAR_ENTITIES; ++i) {
            ids.push_back(QUuid::createUuid());
            QVERIFY(avatar.putAvatarEntityPayload(ids.back(), QByteArray(1, char(i))));
        }
        avatar.clearAvatarEntitiesDirty();
        // The 43rd is refused with one warning, later refusals within 2 s stay quiet.
        QTest::ignoreMessage(QtWarningMsg, "Can't create more avatar entities on avatar, limit reached.");
        QVERIFY(!avatar.putAvatarEntityPayload(QUuid::createUuid(), "x"));
        QVERIFY(!avatar.putAvatarEntityPayload(QUuid::createUuid(), "y"));
        QVERIFY(!avatar.getAvatarEntitiesDirty());
        QVERIFY(avatar.putAvatarEntityPayload(ids[3], "replaced"));
        QCOMPARE(avatar.getAvatarEntityPayloads().value(ids[3]), QByteArray("replaced"));
        avatar.removeAvatarEntityPayload(ids[3], true);
        avatar.removeAvatarEntityPayload(ids[3], true);
        QCOMPARE(avatar.takeRemovedAvatarEntityIds(), QSet<QUuid>{ids[3]});
        QVERIFY(avatar.takeRemovedAvatarEntityIds().isEmpty());
        QVERIFY(avatar.putAvatarEntityPayload(QUuid::createUuid(), "fits again"));

        QUuid grab;
        for (int i = 0; i < MAX_NUM_AVATAR_GRABS; ++i) {
            grab = QUuid::createUuid();
            QVERIFY(avatar.putGrab(grab, "g"));
        }
        QVERIFY(!avatar.putGrab(grab, "g")); // unchanged
        QVERIFY(avatar.putGrab(grab, "h"));
        QTest::ignoreMessage(QtWarningMsg, "Can't create more grabs on avatar, limit reached.");
        QVERIFY(!avatar.putGrab(QUuid::createUuid(), "g"));
        avatar.removeGrab(grab);
        QCOMPARE(avatar.getGrabPayloads().size(), MAX_NUM_AVATAR_GRABS - 1);
    }

    void sessionId() {
        AvatarData avatar;
        QSignalSpy changed(&avatar, &AvatarData::sessionUUIDChanged);
        const QUuid id = QUuid::createUuid();
        avatar.setSessionUUID(id);
        avatar.setSessionUUID(id);
        QCOMPARE(changed.count(), 1);
        avatar.setSessionUUID(QUuid());
        QCOMPARE(avatar.getSessionUUID(), selfAvatarId);
    }
};

ZORB_TEST_MAIN(AvatarDataTests)
#include "AvatarDataTests.moc"
