#pragma once

// Shared fixtures of the animation tests: a humanoid skeleton with every bone-set joint, clip
// records built from chosen keys, a fake animation source, and the numpy oracle.

#include <map>
#include <random>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <glm/gtc/quaternion.hpp>

#include "AnimPose.h"
#include "AnimSkeleton.h"
#include "AnimationSource.h"
#include "RegisteredMetaTypes.h"
#include "ZBM.h"

namespace animtest {

struct JointSpec {
    const char* name;
    const char* parent;
    glm::vec3 translation;
};

// Left joints sit at +x, right ones mirror them at -x.
inline const std::vector<JointSpec>& humanoidJoints() {
    static const std::vector<JointSpec> joints = {
        {"Hips", nullptr, {0, 1, 0}},
        {"Spine", "Hips", {0, 0.1f, 0}},
        {"Spine1", "Spine", {0, 0.1f, 0}},
        {"Spine2", "Spine1", {0, 0.1f, 0}},
        {"Neck", "Spine2", {0, 0.15f, 0}},
        {"Head", "Neck", {0, 0.1f, 0.01f}},
        {"HeadTop_End", "Head", {0, 0.2f, 0}},
        {"LeftEye", "Head", {0.03f, 0.08f, 0.08f}},
        {"RightEye", "Head", {-0.03f, 0.08f, 0.08f}},
        {"LeftShoulder", "Spine2", {0.05f, 0.1f, 0}},
        {"LeftArm", "LeftShoulder", {0.1f, 0, 0}},
        {"LeftForeArm", "LeftArm", {0.25f, 0, 0}},
        {"LeftHand", "LeftForeArm", {0.25f, 0, 0}},
        {"LeftHandIndex1", "LeftHand", {0.08f, 0, 0.02f}},
        {"RightShoulder", "Spine2", {-0.05f, 0.1f, 0}},
        {"RightArm", "RightShoulder", {-0.1f, 0, 0}},
        {"RightForeArm", "RightArm", {-0.25f, 0, 0}},
        {"RightHand", "RightForeArm", {-0.25f, 0, 0}},
        {"RightHandIndex1", "RightHand", {-0.08f, 0, 0.02f}},
        {"LeftUpLeg", "Hips", {0.1f, -0.05f, 0}},
        {"LeftLeg", "LeftUpLeg", {0, -0.45f, 0}},
        {"LeftFoot", "LeftLeg", {0, -0.45f, 0}},
        {"LeftToeBase", "LeftFoot", {0, -0.05f, 0.12f}},
        {"RightUpLeg", "Hips", {-0.1f, -0.05f, 0}},
        {"RightLeg", "RightUpLeg", {0, -0.45f, 0}},
        {"RightFoot", "RightLeg", {0, -0.45f, 0}},
        {"RightToeBase", "RightFoot", {0, -0.05f, 0.12f}},
    };
    return joints;
}

inline zbm::Model humanoidModel() {
    zbm::Model model;
    std::map<QString, int> indices;
    for (const JointSpec& spec : humanoidJoints()) {
        zbm::Joint joint;
        joint.name = spec.name;
        joint.parentIndex = spec.parent ? indices.at(spec.parent) : -1;
        joint.translation = spec.translation;
        joint.isSkeletonJoint = true;
        indices[joint.name] = model.joints.size();
        model.joints.push_back(joint);
    }
    return model;
}

inline AnimSkeleton::Pointer humanoidSkeleton() {
    return std::make_shared<AnimSkeleton>(humanoidModel());
}

inline int jointIndex(const QString& name) {
    const auto& joints = humanoidJoints();
    for (size_t i = 0; i < joints.size(); ++i) {
        if (name == QLatin1String(joints[i].name)) {
            return (int)i;
        }
    }
    return -1;
}

// An animation of the humanoid whose frame f turns every joint by f * step about the axis.
inline std::shared_ptr<zbm::Model> turningClip(int frameCount, float step, const glm::vec3& axis = {0, 0, 1}) {
    auto model = std::make_shared<zbm::Model>(humanoidModel());
    for (int f = 0; f < frameCount; ++f) {
        zbm::AnimationFrame frame;
        for (const zbm::Joint& joint : model->joints) {
            frame.rotations.push_back(glm::angleAxis(f * step, glm::normalize(axis)));
            frame.translations.push_back(joint.translation);
        }
        model->animationFrames.push_back(frame);
    }
    return model;
}

// Serves animations by URL; a URL with no record stays unloaded.
class FakeAnimationSource : public AnimationSource {
public:
    AnimationPointer getAnimation(const QUrl& url) override {
        requested.push_back(url.toString());
        auto animation = std::make_shared<Animation>(url);
        auto found = records.find(url.toString());
        if (found != records.end()) {
            animation->setModel(found->second);
        }
        return animation;
    }
    std::map<QString, std::shared_ptr<const zbm::Model>> records;
    QStringList requested;
};

// Installs a fake source for the life of the fixture.
class ScopedAnimationSource {
public:
    ScopedAnimationSource() : source(std::make_shared<FakeAnimationSource>()) { AnimationSource::set(source); }
    ~ScopedAnimationSource() { AnimationSource::set(nullptr); }
    std::shared_ptr<FakeAnimationSource> source;
};

inline QJsonArray toJson(const AnimPose& p) {
    return QJsonArray{p.scale().x, p.scale().y, p.scale().z, p.rot().x,   p.rot().y,
                      p.rot().z,   p.rot().w,   p.trans().x, p.trans().y, p.trans().z};
}
inline QJsonArray toJson(const AnimPoseVec& poses) {
    QJsonArray array;
    for (const AnimPose& p : poses) {
        array.append(toJson(p));
    }
    return array;
}
inline QJsonArray toJson(const glm::vec3& v) {
    return QJsonArray{v.x, v.y, v.z};
}
inline AnimPose poseFromJson(const QJsonArray& a) {
    return AnimPose(
        glm::vec3(a[0].toDouble(), a[1].toDouble(), a[2].toDouble()),
        glm::quat((float)a[6].toDouble(), (float)a[3].toDouble(), (float)a[4].toDouble(), (float)a[5].toDouble()),
        glm::vec3(a[7].toDouble(), a[8].toDouble(), a[9].toDouble()));
}
// Row-major nested arrays, as numpy prints them.
inline glm::mat4 mat4FromJson(const QJsonArray& rows) {
    glm::mat4 m(1.0f);
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray row = rows[r].toArray();
        for (int c = 0; c < row.size(); ++c) {
            m[c][r] = (float)row[c].toDouble();
        }
    }
    return m;
}

