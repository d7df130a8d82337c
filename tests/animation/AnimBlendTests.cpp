#include <limits>

#include "AnimBlendDirectional.h"
#include "AnimBlendLinear.h"
#include "AnimBlendLinearMove.h"
#include "AnimClip.h"
#include "AnimOverlay.h"
#include "AnimTestFixtures.h"
#include "TestHome.h"

using namespace animtest;

Q_DECLARE_METATYPE(std::vector<float>)

namespace {
std::shared_ptr<AnimBlendLinear> linearBlend(float alpha, int childCount, AnimBlendType type = AnimBlendType::Normal) {
    auto node = std::make_shared<AnimBlendLinear>("blend", alpha, type);
    for (int i = 0; i < childCount; ++i) {
        node->addChild(fixed(QString("c%1").arg(i), (float)i));
    }
    return node;
}

FixedPoseNode& child(const AnimNode::Pointer& node, int i) {
    return static_cast<FixedPoseNode&>(*node->getChild(i));
}

QStringList weightedJoints(const AnimPoseVec& poses, const AnimSkeleton& skeleton) {
    QStringList names;
    for (int i = 0; i < (int)poses.size(); ++i) {
        if (poses[i].trans().x > 0.5f) {
            names.append(skeleton.getJointName(i));
        }
    }
    return names;
}
} // namespace

class AnimBlendTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linearAlpha_data() {
        QTest::addColumn<QVariant>("alpha"); // through the variable
        QTest::addColumn<float>("expected");
        QTest::addColumn<QVector<int>>("evaluated");
        QTest::newRow("1.25") << QVariant(1.25f) << 1.25f << QVector<int>{0, 1, 1};
        QTest::newRow("2") << QVariant(2.0f) << 2.0f << QVector<int>{0, 0, 1};
        QTest::newRow("7 clamps to 2") << QVariant(7.0f) << 2.0f << QVector<int>{0, 0, 1};
        QTest::newRow("-1 clamps to 0") << QVariant(-1.0f) << 0.0f << QVector<int>{1, 0, 0};
        QTest::newRow("int 1") << QVariant(1) << 1.0f << QVector<int>{0, 1, 0};
        QTest::newRow("bool reads as 0") << QVariant(true) << 0.0f << QVector<int>{1, 0, 0};
        QTest::newRow("NaN reads as 0") << QVariant(std::numeric_limits<float>::quiet_NaN()) << 0.0f
                                        << QVector<int>{1, 0, 0};
    }
    void linearAlpha() {
        QFETCH(QVariant, alpha);
        QFETCH(float, expected);
        QFETCH(QVector<int>, evaluated);
        auto node = linearBlend(0.5f, 3);
        node->setAlphaVar("a");
        AnimVariantMap vars;
        if (alpha.type() == QVariant::Bool) {
            vars.set("a", alpha.toBool());
        } else if (alpha.type() == QVariant::Int) {
            vars.set("a", alpha.toInt());
        } else {
            vars.set("a", alpha.toFloat());
        }
        AnimContext context;
        AnimVariantMap triggers;
        const AnimPoseVec& poses = node->evaluate(vars, context, 0.1f, triggers);
        QVERIFY(close(poses[0].trans().x, expected, 1e-5f));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(child(node, i).evaluations, evaluated[i]);
        }
        if (evaluated[1] && evaluated[2]) {
            QVERIFY(close(context.getDebugAlpha("c1"), 0.75f, 1e-6f));
            QVERIFY(close(context.getDebugAlpha("c2"), 0.25f, 1e-6f));
        }
    }

    void linearEdges() {
        // Two children, additive at alpha 0: both run and the first comes out unchanged.
        auto additive = linearBlend(0.0f, 2, AnimBlendType::AddRelative);
        AnimVariantMap triggers;
        const AnimPoseVec out = additive->evaluate({}, {}, 0.1f, triggers);
        QCOMPARE(child(additive, 0).evaluations + child(additive, 1).evaluations, 2);
        QVERIFY(close(out[0], uniformPoses(0.0f)[0], 1e-6f));

        // Without children the previous output turns into identities of the same length.
        auto node = linearBlend(0.0f, 1);
        QCOMPARE((int)node->evaluate({}, {}, 0.1f, triggers).size(), 4);
        node->removeChild(node->getChild(0));
        const AnimPoseVec& empty = node->evaluate({}, {}, 0.1f, triggers);
        QCOMPARE((int)empty.size(), 4);
        QVERIFY(close(empty[2], AnimPose(), 0.0f));

        // Children of different lengths leave the output as it was.
        auto mismatched = linearBlend(0.5f, 2);
        child(mismatched, 1).poses.pop_back();
        QVERIFY(mismatched->evaluate({}, {}, 0.1f, triggers).empty());
    }

    void addAbsoluteTurnsInTheBodyFrame() {
        auto skeleton = humanoidSkeleton();
        const int n = skeleton->getNumJoints();
        const glm::quat r = glm::angleAxis(0.6f, glm::vec3(1, 0, 0));
        auto node = std::make_shared<AnimBlendLinear>("add", 1.0f, AnimBlendType::AddAbsolute);
        node->addChild(fixed("base", 0.3f, n));
        node->addChild(std::make_shared<FixedPoseNode>("layer", AnimPoseVec(n, AnimPose(r, glm::vec3(0)))));
        AnimVariantMap triggers;
        QVERIFY(node->evaluate({}, {}, 0.1f, triggers).empty()); // needs the skeleton
        node->setSkeleton(skeleton);
        const AnimPoseVec& out = node->evaluate({}, {}, 0.1f, triggers);
        const AnimPoseVec base = uniformPoses(0.3f, n);
        AnimPoseVec absolute = base;
        skeleton->convertRelativePosesToAbsolute(absolute);
        QVERIFY(sameRotation(out[0].rot(), r * base[0].rot(), 1e-5f));
        const int hand = jointIndex("LeftHand");
        const glm::quat q = absolute[hand].rot();
        QVERIFY(sameRotation(out[hand].rot(), base[hand].rot() * glm::inverse(q) * r * q, 1e-5f));
    }

    void moveAlpha_data() {
        QTest::addColumn<float>("speed");
        QTest::addColumn<float>("alpha");
        QTest::newRow("0.2") << 0.2f << 0.0f;
        QTest::newRow("0.5") << 0.5f << 0.0f;
        QTest::newRow("1.0") << 1.0f << 0.5f;
        QTest::newRow("1.5") << 1.5f << 1.0f;
        QTest::newRow("3.0") << 3.0f << 2.0f;
        QTest::newRow("3.5") << 3.5f << 2.0f;
    }
    void moveAlpha() {
        QFETCH(float, speed);
        QFETCH(float, alpha);
        AnimBlendLinearMove node("move", 0.0f, 1.0f, {0.5f, 1.5f, 3.0f});
        AnimVariantMap vars;
        vars.set("moveForwardSpeed", speed);
        AnimVariantMap triggers;
        node.evaluate(vars, {}, 0.1f, triggers);
        QCOMPARE(node.getAlpha(), alpha);
    }

    void moveSpeedVariable_data() {
        QTest::addColumn<QString>("alphaVar");
        QTest::addColumn<QString>("speedVar");
        QTest::newRow("Lateral") << "moveLateralAlpha"
                                 << "moveLateralSpeed";
        QTest::newRow("Backward") << "moveBackwardAlpha"
                                  << "moveBackwardSpeed";
        QTest::newRow("both, Lateral wins") << "BackwardLateral"
                                            << "moveLateralSpeed";
        QTest::newRow("lower-case lateral") << "lateralAlpha"
                                            << "moveForwardSpeed";
        QTest::newRow("none") << ""
                              << "moveForwardSpeed";
    }
    void moveSpeedVariable() {
        QFETCH(QString, alphaVar);
        QFETCH(QString, speedVar);
        AnimBlendLinearMove node("move", 0.0f, 1.0f, {1.0f, 2.0f});
        node.setAlphaVar(alphaVar);
        QCOMPARE(node.getSpeedVar(), speedVar);
        AnimVariantMap vars;
        vars.set(speedVar, 1.5f);
        AnimVariantMap triggers;
        node.evaluate(vars, {}, 0.1f, triggers);
        QCOMPARE(node.getAlpha(), 0.5f);
    }

    void movePhase_data() {
        QTest::addColumn<float>("desiredSpeed");
        QTest::newRow("own speed") << 1.0f;
        QTest::newRow("twice") << 2.0f;
    }
    void movePhase() {
        QFETCH(float, desiredSpeed);
        ScopedAnimationSource animations;
        animations.source->records["walk.fbx"] = turningClip(30, 0.01f);
        auto node = std::make_shared<AnimBlendLinearMove>("move", 0.0f, desiredSpeed, std::vector<float>{1.0f});
        auto clip = std::make_shared<AnimClip>("walk", "walk.fbx", 0.0f, 29.0f, 1.0f, true, false);
        node->addChild(clip);
        node->setSkeleton(humanoidSkeleton());
        AnimVariantMap vars;
        vars.set("moveForwardSpeed", 1.0f);
        int loops = 0;
        for (int i = 1; i <= 12; ++i) {
            AnimVariantMap triggers;
            node->evaluate(vars, {}, 0.1f, triggers);
            loops += triggers.lookup("moveOnLoop", false) ? 1 : 0;
            const float phase = std::fmod(0.1f * i * desiredSpeed, 1.0f);
            QVERIFY2(close(node->getPhase(), phase, 1e-4f) || close(std::fabs(node->getPhase() - phase), 1.0f, 1e-4f),
                     qPrintable(QString("%1 %2").arg(node->getPhase()).arg(phase)));
            QVERIFY2(close(std::fmod(clip->getFrame(), 30.0f), 30.0f * node->getPhase(), 2e-3f) ||
                         close(clip->getFrame(), 30.0f, 2e-3f),
                     qPrintable(QString("%1").arg(clip->getFrame())));
        }
        QCOMPARE(loops, desiredSpeed > 1.5f ? 2 : 1);

        node->setCurrentFrame(45.0f);
        QCOMPARE(node->getPhase(), 0.5f);
        node->setCurrentFrame(-45.0f);
        QCOMPARE(node->getPhase(), -0.5f);
    }

    void directional_data() {
        QTest::addColumn<glm::vec3>("alpha");
        QTest::addColumn<QVariantMap>("weights"); // ids with a non-zero weight
        const auto w = [](std::initializer_list<std::pair<const char*, float>> list) {
            QVariantMap m;
            for (auto& p : list) {
                m[p.first] = p.second;
            }
            return m;
        };
        QTest::newRow("(0, 0)") << glm::vec3(0, 0, 0) << w({{"center", 1}});
        QTest::newRow("(1, 1)") << glm::vec3(1, 1, 0) << w({{"upRight", 1}});
        QTest::newRow("(-1, 1)") << glm::vec3(-1, 1, 0) << w({{"upLeft", 1}});
        QTest::newRow("(-1, -1)") << glm::vec3(-1, -1, 0) << w({{"downLeft", 1}});
        QTest::newRow("(1, -1)") << glm::vec3(1, -1, 0) << w({{"downRight", 1}});
        QTest::newRow("(0.5, 0)") << glm::vec3(0.5f, 0, 0) << w({{"right", 0.5f}, {"center", 0.5f}});
        QTest::newRow("(0, -1)") << glm::vec3(0, -1, 0) << w({{"down", 1}});
        QTest::newRow("(-1, 0)") << glm::vec3(-1, 0, 0) << w({{"left", 1}});
        QTest::newRow("(2, 0) extrapolates") << glm::vec3(2, 0, 0) << w({{"right", 2}, {"center", -1}});
        QTest::newRow("(0.5, 0.5)") << glm::vec3(0.5f, 0.5f, 0)
                                    << w({{"upRight", 0.25f}, {"up", 0.25f}, {"center", 0.25f}, {"right", 0.25f}});
    }
    void directional() {
        QFETCH(glm::vec3, alpha);
        QFETCH(QVariantMap, weights);
        const QStringList ids = {"center", "up", "down", "left", "right", "upLeft", "upRight", "downLeft", "downRight"};
        auto node = std::make_shared<AnimBlendDirectional>("dir", glm::vec3(0), ids[0], ids[1], ids[2], ids[3], ids[4],
                                                           ids[5], ids[6], ids[7], ids[8]);
        for (int i = 0; i < ids.size(); ++i) {
            node->addChild(fixed(ids[i], (float)(i + 1)));
        }
        QVERIFY(node->lookupChildIds());
        node->setAlphaVar("dir");
        AnimVariantMap vars;
        vars.set("dir", alpha);
        AnimContext context;
        AnimVariantMap triggers;
        const AnimPoseVec& poses = node->evaluate(vars, context, 0.1f, triggers);
        float expectedX = 0.0f;
        for (int i = 0; i < ids.size(); ++i) {
            const float weight = weights.value(ids[i], 0.0f).toFloat();
            expectedX += weight * (i + 1);
            QVERIFY2(close(context.getDebugAlpha(ids[i]), weight, 1e-6f), qPrintable(ids[i]));
        }
        QVERIFY2(close(poses[0].trans().x, expectedX, 1e-5f), qPrintable(QString::number(poses[0].trans().x)));
        int evaluatedCount = 0;
        for (int i = 0; i < ids.size(); ++i) {
            evaluatedCount += child(node, i).evaluations;
        }
        QCOMPARE(evaluatedCount, 4); // the corners of one quarter

        // A tenth child turns the output into identities.
        node->addChild(fixed("extra", 10.0f));
        const AnimPoseVec& identities = node->evaluate(vars, context, 0.1f, triggers);
        QCOMPARE((int)identities.size(), 4);
        QVERIFY(close(identities[1], AnimPose(), 0.0f));
    }

    void overlayBoneSets_data() {
        QTest::addColumn<int>("boneSet");
        QTest::addColumn<QStringList>("joints");
        const QStringList leftArm = {"LeftArm", "LeftForeArm", "LeftHand", "LeftHandIndex1"};
        const QStringList rightArm = {"RightArm", "RightForeArm", "RightHand", "RightHandIndex1"};
        const QStringList aboveHead = {"HeadTop_End", "LeftEye", "RightEye"};
        const QStringList upper = QStringList{"Spine1", "Spine2", "Neck", "Head"} + aboveHead +
                                  QStringList{"LeftShoulder"} + leftArm + QStringList{"RightShoulder"} + rightArm;
        const QStringList legs = {"LeftUpLeg",  "LeftLeg",  "LeftFoot",  "LeftToeBase",
                                  "RightUpLeg", "RightLeg", "RightFoot", "RightToeBase"};
        QStringList all;
        for (const JointSpec& spec : humanoidJoints()) {
            all.append(spec.name);
        }
        QStringList belowHead = all;
        for (const QString& name : aboveHead) {
            belowHead.removeAll(name);
        }
        QTest::newRow("fullBody") << 0 << all;
        QTest::newRow("upperBody") << 1 << upper;
        QTest::newRow("lowerBody") << 2 << (QStringList{"Spine"} + legs);
        QTest::newRow("leftArm") << 3 << leftArm;
        QTest::newRow("rightArm") << 4 << rightArm;
        QTest::newRow("aboveTheHead") << 5 << aboveHead;
        QTest::newRow("belowTheHead") << 6 << belowHead;
        QTest::newRow("headOnly") << 7 << QStringList{"Head"};
        QTest::newRow("spineOnly") << 8 << QStringList{"Spine"};
        QTest::newRow("empty") << 9 << QStringList{};
        QTest::newRow("leftHand") << 10 << QStringList{"LeftHandIndex1"};
        QTest::newRow("rightHand") << 11 << QStringList{"RightHandIndex1"};
        QTest::newRow("hipsOnly") << 12 << QStringList{"Hips"};
        QTest::newRow("bothFeet") << 13 << QStringList{"LeftToeBase", "RightToeBase"};
        QTest::newRow("14 through the variable") << 14 << QStringList{};
        QTest::newRow("-3 through the variable") << -3 << QStringList{};
    }
    void overlayBoneSets() {
        QFETCH(int, boneSet);
        QFETCH(QStringList, joints);
        auto skeleton = humanoidSkeleton();
        const int n = skeleton->getNumJoints();
        auto node = std::make_shared<AnimOverlay>("overlay", AnimOverlay::FullBodyBoneSet, 1.0f);
        node->addChild(fixed("over", 1.0f, n));
        node->addChild(fixed("under", 0.0f, n));
        node->setBoneSetVar("set");
        node->setSkeleton(skeleton);
        AnimVariantMap vars;
        vars.set("set", boneSet);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = node->evaluate(vars, {}, 0.1f, triggers);
        QCOMPARE(weightedJoints(poses, *skeleton), joints);
    }

    void overlayWithoutItsJoints_data() {
        QTest::addColumn<int>("boneSet");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("expectedCount");
        QTest::newRow("upperBody without Spine takes nothing") << 1 << "Spine" << 0;
        QTest::newRow("lowerBody without Spine keeps all but Hips") << 2 << "Spine" << 26;
        QTest::newRow("headOnly without Head") << 7 << "Head" << 0;
        QTest::newRow("hipsOnly without Hips") << 12 << "Hips" << 0;
        QTest::newRow("bothFeet without LeftFoot") << 13 << "LeftFoot" << 1;
    }
    void overlayWithoutItsJoints() {
        QFETCH(int, boneSet);
        QFETCH(QString, missing);
        QFETCH(int, expectedCount);
        zbm::Model model = humanoidModel();
        model.joints[jointIndex(missing)].name = missing + "_renamed";
        auto skeleton = std::make_shared<AnimSkeleton>(model);
        const int n = skeleton->getNumJoints();
        auto node = std::make_shared<AnimOverlay>("overlay", (AnimOverlay::BoneSet)boneSet, 1.0f);
        node->addChild(fixed("over", 1.0f, n));
        node->addChild(fixed("under", 0.0f, n));
        node->setSkeleton(skeleton);
        AnimVariantMap triggers;
        QCOMPARE(weightedJoints(node->evaluate({}, {}, 0.1f, triggers), *skeleton).size(), expectedCount);
    }

    void overlayAlpha() {
        auto skeleton = humanoidSkeleton();
        const int n = skeleton->getNumJoints();
        auto node = std::make_shared<AnimOverlay>("overlay", AnimOverlay::FullBodyBoneSet, 0.0f);
        node->addChild(fixed("over", 1.0f, n));
        node->addChild(fixed("under", 0.0f, n));
        node->setAlphaVar("alpha");
        AnimVariantMap triggers;

        // Before a skeleton there are no weights: the under pose comes through.
        AnimVariantMap half;
        half.set("alpha", 0.5f);
        QVERIFY(close(node->evaluate(half, {}, 0.1f, triggers)[3], uniformPoses(0.0f)[0], 1e-6f));

        node->setSkeleton(skeleton);
        child(node, 0).evaluations = 0;
        AnimVariantMap zero;
        zero.set("alpha", 0.0f);
        const AnimPoseVec under = node->evaluate(zero, {}, 0.1f, triggers);
        QCOMPARE(child(node, 0).evaluations, 0);
        QVERIFY(close(under[5], uniformPoses(0.0f)[0], 0.0f));

        const AnimPoseVec& mixed = node->evaluate(half, {}, 0.1f, triggers);
        QVERIFY(close(mixed[5].trans().x, 0.5f, 1e-6f));
        QVERIFY(close(mixed[5].scale().x, 1.5f, 1e-6f));

        auto lonely = std::make_shared<AnimOverlay>("lonely", AnimOverlay::FullBodyBoneSet, 1.0f);
        lonely->addChild(fixed("only", 1.0f, n));
        lonely->setSkeleton(skeleton);
        QVERIFY(lonely->evaluate({}, {}, 0.1f, triggers).empty());
    }
};

ZORB_TEST_MAIN(AnimBlendTests)
#include "AnimBlendTests.moc"
