// The skeleton trait value: packing, unpacking, units, names and refused values.

#include <cstring>
#include <limits>

#include <AvatarData.h>
#include <SkeletonJointRecord.h>

#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;

namespace {
SkeletonJointRecord joint(const QString& name, int kind, int parent, const glm::vec3& translation, float scale = 1.0f) {
    SkeletonJointRecord record;
    record.name = name;
    record.kind = kind;
    record.parent = parent;
    record.translation = translation;
    record.scale = scale;
    record.rotation = glm::angleAxis(0.4f, glm::vec3(0.0f, 1.0f, 0.0f));
    return record;
}
} // namespace

class SkeletonJointRecordTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("zorb.avatars.warning=false")); }

    void emptySkeletonIsElevenBytes() {
        const QByteArray value = SkeletonData::pack({});
        QCOMPARE(value.size(), 11);
        std::vector<SkeletonJointRecord> out{SkeletonJointRecord()};
        QVERIFY(SkeletonData::unpack(value, out));
        QVERIFY(out.empty());
    }

    void roundTrip() {
        const std::vector<SkeletonJointRecord> joints{
            joint(QStringLiteral("Hips"), 0, 7, glm::vec3(0.0f, 1.0f, 0.0f)),
            joint(QStringLiteral("Épaule"), 1, 0, glm::vec3(-2.5f, 0.5f, 0.25f), 2.0f), // below -2T if T were signed
            joint(QStringLiteral("手首"), 2, 1, glm::vec3(0.1f, 0.2f, 0.3f)),
            joint(QStringLiteral("Tip"), 3, 2, glm::vec3(0.0f)),
        };
        const QByteArray value = SkeletonData::pack(joints);
        std::vector<SkeletonJointRecord> out;
        QVERIFY(SkeletonData::unpack(value, out));
        QCOMPARE(int(out.size()), 4);
        QCOMPARE(out[0].parent, -1); // kind 0: a root whatever its parent field says
        QCOMPARE(out[1].parent, 0);
        QCOMPARE(out[2].parent, -1); // kind 2: a root too
        QCOMPARE(out[3].parent, 2);
        for (size_t i = 0; i < out.size(); ++i) {
            QCOMPARE(out[i].name, joints[i].name);
            QCOMPARE(out[i].index, int(i));
            QVERIFY2(closeTo(out[i].translation, joints[i].translation, 2.0e-3f), qPrintable(out[i].name));
            QVERIFY(sameRotation(out[i].rotation, joints[i].rotation));
        }
        // The largest scale packs as ratio 1 (3276) and reads back just under it.
        QVERIFY(qAbs(out[1].scale - 3276.0f / 32767.0f * 10.0f * 2.0f) < 1e-4f);
    }

    void degenerateUnitsDoNotDivideByZero() {
        const std::vector<SkeletonJointRecord> joints{joint(QStringLiteral("A"), 0, -1, glm::vec3(-1.0f), 0.0f),
                                                      joint(QStringLiteral("B"), 1, 0, glm::vec3(0.0f), 0.0f)};
        std::vector<SkeletonJointRecord> out;
        QVERIFY(SkeletonData::unpack(SkeletonData::pack(joints), out));
        QVERIFY(closeTo(out[0].translation, glm::vec3(-1.0f), 1e-3f));
        QCOMPARE(out[1].scale, 0.0f);
    }

    // The ratio form reads 0 as 10: a tiny scale beside a large one must not come back as 10 S.
    void tinyScaleStaysTiny() {
        const std::vector<SkeletonJointRecord> joints{joint(QStringLiteral("A"), 0, -1, glm::vec3(1.0f), 100.0f),
                                                      joint(QStringLiteral("B"), 1, 0, glm::vec3(1.0f), 1.0e-6f)};
        std::vector<SkeletonJointRecord> out;
        QVERIFY(SkeletonData::unpack(SkeletonData::pack(joints), out));
        QVERIFY(out[1].scale < 0.1f);
    }

    void limitsAreKeptConsistent() {
        std::vector<SkeletonJointRecord> joints;
        for (int i = 0; i < 300; ++i) {
            joints.push_back(joint(QString(400, QChar(0x4e00 + i)), 1, i - 1, glm::vec3(0.01f * i)));
        }
        const QByteArray value = SkeletonData::pack(joints);
        std::vector<SkeletonJointRecord> out;
        QVERIFY(SkeletonData::unpack(value, out));
        QCOMPARE(int(out.size()), 255);
        QCOMPARE(out[0].name.size(), 255);
        QVERIFY(out[254].name.isEmpty()); // past 65,535 bytes of names
    }

    void refusedValues_data() {
        QTest::addColumn<QByteArray>("value");
        const QByteArray good = SkeletonData::pack({joint(QStringLiteral("Hips"), 0, -1, glm::vec3(1.0f))});
        for (int size = 0; size < good.size(); ++size) {
            QTest::newRow(qPrintable(QString("cut at %1").arg(size))) << good.left(size);
        }
        QByteArray badName = good;
        badName[11 + 2] = char(9); // name length beyond the names
        QTest::newRow("name range outside the names") << badName;
        QByteArray nanUnit = good;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(nanUnit.data(), &nan, 4);
        QTest::newRow("NaN translation unit") << nanUnit;
        QByteArray hugeUnit = good;
        const float huge = 3.0e38f;
        std::memcpy(hugeUnit.data(), &huge, 4);
        hugeUnit[11 + 4] = char(0xff);
        hugeUnit[11 + 5] = char(0x7f);
        QTest::newRow("translation overflows") << hugeUnit;
    }
    void refusedValues() {
        QFETCH(QByteArray, value);
        AvatarData avatar;
        const std::vector<SkeletonJointRecord> before{joint(QStringLiteral("Kept"), 0, -1, glm::vec3(0.0f))};
        avatar.setSkeletonJoints(before);
        QVERIFY(!unpackSkeletonData(avatar, value));
        QCOMPARE(avatar.getSkeletonJoints().size(), size_t(1));
        QCOMPARE(avatar.getSkeletonJoints()[0].name, QStringLiteral("Kept"));
    }
};

ZORB_TEST_MAIN(SkeletonJointRecordTests)
#include "SkeletonJointRecordTests.moc"
