// The limb nodes: two-bone IK against a law-of-cosines and brute-force search in numpy, its easing
// and retargeting; the pole-vector constraint's linear blend and geometry; the spline IK node's
// flex mapping; and the degenerate limbs and targets that must not put NaN into the poses.

#include "AnimPoleVectorConstraint.h"
#include "AnimSplineIK.h"
#include "AnimTwoBoneIK.h"
#include "DebugDraw.h"
#include "GLMHelpers.h"
#include "IKTestFixtures.h"
#include "TestHome.h"

using namespace animtest;
using namespace iktest;

namespace {

std::shared_ptr<FixedPoseNode> childOf(const AnimSkeleton::Pointer& skeleton) {
    return std::make_shared<FixedPoseNode>("child", skeleton->getRelativeDefaultPoses());
}

std::shared_ptr<AnimTwoBoneIK> twoBone(const AnimSkeleton::Pointer& skeleton, const glm::vec3& hinge,
                                       float interpDuration = 15.0f, bool enabled = true) {
    auto node = std::make_shared<AnimTwoBoneIK>("arm", 1.0f, enabled, interpDuration, "Base", "Mid", "Tip", hinge, "",
                                                "enabled", "rotationVarName", "positionVarName");
    node->addChild(childOf(skeleton));
    node->setSkeleton(skeleton);
    return node;
}

AnimSkeleton::Pointer limb(const glm::vec3& basePosition, const glm::quat& baseRotation, float r0, float r1) {
    return skeletonOf({{"Base", -1, basePosition, baseRotation}, {"Mid", 0, {0, r0, 0}}, {"Tip", 1, {0, r1, 0}}});
}

struct Frame {
    AnimVariantMap vars;
    AnimVariantMap triggers;
    AnimContext context;
    AnimPoseVec evaluate(AnimNode& node, float dt = 1.0f / 30.0f) {
        triggers = AnimVariantMap();
        return node.evaluate(vars, context, dt, triggers);
    }
};

glm::vec3 position(const AnimSkeleton& skeleton, const AnimPoseVec& poses, const char* joint) {
    return skeleton.getAbsolutePose(skeleton.nameToJointIndex(joint), poses).trans();
}

} // namespace

class AnimLimbIKTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoBoneAgainstNumpy() {
        PoseGenerator random(17);
        QJsonArray cases;
        struct Run {
            float error;
            float midAngle;
            float d;
            float r0;
            float r1;
        };
        std::vector<Run> runs;
        for (int i = 0; i < 60; ++i) {
            const float r0 = random.uniform(0.1f, 0.5f);
            const float r1 = random.uniform(0.1f, 0.5f);
            const glm::vec3 basePosition = random.vector(-1, 1);
            const glm::quat baseRotation = random.rotation();
            const float a = random.uniform(0.0f, 6.2831853f);
            const glm::vec3 hinge(std::cos(a), 0.0f, std::sin(a));
            const auto skeleton = limb(basePosition, baseRotation, r0, r1);
            // In reach, exactly at reach, beyond, nearer than |r0 - r1|, and along the current tip.
            float d;
            glm::vec3 direction = glm::normalize(random.vector(-1, 1));
            switch (i % 5) {
            case 0:
                d = random.uniform(std::fabs(r0 - r1) + 0.01f, r0 + r1 - 0.01f);
                break;
            case 1:
                d = r0 + r1;
                break;
            case 2:
                d = (r0 + r1) * random.uniform(1.05f, 2.0f);
                break;
            case 3:
                d = std::fabs(r0 - r1) * 0.5f;
                break;
            default:
                d = random.uniform(std::fabs(r0 - r1) + 0.01f, r0 + r1 - 0.01f);
                direction = baseRotation * Vectors::UNIT_Y;
                break;
            }
            const glm::vec3 target = basePosition + d * direction;
            auto node = twoBone(skeleton, hinge * random.uniform(0.5f, 3.0f));
            Frame frame;
            frame.vars.set("positionVarName", QString("target"));
            frame.vars.set("target", target);
            const AnimPoseVec out = frame.evaluate(*node);
            QVERIFY(finite(out));
            const float error = glm::distance(position(*skeleton, out, "Tip"), target);
            runs.push_back({error, 2.0f * std::acos(std::min(1.0f, std::fabs(out[1].rot().w))), d, r0, r1});
            cases.append(QJsonObject{{"r0", r0},
                                     {"r1", r1},
                                     {"axis", animtest::toJson(hinge)},
                                     {"base", animtest::toJson(basePosition)},
                                     {"target", animtest::toJson(target)}});
        }
        const QJsonArray expected = ikOracle({{"op", "twoBone"}, {"cases", cases}}).toArray();
        QCOMPARE(expected.size(), cases.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject e = expected[i].toObject();
            const Run& run = runs[i];
            const QString what = QString("case %1: error %2, search %3, angle %4 vs %5")
                                     .arg(i)
                                     .arg(run.error)
                                     .arg(e["searchError"].toDouble())
                                     .arg(run.midAngle)
                                     .arg(e["midAngle"].toDouble());
            QVERIFY2(run.error <= e["searchError"].toDouble() + 1e-4, qPrintable(what));
            const bool reachable = run.d < run.r0 + run.r1 && run.d > std::fabs(run.r0 - run.r1);
            if (reachable) {
                QVERIFY2(run.error < 1e-5f, qPrintable(what));
                QVERIFY2(close(run.midAngle, (float)e["midAngle"].toDouble(), 1e-3f), qPrintable(what));
            }
        }
    }

    void twoBoneEasesIn() {
        const auto skeleton = limb(glm::vec3(0), glm::quat(), 0.3f, 0.3f);
        const float duration = 15.0f;
        const float dt = 1.0f / 30.0f;
        auto node = twoBone(skeleton, Vectors::UNIT_Z, duration, false);
        auto solved = twoBone(skeleton, Vectors::UNIT_Z, duration, true);
        Frame frame;
        frame.vars.set("positionVarName", QString("target"));
        frame.vars.set("target", glm::vec3(0.2f, 0.3f, 0.1f));
        frame.vars.set("enabled", false);
        const AnimPoseVec before = frame.evaluate(*node, dt);
        QCOMPARE(before[1].rot(), skeleton->getRelativeDefaultPose(1).rot());
        frame.vars.set("enabled", true);
        const AnimPoseVec eased = frame.evaluate(*node, dt);
        QCOMPARE(node->getInterpType(), IKInterpType::SnapshotToSolve);
        const AnimPoseVec final = frame.evaluate(*solved, dt);
        const float e = 1.0f - std::pow(2.0f, -10.0f * dt * 30.0f / duration);
        for (int i = 0; i < 3; ++i) {
            AnimPose expected = final[i];
            expected.blend(before[i], e);
            QVERIFY2(close(eased[i], expected, 1e-6f), qPrintable(QString("joint %1").arg(i)));
        }
        // Alpha 0 gives the child's poses and holds the easing where it is.
        const float progress = node->getInterpAlpha();
        frame.vars.set("alphaOverride", 0.0f);
        auto held = std::make_shared<AnimTwoBoneIK>("arm", 1.0f, true, duration, "Base", "Mid", "Tip", Vectors::UNIT_Z,
                                                    "alphaOverride", "enabled", "rotationVarName", "positionVarName");
        held->addChild(childOf(skeleton));
        held->setSkeleton(skeleton);
        const AnimPoseVec passed = frame.evaluate(*held, dt);
        QCOMPARE(passed[1].rot(), skeleton->getRelativeDefaultPose(1).rot());
        QCOMPARE(held->getInterpAlpha(), 0.0f);
        QCOMPARE(node->getInterpAlpha(), progress);

        // Another target variable restarts the easing from the current output.
        for (int f = 0; f < 40; ++f) {
            frame.evaluate(*node, dt);
        }
        QCOMPARE(node->getInterpType(), IKInterpType::None);
        frame.vars.set("positionVarName", QString("otherTarget"));
        frame.evaluate(*node, dt);
        QCOMPARE(node->getInterpType(), IKInterpType::SnapshotToSolve);
        QVERIFY(close(node->getInterpAlpha(), dt * 30.0f / duration, 1e-6f));
    }

    void twoBoneSwitchesAtOnceWithoutDuration() {
        const auto skeleton = limb(glm::vec3(0), glm::quat(), 0.3f, 0.3f);
        for (const float duration : {0.0f, -5.0f}) {
            auto node = twoBone(skeleton, Vectors::UNIT_Z, duration, false);
            auto solved = twoBone(skeleton, Vectors::UNIT_Z, 15.0f, true);
            Frame frame;
            frame.vars.set("positionVarName", QString("target"));
            frame.vars.set("target", glm::vec3(0.2f, 0.3f, 0.1f));
            frame.vars.set("enabled", true);
            const AnimPoseVec out = frame.evaluate(*node, 0.0f);
            QCOMPARE(node->getInterpType(), IKInterpType::None);
            QVERIFY(finite(out));
            const AnimPoseVec expected = frame.evaluate(*solved, 0.0f);
            for (int i = 0; i < 3; ++i) {
                QVERIFY(close(out[i], expected[i], 1e-6f));
            }
        }
    }

    void twoBoneTriggersWin() {
        const auto skeleton = limb(glm::vec3(0), glm::quat(), 0.3f, 0.3f);
        auto node = twoBone(skeleton, Vectors::UNIT_Z);
        AnimVariantMap vars, triggers;
        const glm::quat fromTriggers = glm::angleAxis(0.5f, Vectors::UNIT_X);
        vars.set("rotationVarName", QString("handRotation"));
        vars.set("handRotation", glm::angleAxis(-1.0f, Vectors::UNIT_Y));
        triggers.set("handRotation", fromTriggers);
        const AnimPoseVec out = node->evaluate(vars, AnimContext(), 1.0f / 30.0f, triggers);
        QVERIFY(sameRotation(skeleton->getAbsolutePose(2, out).rot(), fromTriggers, 1e-5f));
        // No target at all: the tip's own pose is the target, so the limb stays where it is.
        AnimVariantMap none, noTriggers;
        const AnimPoseVec still = node->evaluate(none, AnimContext(), 1.0f / 30.0f, noTriggers);
        QVERIFY(close(position(*skeleton, still, "Tip"), glm::vec3(0, 0.6f, 0), 1e-6f));
    }

    void poleVectorBlendsLinearly() {
        // A bent leg: the knee points along +Z.
        const glm::quat bend = glm::angleAxis(-0.8f, Vectors::UNIT_X);
        const auto skeleton = skeletonOf({{"Base", -1, {0, 1, 0}, glm::angleAxis(0.4f, Vectors::UNIT_X)},
                                          {"Mid", 0, {0, 0.4f, 0}, bend},
                                          {"Tip", 1, {0, 0.4f, 0}}});
        auto node = std::make_shared<AnimPoleVectorConstraint>("pole", false, glm::vec3(0, 0, 1), "Base", "Mid", "Tip",
                                                               "poleEnabled", "pole");
        node->addChild(childOf(skeleton));
        node->setSkeleton(skeleton);
        auto always = std::make_shared<AnimPoleVectorConstraint>("pole", true, glm::vec3(0, 0, 1), "Base", "Mid", "Tip",
                                                                 "", "pole");
        always->addChild(childOf(skeleton));
        always->setSkeleton(skeleton);
        Frame frame;
        frame.vars.set("pole", glm::vec3(1, 0, 0));
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        const AnimPoseVec final = frame.evaluate(*always, 0.0625f);
        QCOMPARE(frame.evaluate(*node, 0.0625f)[0].rot(), under[0].rot());
        frame.vars.set("poleEnabled", true);
        for (const float fraction : {0.3125f, 0.625f, 0.9375f}) {
            const AnimPoseVec out = frame.evaluate(*node, 0.0625f);
            QCOMPARE(node->getInterpType(), IKInterpType::SnapshotToSolve);
            AnimPose expected = final[0];
            expected.blend(under[0], fraction);
            QVERIFY2(close(out[0], expected, 1e-6f), qPrintable(QString::number(fraction)));
        }
        const AnimPoseVec done = frame.evaluate(*node, 0.0625f);
        QCOMPARE(node->getInterpType(), IKInterpType::None);
        QVERIFY(close(done[0], final[0], 1e-6f));

        // The base and tip stay put, the tip keeps its absolute rotation, the knee turns to the pole.
        QVERIFY(close(position(*skeleton, final, "Tip"), position(*skeleton, under, "Tip"), 1e-5f));
        QVERIFY(
            sameRotation(skeleton->getAbsolutePose(2, final).rot(), skeleton->getAbsolutePose(2, under).rot(), 1e-5f));
        const glm::vec3 base = position(*skeleton, final, "Base");
        const glm::vec3 axis = glm::normalize(position(*skeleton, final, "Tip") - base);
        glm::vec3 knee = position(*skeleton, final, "Mid") - base;
        knee -= glm::dot(knee, axis) * axis;
        QVERIFY(close(glm::normalize(knee), glm::vec3(1, 0, 0) - glm::dot(glm::vec3(1, 0, 0), axis) * axis, 1e-3f));
    }

    void poleVectorDegenerateCases_data() {
        QTest::addColumn<QVariant>("pole");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent: +Z") << QVariant() << true;
        QTest::newRow("not a vector") << QVariant(3) << false;
        QTest::newRow("zero") << QVariant::fromValue(glm::vec3(0)) << false;
        QTest::newRow("NaN") << QVariant::fromValue(glm::vec3(std::nanf(""), 0, 0)) << false;
        QTest::newRow("along the limb") << QVariant::fromValue(glm::vec3(0, 1, 0)) << true;
    }
    void poleVectorDegenerateCases() {
        QFETCH(QVariant, pole);
        QFETCH(bool, enabled);
        const auto skeleton = limb(glm::vec3(0), glm::quat(), 0.4f, 0.4f);
        auto node = std::make_shared<AnimPoleVectorConstraint>("pole", true, glm::vec3(0, 0, 1), "Base", "Mid", "Tip",
                                                               "", "pole");
        node->addChild(childOf(skeleton));
        node->setSkeleton(skeleton);
        Frame frame;
        if (pole.userType() == qMetaTypeId<glm::vec3>()) {
            frame.vars.set("pole", pole.value<glm::vec3>());
        } else if (pole.isValid()) {
            frame.vars.set("pole", pole.toInt());
        }
        const AnimPoseVec out = frame.evaluate(*node, 0.0625f);
        QVERIFY(finite(out));
        // A straight limb has no bend to turn, whatever the pole.
        QVERIFY(close(position(*skeleton, out, "Mid"), glm::vec3(0, 0.4f, 0), 1e-6f));
        QCOMPARE(node->getInterpType() != IKInterpType::None, !enabled);
    }

    void splineFlexMapping_data() {
        QTest::addColumn<QVector<float>>("midFlex");
        QTest::addColumn<float>("spineFollows");
        QTest::addColumn<float>("spine1Follows");
        QTest::newRow("one per joint: the first is the mid joint's") << QVector<float>{1, 0, 0} << 0.0f << 1.0f;
        QTest::newRow("one per joint, reversed") << QVector<float>{0, 0, 1} << 0.0f << 0.0f;
        QTest::newRow("none: half way") << QVector<float>{} << 0.5f << 0.5f;
        QTest::newRow("two: spread from the base") << QVector<float>{0, 1} << 0.5f << 1.0f;
    }
    void splineFlexMapping() {
        QFETCH(QVector<float>, midFlex);
        QFETCH(float, spineFollows);
        QFETCH(float, spine1Follows);
        const auto skeleton = humanoid();
        auto node = std::make_shared<AnimSplineIK>("spine", 1.0f, true, 15.0f, "Hips", "Spine1", "Head", "", "", "", "",
                                                   "", "", "", "", std::vector<float>(10, 0.0f),
                                                   std::vector<float>(midFlex.begin(), midFlex.end()));
        node->addChild(childOf(skeleton));
        node->setSkeleton(skeleton);
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        // A mid target equal to the mid joint's own pose: the placement reproduces the default pose.
        Frame frame;
        AnimPoseVec out = frame.evaluate(*node);
        QVERIFY(finite(out));
        for (size_t i = 0; i < out.size(); ++i) {
            QVERIFY2(close(out[i], under[i], 1e-4f), qPrintable(QString::number(i)));
        }
        QCOMPARE(node->getSplineJointInfoMap().size(), (size_t)2);
        // Moved a little, each joint follows its spline point by its own coefficient.
        auto moved = std::make_shared<AnimSplineIK>("spine", 1.0f, true, 15.0f, "Hips", "Spine1", "Head", "", "",
                                                    "midPosition", "", "", "", "", "", std::vector<float>(10, 0.0f),
                                                    std::vector<float>(midFlex.begin(), midFlex.end()));
        moved->addChild(childOf(skeleton));
        moved->setSkeleton(skeleton);
        const int spine1 = skeleton->nameToJointIndex("Spine1");
        const glm::vec3 shift(0.01f, 0.0f, 0.0f);
        frame.vars.set("midPosition", skeleton->getAbsoluteDefaultPose(spine1).trans() + shift);
        out = frame.evaluate(*moved);
        QVERIFY(finite(out));
        const float spine1Moved = (position(*skeleton, out, "Spine1") - position(*skeleton, under, "Spine1")).x;
        QVERIFY2(close(spine1Moved, spine1Follows * shift.x, 1e-3f * shift.x + 1e-6f),
                 qPrintable(QString::number(spine1Moved)));
        const float spineMoved = (position(*skeleton, out, "Spine") - position(*skeleton, under, "Spine")).x;
        // The spine's spline point sits between base and mid, so it is asked to move less.
        QVERIFY2(spineFollows == 0.0f ? std::fabs(spineMoved) < 1e-6f : spineMoved > 0.0f,
                 qPrintable(QString::number(spineMoved)));
    }

    void splineChainMustBeOneLine() {
        const auto skeleton = humanoid();
        // The mid joint is not above the tip: the node passes its child's poses through.
        auto node = std::make_shared<AnimSplineIK>("spine", 1.0f, true, 15.0f, "Hips", "LeftArm", "Head", "", "", "mid",
                                                   "", "tip", "", "", "", std::vector<float>(), std::vector<float>());
        node->addChild(childOf(skeleton));
        node->setSkeleton(skeleton);
        Frame frame;
        frame.vars.set("mid", glm::vec3(1, 1, 1));
        frame.vars.set("tip", glm::vec3(0, 3, 0));
        const AnimPoseVec out = frame.evaluate(*node);
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        for (size_t i = 0; i < out.size(); ++i) {
            QCOMPARE(out[i].rot(), under[i].rot());
            QCOMPARE(out[i].trans(), under[i].trans());
        }
        // A new skeleton drops what was learned on the old one.
        auto good = std::make_shared<AnimSplineIK>("spine", 1.0f, true, 15.0f, "Hips", "Spine1", "Head", "", "", "", "",
                                                   "", "", "", "", std::vector<float>(), std::vector<float>());
        good->addChild(childOf(skeleton));
        good->setSkeleton(skeleton);
        frame.evaluate(*good);
        QVERIFY(!good->getSplineJointInfoMap().empty());
        good->setSkeleton(chainSkeleton(3));
        QVERIFY(good->getSplineJointInfoMap().empty());
    }

    // Degenerate limbs and targets: every node keeps its output finite.
    void noNaNLeaves_data() {
        QTest::addColumn<float>("r0");
        QTest::addColumn<float>("r1");
        QTest::addColumn<glm::vec3>("target");
        QTest::addColumn<float>("dt");
        const float nan = std::nanf("");
        QTest::newRow("coincident joints") << 0.0f << 0.0f << glm::vec3(0.2f, 0.1f, 0) << 1.0f / 30;
        QTest::newRow("zero upper bone") << 0.0f << 0.3f << glm::vec3(0.2f, 0.1f, 0) << 1.0f / 30;
        QTest::newRow("target on the base") << 0.3f << 0.3f << glm::vec3(0) << 1.0f / 30;
        QTest::newRow("target on the tip") << 0.3f << 0.3f << glm::vec3(0, 0.6f, 0) << 1.0f / 30;
        QTest::newRow("NaN target") << 0.3f << 0.3f << glm::vec3(nan, 0, 0) << 1.0f / 30;
        QTest::newRow("infinite target") << 0.3f << 0.3f << glm::vec3(INFINITY, 0, 0) << 1.0f / 30;
        QTest::newRow("dt 0") << 0.3f << 0.3f << glm::vec3(0.2f, 0.1f, 0) << 0.0f;
    }
    void noNaNLeaves() {
        QFETCH(float, r0);
        QFETCH(float, r1);
        QFETCH(glm::vec3, target);
        QFETCH(float, dt);
        const auto skeleton = skeletonOf(
            {{"Hips", -1, {0, 0, 0}}, {"Base", 0, {0, 0, 0}}, {"Mid", 1, {0, r0, 0}}, {"Tip", 2, {0, r1, 0}}});
        AnimContext debug(true, true, true, glm::mat4(1.0f), glm::mat4(1.0f), 0);
        std::vector<AnimNode::Pointer> nodes{
            std::make_shared<AnimTwoBoneIK>("arm", 1.0f, false, 0.0f, "Base", "Mid", "Tip", Vectors::UNIT_Z, "",
                                            "enabled", "", "positionVarName"),
            std::make_shared<AnimPoleVectorConstraint>("pole", false, glm::vec3(0, 0, 1), "Base", "Mid", "Tip",
                                                       "enabled", "target"),
            std::make_shared<AnimSplineIK>("spine", 1.0f, false, 0.0f, "Base", "Mid", "Tip", "", "", "target", "",
                                           "target", "", "", "enabled", std::vector<float>(),
                                           std::vector<float>{1, 1, 1})};
        for (const AnimNode::Pointer& node : nodes) {
            node->addChild(childOf(skeleton));
            node->setSkeleton(skeleton);
            AnimVariantMap vars;
            vars.set("positionVarName", QString("target"));
            vars.set("target", target);
            for (int f = 0; f < 4; ++f) {
                vars.set("enabled", f > 0);
                AnimVariantMap triggers;
                const AnimPoseVec out = node->evaluate(vars, debug, dt, triggers);
                QVERIFY2(finite(out), qPrintable(node->getID() + QString(" frame %1").arg(f)));
            }
        }
        DebugDraw::instance().clearRays();
    }
};

ZORB_TEST_MAIN(AnimLimbIKTests)
#include "AnimLimbIKTests.moc"
