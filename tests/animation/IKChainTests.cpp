// Joint chains and the cubic Hermite curves the limb and spine solvers walk: chain capacity,
// dirty recomputation, blending, writing back; the arc-length table against numpy quadrature.

#include "AnimChain.h"
#include "CubicHermiteSpline.h"
#include "GLMHelpers.h"
#include "IKTestFixtures.h"
#include "TestHome.h"

using namespace animtest;
using namespace iktest;

class IKChainTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capacity_data() {
        QTest::addColumn<int>("joints");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("size");
        QTest::newRow("10 joints") << 10 << true << 10;
        QTest::newRow("11 joints") << 11 << false << 10;
        QTest::newRow("1 joint") << 1 << true << 1;
    }
    void capacity() {
        QFETCH(int, joints);
        QFETCH(bool, complete);
        QFETCH(int, size);
        const auto skeleton = chainSkeleton(joints);
        AnimChain chain;
        QCOMPARE(chain.buildFromRelativePoses(*skeleton, skeleton->getRelativeDefaultPoses(), joints - 1), complete);
        QCOMPARE(chain.size(), size);
        QCOMPARE(chain[0].jointIndex, joints - 1);
        QCOMPARE(chain[size - 1].jointIndex, joints - size);
        if (complete) {
            QVERIFY(close(chain.getAbsolutePoseFromJointIndex(joints - 1), skeleton->getAbsoluteDefaultPose(joints - 1),
                          1e-6f));
        }
        // An index outside the skeleton builds nothing to read past.
        QVERIFY(!chain.buildFromRelativePoses(*skeleton, skeleton->getRelativeDefaultPoses(), joints));
    }

    void dirtyRecomputeTowardTheTipOnly() {
        const auto skeleton = chainSkeleton(6);
        AnimChain chain;
        chain.buildFromRelativePoses(*skeleton, skeleton->getRelativeDefaultPoses(), 5);
        AnimChain before = chain;
        const AnimPose bent(glm::angleAxis(0.5f, Vectors::UNIT_Z), glm::vec3(0, 0.2f, 0));
        QVERIFY(chain.setRelativePoseAtJointIndex(2, bent));
        QVERIFY(!chain.setRelativePoseAtJointIndex(7, bent));
        chain.buildDirtyAbsolutePoses();
        for (int joint = 0; joint < 6; ++joint) {
            const int i = 5 - joint;
            const bool moved = !close(chain[i].absolutePose.trans(), before[i].absolutePose.trans(), 1e-6f) ||
                               !sameRotation(chain[i].absolutePose.rot(), before[i].absolutePose.rot(), 1e-6f);
            QCOMPARE(moved, joint >= 3 || joint == 2);
        }
        const glm::vec3 bentTip(-0.2f * std::sin(0.5f), 1.4f + 0.2f * std::cos(0.5f), 0.0f);
        QVERIFY(close(chain.getAbsolutePoseFromJointIndex(3), AnimPose(glm::angleAxis(0.5f, Vectors::UNIT_Z), bentTip),
                      1e-5f));
        QCOMPARE(chain.getAbsolutePoseFromJointIndex(9).trans(), glm::vec3(0.0f));
    }

    void blendAndOutput() {
        const auto skeleton = chainSkeleton(4);
        AnimPoseVec bentPoses = skeleton->getRelativeDefaultPoses();
        for (AnimPose& p : bentPoses) {
            p.rot() = glm::angleAxis(0.4f, Vectors::UNIT_X);
        }
        AnimChain straight, bent, shorter;
        straight.buildFromRelativePoses(*skeleton, skeleton->getRelativeDefaultPoses(), 3);
        bent.buildFromRelativePoses(*skeleton, bentPoses, 3);
        shorter.buildFromRelativePoses(*skeleton, bentPoses, 2);

        AnimChain chain = straight;
        chain.blend(shorter, 0.0f);
        QCOMPARE(chain[0].relativePose.rot(), straight[0].relativePose.rot());
        chain.blend(bent, 0.0f);
        QVERIFY(sameRotation(chain[1].relativePose.rot(), bentPoses[2].rot(), 1e-6f));
        chain = straight;
        chain.blend(bent, 0.5f);
        QVERIFY(sameRotation(chain[0].relativePose.rot(), glm::angleAxis(0.2f, Vectors::UNIT_X), 1e-6f));

        // Written back, the chain leaves joints outside it alone.
        AnimPoseVec out = uniformPoses(3.0f, 5);
        shorter.outputRelativePoses(out);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(out[i].rot(), bentPoses[i].rot());
        }
        QCOMPARE(out[3].rot(), uniformPoses(3.0f, 1)[0].rot());
        QCOMPARE(out[4].trans(), glm::vec3(3, 0, 0));
    }

    void splineRows() {
        // A straight curve of length 15 with zero tangents is not uniform in length.
        CubicHermiteSplineFunctorWithArcLength straight(glm::quat(), glm::vec3(0, 15, 0), glm::quat(), glm::vec3(0),
                                                        0.0f, 0.0f);
        QCOMPARE(straight.m0(), glm::vec3(0.0f));
        QVERIFY(close(straight.arcLength(1.0f), 15.0f, 1e-4f));
        QCOMPARE(straight.arcLength(0.0f), 0.0f);
        QCOMPARE(straight.arcLength(-1.0f), 0.0f);
        QCOMPARE(straight.arcLength(2.0f), straight.arcLengths()[15]);
        QVERIFY(close(straight.arcLength(0.5f), (straight.arcLengths()[7] + straight.arcLengths()[8]) / 2, 1e-5f));
        QVERIFY(close(straight.arcLengthInverse(7.5f), 0.5f, 1e-4f));
        QVERIFY(close(straight.arcLengthInverse(3.75f), 0.326f, 2e-3f));
        QCOMPARE(straight.arcLengthInverse(0.0f), 0.0f);
        QCOMPARE(straight.arcLengthInverse(-3.0f), 0.0f);
        QCOMPARE(straight.arcLengthInverse(straight.arcLength(1.0f)), 1.0f);
        QCOMPARE(straight.arcLengthInverse(100.0f), 1.0f);

        // Tangents follow +Y of each end, scaled by the gain and the distance.
        const glm::quat tilt = glm::angleAxis(0.5f, Vectors::UNIT_Z);
        CubicHermiteSplineFunctorWithArcLength curve(AnimPose(tilt, glm::vec3(1, 2, 0)),
                                                     AnimPose(glm::quat(), glm::vec3(1, 0, 0)), 0.5f, 2.0f);
        QVERIFY(close(curve.m0(), glm::vec3(0, 1, 0), 1e-6f));
        QVERIFY(close(curve.m1(), 4.0f * (tilt * Vectors::UNIT_Y), 1e-6f));
        QVERIFY(close(curve(0.0f), glm::vec3(1, 0, 0), 1e-6f));
        QVERIFY(close(curve(1.0f), glm::vec3(1, 2, 0), 1e-6f));
        QVERIFY(close(curve.d(0.0f), curve.m0(), 1e-6f));
    }

    void zeroLengthCurve() {
        CubicHermiteSplineFunctorWithArcLength point(glm::quat(), glm::vec3(1), glm::quat(), glm::vec3(1));
        for (float length : point.arcLengths()) {
            QCOMPARE(length, 0.0f);
        }
        QCOMPARE(point.m1(), glm::vec3(0.0f));
        for (float s : {0.0f, 1.0f, -1.0f, std::nanf("")}) {
            QCOMPARE(point.arcLengthInverse(s), 0.0f);
        }
    }

    void arcLengthsAgainstQuadrature() {
        PoseGenerator random(5);
        std::vector<CubicHermiteSplineFunctorWithArcLength> curves;
        QJsonArray cases;
        for (int i = 0; i < 6; ++i) {
            curves.emplace_back(random.rotation(), random.vector(-1, 1), random.rotation(), random.vector(-1, 1),
                                random.uniform(0.0f, 1.0f), 1.0f);
            const auto& c = curves.back();
            cases.append(QJsonObject{
                {"p0", toJson(c.p0())}, {"m0", toJson(c.m0())}, {"p1", toJson(c.p1())}, {"m1", toJson(c.m1())}});
        }
        const QJsonArray expected = ikOracle({{"op", "arcLengths"}, {"cases", cases}}).toArray();
        QCOMPARE(expected.size(), cases.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonArray lengths = expected[i].toArray();
            const float total = (float)lengths[15].toDouble();
            // Chords of 15 steps fall short of the curve by well under a percent.
            QVERIFY2(curves[i].arcLength(1.0f) <= total + 1e-5f && curves[i].arcLength(1.0f) >= 0.99f * total,
                     qPrintable(QString("curve %1: %2 vs %3").arg(i).arg(curves[i].arcLength(1.0f)).arg(total)));
            for (int k = 0; k < 16; ++k) {
                QVERIFY(close(curves[i].arcLengths()[k], (float)lengths[k].toDouble(), 0.01f * total + 1e-5f));
            }
        }
    }
};

ZORB_TEST_MAIN(IKChainTests)
#include "IKChainTests.moc"
