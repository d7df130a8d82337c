// The compact avatar record: value encodings, section choice, size limits and continuations, and
// a reader that survives every truncation and refuses non-finite values.

#include <cmath>
#include <cstring>
#include <limits>

#include <QtCore/QThread>

#include <glm/gtc/matrix_transform.hpp>

#include <AvatarData.h>
#include <AvatarDataPacket.h>
#include <GLMHelpers.h>
#include <HeadData.h>

#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;
using namespace AvatarDataPacket;

namespace {

QByteArray record(AvatarData& avatar, RecordDetail detail, bool includeSessionId = false, int sizeLimit = 0,
                  uint64_t sinceTime = 0) {
    RecordSendState state;
    state.includeSessionId = includeSessionId;
    return avatar.toByteArray(detail, sinceTime, {}, state, false, false, glm::vec3(0.0f), nullptr, sizeLimit);
}

// A record built by hand: the mask, then raw bytes.
struct RawRecord {
    QByteArray bytes;
    explicit RawRecord(HasFlags mask) { u16(mask); }
    RawRecord& u8(uint8_t v) {
        bytes.append(char(v));
        return *this;
    }
    RawRecord& u16(uint16_t v) { return u8(uint8_t(v & 0xff)).u8(uint8_t(v >> 8)); }
    RawRecord& f32(float v) {
        char raw[4];
        std::memcpy(raw, &v, 4);
        bytes.append(raw, 4);
        return *this;
    }
    RawRecord& vec3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    RawRecord& zeros(int n) {
        bytes.append(n, '\0');
        return *this;
    }
    RawRecord& identity() { return u8(0xbf).u8(0xff).u8(0xbf).u8(0xff).u8(0x3f).u8(0xff); }
};

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

} // namespace

class AvatarRecordTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("zorb.avatars.warning=false")); }

    void loudness_data() {
        QTest::addColumn<float>("loudness");
        QTest::addColumn<int>("byte");
        QTest::newRow("silence") << 0.0f << 0;
        QTest::newRow("reference") << 1024.0f << 195;
        QTest::newRow("saturates") << 1.0e30f << 255;
        QTest::newRow("negative is silence") << -5.0f << 0;
        QTest::newRow("NaN is silence") << NaN << 0;
    }
    void loudness() {
        QFETCH(float, loudness);
        QFETCH(int, byte);
        QCOMPARE(int(packLoudness(loudness)), byte);
        if (byte == 195) {
            QCOMPARE(unpackLoudness(195), 1024.0f);
        }
        QCOMPARE(unpackLoudness(0), 0.0f);
        // Every byte decodes to a finite value that encodes back to itself or a neighbour.
        for (int b = 1; b < 256; ++b) {
            const float value = unpackLoudness(uint8_t(b));
            QVERIFY(std::isfinite(value) && value > 0.0f);
            QVERIFY(qAbs(int(packLoudness(value)) - b) <= 1);
        }
    }

    void headerOnlyAndPosition() {
        auto avatar = makeAvatar(0);
        const QByteArray bare = record(*avatar, RecordDetail::HeaderOnly);
        QCOMPARE(bare, QByteArray(2, '\0'));
        const QByteArray withId = record(*avatar, RecordDetail::HeaderOnly, true);
        QCOMPARE(withId.size(), 18);
        QCOMPARE(withId.left(16), avatar->getSessionUUID().toRfc4122());

        const QByteArray position = record(*avatar, RecordDetail::PositionAndLoudness);
        QCOMPARE(position.size(), 15);
        QCOMPARE(le16(position, 0), uint16_t(0x0021));
        QCOMPARE(uint8_t(position[14]), uint8_t(195));
    }

    void encodingsInTheRecord_data() {
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("packed");
        QTest::newRow("1") << 1.0f << 3276;
        QTest::newRow("10") << 10.0f << 0;
        QTest::newRow("1000") << 1000.0f << -32441;
    }
    void encodingsInTheRecord() {
        QFETCH(float, scale);
        QFETCH(int, packed);
        AvatarData avatar;
        avatar.setTargetScale(scale);
        const QByteArray bytes = record(avatar, RecordDetail::MinimumData);
        const HasFlags mask = le16(bytes, 0);
        QVERIFY(mask & Orientation);
        // Position 12, bounding box 24, then the identity orientation and the scale.
        const QByteArray orientation = bytes.mid(2 + 12 + 24, 6);
        QCOMPARE(orientation.toHex(' '), QByteArray("bf ff bf ff 3f ff"));
        QCOMPARE(int(int16_t(le16(bytes, 2 + 12 + 24 + 6))), packed);
        AvatarData reader;
        QCOMPARE(reader.readFromBuffer(bytes), bytes.size());
        QVERIFY(qAbs(reader.getTargetScale() - scale) <= scale * 1.0e-3f);
    }

    void sendEverythingSizes_data() {
        QTest::addColumn<int>("joints");
        QTest::addColumn<int>("size");
        QTest::newRow("no joints") << 0 << 105;
        QTest::newRow("nine joints") << 9 << 221;
    }
    void sendEverythingSizes() {
        QFETCH(int, joints);
        QFETCH(int, size);
        auto avatar = makeAvatar(joints);
        const QByteArray bytes = record(*avatar, RecordDetail::SendEverything);
        QCOMPARE(le16(bytes, 0), uint16_t(0x31FF));
        QCOMPARE(bytes.size(), size);
    }

    void roundTrip() {
        auto source = makeAvatar(9);
        source->farGrabRightCache().set(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 1.0f, -2.0f)));
        const glm::quat leftHand = glm::angleAxis(0.3f, glm::vec3(0.0f, 0.0f, 1.0f));
        source->leftControllerCache().set(glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 0.9f, 0.1f)) *
                                          glm::mat4_cast(leftHand));
        source->getHeadData()->setHasScriptedBlendshapes(true);
        source->getHeadData()->blendshapeCoefficients()[3] = 0.75f;
        const QByteArray bytes = record(*source, RecordDetail::SendEverything);
        QCOMPARE(le16(bytes, 0), uint16_t(0x7DFF));

        AvatarData target;
        QCOMPARE(target.readFromBuffer(bytes), bytes.size());
        QVERIFY(closeTo(target.getGlobalPosition(), source->getGlobalPosition(), 0.0f));
        QVERIFY(sameRotation(target.getLocalOrientation(), source->getLocalOrientation()));
        QVERIFY(closeTo(target.getBoundingBoxDimensions(), source->getBoundingBoxDimensions(), 0.0f));
        QCOMPARE(target.getHeadData()->getLookAtPosition(), source->getHeadData()->getLookAtPosition());
        QCOMPARE(target.getAudioLoudness(), 1024.0f);
        QCOMPARE(target.getKeyState(), 2);
        QCOMPARE(int(target.getHandState()), 5);
        QVERIFY(target.getHeadData()->getHasScriptedBlendshapes());
        QCOMPARE(target.getHeadData()->getBlendshapeCoefficients()[3], 0.75f);
        QVERIFY(target.leftControllerCache().isValid());
        QVERIFY(
            closeTo(extractTranslationFromMatrix(target.getControllerLeftHandMatrix()), glm::vec3(0.2f, 0.9f, 0.1f)));
        QVERIFY(target.isJointDataValid(FARGRAB_RIGHTHAND_INDEX));
        QVERIFY(closeTo(target.getJointTranslation(FARGRAB_RIGHTHAND_INDEX), glm::vec3(0.5f, 1.0f, -2.0f)));
        QCOMPARE(target.getJointCount(), 9);
        for (int j = 0; j < 9; ++j) {
            QVERIFY2(sameRotation(target.getJointRotation(j), source->getJointRotation(j)),
                     qPrintable(QString::number(j)));
            QVERIFY(closeTo(target.getJointTranslation(j), source->getJointTranslation(j)));
        }
        // Without the controller bit, both controllers become invalid.
        QCOMPARE(target.readFromBuffer(QByteArray(2, '\0')), 2);
        QVERIFY(!target.leftControllerCache().isValid());
    }

    // Sizes from the smallest legal limit up: each record stays inside its limit, and calls with
    // one send state together deliver the whole avatar.
    void sizeLimitsAndContinuations() {
        auto source = makeAvatar(40);
        source->farGrabMouseCache().set(glm::mat4(1.0f));
        const int full = record(*source, RecordDetail::SendEverything).size();
        for (int limit = MIN_SIZE_LIMIT; limit <= full + 1; limit += (limit < 120 ? 1 : 23)) {
            RecordSendState state;
            AvatarData target;
            QSet<int> seen;
            for (int call = 0; call < 200; ++call) {
                const QByteArray bytes = source->toByteArray(RecordDetail::SendEverything, 0, {}, state, false, false,
                                                             glm::vec3(0.0f), nullptr, limit);
                QVERIFY2(bytes.size() <= limit, qPrintable(QString("limit %1").arg(limit)));
                const HasFlags mask = le16(bytes, 0);
                QVERIFY(!(mask & FarGrabJoints) || (mask & JointDataSection));
                QCOMPARE(target.readFromBuffer(bytes), bytes.size());
                if (state.pendingSections == 0) {
                    break;
                }
            }
            // Below this, a far-grab block with its joint section around it can never fit.
            if (limit < 2 + 2 * validityBytes(40) + 5 + FAR_GRAB_JOINTS_SIZE) {
                continue;
            }
            QCOMPARE(state.pendingSections, HasFlags(0));
            QCOMPARE(target.getJointCount(), 40);
            for (int j = 0; j < 40; ++j) {
                QVERIFY(sameRotation(target.getJointRotation(j), source->getJointRotation(j)));
                QVERIFY(closeTo(target.getJointTranslation(j), source->getJointTranslation(j)));
            }
            QVERIFY(closeTo(target.getGlobalPosition(), source->getGlobalPosition(), 0.0f));
            QVERIFY(target.isJointDataValid(FARGRAB_MOUSE_INDEX));
        }
    }

    void sizeLimitBelowMinimumIsRefused() {
        auto avatar = makeAvatar(3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("size limit below"));
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(record(*avatar, RecordDetail::SendEverything, false, 17).isEmpty());
        QLoggingCategory::setFilterRules(QStringLiteral("zorb.avatars.warning=false"));
    }

    void changeTimes() {
        auto avatar = makeAvatar(0);
        QThread::usleep(10);
        avatar->setBoundingBox(glm::vec3(1.0f), glm::vec3(0.0f));
        avatar->setLocalOrientation(glm::angleAxis(1.0f, glm::vec3(0.0f, 1.0f, 0.0f)));
        const uint64_t rotationTime = avatar->getRotationChangedTime();
        QVERIFY(rotationTime > 0);
        // Orientation goes only when changed strictly after the time; others at or after it.
        HasFlags mask = le16(record(*avatar, RecordDetail::ExactChanges, false, 0, rotationTime), 0);
        QVERIFY(!(mask & Orientation));
        mask = le16(record(*avatar, RecordDetail::ExactChanges, false, 0, rotationTime - 1), 0);
        QVERIFY(mask & Orientation);
        mask = le16(record(*avatar, RecordDetail::ExactChanges, false, 0, uint64_t(-1)), 0);
        QCOMPARE(mask & (Orientation | BoundingBox | Scale), 0);
    }

    void jointChangeThresholds() {
        auto avatar = makeAvatar(2);
        const QVector<JointData> previous = avatar->getRawJointData();
        // A tiny turn of joint 0: exact changes send it; culling sends it only near the viewer.
        avatar->setJointRotation(0, previous[0].rotation * glm::angleAxis(0.01f, glm::vec3(0.0f, 1.0f, 0.0f)));
        auto rotationsSent = [&](RecordDetail detail, bool cull, float distance) {
            RecordSendState state;
            QVector<JointData> sent;
            const QByteArray bytes =
                avatar->toByteArray(detail, uint64_t(-1), previous, state, true, cull,
                                    avatar->getGlobalPosition() + glm::vec3(distance, 0.0f, 0.0f), &sent);
            AvatarData target;
            target.readFromBuffer(bytes);
            return !sameRotation(target.getJointRotation(0), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        };
        QVERIFY(rotationsSent(RecordDetail::ExactChanges, false, 0.0f));
        QVERIFY(rotationsSent(RecordDetail::CullSmallChanges, true, 5.0f));
        QVERIFY(!rotationsSent(RecordDetail::CullSmallChanges, true, 20.0f));
        QVERIFY(rotationsSent(RecordDetail::CullSmallChanges, false, 300.0f));
        QVERIFY(!rotationsSent(RecordDetail::CullSmallChanges, true, 300.0f));
    }

    // Counts travel in one byte: a longer list is cut to 255 consistently.
    void moreThan255Joints() {
        auto source = makeAvatar(300);
        const QByteArray bytes = record(*source, RecordDetail::SendEverything);
        AvatarData target;
        QCOMPARE(target.readFromBuffer(bytes), bytes.size());
        QCOMPARE(target.getJointCount(), 255);
        QVERIFY(sameRotation(target.getJointRotation(254), source->getJointRotation(254)));
    }

    void unnormalisedRotationsArriveNormalised() {
        auto source = makeAvatar(1);
        const glm::quat turn = glm::angleAxis(2.5f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
        source->setJointRotation(0, turn * 3.0f);
        source->setLocalOrientation(glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
        AvatarData target;
        const QByteArray bytes = record(*source, RecordDetail::SendEverything);
        QCOMPARE(target.readFromBuffer(bytes), bytes.size());
        QVERIFY(sameRotation(target.getJointRotation(0), turn));
        QVERIFY(sameRotation(target.getLocalOrientation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
    }

    void everyTruncationIsRefusedCleanly() {
        auto source = makeAvatar(9);
        source->leftControllerCache().set(glm::mat4(1.0f));
        source->farGrabLeftCache().set(glm::mat4(1.0f));
        source->getHeadData()->setHasScriptedBlendshapes(true);
        const QByteArray bytes = record(*source, RecordDetail::SendEverything);
        for (int size = 0; size < bytes.size(); ++size) {
            AvatarData target;
            const QByteArray cut(bytes.constData(), size);
            QCOMPARE(target.readFromBuffer(cut), size);
        }
        AvatarData whole;
        QCOMPARE(whole.readFromBuffer(bytes), bytes.size());
    }

    void tooSmallWarningIsThrottled() {
        QLoggingCategory::setFilterRules(QString());
        AvatarData target;
        const QByteArray cut = RawRecord(GlobalPosition).zeros(11).bytes;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^AvatarData packet too small, attempting to read "
                                                              "AvatarGlobalPosition, only 11 bytes left, "));
        QCOMPARE(target.readFromBuffer(cut), 13);
        QCOMPARE(target.readFromBuffer(cut), 13); // within 2 s: no second line
        QCOMPARE(target.readFromBuffer(QByteArray(1, '\1')), 1);
        QLoggingCategory::setFilterRules(QStringLiteral("zorb.avatars.warning=false"));
    }

    void nonFiniteValuesStopTheRecord_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Each record ends with an audio loudness section that must not apply.
        auto tail = [](RawRecord& r) { return r.u8(195).bytes; };
        for (float bad : {NaN, Inf}) {
            const QString kind = std::isnan(bad) ? "NaN" : "Inf";
            RawRecord position(GlobalPosition | AudioLoudness);
            QTest::newRow(qPrintable(kind + " position")) << tail(position.vec3(0, bad, 0));
            RawRecord box(BoundingBox | AudioLoudness);
            QTest::newRow(qPrintable(kind + " bounding box")) << tail(box.vec3(1, 1, 1).vec3(0, 0, bad));
            RawRecord lookAt(LookAtPosition | AudioLoudness);
            QTest::newRow(qPrintable(kind + " look-at")) << tail(lookAt.vec3(bad, 0, 0));
            // Sections after the loudness byte: the key state and the default-pose flags are the witnesses.
            QTest::newRow(qPrintable(kind + " sensor translation")) << RawRecord(SensorToWorldMatrix | AdditionalFlags)
                                                                           .identity()
                                                                           .u16(1024)
                                                                           .vec3(0, 0, bad)
                                                                           .u16(0xC000)
                                                                           .bytes;
            QTest::newRow(qPrintable(kind + " coefficient")) << RawRecord(FaceTracker | JointDefaultPoseFlags)
                                                                    .zeros(16)
                                                                    .u8(2)
                                                                    .f32(0.5f)
                                                                    .f32(bad)
                                                                    .u8(3)
                                                                    .u8(0)
                                                                    .u8(0)
                                                                    .bytes;
            QTest::newRow(qPrintable(kind + " max translation"))
                << RawRecord(JointDataSection).u8(1).u8(0).u8(1).f32(bad).u16(0x1000).u16(0).u16(0).bytes;
            QTest::newRow(qPrintable(kind + " far grab"))
                << RawRecord(JointDataSection | FarGrabJoints).u8(0).f32(1.0f).zeros(40).f32(bad).zeros(40).bytes;
        }
        QTest::newRow("huge translation overflows")
            << RawRecord(JointDataSection).u8(1).u8(0).u8(1).f32(3.0e38f).u16(0x7fff).u16(0).u16(0).bytes;
        QTest::newRow("rotation outside the unit sphere") << RawRecord(Orientation | AudioLoudness)
                                                                 .u8(0x7f)
                                                                 .u8(0xff)
                                                                 .u8(0x7f)
                                                                 .u8(0xff)
                                                                 .u8(0x7f)
                                                                 .u8(0xff)
                                                                 .u8(195)
                                                                 .bytes;
    }
    void nonFiniteValuesStopTheRecord() {
        QFETCH(QByteArray, bytes);
        AvatarData target;
        QCOMPARE(target.readFromBuffer(bytes), bytes.size());
        QCOMPARE(target.getAudioLoudness(), 0.0f);
        QCOMPARE(target.getKeyState(), 0);
        QVERIFY(target.getJointCount() <= 1);
        QVERIFY(std::isfinite(target.getGlobalPosition().x) && std::isfinite(target.getGlobalPosition().y));
        QVERIFY(std::isfinite(target.getHeadData()->getLookAtPosition().x));
        for (float c : target.getHeadData()->getBlendshapeCoefficients()) {
            QVERIFY(std::isfinite(c));
        }
        for (const JointData& joint : target.getRawJointData()) {
            QVERIFY(std::isfinite(joint.translation.x));
        }
        QVERIFY(!target.isJointDataValid(FARGRAB_LEFTHAND_INDEX));
    }

    void replicaAndClientManagedPositions() {
        AvatarData replica;
        replica.setReplicaIndex(4);
        replica.readFromBuffer(RawRecord(GlobalPosition).vec3(10, 0, 10).bytes);
        QCOMPARE(replica.getGlobalPosition(), glm::vec3(12.0f, 0.0f, 12.0f));

        AvatarData managed;
        managed.setIsClientManaged(true);
        managed.readFromBuffer(RawRecord(GlobalPosition).vec3(0, 0, 0).bytes);
        managed.readFromBuffer(RawRecord(GlobalPosition).vec3(20, 0, 0).bytes);
        QCOMPARE(managed.getReceivedPosition(), glm::vec3(20.0f, 0.0f, 0.0f));
        QCOMPARE(managed.getGlobalPosition(), glm::vec3(0.0f));
        QVERIFY(managed.getGlobalPositionTime() > 0);
        managed.readFromBuffer(RawRecord(GlobalPosition).vec3(40, 0, 0).bytes);
        QCOMPARE(managed.getGlobalPosition(), glm::vec3(40.0f, 0.0f, 0.0f));
    }

    void faceCoefficientsKeepAtMost62() {
        RawRecord face(FaceTracker);
        face.zeros(16).u8(63);
        for (int i = 0; i < 63; ++i) {
            face.f32(float(i));
        }
        AvatarData target;
        QCOMPARE(target.readFromBuffer(face.bytes), 2 + 17 + 252);
        QCOMPARE(target.getHeadData()->getBlendshapeCoefficients().size(), 62);
        QCOMPARE(target.getHeadData()->getBlendshapeCoefficients()[61], 61.0f);
    }

    void jointRecordResizesAndKeepsUnsentJoints() {
        auto target = makeAvatar(50);
        const glm::quat kept = target->getJointRotation(1);
        QByteArray bytes = RawRecord(JointDataSection).u8(10).u8(0x01).u8(0).identity().u8(0).u8(0).f32(1.0f).bytes;
        QCOMPARE(target->readFromBuffer(bytes), bytes.size());
        QCOMPARE(target->getJointCount(), 10);
        QCOMPARE(target->getJointRotation(1), kept);
        QVERIFY(sameRotation(target->getJointRotation(0), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
    }

    void finishEncodingTracksLastSent() {
        auto avatar = makeAvatar(3);
        avatar->finishEncoding(false);
        QVector<JointData> sent = avatar->getLastSentJointData();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[2].rotation, avatar->getJointRotation(2));
        const glm::quat tiny = avatar->getJointRotation(2) * glm::angleAxis(1.0e-5f, glm::vec3(1.0f, 0.0f, 0.0f));
        avatar->setJointRotation(2, tiny);
        avatar->finishEncoding(true);
        QVERIFY(avatar->getLastSentJointData()[2].rotation != tiny);
        avatar->finishEncoding(false);
        QCOMPARE(avatar->getLastSentJointData()[2].rotation, tiny);
    }
};

ZORB_TEST_MAIN(AvatarRecordTests)
#include "AvatarRecordTests.moc"
