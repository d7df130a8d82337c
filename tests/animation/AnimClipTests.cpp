#include "AnimClip.h"
#include "AnimTestFixtures.h"
#include "TestHome.h"

using namespace animtest;

namespace {
const float STEP = 0.05f;
const glm::vec3 AXIS(0, 0, 1);

glm::quat turned(float frames) {
    return glm::angleAxis(frames * STEP, AXIS);
}

struct ClipFixture {
    ScopedAnimationSource animations;
    AnimSkeleton::Pointer skeleton = humanoidSkeleton();
    ClipFixture() { animations.source->records["walk.fbx"] = turningClip(11, STEP); }

    std::shared_ptr<AnimClip> clip(float start = 0.0f, float end = 10.0f, bool loop = true, bool bind = true) {
        auto node = std::make_shared<AnimClip>("walk", "walk.fbx", start, end, 1.0f, loop, false);
        if (bind) {
            node->setSkeleton(skeleton);
        }
        return node;
    }
};

const AnimPoseVec& step(const std::shared_ptr<AnimClip>& clip, float dt, AnimVariantMap& triggers,
                        const AnimVariantMap& vars = AnimVariantMap()) {
    return clip->evaluate(vars, AnimContext(), dt, triggers);
}
} // namespace

class AnimClipTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void triggers() {
        ClipFixture f;
        auto looping = f.clip(0, 10, true);
        AnimVariantMap triggers;
        step(looping, 8.0f / 30.0f, triggers);
        QVERIFY(!triggers.hasKey("walkOnLoop"));
        step(looping, 4.0f / 30.0f, triggers);
        QVERIFY(triggers.lookup("walkOnLoop", false));
        QVERIFY(close(looping->getFrame(), 1.0f, 1e-4f));

