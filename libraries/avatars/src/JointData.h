#pragma once

// One avatar joint: rotation and translation, each with a flag saying it sits at the model's
// default pose (and so need not travel).

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <QtCore/QMetaType>
#include <QtCore/QVector>

class JointData {
public:
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
    bool rotationIsDefaultPose{true};
    bool translationIsDefaultPose{true};
};

Q_DECLARE_METATYPE(JointData)
Q_DECLARE_METATYPE(QVector<JointData>)
