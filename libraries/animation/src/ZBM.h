#pragma once

// The parts of the neutral model record that skeletons, clips and animations read. The model
// readers' library owns the full record; until it lands, skeletons and clips are built in code.

#include <memory>
#include <vector>

#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace zbm {

struct JointShapeInfo {
    glm::vec3 averagePoint{0.0f};
    std::vector<float> kdopDistances;
    std::vector<glm::vec3> kdopPoints;
    std::vector<glm::vec3> kdopEdges;
};

struct Joint {
    int parentIndex{-1};
    glm::vec3 translation{0.0f};
    glm::mat4 preTransform{1.0f};
    glm::quat preRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat postRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 postTransform{1.0f};
    QString name;
    bool isSkeletonJoint{false};
};

struct Cluster {
    int jointIndex{0};
    glm::mat4 inverseBindMatrix{1.0f};
};

struct Mesh {
    QVector<Cluster> clusters;
};

struct AnimationFrame {
    QVector<glm::quat> rotations;
    QVector<glm::vec3> translations;
};

struct Model {
    using Pointer = std::shared_ptr<Model>;
    QVector<Joint> joints;
    QVector<Mesh> meshes;
    glm::mat4 offset{1.0f};
    QVector<AnimationFrame> animationFrames;
    QMap<int, glm::quat> jointRotationOffsets;
};

} // namespace zbm

using ZBMModel = zbm::Model;
using ZBMAnimationFrame = zbm::AnimationFrame;

Q_DECLARE_METATYPE(ZBMAnimationFrame)
Q_DECLARE_METATYPE(QVector<ZBMAnimationFrame>)
