#pragma once

// Fixtures of the inverse-kinematics tests: skeletons built in code with bones along +Y, and the
// numpy oracle of tests/animation/data/ik_oracle.py.

#include <cmath>

#include "AnimSkeleton.h"
#include "AnimTestFixtures.h"
#include "ZBM.h"

namespace iktest {

inline QJsonValue ikOracle(const QJsonObject& request) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QString::fromLocal8Bit(qgetenv("ZORB_TEST_DATA")) + QStringLiteral("/ik_oracle.py")});
    python.waitForStarted(10000);
    python.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning() << "oracle failed:" << python.readAllStandardError();
        return QJsonValue();
    }
    return QJsonDocument::fromJson("{\"r\":" + python.readAllStandardOutput() + "}").object().value("r");
}

using animtest::toJson;
inline QJsonArray toJson(const glm::quat& q) {
    return QJsonArray{q.x, q.y, q.z, q.w};
}

struct Bone {
    QString name;
    int parent;
    glm::vec3 translation;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

inline AnimSkeleton::Pointer skeletonOf(const std::vector<Bone>& bones) {
    zbm::Model model;
    for (const Bone& bone : bones) {
        zbm::Joint joint;
        joint.name = bone.name;
        joint.parentIndex = bone.parent;
        joint.translation = bone.translation;
        joint.rotation = bone.rotation;
        joint.isSkeletonJoint = true;
        model.joints.push_back(joint);
    }
    return std::make_shared<AnimSkeleton>(model);
}

// A straight chain up +Y: "Hips" at the root, then count - 1 joints "Seg1".."SegN" of the given length.
inline AnimSkeleton::Pointer chainSkeleton(int count, float length = 0.2f) {
    std::vector<Bone> bones{{"Hips", -1, {0, 1, 0}}};
    for (int i = 1; i < count; ++i) {
        bones.push_back({QString("Seg%1").arg(i), i - 1, {0, length, 0}});
    }
    return skeletonOf(bones);
}

// A humanoid whose bones all lie along +Y of their joints, with the names the limit set-up matches.
inline std::vector<Bone> humanoidBones() {
    const glm::quat left = glm::angleAxis(-1.5707964f, glm::vec3(0, 0, 1));   // +Y turned to +X
    const glm::quat right = glm::angleAxis(1.5707964f, glm::vec3(0, 0, 1));   // +Y turned to -X
    const glm::quat down = glm::angleAxis(3.1415927f, glm::vec3(0, 0, 1));    // +Y turned to -Y
    const glm::quat forward = glm::angleAxis(1.5707964f, glm::vec3(1, 0, 0)); // +Y turned to +Z
    return {
        {"Hips", -1, {0, 1, 0}},
        {"Spine", 0, {0, 0.1f, 0}},
        {"Spine1", 1, {0, 0.1f, 0}},
        {"Spine2", 2, {0, 0.1f, 0}},
        {"Neck", 3, {0, 0.15f, 0}},
        {"Head", 4, {0, 0.1f, 0}},
        {"LeftShoulder", 3, {0.05f, 0.1f, 0}, left},
        {"LeftArm", 6, {0, 0.1f, 0}},
        {"LeftForeArm", 7, {0, 0.25f, 0}},
        {"LeftHand", 8, {0, 0.25f, 0}},
        {"LeftHandThumb1", 9, {0, 0.05f, 0}},
        {"RightShoulder", 3, {-0.05f, 0.1f, 0}, right},
        {"RightArm", 11, {0, 0.1f, 0}},
        {"RightForeArm", 12, {0, 0.25f, 0}},
        {"RightHand", 13, {0, 0.25f, 0}},
        {"LeftUpLeg", 0, {0.1f, -0.05f, 0}, down},
        {"LeftLeg", 15, {0, 0.45f, 0}},
        {"LeftFoot", 16, {0, 0.45f, 0}},
        {"LeftToeBase", 17, {0, 0.12f, 0}, forward},
        {"RightUpLeg", 0, {-0.1f, -0.05f, 0}, down},
        {"RightLeg", 19, {0, 0.45f, 0}},
        {"RightFoot", 20, {0, 0.45f, 0}},
        {"RightShoulderExtra", 11, {0, 0.05f, 0}},
        {"Armature", 0, {0, 0.01f, 0}},
        {"Left", 0, {0, 0.01f, 0}},
        {"LeftSpine", 0, {0, 0.01f, 0}},
    };
}

inline AnimSkeleton::Pointer humanoid() {
    return skeletonOf(humanoidBones());
}

inline bool finite(const AnimPoseVec& poses) {
    for (const AnimPose& p : poses) {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(p.trans()[i]) || !std::isfinite(p.scale()[i])) {
                return false;
            }
        }
        for (int i = 0; i < 4; ++i) {
            if (!std::isfinite(p.rot()[i])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace iktest
