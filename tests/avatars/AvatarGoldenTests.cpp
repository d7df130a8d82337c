// Golden records written by an independent encoder (tests/fakes/avatar_record.py): the writer
// matches them byte for byte and the reader reads them back.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <AvatarData.h>
#include <AvatarDataPacket.h>
#include <HeadData.h>

#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;

namespace {

QMap<QString, QByteArray> parseGolden(const QByteArray& text) {
    QMap<QString, QByteArray> records;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2) {
            records.insert(QString::fromLatin1(parts[0]), QByteArray::fromHex(parts[1]));
        }
    }
    return records;
}

QString dataPath(const QString& name) {
    return QDir(qEnvironmentVariable("ZORB_TEST_DATA")).filePath(name);
}

// The avatar the encoder describes in FIXTURE.
std::shared_ptr<AvatarData> fixtureAvatar(int jointCount) {
    auto avatar = std::make_shared<AvatarData>();
    avatar->setSessionUUID(QUuid("{4a1e7c51-0c2b-4f55-9a57-2e8d9b3c6d10}"));
    avatar->setGlobalPosition(glm::vec3(1.5f, -2.25f, 3.0f));
    avatar->setBoundingBox(glm::vec3(0.5f, 1.75f, 0.375f), glm::vec3(-0.25f, 0.0f, -0.125f));
    avatar->setLocalOrientation(glm::quat(0.5f, 0.5f, -0.5f, 0.5f));
    avatar->lazyInitHeadData();
    avatar->getHeadData()->setLookAtPosition(glm::vec3(4.0f, 1.5f, -6.0f));
    avatar->setAudioLoudness(1024.0f);
    avatar->setKeyState(2);
    avatar->setHandState(5);
    const glm::quat rotations[] = {{1, 0, 0, 0},
                                   {0.5f, 0.5f, 0.5f, 0.5f},
                                   {0, 0, 1, 0},
                                   {-0.5f, 0.5f, -0.5f, 0.5f},
                                   {0, 0, 0, -1},
                                   {0.5f, -0.5f, 0.5f, 0.5f},
                                   {0, 1, 0, 0},
                                   {-1, 0, 0, 0},
                                   {0.5f, 0.5f, 0.5f, -0.5f}};
    for (int j = 0; j < jointCount; ++j) {
        avatar->setJointData(j, rotations[j], glm::vec3(0.25f * float(j) - 1.0f, 0.125f * float(j), -0.5f));
    }
    return avatar;
}

QByteArray write(AvatarData& avatar, RecordDetail detail, bool includeSessionId) {
    RecordSendState state;
    state.includeSessionId = includeSessionId;
    return avatar.toByteArray(detail, 0, {}, state, false, false, glm::vec3(0.0f));
}

} // namespace

class AvatarGoldenTests : public QObject {
    Q_OBJECT
private slots:
    void encoderStillWritesTheFixtures() {
        QProcess encoder;
        encoder.start(QStringLiteral("/usr/bin/python3"),
                      {dataPath(QStringLiteral("../../fakes/avatar_record.py")), QStringLiteral("--print")});
        QVERIFY(encoder.waitForFinished(30000));
        QCOMPARE(encoder.exitCode(), 0);
        QFile file(dataPath(QStringLiteral("golden_records.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(parseGolden(encoder.readAllStandardOutput()), parseGolden(file.readAll()));
    }

    void writerMatches_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("detail");
        QTest::addColumn<bool>("withId");
        QTest::addColumn<int>("joints");
        QTest::newRow("header") << "HeaderOnly" << int(RecordDetail::HeaderOnly) << false << 0;
        QTest::newRow("header with ID") << "HeaderOnlyWithSessionId" << int(RecordDetail::HeaderOnly) << true << 0;
        QTest::newRow("position") << "PositionAndLoudness" << int(RecordDetail::PositionAndLoudness) << false << 0;
        QTest::newRow("everything, 0 joints")
            << "SendEverythingNoJoints" << int(RecordDetail::SendEverything) << false << 0;
        QTest::newRow("everything, 9 joints")
            << "SendEverythingNineJoints" << int(RecordDetail::SendEverything) << false << 9;
    }
    void writerMatches() {
        QFETCH(QString, name);
        QFETCH(int, detail);
        QFETCH(bool, withId);
        QFETCH(int, joints);
        QFile file(dataPath(QStringLiteral("golden_records.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = parseGolden(file.readAll()).value(name);
        QVERIFY(!expected.isEmpty());
        auto avatar = fixtureAvatar(joints);
        const QByteArray written = write(*avatar, RecordDetail(detail), withId);
        QCOMPARE(written.toHex(' '), expected.toHex(' '));

        AvatarData reader;
        const QByteArray body = withId ? expected.mid(16) : expected;
        QCOMPARE(reader.readFromBuffer(body), body.size());
        if (detail != int(RecordDetail::HeaderOnly)) {
            QCOMPARE(reader.getGlobalPosition(), glm::vec3(1.5f, -2.25f, 3.0f));
        }
        QCOMPARE(reader.getJointCount(), joints);
        for (int j = 0; j < joints; ++j) {
            QVERIFY(sameRotation(reader.getJointRotation(j), avatar->getJointRotation(j)));
            QVERIFY(closeTo(reader.getJointTranslation(j), avatar->getJointTranslation(j)));
        }
    }

    // Every cut of every golden record is refused without reading past its end.
    void goldenTruncations() {
        QFile file(dataPath(QStringLiteral("golden_records.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QLoggingCategory::setFilterRules(QStringLiteral("zorb.avatars.warning=false"));
        const auto records = parseGolden(file.readAll());
        for (auto it = records.begin(); it != records.end(); ++it) {
            const QByteArray body = it.key().endsWith(QLatin1String("SessionId")) ? it.value().mid(16) : it.value();
            for (int size = 0; size < body.size(); ++size) {
                AvatarData reader;
                QCOMPARE(reader.readFromBuffer(QByteArray(body.constData(), size)), size);
            }
        }
    }
};

ZORB_TEST_MAIN(AvatarGoldenTests)
#include "AvatarGoldenTests.moc"