// Runs the numpy oracle on one request and answers its JSON result.
inline QJsonValue oracle(const QJsonObject& request) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QString::fromLocal8Bit(qgetenv("ZORB_TEST_DATA")) + QStringLiteral("/oracle.py")});
    if (!python.waitForStarted(10000)) {
        qWarning() << "oracle did not start";
        return QJsonValue();
    }
    python.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << "oracle failed:" << python.readAllStandardError();
        return QJsonValue();
    }
    const QByteArray out = python.readAllStandardOutput();
    return QJsonDocument::fromJson("{\"r\":" + out + "}").object().value("r");
}

inline bool close(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;
}
inline bool close(const glm::vec3& a, const glm::vec3& b, float tolerance) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(tolerance)));
}
inline bool close(const glm::quat& a, const glm::quat& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}
// The same rotation: q and -q.
inline bool sameRotation(const glm::quat& a, const glm::quat& b, float tolerance) {
    return close(a, b, tolerance) || close(a, -b, tolerance);
}
inline bool close(const AnimPose& a, const AnimPose& b, float tolerance) {
    return close(a.scale(), b.scale(), tolerance) && sameRotation(a.rot(), b.rot(), tolerance) &&
           close(a.trans(), b.trans(), tolerance);
}
inline bool close(const glm::mat4& a, const glm::mat4& b, float tolerance) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (std::fabs(a[c][r] - b[c][r]) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

// Seeded random poses: unit rotations, scales in [0.5, 2], translations in [-1, 1].
class PoseGenerator {
public:
    explicit PoseGenerator(unsigned seed) : _engine(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(_engine); }
    glm::quat rotation() {
        glm::quat q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        return glm::normalize(q);
    }
    glm::vec3 vector(float lo, float hi) { return glm::vec3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
    AnimPose pose(bool uniformScale = false) {
        const float s = uniform(0.5f, 2.0f);
        return AnimPose(uniformScale ? glm::vec3(s) : vector(0.5f, 2.0f), rotation(), vector(-1, 1));
    }
    AnimPoseVec poses(int count, bool uniformScale = false) {
        AnimPoseVec result;
        for (int i = 0; i < count; ++i) {
            result.push_back(pose(uniformScale));
        }
        return result;
    }

private:
    std::mt19937 _engine;
};

} // namespace animtest

#include "AnimNode.h"

namespace animtest {

// A leaf with fixed poses that counts its evaluations and the time it was given.
class FixedPoseNode : public AnimNode {
public:
    FixedPoseNode(const QString& id, AnimPoseVec posesIn)
        : AnimNode(AnimNode::Type::Clip, id), poses(std::move(posesIn)) {}
    const AnimPoseVec& evaluate(const AnimVariantMap&, const AnimContext&, float dt, AnimVariantMap&) override {
        ++evaluations;
        totalTime += dt;
        return poses;
    }
    AnimPoseVec poses;
    int evaluations{0};
    float totalTime{0.0f};
    float frame{-1.0f};
    int activations{0};
    int deactivations{0};

protected:
    const AnimPoseVec& getPosesInternal() const override { return poses; }
    void setCurrentFrameInternal(float value) override { frame = value; }
    void setActiveInternal(bool active) override { (active ? activations : deactivations)++; }
};

// count poses translated to (value, 0, 0), scaled by value + 1 and turned by value radians about z.
inline AnimPoseVec uniformPoses(float value, int count = 4) {
    return AnimPoseVec(
        count, AnimPose(glm::vec3(value + 1.0f), glm::angleAxis(value, glm::vec3(0, 0, 1)), glm::vec3(value, 0, 0)));
}

inline std::shared_ptr<FixedPoseNode> fixed(const QString& id, float value, int count = 4) {
    return std::make_shared<FixedPoseNode>(id, uniformPoses(value, count));
}

} // namespace animtest
