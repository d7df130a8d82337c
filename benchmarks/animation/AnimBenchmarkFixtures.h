#pragma once

// What the animation benchmarks share: a 60-joint body, clip records and an animation source
// that serves them loaded.

#include <map>
#include <random>

#include <QtCore/QString>

#include <glm/gtc/quaternion.hpp>

#include "AnimSkeleton.h"
#include "AnimationSource.h"
#include "ZBM.h"

namespace animbench {

constexpr int JOINT_COUNT = 60;

// A humanoid trunk and limbs with five three-joint fingers on each hand and toes: 60 joints.
inline zbm::Model bodyModel() {
    zbm::Model model;
    auto add = [&](const QString& name, const QString& parent, const glm::vec3& translation) {
        zbm::Joint joint;
        joint.name = name;
        joint.parentIndex = -1;
        for (int i = 0; i < model.joints.size(); ++i) {
            if (model.joints[i].name == parent) {
                joint.parentIndex = i;
            }
        }
        joint.translation = translation;
        joint.isSkeletonJoint = true;
        model.joints.push_back(joint);
    };
    add("Hips", "", {0, 1, 0});
    add("Spine", "Hips", {0, 0.1f, 0});
    add("Spine1", "Spine", {0, 0.1f, 0});
    add("Spine2", "Spine1", {0, 0.1f, 0});
    add("Neck", "Spine2", {0, 0.15f, 0});
    add("Head", "Neck", {0, 0.1f, 0});
    add("HeadTop_End", "Head", {0, 0.2f, 0});
    add("LeftEye", "Head", {0.03f, 0.08f, 0.08f});
    add("RightEye", "Head", {-0.03f, 0.08f, 0.08f});
    for (const char* side : {"Left", "Right"}) {
        const QString s(side);
        const float x = s == "Left" ? 1.0f : -1.0f;
        add(s + "Shoulder", "Spine2", {0.05f * x, 0.1f, 0});
        add(s + "Arm", s + "Shoulder", {0.1f * x, 0, 0});
        add(s + "ForeArm", s + "Arm", {0.25f * x, 0, 0});
        add(s + "Hand", s + "ForeArm", {0.25f * x, 0, 0});
        for (const char* finger : {"Thumb", "Index", "Middle", "Ring", "Pinky"}) {
            QString parent = s + "Hand";
            for (int k = 1; k <= 3; ++k) {
                const QString name = s + "Hand" + finger + QString::number(k);
                add(name, parent, {0.03f * x, 0, 0.01f});
                parent = name;
            }
        }
        add(s + "UpLeg", "Hips", {0.1f * x, -0.05f, 0});
        add(s + "Leg", s + "UpLeg", {0, -0.45f, 0});
        add(s + "Foot", s + "Leg", {0, -0.45f, 0});
        add(s + "ToeBase", s + "Foot", {0, -0.05f, 0.12f});
    }
    add("Tail", "Hips", {0, 0, -0.1f}); // the sixtieth
    return model;
}

// frameCount frames that sway every joint by its own small rotation.
inline std::shared_ptr<zbm::Model> clipModel(int frameCount, unsigned seed) {
    auto model = std::make_shared<zbm::Model>(bodyModel());
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> angle(-0.3f, 0.3f);
    for (int f = 0; f < frameCount; ++f) {
        zbm::AnimationFrame frame;
        for (const zbm::Joint& joint : model->joints) {
            frame.rotations.push_back(glm::quat(glm::vec3(angle(engine), angle(engine), angle(engine))));
            frame.translations.push_back(joint.translation);
        }
        model->animationFrames.push_back(frame);
    }
    return model;
}

class LoadedAnimations : public AnimationSource {
public:
    AnimationPointer getAnimation(const QUrl& url) override {
        auto animation = std::make_shared<Animation>(url);
        auto& record = _records[url.toString()];
        if (!record) {
            record = clipModel(31, (unsigned)_records.size());
        }
        animation->setModel(record);
        return animation;
    }

private:
    std::map<QString, std::shared_ptr<const zbm::Model>> _records;
};

} // namespace animbench