        auto once = f.clip(0, 10, false);
        for (int i = 0; i < 3; ++i) {
            AnimVariantMap each;
            step(once, 6.0f / 30.0f, each);
            QCOMPARE(each.lookup("walkOnDone", false), i > 0);
        }
        QCOMPARE(once->getFrame(), 10.0f);
    }

    void interpolatesAndWraps_data() {
        QTest::addColumn<float>("frame");
        QTest::addColumn<float>("endFrame");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<float>("expectedTurn"); // in frames of turn
        QTest::newRow("between keys") << 3.25f << 10.0f << false << 3.25f;
        QTest::newRow("10.5 blends 10 with 0") << 10.5f << 10.0f << true << 5.0f;
        QTest::newRow("beyond the keys clamps to the last") << 20.0f << 40.0f << false << 10.0f;
        QTest::newRow("one-frame clip sits at its end") << 0.0f << 0.5f << false << 0.5f;
    }
    void interpolatesAndWraps() {
        QFETCH(float, frame);
        QFETCH(float, endFrame);
        QFETCH(bool, loop);
        QFETCH(float, expectedTurn);
        ClipFixture f;
        auto clip = f.clip(0, endFrame, loop);
        clip->setCurrentFrame(frame);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = step(clip, 0.0f, triggers);
        QCOMPARE((int)poses.size(), f.skeleton->getNumJoints());
        const int hand = jointIndex("LeftHand");
        QVERIFY2(sameRotation(poses[hand].rot(), turned(expectedTurn), 1e-5f),
                 qPrintable(QString("%1").arg(2 * std::acos(std::fabs(poses[hand].rot().w)) / STEP)));
        QVERIFY(close(poses[hand].trans(), f.skeleton->getRelativeDefaultPose(hand).trans(), 1e-6f));
    }

    void waitsForItsAnimation() {
        ClipFixture f;
        auto unbound = f.clip(0, 10, true, false);
        AnimVariantMap triggers;
        QVERIFY(step(unbound, 0.1f, triggers).empty());

        auto missing = std::make_shared<AnimClip>("x", "never.fbx", 0.0f, 10.0f, 1.0f, true, false);
        missing->setSkeleton(f.skeleton);
        QVERIFY(step(missing, 0.1f, triggers).empty());
        QVERIFY(close(missing->getFrame(), 3.0f, 1e-4f)); // time still runs

        auto baseless = std::make_shared<AnimClip>("x", "walk.fbx", 0.0f, 10.0f, 1.0f, true, false,
                                                   AnimBlendType::AddAbsolute, "never.fbx", 0.0f);
        baseless->setSkeleton(f.skeleton);
        QVERIFY(step(baseless, 0.1f, triggers).empty());
        QCOMPARE(baseless->getFrameCount(), 0);
    }

    void variables_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<float>("expectedFrame");
        QTest::newRow("int 2 doubles the speed") << "int" << 6.0f;
        QTest::newRow("string plays at speed 0") << "string" << 0.0f;
        QTest::newRow("absent keeps the speed") << "none" << 3.0f;
    }
    void variables() {
        QFETCH(QString, type);
        QFETCH(float, expectedFrame);
        ClipFixture f;
        auto clip = f.clip(0, 10, true);
        clip->setTimeScaleVar("speed");
        AnimVariantMap vars;
        if (type == "int") {
            vars.set("speed", 2);
        } else if (type == "string") {
            vars.set("speed", QString("fast"));
        }
        AnimVariantMap triggers;
        step(clip, 0.1f, triggers, vars);
        QVERIFY(close(clip->getFrame(), expectedFrame, 1e-4f));
        // A value taken from a variable stays after the variable goes.
        step(clip, 0.0f, triggers);
        QCOMPARE(clip->getTimeScale(), type == "int" ? 2.0f : type == "string" ? 0.0f : 1.0f);
    }

    void mirroring() {
        ScopedAnimationSource animations;
        auto model = std::make_shared<zbm::Model>(humanoidModel());
        zbm::AnimationFrame frame;
        for (const zbm::Joint& joint : model->joints) {
            const bool leftArm = joint.name == "LeftArm";
            frame.rotations.push_back(leftArm ? glm::angleAxis(0.8f, glm::normalize(glm::vec3(0.2f, 0.5f, 1)))
                                              : glm::quat(1, 0, 0, 0));
            frame.translations.push_back(joint.translation);
        }
        frame.rotations[jointIndex("HeadTop_End")] = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
        model->animationFrames = {frame, frame};
        animations.source->records["arm.fbx"] = model;
        auto skeleton = humanoidSkeleton();
        auto clip = std::make_shared<AnimClip>("arm", "arm.fbx", 0.0f, 1.0f, 1.0f, false, true);
        clip->setSkeleton(skeleton);
        AnimVariantMap triggers;
        const AnimPoseVec poses = clip->evaluate({}, {}, 0.0f, triggers);

        const glm::quat left = frame.rotations[jointIndex("LeftArm")];
        const glm::quat mirrored(left.w, left.x, -left.y, -left.z);
        QVERIFY(sameRotation(poses[jointIndex("RightArm")].rot(), mirrored, 1e-5f));
        QVERIFY(sameRotation(poses[jointIndex("LeftArm")].rot(), glm::quat(1, 0, 0, 0), 1e-5f));
        QVERIFY(
            sameRotation(poses[jointIndex("HeadTop_End")].rot(), frame.rotations[jointIndex("HeadTop_End")], 1e-6f));

        clip->setMirrorFlagVar("mirror");
        AnimVariantMap vars;
        vars.set("mirror", false);
        const AnimPoseVec plain = clip->evaluate(vars, {}, 0.0f, triggers);
        QVERIFY(sameRotation(plain[jointIndex("LeftArm")].rot(), left, 1e-5f));
    }

    void retargeting() {
        ScopedAnimationSource animations;
        // The animation's body stands twice as tall, lacks a hand and moves its hips.
        auto model = std::make_shared<zbm::Model>(humanoidModel());
        model->joints[0].translation = glm::vec3(0, 2, 0);
        model->joints[jointIndex("LeftHand")].name = "LeftPaw";
        for (int f = 0; f < 2; ++f) {
            zbm::AnimationFrame frame;
            for (const zbm::Joint& joint : model->joints) {
                frame.rotations.push_back(glm::angleAxis(0.4f, glm::vec3(1, 0, 0)));
                frame.translations.push_back(joint.translation + glm::vec3(0.4f * f, 0, 0));
            }
            model->animationFrames.push_back(frame);
        }
        animations.source->records["tall.fbx"] = model;
        auto skeleton = humanoidSkeleton();
        auto clip = std::make_shared<AnimClip>("tall", "tall.fbx", 0.0f, 1.0f, 1.0f, false, false);
        clip->setSkeleton(skeleton);
        clip->setCurrentFrame(1.0f);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = clip->evaluate({}, {}, 0.0f, triggers);
        QVERIFY(close(poses[0].trans(), glm::vec3(0.2f, 1, 0), 1e-5f)); // half the hips' travel
        const int hand = jointIndex("LeftHand");
        QVERIFY(close(poses[hand], skeleton->getRelativeDefaultPose(hand), 1e-5f));
        // The hand's child, mapped again, takes the animation's absolute rotation: nine turned joints deep.
        const int index = jointIndex("LeftHandIndex1");
        QVERIFY(sameRotation(skeleton->getAbsolutePose(index, poses).rot(),
                             glm::angleAxis(0.4f * 9, glm::vec3(1, 0, 0)), 1e-4f));
    }

    void additive_data() {
        QTest::addColumn<int>("blendType");
        QTest::addColumn<float>("baseFrame");
        QTest::addColumn<int>("baseIndex");
        QTest::newRow("relative") << (int)AnimBlendType::AddRelative << 4.0f << 4;
        QTest::newRow("absolute") << (int)AnimBlendType::AddAbsolute << 4.0f << 4;
        QTest::newRow("baseFrame clamped to the last") << (int)AnimBlendType::AddRelative << 40.0f << 10;
        QTest::newRow("negative baseFrame clamped to 0") << (int)AnimBlendType::AddRelative << -3.0f << 0;
    }
    void additive() {
        QFETCH(int, blendType);
        QFETCH(float, baseFrame);
        QFETCH(int, baseIndex);
        ClipFixture f;
        const bool outside = baseFrame < 0 || baseFrame > 10;
        if (outside) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a frame of"));
        }
        auto clip = std::make_shared<AnimClip>("add", "walk.fbx", 0.0f, 10.0f, 1.0f, false, false,
                                               (AnimBlendType)blendType, "walk.fbx", baseFrame);
        clip->setSkeleton(f.skeleton);
        clip->setCurrentFrame(7.0f);
        AnimVariantMap triggers;
        const AnimPoseVec& poses = clip->evaluate({}, {}, 0.0f, triggers);
        const int spine = jointIndex("Spine");
        // Same axis throughout, so the difference is the turn between the two frames in either frame.
        QVERIFY(sameRotation(poses[spine].rot(), turned(7.0f - baseIndex), 1e-5f));
        QVERIFY(close(poses[spine].trans(), glm::vec3(0.0f), 1e-5f));
    }
};

ZORB_TEST_MAIN(AnimClipTests)
#include "AnimClipTests.moc"
