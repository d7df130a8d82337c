// The head: its angles against the body, turning the body toward where the head looks, and the
// blendshape coefficients by name.

#include <QtTest/QtTest>

#include <AvatarData.h>
#include <HeadData.h>

#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;

namespace {
const glm::vec3 UP(0.0f, 1.0f, 0.0f);
}

class HeadDataTests : public QObject {
    Q_OBJECT
private slots:
    void orientations() {
        AvatarData avatar;
        const glm::quat body = glm::angleAxis(0.4f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
        avatar.setWorldOrientation(body);
        HeadData head(&avatar);
        QVERIFY(sameRotation(head.getRelativeOrientation(), glm::quat()));
        QVERIFY(sameRotation(head.getOrientation(), body));

        head.setOrientation(body * glm::angleAxis(glm::radians(30.0f), UP));
        QVERIFY(qAbs(head.getBaseYaw() - 30.0f) < 1e-3f);
        QVERIFY(qAbs(head.getBasePitch()) < 1e-3f);
        head.setOrientation(body);
        QVERIFY(qAbs(head.getBaseYaw()) < 1e-3f && qAbs(head.getBaseRoll()) < 1e-3f);

        // Round trip through the relative form.
        head.setBasePitch(10.0f);
        head.setBaseYaw(-20.0f);
        head.setBaseRoll(5.0f);
        HeadData copy(&avatar);
        copy.setRelativeOrientation(head.getRelativeOrientation());
        QVERIFY(qAbs(copy.getBasePitch() - 10.0f) < 1e-3f && qAbs(copy.getBaseYaw() + 20.0f) < 1e-3f &&
                qAbs(copy.getBaseRoll() - 5.0f) < 1e-3f);
    }

    void turningTheBody() {
        AvatarData avatar;
        HeadData head(&avatar);
        head.setOrientationTurningBody(glm::angleAxis(glm::radians(90.0f), UP));
        QVERIFY(sameRotation(avatar.getWorldOrientation(), glm::angleAxis(glm::radians(90.0f), UP)));
        QVERIFY(qAbs(head.getBaseYaw()) < 1e-3f);
    }

    void blendshapes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("indices");
        QTest::newRow("JawOpen") << "JawOpen" << QList<int>{21};
        QTest::newRow("first") << "EyeBlink_L" << QList<int>{0};
        QTest::newRow("user") << "UserBlendshape9" << QList<int>{61};
        QTest::newRow("legacy upper") << "LipsUpperUp" << QList<int>{41, 42};
        QTest::newRow("legacy lower") << "LipsLowerDown" << QList<int>{43, 44};
        QTest::newRow("legacy sneer") << "Sneer" << QList<int>{49, 50};
        QTest::newRow("unknown") << "Smile" << QList<int>{};
        QTest::newRow("case") << "jawOpen" << QList<int>{};
    }
    void blendshapes() {
        QFETCH(QString, name);
        QFETCH(QList<int>, indices);
        AvatarData avatar;
        HeadData head(&avatar);
        head.setBlendshape(name, 0.5f);
        const QVector<float>& values = head.getBlendshapeCoefficients();
        QCOMPARE(values.size(), HeadData::BLENDSHAPE_COUNT);
        for (int i = 0; i < values.size(); ++i) {
            QCOMPARE(values[i], indices.contains(i) ? 0.5f : 0.0f);
        }
    }

    void blendshapeVectorsGrowAndSum() {
        AvatarData avatar;
        HeadData head(&avatar);
        QCOMPARE(HeadData::blendshapeNames().size(), 62);
        head.blendshapeCoefficients().resize(10);
        head.setBlendshape("Sneer", 1.0f);
        QCOMPARE(head.getBlendshapeCoefficients().size(), 51);

        HeadData summed(&avatar);
        summed.transientBlendshapeCoefficients().fill(0.25f, 70);
        summed.setBlendshape("JawOpen", 0.5f);
        const QVector<float>& sum = summed.getSummedBlendshapeCoefficients();
        QCOMPARE(sum.size(), 70);
        QCOMPARE(sum[21], 0.75f);
        QCOMPARE(sum[65], 0.25f);
    }

    void lookAtTime() {
        AvatarData avatar;
        HeadData head(&avatar);
        head.setLookAtPosition(glm::vec3(1.0f));
        const uint64_t first = head.getLookAtPositionChangedTime();
        QVERIFY(first > 0);
        QTest::qWait(2);
        head.setLookAtPosition(glm::vec3(1.0f));
        QCOMPARE(head.getLookAtPositionChangedTime(), first);
    }
};

ZORB_TEST_MAIN(HeadDataTests)
#include "HeadDataTests.moc"
