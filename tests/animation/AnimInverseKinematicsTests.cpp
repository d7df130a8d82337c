// The multi-target inverse-kinematics node: its bindings and limits, the solve against a damped
// least-squares solver in numpy, weights, rotation-only targets, spline targets, the adjustments
// before the solve, markers, and targets that must not put NaN into the poses.

#include "AnimInverseKinematics.h"
#include "AnimNodeLoader.h"
#include "DebugDraw.h"
#include "ElbowConstraint.h"
#include "GLMHelpers.h"
#include "IKTestFixtures.h"
#include "SwingTwistConstraint.h"
#include "TestHome.h"

using namespace animtest;
using namespace iktest;

namespace {

using IK = AnimInverseKinematics;
const std::vector<float> FULL_FLEX(10, 1.0f);

std::shared_ptr<IK> ikNode(const AnimSkeleton::Pointer& skeleton, const std::vector<QString>& joints = {},
                           const std::vector<float>& flex = FULL_FLEX) {
    auto node = std::make_shared<IK>("ik");
    for (const QString& joint : joints) {
        node->addTargetBinding(joint, joint + "Position", joint + "Rotation", joint + "Type", joint + "Weight", 1.0f,
                               flex, joint + "PoleEnabled", joint + "PoleReference", joint + "Pole");
    }
    node->setSkeleton(skeleton);
    return node;
}

struct Frame {
    AnimVariantMap vars;
    AnimVariantMap triggers;
    AnimContext context;
    AnimPoseVec solve(IK& node, const AnimPoseVec& under, float dt = 1.0f / 30.0f) {
        triggers = AnimVariantMap();
        return node.overlay(vars, context, dt, triggers, under);
    }
};

glm::vec3 absolutePosition(const AnimSkeleton& skeleton, const AnimPoseVec& poses, const QString& joint) {
    return skeleton.getAbsolutePose(skeleton.nameToJointIndex(joint), poses).trans();
}

float angleBetween(const glm::quat& a, const glm::quat& b) {
    return 2.0f * std::acos(std::min(1.0f, std::fabs(glm::dot(a, b))));
}

} // namespace

class AnimInverseKinematicsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void limitsByName_data() {
        QTest::addColumn<QString>("joint");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<float>("twist");
        QTest::addColumn<glm::vec3>("hinge");
        QTest::addColumn<bool>("lowerSpine");
        const glm::vec3 none(0.0f);
        QTest::newRow("LeftForeArm") << "LeftForeArm"
                                     << "elbow" << 0.0f << glm::vec3(0, 0, 1) << false;
        QTest::newRow("RightForeArm") << "RightForeArm"
                                      << "elbow" << 0.0f << glm::vec3(0, 0, -1) << false;
        QTest::newRow("LeftLeg") << "LeftLeg"
                                 << "elbow" << 0.0f << glm::vec3(-1, 0, 0) << false;
        QTest::newRow("RightLeg") << "RightLeg"
                                  << "elbow" << 0.0f << glm::vec3(-1, 0, 0) << false;
        QTest::newRow("LeftArm") << "LeftArm"
                                 << "swingTwist" << 1.9634955f << none << false;
        QTest::newRow("LeftUpLeg") << "LeftUpLeg"
                                   << "swingTwist" << 1.5707964f << none << false;
        QTest::newRow("LeftShoulder") << "LeftShoulder"
                                      << "swingTwist" << 0.31415927f << none << false;
        QTest::newRow("RightShoulderExtra") << "RightShoulderExtra"
                                            << "swingTwist" << 0.31415927f << none << false;
        QTest::newRow("Spine") << "Spine"
                               << "swingTwist" << 0.15707964f << none << true;
        QTest::newRow("Spine1") << "Spine1"
                                << "swingTwist" << 0.15707964f << none << true;
        QTest::newRow("Spine2") << "Spine2"
                                << "swingTwist" << 0.15707964f << none << false;
        QTest::newRow("LeftSpine") << "LeftSpine"
                                   << "swingTwist" << 0.15707964f << none << true;
        QTest::newRow("Neck") << "Neck"
                              << "swingTwist" << 0.39269908f << none << false;
        QTest::newRow("Head") << "Head"
                              << "swingTwist" << 0.52359878f << none << false;
        QTest::newRow("LeftFoot") << "LeftFoot"
                                  << "swingTwist" << 0.78539816f << none << false;
        for (const char* name : {"LeftHand", "RightHand", "Hips", "LeftHandThumb1", "Armature", "Left"}) {
            QTest::newRow(name) << name << "none" << 0.0f << none << false;
        }
    }
    void limitsByName() {
        QFETCH(QString, joint);
        QFETCH(QString, kind);
        QFETCH(float, twist);
        QFETCH(glm::vec3, hinge);
        QFETCH(bool, lowerSpine);
        const auto skeleton = humanoid();
        auto node = ikNode(skeleton);
        const int index = skeleton->nameToJointIndex(joint);
        QVERIFY(index >= 0);
        RotationConstraint* limit = node->getConstraint(index);
        if (kind == "none") {
            QVERIFY(!limit);
            return;
        }
        QVERIFY(limit);
        QCOMPARE(limit->getRestRotation(), skeleton->getRelativeDefaultPose(index).rot());
        QCOMPARE(limit->isLowerSpineJoint(), lowerSpine);
        if (kind == "elbow") {
            auto elbow = dynamic_cast<ElbowConstraint*>(limit);
            QVERIFY(elbow);
            // The hinge in the parent's frame is the rest rotation applied to the axis given.
            QVERIFY(close(glm::inverse(limit->getRestRotation()) * elbow->getAxis(), hinge, 1e-6f));
            QVERIFY(close(elbow->getMinAngle(), 0.0f, 1e-5f));
            QVERIFY(elbow->getMaxAngle() > 2.7f);
        } else {
            auto swingTwist = dynamic_cast<SwingTwistConstraint*>(limit);
            QVERIFY(swingTwist);
            QVERIFY(close(swingTwist->getMaxTwist(), twist, 1e-5f));
            QVERIFY(close(swingTwist->getMinTwist(), -twist, 1e-5f));
            QVERIFY(swingTwist->getSwingLimit().getEntries().size() >= 9);
        }
    }

    void upLegConeAndMidRange() {
        const auto skeleton = humanoid();
        auto node = ikNode(skeleton);
        auto upLeg = dynamic_cast<SwingTwistConstraint*>(node->getConstraint(skeleton->nameToJointIndex("LeftUpLeg")));
        const std::vector<float> expected{0.70710677f, 0.4472136f,  0.24253562f, -0.8320503f, -0.9486833f,
                                          -0.8320503f, 0.24253562f, 0.4472136f,  0.70710677f};
        QCOMPARE(upLeg->getSwingLimit().getEntries().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QVERIFY(close(upLeg->getSwingLimit().getEntries()[i], expected[i], 1e-6f));
        }
        // Mid-range: limited joints at the middle of their range, arms turned 60 degrees more.
        const int foreArm = skeleton->nameToJointIndex("LeftForeArm");
        const int arm = skeleton->nameToJointIndex("LeftArm");
        const int hand = skeleton->nameToJointIndex("LeftHand");
        QVERIFY(sameRotation(node->getMidRangePoses()[foreArm].rot(), node->getConstraint(foreArm)->midRangeRotation(),
                             1e-6f));
        QVERIFY(sameRotation(node->getMidRangePoses()[arm].rot(),
                             node->getConstraint(arm)->midRangeRotation() * glm::angleAxis(PI / 3, Vectors::UNIT_X),
                             1e-6f));
        QCOMPARE(node->getMidRangePoses()[hand].rot(), skeleton->getRelativeDefaultPose(hand).rot());
    }

    void bindingASecondSkeletonReplacesLimits() {
        auto node = ikNode(humanoid());
        const auto chain = chainSkeleton(5);
        node->setSkeleton(chain);
        QCOMPARE(node->getMidRangePoses().size(), (size_t)5);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!node->getConstraint(i));
            QCOMPARE(node->getMidRangePoses()[i].trans(), chain->getRelativeDefaultPose(i).trans());
        }
        node->setSkeleton(nullptr);
        QVERIFY(!node->getConstraint(0));
        Frame frame;
        QVERIFY(frame.solve(*node, chain->getRelativeDefaultPoses()).empty());
    }

    void bindingsFromTheGraph() {
        const QByteArray document = R"({"version": "1.1", "root": {"id": "ik", "type": "inverseKinematics",
            "data": {"solutionSource": "limitCenterPoses", "targets": [
                {"jointName": "LeftHand", "positionVar": "a", "rotationVar": "b", "flexCoefficients": [1, 2]},
                {"jointName": "Head", "positionVar": "c", "rotationVar": "d", "weight": "heavy",
                 "flexCoefficients": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]},
                {"jointName": "LeftHand", "positionVar": "e", "rotationVar": "f", "weight": 3,
                 "typeVar": "t", "flexCoefficients": []}]}, "children": []}})";
        auto node = std::dynamic_pointer_cast<IK>(AnimNodeLoader::load(document, QUrl()));
        QVERIFY(node);
        QCOMPARE(node->getSolutionSource(), IK::SolutionSource::LimitCenterPoses);
        const auto& bindings = node->getTargetBindings();
        QCOMPARE(bindings.size(), (size_t)2);
        QCOMPARE(bindings[0].jointName, QString("LeftHand"));
        QCOMPARE(bindings[0].positionVar, QString("e"));
        QCOMPARE(bindings[0].weight, 3.0f);
        QCOMPARE(bindings[0].numFlexCoefficients, (size_t)0);
        QCOMPARE(bindings[1].weight, 1.0f);
        QCOMPARE(bindings[1].numFlexCoefficients, (size_t)10);
        QCOMPARE(bindings[1].flexCoefficients[9], 9.0f);
        IKTarget target;
        QCOMPARE(target.getFlexCoefficient(0), 0.5f);
        target.setType(9);
        QCOMPARE(target.getType(), IKTarget::Type::Inactive);
    }

    void noTargetsGivesTheUnderPosesExactly() {
        const auto skeleton = humanoid();
        auto node = ikNode(skeleton);
        PoseGenerator random(8);
        Frame frame;
        for (int i = 0; i < 3; ++i) {
            const AnimPoseVec under = random.poses(skeleton->getNumJoints());
            const AnimPoseVec out = frame.solve(*node, under);
            QCOMPARE(out.size(), under.size());
            for (size_t j = 0; j < out.size(); ++j) {
                QCOMPARE(out[j].rot(), under[j].rot());
                QCOMPARE(out[j].trans(), under[j].trans());
            }
        }
    }

    void missingJointKeepsItsSlot() {
        const auto skeleton = humanoid();
        auto node = ikNode(skeleton, {"NoSuchJoint", "LeftHand"});
        Frame frame;
        const glm::vec3 target(0.5f, 1.2f, 0.3f);
        frame.vars.set("LeftHandPosition", target);
        const AnimPoseVec out = frame.solve(*node, skeleton->getRelativeDefaultPoses());
        QVERIFY(glm::distance(absolutePosition(*skeleton, out, "LeftHand"), target) < 0.01f);
        QVERIFY(close(node->getLastSolveMaxError(), glm::distance(absolutePosition(*skeleton, out, "LeftHand"), target),
                      1e-6f));
        // Type 9 makes the target inactive: nothing moves.
        auto idle = ikNode(skeleton, {"LeftHand"});
        Frame idleFrame;
        idleFrame.vars.set("LeftHandPosition", target);
        idleFrame.vars.set("LeftHandType", 9);
        const AnimPoseVec still = idleFrame.solve(*idle, skeleton->getRelativeDefaultPoses());
        QVERIFY(close(absolutePosition(*skeleton, still, "LeftHand"),
                      skeleton->getAbsoluteDefaultPose(skeleton->nameToJointIndex("LeftHand")).trans(), 1e-6f));
    }

    void oneHandTarget() {
        const auto skeleton = humanoid();
        auto node = ikNode(skeleton, {"LeftHand"});
        Frame frame;
        const glm::vec3 target(0.35f, 1.05f, 0.25f);
        const glm::quat rotation = glm::angleAxis(0.3f, Vectors::UNIT_Y);
        frame.vars.set("LeftHandPosition", target);
        frame.vars.set("LeftHandRotation", rotation);
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        const AnimPoseVec out = frame.solve(*node, under);
        const AnimPose hand = skeleton->getAbsolutePose(skeleton->nameToJointIndex("LeftHand"), out);
        QVERIFY(close(node->getLastSolveMaxError(), glm::distance(hand.trans(), target), 1e-5f));
        QVERIFY2(node->getLastSolveMaxError() < 0.01f, qPrintable(QString::number(node->getLastSolveMaxError())));
        // Joints outside the chain from the hand down to the hips keep their rotations.
        for (const char* name :
             {"Hips", "Head", "Neck", "RightArm", "RightForeArm", "LeftUpLeg", "LeftLeg", "LeftHandThumb1"}) {
            const int i = skeleton->nameToJointIndex(name);
            QVERIFY2(out[i].rot() == under[i].rot(), name);
        }
        QVERIFY(finite(out));
    }

    // Single-target chains without limits against a damped least-squares solve of the same chain.
    // Single-target chains without limits against a damped least-squares solve of the same chain:
    // reachable targets end within 1 mm; far ones take further evaluations from the previous
    // solution and stall near 1 mm, where the turns fall below the solver's 1e-4 thresholds;
    // unreachable ones end within 1 cm of the least distance.
    void againstGradientSolver_data() {
        QTest::addColumn<int>("joints");
        QTest::addColumn<float>("reachFraction");
        QTest::addColumn<int>("evaluations");
        QTest::addColumn<float>("tolerance");
        QTest::newRow("5 joints, 40%") << 5 << 0.4f << 1 << 0.001f;
        QTest::newRow("7 joints, 40%") << 7 << 0.4f << 1 << 0.001f;
        QTest::newRow("5 joints, 90%") << 5 << 0.9f << 8 << 0.002f;
        QTest::newRow("7 joints, 90%") << 7 << 0.9f << 24 << 0.002f;
        QTest::newRow("5 joints, 130%") << 5 << 1.3f << 1 << 0.01f;
        QTest::newRow("7 joints, 200%") << 7 << 2.0f << 1 << 0.01f;
    }
    void againstGradientSolver() {
        QFETCH(int, joints);
        QFETCH(float, reachFraction);
        QFETCH(int, evaluations);
        QFETCH(float, tolerance);
        const auto skeleton = chainSkeleton(joints, 0.2f);
        const QString tip = QString("Seg%1").arg(joints - 1);
        const glm::vec3 base = skeleton->getAbsoluteDefaultPose(1).trans();
        const float reach = 0.2f * (joints - 2);
        PoseGenerator random(joints * 100 + (int)(reachFraction * 10));
        QJsonArray cases;
        std::vector<float> residuals;
        for (int i = 0; i < 8; ++i) {
            glm::vec3 direction = glm::normalize(random.vector(-1, 1));
            const glm::vec3 target = base + direction * reach * reachFraction;
            auto node = ikNode(skeleton, {tip});
            node->setSolutionSource(IK::SolutionSource::PreviousSolution);
            Frame frame;
            frame.vars.set(tip + "Position", target);
            AnimPoseVec out;
            for (int e = 0; e < evaluations; ++e) {
                out = frame.solve(*node, skeleton->getRelativeDefaultPoses());
            }
            QVERIFY(finite(out));
            residuals.push_back(glm::distance(absolutePosition(*skeleton, out, tip), target));
            QJsonArray bones;
            for (int b = 2; b < joints; ++b) {
                bones.append(QJsonArray{0, 0.2, 0});
            }
            cases.append(
                QJsonObject{{"bones", bones}, {"base", animtest::toJson(base)}, {"target", animtest::toJson(target)}});
        }
        const QJsonArray best = ikOracle({{"op", "dls"}, {"cases", cases}}).toArray();
        QCOMPARE(best.size(), cases.size());
        for (int i = 0; i < best.size(); ++i) {
            const float minimum = (float)best[i].toDouble();
            const QString what = QString("case %1: %2 vs %3").arg(i).arg(residuals[i]).arg(minimum);
            QVERIFY2(residuals[i] < minimum + tolerance && residuals[i] >= minimum - 1e-4f, qPrintable(what));
            QVERIFY(reachFraction > 1.0f || minimum < 1e-6f);
        }
    }

    void weightsAverage() {
        IK::RotationSum sum;
        const glm::quat a = glm::angleAxis(0.2f, Vectors::UNIT_X);
        const glm::quat b = glm::angleAxis(0.6f, Vectors::UNIT_X);
        sum.add(a, 1.0f);
        sum.add(-b, 3.0f); // the other hemisphere counts the same
        QVERIFY(sameRotation(sum.average(), glm::normalize(a + 3.0f * b), 1e-6f));
        sum.clearSum();
        QVERIFY(sum.touched);
        QCOMPARE(sum.average(), glm::quat());

        // A target of weight 0 adds nothing to the averages, though its chain shares the spine; only
        // the pre-aim of its arm, which looks at position targets whatever their weight, shows.
        const auto skeleton = humanoid();
        auto both = ikNode(skeleton, {"LeftHand", "RightHand"});
        auto one = ikNode(skeleton, {"LeftHand"});
        Frame bothFrame, oneFrame;
        for (Frame* frame : {&bothFrame, &oneFrame}) {
            frame->vars.set("LeftHandPosition", glm::vec3(0.3f, 1.1f, 0.3f));
            frame->vars.set("RightHandPosition", glm::vec3(-0.5f, 1.6f, -0.2f));
            frame->vars.set("RightHandWeight", 0.0f);
        }
        const AnimPoseVec a1 = bothFrame.solve(*both, skeleton->getRelativeDefaultPoses());
        const AnimPoseVec a2 = oneFrame.solve(*one, skeleton->getRelativeDefaultPoses());
        const int rightArm = skeleton->nameToJointIndex("RightArm");
        for (size_t i = 0; i < a1.size(); ++i) {
            QVERIFY((int)i == rightArm || close(a1[i], a2[i], 1e-6f));
        }
    }

    void nothingAtOrBelowTheHipsRotates() {
        const glm::quat tilt = glm::angleAxis(0.3f, Vectors::UNIT_Z);
        const auto skeleton = skeletonOf({{"Root", -1, {0, 0, 0}, tilt},
                                          {"Pelvis", 0, {0, 0.5f, 0}, tilt},
                                          {"Hips", 1, {0, 0.5f, 0}},
                                          {"Seg1", 2, {0, 0.2f, 0}},
                                          {"Seg2", 3, {0, 0.2f, 0}},
                                          {"Seg3", 4, {0, 0.2f, 0}}});
        auto node = ikNode(skeleton, {"Pelvis", "Root", "Seg3"});
        Frame frame;
        frame.vars.set("PelvisPosition", glm::vec3(1, 2, 3));
        frame.vars.set("RootPosition", glm::vec3(-1, 2, 3));
        frame.vars.set("Seg3Type", (int)IKTarget::Type::Spline);
        frame.vars.set("Seg3Position", glm::vec3(0.3f, 1.5f, 0.2f));
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        for (int f = 0; f < 3; ++f) {
            const AnimPoseVec out = frame.solve(*node, under);
            QVERIFY(finite(out));
            for (int i = 0; i <= 2; ++i) {
                QCOMPARE(out[i].rot(), under[i].rot());
                QCOMPARE(out[i].trans(), under[i].trans());
            }
        }
    }

    void solutionSources_data() {
        QTest::addColumn<QVariant>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("float 3.9 is underPoses") << QVariant(3.9f) << "under";
        QTest::newRow("int 3") << QVariant(3) << "under";
        QTest::newRow("7 relaxes to the under-poses") << QVariant(7) << "relaxed";
        QTest::newRow("0 relaxes to the under-poses") << QVariant(0) << "relaxed";
        QTest::newRow("previousSolution") << QVariant(2) << "previous";
    }
    void solutionSources() {
        QFETCH(QVariant, source);
        QFETCH(QString, expected);
        const auto skeleton = humanoid();
        auto node = ikNode(skeleton, {"LeftHand"});
        node->setSolutionSourceVar("source");
        Frame frame;
        // Above the arm, where the elbow bends within its limit.
        frame.vars.set("LeftHandPosition", glm::vec3(0.4f, 1.65f, 0.05f));
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        const AnimPoseVec solved = frame.solve(*node, under);
        // The next frame solves nothing, so it shows the pose it started from.
        frame.vars.set("LeftHandType", (int)IKTarget::Type::Inactive);
        if (source.type() == QVariant::Int) {
            frame.vars.set("source", source.toInt());
        } else {
            frame.vars.set("source", source.toFloat());
        }
        const AnimPoseVec out = frame.solve(*node, under);
        const int foreArm = skeleton->nameToJointIndex("LeftForeArm");
        QVERIFY(angleBetween(solved[foreArm].rot(), under[foreArm].rot()) > 0.1f);
        const float fromUnder = angleBetween(out[foreArm].rot(), under[foreArm].rot());
        const float fromSolved = angleBetween(out[foreArm].rot(), solved[foreArm].rot());
        if (expected == "under") {
            QCOMPARE(fromUnder, 0.0f);
        } else if (expected == "previous") {
            QVERIFY(fromSolved < 1e-6f);
        } else {
            // A sixteenth of the way back to the under-pose, by normalised lerp.
            glm::quat back = under[foreArm].rot();
            if (glm::dot(back, solved[foreArm].rot()) < 0.0f) {
                back = -back;
            }
            const glm::quat expectedRotation = glm::normalize(15.0f / 16.0f * solved[foreArm].rot() + back / 16.0f);
            QVERIFY(sameRotation(out[foreArm].rot(), expectedRotation, 1e-5f));
            QVERIFY(fromUnder > 0.5f);
        }
    }

    void rotationOnlyTargets() {
        const auto skeleton = humanoid();
        const int head = skeleton->nameToJointIndex("Head");
        const int foreArm = skeleton->nameToJointIndex("LeftForeArm");
        auto node = ikNode(skeleton, {"LeftHand", "LeftForeArm", "Head"});
        Frame frame;
        const glm::quat turn = glm::angleAxis(0.4f, Vectors::UNIT_Y);
        frame.vars.set("LeftHandPosition", glm::vec3(0.3f, 1.1f, 0.3f));
        frame.vars.set("LeftForeArmType", (int)IKTarget::Type::RotationOnly);
        frame.vars.set("LeftForeArmRotation", glm::angleAxis(1.0f, Vectors::UNIT_X));
        frame.vars.set("HeadType", (int)IKTarget::Type::RotationOnly);
        frame.vars.set("HeadRotation", turn);
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        AnimPoseVec out;
        for (int f = 0; f < 30; ++f) {
            out = frame.solve(*node, under);
        }
        QVERIFY(sameRotation(skeleton->getAbsolutePose(head, out).rot(), turn, 1e-4f));
        // The forearm belongs to the hand's chain: its rotation-only target is ignored.
        auto handOnly = ikNode(skeleton, {"LeftHand"});
        Frame handFrame;
        handFrame.vars.set("LeftHandPosition", glm::vec3(0.3f, 1.1f, 0.3f));
        AnimPoseVec reference;
        for (int f = 0; f < 30; ++f) {
            reference = handFrame.solve(*handOnly, under);
        }
        QVERIFY(sameRotation(out[foreArm].rot(), reference[foreArm].rot(), 1e-5f));

        // Switched off, the head eases back over half a second, then lets go.
        frame.vars.set("HeadType", (int)IKTarget::Type::Inactive);
        float previous = angleBetween(out[head].rot(), under[head].rot());
        for (int f = 0; f < 14; ++f) {
            out = frame.solve(*node, under);
            const float angle = angleBetween(out[head].rot(), under[head].rot());
            QVERIFY2(angle <= previous + 1e-6f && angle > 0.0f, qPrintable(QString("frame %1: %2").arg(f).arg(angle)));
            previous = angle;
        }
        for (int f = 0; f < 3; ++f) {
            out = frame.solve(*node, under);
        }
        QCOMPARE(out[head].rot(), under[head].rot());
    }

    void typeChangeBlends() {
        const auto skeleton = humanoid();
        const int head = skeleton->nameToJointIndex("Head");
        auto node = ikNode(skeleton, {"Head"});
        Frame frame;
        const AnimPose defaultHead = skeleton->getAbsoluteDefaultPose(head);
        frame.vars.set("HeadPosition", defaultHead.trans() + glm::vec3(0.15f, -0.05f, 0.1f));
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        AnimPoseVec before;
        for (int f = 0; f < 30; ++f) {
            before = frame.solve(*node, under);
        }
        frame.vars.set("HeadType", (int)IKTarget::Type::Spline);
        const AnimPoseVec switched = frame.solve(*node, under);
        AnimPoseVec after;
        for (int f = 0; f < 30; ++f) {
            after = frame.solve(*node, under);
        }
        const int spine = skeleton->nameToJointIndex("Spine1");
        // The first frame after the change is still the old result; a second later the new one holds.
        QVERIFY(angleBetween(switched[spine].rot(), before[spine].rot()) <
                0.1f * angleBetween(after[spine].rot(), before[spine].rot()));
        QVERIFY(finite(after));
    }

    void splineTargets() {
        const auto skeleton = humanoid();
        const int head = skeleton->nameToJointIndex("Head");
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        {
            // At the default pose the chain gets its default poses back.
            auto node = ikNode(skeleton, {"Head"});
            Frame frame;
            frame.vars.set("HeadType", (int)IKTarget::Type::Spline);
            const AnimPoseVec out = frame.solve(*node, under);
            for (const char* name : {"Spine", "Spine1", "Spine2", "Neck", "Head"}) {
                const int i = skeleton->nameToJointIndex(name);
                QVERIFY2(close(out[i], under[i], 1e-4f), name);
            }
        }
        for (const float lift : {2.0f, -0.5f}) {
            auto node = ikNode(skeleton, {"Head"});
            Frame frame;
            frame.vars.set("HeadType", (int)IKTarget::Type::Spline);
            frame.vars.set("HeadPosition", skeleton->getAbsoluteDefaultPose(head).trans() + glm::vec3(0, lift, 0));
            const AnimPoseVec out = frame.solve(*node, under);
            QVERIFY(finite(out));
            for (const char* name : {"Spine", "Spine1", "Spine2", "Neck", "Head"}) {
                const int i = skeleton->nameToJointIndex(name);
                const float ratio = glm::length(out[i].trans()) / glm::length(under[i].trans());
                QVERIFY2(ratio <= 1.15f + 1e-4f && ratio >= 0.85f - 1e-4f, qPrintable(QString::number(ratio)));
                QVERIFY2(close(ratio, lift > 0 ? 1.15f : 0.85f, 1e-3f) || std::string(name) == "Spine",
                         qPrintable(QString("%1 %2").arg(name).arg(ratio)));
            }
        }
    }

    void hipsShift() {
        const auto skeleton = humanoid();
        const int hips = skeleton->nameToJointIndex("Hips");
        auto node = ikNode(skeleton, {"Hips", "LeftHand"});
        Frame frame;
        const glm::quat hipsTurn = glm::angleAxis(0.2f, Vectors::UNIT_Y);
        const glm::vec3 hipsTarget(0.1f, 0.9f, 0.05f);
        frame.vars.set("HipsPosition", hipsTarget);
        frame.vars.set("HipsRotation", hipsTurn);
        const glm::vec3 handTarget(0.35f, 1.05f, 0.25f);
        frame.vars.set("LeftHandType", (int)IKTarget::Type::HipsRelativePositionAndRotation);
        frame.vars.set("LeftHandPosition", handTarget);
        AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        under[hips].scale() = glm::vec3(2.0f);
        const AnimPoseVec out = frame.solve(*node, under);
        QVERIFY(close(out[hips], AnimPose(hipsTurn, hipsTarget), 1e-6f));
        const glm::vec3 shift = hipsTarget - skeleton->getAbsolutePose(hips, under).trans();
        QVERIFY(glm::distance(absolutePosition(*skeleton, out, "LeftHand"), handTarget + shift) < 0.01f);
    }

    void directJointTargets() {
        const auto skeleton = humanoid();
        const int shoulder = skeleton->nameToJointIndex("LeftShoulder");
        const int arm = skeleton->nameToJointIndex("LeftArm");
        auto node = ikNode(skeleton, {"NoSuchJoint"});
        const AnimPose shoulderTarget(glm::angleAxis(-1.2f, Vectors::UNIT_Z), glm::vec3(0.05f, 1.4f, 0));
        const AnimPose armTarget(glm::angleAxis(0.7f, Vectors::UNIT_X), glm::vec3(0.2f, 1.3f, 0.2f));
        node->setDirectJointTarget(shoulder, shoulderTarget);
        node->setDirectJointTarget(arm, armTarget);
        node->setDirectJointTarget(999, armTarget);
        Frame frame;
        const AnimPoseVec under = skeleton->getRelativeDefaultPoses();
        const AnimPoseVec out = frame.solve(*node, under);
        QCOMPARE(out[shoulder].trans(), under[shoulder].trans());
        QCOMPARE(out[arm].trans(), under[arm].trans());
        QVERIFY(sameRotation(skeleton->getAbsolutePose(arm, out).rot(), armTarget.rot(), 1e-5f));
        const AnimPose shoulderAbs = skeleton->getAbsolutePose(shoulder, out);
        const glm::vec3 aim = glm::normalize(armTarget.trans() - shoulderAbs.trans());
        QVERIFY(close(shoulderAbs.rot() * Vectors::UNIT_Y, aim, 1e-5f));
        node->clearDirectJointTarget(arm);
        node->clearDirectJointTarget(shoulder);
        const AnimPoseVec cleared = frame.solve(*node, under);
        QVERIFY(close(cleared[arm], under[arm], 1e-6f));
    }

    void poleVectors() {
        const auto skeleton = humanoid();
        const glm::vec3 handTarget(0.4f, 1.15f, 0.15f);
        auto solveWith = [&](bool enabled, const glm::vec3& pole) {
            auto node = ikNode(skeleton, {"LeftHand"});
            Frame frame;
            frame.vars.set("LeftHandPosition", handTarget);
            frame.vars.set("LeftHandPoleEnabled", enabled);
            frame.vars.set("LeftHandPole", pole);
            return frame.solve(*node, skeleton->getRelativeDefaultPoses());
        };
        const AnimPoseVec free = solveWith(false, glm::vec3(0, -1, 0));
        const glm::vec3 shoulder = absolutePosition(*skeleton, free, "LeftArm");
        // A pole vector along the arm's base-to-tip line has nothing to turn toward.
        const glm::vec3 line = absolutePosition(*skeleton, free, "LeftHand") - shoulder;
        const AnimPoseVec parallel = solveWith(true, line);
        QVERIFY(glm::distance(absolutePosition(*skeleton, parallel, "LeftForeArm"),
                              absolutePosition(*skeleton, free, "LeftForeArm")) < 0.02f);
        // Poles down and up put the elbow on their side of the line.
        for (const float side : {-1.0f, 1.0f}) {
            const AnimPoseVec out = solveWith(true, glm::vec3(0, side, 0));
            QVERIFY(finite(out));
            const glm::vec3 elbow = absolutePosition(*skeleton, out, "LeftForeArm");
            const glm::vec3 hand = absolutePosition(*skeleton, out, "LeftHand");
            const glm::vec3 axis = glm::normalize(hand - shoulder);
            const glm::vec3 offset = (elbow - shoulder) - glm::dot(elbow - shoulder, axis) * axis;
            QVERIFY2(offset.y * side > 0.0f, qPrintable(QString::number(offset.y)));
        }
    }

    // Held straight (175 degrees or more at the elbow), the arm takes its bend direction from the
    // forearm's pose reference alone: a pole along that reference leaves the arm as it is, a pole
    // a quarter turn away twists it a quarter turn about the shoulder-to-hand line.
    void straightLimbFollowsThePoseReference() {
        const auto skeleton = humanoid();
        const int arm = skeleton->nameToJointIndex("LeftArm");
        auto solveWith = [&](bool enabled, const glm::vec3& pole) {
            auto node = ikNode(skeleton, {"LeftHand"});
            Frame frame;
            frame.vars.set("LeftHandPosition", glm::vec3(1.5f, 1.4f, 0.0f));
            frame.vars.set("LeftHandPoleEnabled", enabled);
            frame.vars.set("LeftHandPole", pole);
            frame.vars.set("LeftHandPoleReference", glm::vec3(0, 0, 1));
            return frame.solve(*node, skeleton->getRelativeDefaultPoses());
        };
        const AnimPoseVec free = solveWith(false, glm::vec3(0, 0, 1));
        const AnimPoseVec along = solveWith(true, glm::vec3(0, 0, 1));
        const AnimPoseVec across = solveWith(true, glm::vec3(0, 1, 0));
        QVERIFY(finite(along) && finite(across));
        QVERIFY(angleBetween(along[arm].rot(), free[arm].rot()) < 1e-3f);
        const glm::quat twist =
            skeleton->getAbsolutePose(arm, across).rot() * glm::inverse(skeleton->getAbsolutePose(arm, free).rot());
        QVERIFY2(close(angleBetween(twist, glm::quat()), 1.5707964f, 0.05f),
                 qPrintable(QString::number(angleBetween(twist, glm::quat()))));
        const glm::vec3 axis = glm::normalize(glm::vec3(twist.x, twist.y, twist.z));
        QVERIFY(std::fabs(axis.x) > 0.99f);
    }

    void markersStayBounded() {
        const auto skeleton = humanoid();
        std::vector<QString> names;
        for (int i = 0; i < 34; ++i) {
            names.push_back(QString("Missing%1").arg(i));
        }
        auto node = ikNode(skeleton, names);
        node->setDirectJointTarget(3, AnimPose());
        Frame frame;
        frame.context = AnimContext(true, false, false, glm::mat4(1.0f), glm::mat4(1.0f), 0);
        frame.solve(*node, skeleton->getRelativeDefaultPoses());
        auto markers = DebugDraw::instance().getMyAvatarMarkerMap();
        QVERIFY(markers.contains("ikTarget0") && markers.contains("ikTarget29"));
        QVERIFY(!markers.contains("ikTarget30"));
        frame.context = AnimContext();
        frame.solve(*node, skeleton->getRelativeDefaultPoses());
        markers = DebugDraw::instance().getMyAvatarMarkerMap();
        for (int n = 0; n < 35; ++n) {
            QVERIFY(!markers.contains(QString("ikTarget%1").arg(n)));
        }
    }

    // Degenerate and hostile targets: none may put NaN into the poses.
    void noNaNLeaves_data() {
        QTest::addColumn<QString>("skeleton");
        QTest::addColumn<QString>("joint");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QVariant>("value");
        const float nan = std::nanf("");
        const float inf = std::numeric_limits<float>::infinity();
        auto v3 = [](float x, float y, float z) { return QVariant::fromValue(glm::vec3(x, y, z)); };
        auto q = [](float x, float y, float z, float w) { return QVariant::fromValue(glm::quat(w, x, y, z)); };
        QTest::newRow("NaN position") << "humanoid"
                                      << "LeftHand" << 0 << "LeftHandPosition" << v3(nan, 1, 0);
        QTest::newRow("infinite position") << "humanoid"
                                           << "LeftHand" << 0 << "LeftHandPosition" << v3(inf, 1, 0);
        QTest::newRow("NaN rotation") << "humanoid"
                                      << "LeftHand" << 0 << "LeftHandRotation" << q(nan, 0, 0, 1);
        QTest::newRow("zero rotation") << "humanoid"
                                       << "LeftHand" << 0 << "LeftHandRotation" << q(0, 0, 0, 0);
        QTest::newRow("NaN weight") << "humanoid"
                                    << "LeftHand" << 0 << "LeftHandWeight" << QVariant(nan);
        QTest::newRow("zero pole") << "humanoid"
                                   << "LeftHand" << 0 << "LeftHandPole" << v3(0, 0, 0);
        QTest::newRow("NaN pole") << "humanoid"
                                  << "LeftHand" << 0 << "LeftHandPole" << v3(nan, 0, 0);
        QTest::newRow("target on the pivot") << "humanoid"
                                             << "LeftHand" << 0 << "LeftHandPosition" << v3(0.05f, 1.4f, 0.0f);
        QTest::newRow("target on the hips") << "humanoid"
                                            << "LeftHand" << 0 << "LeftHandPosition" << v3(0, 1, 0);
        QTest::newRow("spline target on the hips") << "humanoid"
                                                   << "Head" << 4 << "HeadPosition" << v3(0, 1, 0);
        QTest::newRow("distributed rotation") << "humanoid"
                                              << "Head" << 2 << "HeadRotation" << q(0, 1, 0, 0);
        QTest::newRow("coincident joints") << "collapsed"
                                           << "Seg4" << 0 << "Seg4Position" << v3(0, 1, 0);
        QTest::newRow("coincident joints, spline") << "collapsed"
                                                   << "Seg4" << 4 << "Seg4Position" << v3(0, 1, 0);
        QTest::newRow("spline joint at the hips") << "collapsed"
                                                  << "Seg4" << 4 << "Seg4Position" << v3(0, 2, 0);
    }
    void noNaNLeaves() {
        QFETCH(QString, skeleton);
        QFETCH(QString, joint);
        QFETCH(int, type);
        QFETCH(QString, variable);
        QFETCH(QVariant, value);
        const auto bones = skeleton == "humanoid" ? humanoid()
                                                  : skeletonOf({{"Hips", -1, {0, 1, 0}},
                                                                {"Seg1", 0, {0, 0, 0}},
                                                                {"Seg2", 1, {0, 0, 0}},
                                                                {"Seg3", 2, {0, 0, 0}},
                                                                {"Seg4", 3, {0, 0, 0}}});
        auto node = ikNode(bones, {joint});
        Frame frame;
        frame.context = AnimContext(true, true, true, glm::mat4(1.0f), glm::mat4(1.0f), 0);
        frame.vars.set(joint + "Type", type);
        frame.vars.set(joint + "PoleEnabled", true);
        if (value.canConvert<glm::vec3>() && value.userType() == qMetaTypeId<glm::vec3>()) {
            frame.vars.set(variable, value.value<glm::vec3>());
        } else if (value.userType() == qMetaTypeId<glm::quat>()) {
            frame.vars.set(variable, value.value<glm::quat>());
        } else {
            frame.vars.set(variable, value.toFloat());
        }
        for (int f = 0; f < 20; ++f) {
            const AnimPoseVec out = frame.solve(*node, bones->getRelativeDefaultPoses());
            QVERIFY2(finite(out), qPrintable(QString("frame %1").arg(f)));
            QVERIFY(std::isfinite(node->getLastSolveMaxError()) || node->getLastSolveMaxError() > 1e38f);
        }
        DebugDraw::instance().clearRays();
    }
};

ZORB_TEST_MAIN(AnimInverseKinematicsTests)
#include "AnimInverseKinematicsTests.moc"
