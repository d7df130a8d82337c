// Joint limits: the hinge and the swing cone with twist range, their memory and widening, checked
// against swing and twist recomputed in numpy.

#include "ElbowConstraint.h"
#include "GLMHelpers.h"
#include "IKTestFixtures.h"
#include "SwingTwistConstraint.h"
#include "TestHome.h"

using namespace animtest;
using namespace iktest;

namespace {

// The swing part of rel about +Y, tilted by angle toward the direction theta.
glm::quat swingToward(float theta, float angle) {
    const glm::vec3 direction(std::sin(theta), 0.0f, std::cos(theta));
    return glm::angleAxis(angle, glm::normalize(glm::cross(Vectors::UNIT_Y, direction)));
}

} // namespace

class RotationConstraintTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshSwingTwistChangesNothing() {
        SwingTwistConstraint limit;
        PoseGenerator random(3);
        for (int i = 0; i < 50; ++i) {
            glm::quat q = random.rotation();
            const glm::quat before = q;
            QVERIFY(!limit.constrain(q));
            QCOMPARE(q, before);
        }
    }

    void equalTwistLimitsLeaveTwistFree() {
        SwingTwistConstraint limit;
        limit.setTwistRange(0.3f, 0.3f);
        glm::quat q = glm::angleAxis(2.5f, Vectors::UNIT_Y);
        QVERIFY(!limit.constrain(q));
        QVERIFY(sameRotation(q, glm::angleAxis(2.5f, Vectors::UNIT_Y), 1e-6f));
        limit.adaptLimitsTo(glm::angleAxis(-2.0f, Vectors::UNIT_Y));
        QCOMPARE(limit.getMinTwist(), 0.3f);
        QCOMPARE(limit.getMaxTwist(), 0.3f);
        QVERIFY(sameRotation(limit.midRangeRotation(), glm::quat(), 1e-6f));
    }

    void reversedRanges() {
        ElbowConstraint elbow;
        elbow.setAngleRange(1.0f, -1.0f);
        QCOMPARE(elbow.getMinAngle(), -1.0f);
        QCOMPARE(elbow.getMaxAngle(), 1.0f);
        SwingTwistConstraint swingTwist;
        swingTwist.setTwistRange(1.0f, -1.0f);
        QCOMPARE(swingTwist.getMinTwist(), -1.0f);
        QCOMPARE(swingTwist.getMaxTwist(), 1.0f);
    }

    void elbowKeepsOnlyTheHingeAngle_data() {
        QTest::addColumn<float>("swing");
        QTest::addColumn<float>("hinge");
        QTest::addColumn<float>("expected");
        QTest::newRow("on the hinge, in range") << 0.0f << 0.5f << 0.5f;
        QTest::newRow("swing removed") << 0.7f << 0.5f << 0.5f;
        QTest::newRow("above the range") << 0.3f << 2.5f << 2.0f;
        QTest::newRow("below the range") << -0.4f << -0.5f << 0.0f;
    }
    void elbowKeepsOnlyTheHingeAngle() {
        QFETCH(float, swing);
        QFETCH(float, hinge);
        QFETCH(float, expected);
        const glm::quat rest = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 2, 3)));
        ElbowConstraint elbow;
        elbow.setRestRotation(rest);
        elbow.setAxis(glm::vec3(0, 0, 3));
        elbow.setAngleRange(0.0f, 2.0f);
        QCOMPARE(elbow.getAxis(), glm::vec3(0, 0, 1));
        QVERIFY(std::fabs(glm::dot(elbow.getPerpendicular(), elbow.getAxis())) < 1e-6f);
        glm::quat q = glm::angleAxis(hinge, Vectors::UNIT_Z) * glm::angleAxis(swing, Vectors::UNIT_X) * rest;
        QVERIFY(elbow.constrain(q));
        QVERIFY2(sameRotation(q, glm::angleAxis(expected, Vectors::UNIT_Z) * rest, 1e-5f),
                 qPrintable(QString::number(q.w)));
    }

    void twistBoundaryMemory() {
        SwingTwistConstraint limit;
        limit.setTwistRange(-0.5f, 0.5f);
        glm::quat q = glm::angleAxis(0.8f, Vectors::UNIT_Y);
        QVERIFY(limit.constrain(q));
        QCOMPARE(limit.getLastTwistBoundary(), 1);
        QVERIFY(sameRotation(q, glm::angleAxis(0.5f, Vectors::UNIT_Y), 1e-6f));
        // Turned on past pi it is still held at the upper limit...
        q = glm::angleAxis(3.5f, Vectors::UNIT_Y);
        QVERIFY(limit.constrain(q));
        QCOMPARE(limit.getLastTwistBoundary(), 1);
        QVERIFY(sameRotation(q, glm::angleAxis(0.5f, Vectors::UNIT_Y), 1e-6f));
        // ...until the memory is cleared: then -2.78 rad is nearer the lower limit.
        limit.clearTwistMemory();
        q = glm::angleAxis(3.5f, Vectors::UNIT_Y);
        QVERIFY(limit.constrain(q));
        QCOMPARE(limit.getLastTwistBoundary(), -1);
        QVERIFY(sameRotation(q, glm::angleAxis(-0.5f, Vectors::UNIT_Y), 1e-6f));
        q = glm::angleAxis(0.2f, Vectors::UNIT_Y);
        QVERIFY(!limit.constrain(q));
        QCOMPARE(limit.getLastTwistBoundary(), 0);
    }

    void swingTables_data() {
        QTest::addColumn<QVector<float>>("samples");
        QTest::addColumn<QVector<float>>("entries");
        QTest::newRow("none") << QVector<float>{} << QVector<float>(9, -0.999f);
        QTest::newRow("one") << QVector<float>{0.5f} << QVector<float>(9, 0.5f);
        QTest::newRow("three, two between each")
            << QVector<float>{0.0f, 0.3f, 0.6f}
            << QVector<float>{0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.4f, 0.2f, 0.0f};
        QTest::newRow("clamped") << QVector<float>{-2.0f, 1.5f, -2.0f, 1.5f, -2.0f, 1.5f, -2.0f, 1.5f}
                                 << QVector<float>{-0.999f, 1.0f, -0.999f, 1.0f, -0.999f, 1.0f, -0.999f, 1.0f, -0.999f};
    }
    void swingTables() {
        QFETCH(QVector<float>, samples);
        QFETCH(QVector<float>, entries);
        SwingTwistConstraint limit;
        limit.setSwingMinDots(std::vector<float>(samples.begin(), samples.end()));
        const std::vector<float>& actual = limit.getSwingLimit().getEntries();
        QCOMPARE((int)actual.size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            QVERIFY2(close(actual[i], entries[i], 1e-6f), qPrintable(QString("entry %1").arg(i)));
        }
    }

    void swingFromDirections() {
        SwingTwistConstraint limit;
        // Four directions at 0, 90, 180 and 270 degrees with tilts giving cosines 1, 0.6, 0, 0.6.
        limit.setSwingFromDirections({{0, 1, 0.0001f}, {0.8f, 0.6f, 0}, {0, 0, -1}, {-0.8f, 0.6f, 0}, {0, 0, 0}});
        const auto& curve = limit.getSwingLimit();
        QCOMPARE((int)curve.getEntries().size(), 9);
        QVERIFY(close(curve.minDotAt(0.0f), 1.0f, 1e-4f));
        QVERIFY(close(curve.minDotAt(PI / 2), 0.6f, 1e-4f));
        QVERIFY(close(curve.minDotAt(PI), 0.0f, 1e-4f));
        QVERIFY(close(curve.minDotAt(-PI / 2), 0.6f, 1e-4f));
    }

    void adaptLimitsToAndItsUndo() {
        SwingTwistConstraint limit;
        limit.setSwingMinDots({std::cos(0.5f)});
        limit.setTwistRange(-0.3f, 0.3f);
        const std::vector<float> before = limit.getSwingLimit().getEntries();
        const glm::quat outside = swingToward(1.0f, 0.9f) * glm::angleAxis(0.6f, Vectors::UNIT_Y);
        limit.adaptLimitsTo(outside);
        QVERIFY(close(limit.getSwingLimit().minDotAt(1.0f), std::cos(0.9f), 1e-5f));
        QVERIFY(close(limit.getMaxTwist(), 0.6f, 1e-5f));
        glm::quat q = outside;
        limit.constrain(q);
        QVERIFY2(sameRotation(q, outside, 2e-3f), "the adapted limits keep the rotation");
        // An allowed rotation undoes the widening exactly.
        limit.adaptLimitsTo(glm::quat());
        QCOMPARE(limit.getSwingLimit().getEntries(), before);
        QCOMPARE(limit.getMaxTwist(), 0.3f);
        // A widening at the first entry keeps the loop closed.
        limit.adaptLimitsTo(swingToward(0.0f, 0.9f));
        const auto& entries = limit.getSwingLimit().getEntries();
        QCOMPARE(entries.front(), entries.back());
        limit.adaptLimitsTo(glm::quat());
        QCOMPARE(limit.getSwingLimit().getEntries(), before);
    }

    // Seeded random rotations, constrained, then split in numpy without the shared split.
    void constrainedRotationsLieInsideTheLimits() {
        const glm::quat rest = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 0, 1)));
        SwingTwistConstraint limit;
        limit.setRestRotation(rest);
        limit.setTwistRange(-0.4f, 0.7f);
        limit.setSwingMinDots({0.9f, 0.5f, 0.2f, 0.7f, 0.95f});
        const std::vector<float>& entries = limit.getSwingLimit().getEntries();
        PoseGenerator random(21);
        QJsonArray cases;
        for (int i = 0; i < 200; ++i) {
            glm::quat q = random.rotation();
            limit.clearTwistMemory();
            limit.constrain(q);
            cases.append(QJsonObject{{"q", toJson(q)}, {"rest", toJson(rest)}});
        }
        const QJsonArray result = ikOracle({{"op", "swingTwist"}, {"cases", cases}}).toArray();
        QCOMPARE(result.size(), cases.size());
        const int n = (int)entries.size();
        for (int i = 0; i < result.size(); ++i) {
            const QJsonArray r = result[i].toArray();
            const double swingAngle = r[0].toDouble(), theta = r[1].toDouble(), twist = r[2].toDouble();
            double u = theta / (2 * M_PI);
            u -= std::floor(u);
            const double x = u * (n - 1);
            const int k = std::min((int)x, n - 2);
            const double minDot = entries[k] + (x - k) * (entries[k + 1] - entries[k]);
            QVERIFY2(std::cos(swingAngle) >= minDot - 1e-4, qPrintable(QString("case %1").arg(i)));
            QVERIFY2(twist >= -0.4 - 1e-4 && twist <= 0.7 + 1e-4, qPrintable(QString("case %1: %2").arg(i).arg(twist)));
        }
    }

    void midRangeRotations() {
        ElbowConstraint elbow;
        elbow.setAxis(Vectors::UNIT_Z);
        elbow.setAngleRange(0.0f, 2.0f);
        QVERIFY(sameRotation(elbow.midRangeRotation(), glm::angleAxis(1.0f, Vectors::UNIT_Z), 1e-5f));
        SwingTwistConstraint limit;
        limit.setTwistRange(-0.2f, 0.6f);
        limit.setSwingMinDots({std::cos(0.8f)});
        // A uniform cone averages to no swing; the twist lands halfway to the middle of its range.
        QVERIFY(sameRotation(limit.midRangeRotation(), glm::angleAxis(0.1f, Vectors::UNIT_Y), 1e-5f));
        limit.setSwingMinDots({1.0f});
        QVERIFY(ik_finite(limit.midRangeRotation()));
    }

private:
    static bool ik_finite(const glm::quat& q) {
        return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    }
};

ZORB_TEST_MAIN(RotationConstraintTests)
#include "RotationConstraintTests.moc"
