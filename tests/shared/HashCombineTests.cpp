// Value hashes and hashCombine against an independent Python computation.

#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "HashCombine.h"
#include "PickRay.h"
#include "TestHome.h"
#include "Transform.h"

class HashCombineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void againstPython() {
        const QString script = qEnvironmentVariable("ZORB_TEST_DATA") + "/hash_combine.py";
        Transform transform;
        transform.setTranslation(glm::vec3(1.0f, -2.0f, 3.5f));
        transform.setRotation(glm::quat(0.5f, 0.5f, -0.5f, 0.5f));
        transform.setScale(glm::vec3(2.0f, 2.0f, 0.25f));
        const std::vector<std::pair<QString, uint64_t>> cases = {
            {"float 0", hashValue(0.0f)},
            {"float 1.5", hashValue(1.5f)},
            {"float -3.25", hashValue(-3.25f)},
            {"int 7", hashValue(int32_t(7))},
            {"int -1", hashValue(int32_t(-1))},
            {"vec3 1 2 3", hashValue(glm::vec3(1.0f, 2.0f, 3.0f))},
            {"quat 0.1 0.2 0.3 0.9", hashValue(glm::quat(0.9f, 0.1f, 0.2f, 0.3f))},
            {"ray 1 2 3 0 0 -1", uint64_t(std::hash<PickRay>()(PickRay(glm::vec3(1, 2, 3), glm::vec3(0, 0, -1))))},
            {"transform 1 -2 3.5 0.5 -0.5 0.5 0.5 2 2 0.25", uint64_t(std::hash<Transform>()(transform))},
        };
        QString input;
        for (const auto& entry : cases) {
            input += entry.first + "\n";
        }
        QProcess python;
        python.start("/usr/bin/python3", {script});
        QVERIFY(python.waitForStarted(10000));
        python.write(input.toUtf8());
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(10000));
        const auto lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), int(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i) {
            QCOMPARE(lines[int(i)].toULongLong(), cases[i].second);
        }
    }

    void signedZeroAndNaN() {
        QCOMPARE(hashValue(-0.0f), hashValue(0.0f));
        const float nanA = std::numeric_limits<float>::quiet_NaN();
        const float nanB = -std::numeric_limits<float>::quiet_NaN();
        QVERIFY(hashValue(nanA) != hashValue(nanB));
        QCOMPARE(std::hash<PickRay>()(PickRay(glm::vec3(-0.0f), glm::vec3(1.0f))),
                 std::hash<PickRay>()(PickRay(glm::vec3(0.0f), glm::vec3(1.0f))));
    }
};

ZORB_TEST_MAIN(HashCombineTests)
#include "HashCombineTests.moc"
