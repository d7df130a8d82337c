#include <glm/gtc/matrix_transform.hpp>

#include "AnimManipulator.h"
#include "AnimOverlay.h"
#include "AnimTestFixtures.h"
#include "TestHome.h"

using namespace animtest;
using Type = AnimManipulator::JointVar::Type;

namespace {
const glm::quat VAR_ROT = glm::angleAxis(0.9f, glm::normalize(glm::vec3(1, 2, 0.5f)));
const glm::vec3 VAR_TRANS(0.3f, -0.2f, 0.6f);
const glm::quat RIG_TO_GEOMETRY = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));

struct Setup {
    AnimSkeleton::Pointer skeleton = humanoidSkeleton();
    AnimPoseVec under;
    AnimVariantMap vars;
    Setup() {
        under = skeleton->getRelativeDefaultPoses();
        under[jointIndex("LeftArm")].rot() = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
        under[jointIndex("LeftForeArm")] =
            AnimPose(glm::vec3(1.2f), glm::angleAxis(0.2f, glm::vec3(1, 0, 0)), glm::vec3(0.25f, 0.01f, 0));
        vars.set("rot", VAR_ROT);
        vars.set("pos", VAR_TRANS);
        vars.setRigToGeometryTransform(glm::mat4_cast(RIG_TO_GEOMETRY));
    }
    std::shared_ptr<AnimManipulator> manipulator(const QString& joint, Type rotationType, Type translationType,
                                                 float alpha) {
        auto node = std::make_shared<AnimManipulator>("manip", alpha);
        node->addJointVar(AnimManipulator::JointVar(joint, rotationType, translationType, "rot", "pos"));
        node->setSkeleton(skeleton);
        return node;
    }
};
} // namespace

class AnimManipulatorTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typeMatrix_data() {
        QTest::addColumn<int>("rotationType");
        QTest::addColumn<int>("translationType");
        QTest::addColumn<float>("alpha");
        const char* names[] = {"absolute", "relative", "underPose", "default"};
        for (int r = 0; r < 4; ++r) {
            for (int t = 0; t < 4; ++t) {
                for (float alpha : {0.0f, 0.5f, 1.0f}) {
                    QTest::newRow(qPrintable(QString("%1 %2 %3").arg(names[r], names[t]).arg(alpha)))
                        << r << t << alpha;
                }
            }
        }
    }
    void typeMatrix() {
        QFETCH(int, rotationType);
        QFETCH(int, translationType);
        QFETCH(float, alpha);
        Setup s;
        const int joint = jointIndex("LeftForeArm");
        auto node = s.manipulator("LeftForeArm", (Type)rotationType, (Type)translationType, alpha);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = node->overlay(s.vars, {}, 0.1f, triggers, s.under);

        // The parent's absolute pose, composed by hand down the chain.
        glm::mat4 parent(1.0f);
        for (int i : {jointIndex("Hips"), jointIndex("Spine"), jointIndex("Spine1"), jointIndex("Spine2"),
                      jointIndex("LeftShoulder"), jointIndex("LeftArm")}) {
            parent = parent * s.under[i].toMatrix();
        }
        const glm::quat parentRot = glm::quat_cast(glm::mat3(parent));
        const glm::quat geometryRot = RIG_TO_GEOMETRY * VAR_ROT;
        const glm::vec3 geometryPos = RIG_TO_GEOMETRY * VAR_TRANS;
        const glm::quat rotations[] = {glm::inverse(parentRot) * geometryRot, geometryRot, s.under[joint].rot(),
                                       s.under[joint].rot()};
        const glm::vec3 translations[] = {glm::vec3(glm::inverse(parent) * glm::vec4(geometryPos, 1.0f)), geometryPos,
                                          s.under[joint].trans(), s.under[joint].trans()};
        const AnimPose target(glm::vec3(1.0f), rotations[rotationType], translations[translationType]);

        const AnimPose& out = poses[joint];
        QVERIFY(close(out.scale(), glm::mix(s.under[joint].scale(), glm::vec3(1.0f), alpha), 1e-5f));
        QVERIFY(close(out.trans(), glm::mix(s.under[joint].trans(), target.trans(), alpha), 1e-5f));
        glm::quat to = target.rot();
        if (glm::dot(to, s.under[joint].rot()) < 0.0f) {
            to = -to;
        }
        const glm::quat expectedRot = glm::normalize((1.0f - alpha) * s.under[joint].rot() + alpha * to);
        QVERIFY2(sameRotation(out.rot(), expectedRot, 1e-5f),
                 qPrintable(QString::number(glm::dot(out.rot(), expectedRot))));
        // Every other joint comes through untouched.
        QVERIFY(close(poses[jointIndex("LeftHand")], s.under[jointIndex("LeftHand")], 0.0f));
    }

    void absentVariablesKeepTheIncomingPose() {
        Setup s;
        const int joint = jointIndex("LeftForeArm");
        auto node = s.manipulator("LeftForeArm", Type::Absolute, Type::Absolute, 1.0f);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = node->overlay(AnimVariantMap(), {}, 0.1f, triggers, s.under);
        QVERIFY(sameRotation(poses[joint].rot(), s.under[joint].rot(), 1e-5f));
        QVERIFY(close(poses[joint].trans(), s.under[joint].trans(), 1e-5f));
        QCOMPARE(poses[joint].scale(), glm::vec3(1.0f));
    }

    void rootTakesTheRotationDirectly() {
        Setup s;
        auto node = s.manipulator("Hips", Type::Absolute, Type::Default, 1.0f);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = node->evaluate(s.vars, {}, 0.1f, triggers);
        QVERIFY(sameRotation(poses[0].rot(), RIG_TO_GEOMETRY * VAR_ROT, 1e-6f));
    }

    void absolutePositionOfTheJointLeavesItInPlace() {
        Setup s;
        const int joint = jointIndex("LeftForeArm");
        AnimVariantMap vars;
        vars.set("pos", s.skeleton->getAbsolutePose(joint, s.under).trans());
        auto node = s.manipulator("LeftForeArm", Type::UnderPose, Type::Absolute, 1.0f);
        AnimVariantMap triggers;
        QVERIFY(close(node->overlay(vars, {}, 0.1f, triggers, s.under)[joint].trans(), s.under[joint].trans(), 1e-5f));
    }

    void alphaVariableAndMissingJoint() {
        Setup s;
        auto node = s.manipulator("Tail", Type::Relative, Type::Relative, 1.0f);
        node->setAlphaVar("alpha");
        AnimVariantMap vars = s.vars;
        vars.set("alpha", 0.25f);
        AnimVariantMap triggers;
        QTest::ignoreMessage(QtWarningMsg, "AnimManipulator could not find jointName \"Tail\" in skeleton");
        node->overlay(vars, {}, 0.1f, triggers, s.under);
        node->overlay(vars, {}, 0.1f, triggers, s.under); // warned once per skeleton
        QCOMPARE(node->getAlpha(), 0.25f);
        node->overlay(s.vars, {}, 0.1f, triggers, s.under);
        QCOMPARE(node->getAlpha(), 0.25f); // the last value stays while the variable is absent
    }

    void withoutASkeleton() {
        auto node = std::make_shared<AnimManipulator>("manip", 1.0f);
        node->addJointVar(AnimManipulator::JointVar("Head", Type::Relative, Type::Relative, "rot", "pos"));
        AnimVariantMap triggers;
        QVERIFY(node->evaluate({}, {}, 0.1f, triggers).empty());
        const AnimPoseVec under = uniformPoses(1.0f);
        QCOMPARE(node->overlay({}, {}, 0.1f, triggers, under).size(), under.size());
    }

    void underAnOverlay() {
        Setup s;
        const int n = s.skeleton->getNumJoints();
        auto overlay = std::make_shared<AnimOverlay>("overlay", AnimOverlay::FullBodyBoneSet, 1.0f);
        auto node = std::make_shared<AnimManipulator>("manip", 1.0f);
        node->addJointVar(AnimManipulator::JointVar("Head", Type::Relative, Type::UnderPose, "rot", "pos"));
        overlay->addChild(node);
        overlay->addChild(std::make_shared<FixedPoseNode>("under", s.under));
        overlay->setSkeleton(s.skeleton);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = overlay->evaluate(s.vars, {}, 0.1f, triggers);
        QCOMPARE((int)poses.size(), n);
        const int head = jointIndex("Head");
        QVERIFY(sameRotation(poses[head].rot(), RIG_TO_GEOMETRY * VAR_ROT, 1e-5f));
        QVERIFY(close(poses[jointIndex("LeftForeArm")], s.under[jointIndex("LeftForeArm")], 1e-6f));
    }
};

ZORB_TEST_MAIN(AnimManipulatorTests)
#include "AnimManipulatorTests.moc"
