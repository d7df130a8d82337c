#pragma once

// One touching pair of the engine's contact map and the collision events made from it.

#include <cstdint>

#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <glm/vec3.hpp>

// ContactEventType and Collision, shared with the scripts that receive them.
#include "RegisteredMetaTypes.h"

class ObjectMotionState;
class btManifoldPoint;

using CollisionEvents = QVector<Collision>;

struct ContactTestResult {
    QUuid foundID;
    glm::vec3 foundPoint{0.0f};
    glm::vec3 testPoint{0.0f};
    glm::vec3 normal{0.0f};
};

struct ContactKey {
    ObjectMotionState* a{nullptr};
    ObjectMotionState* b{nullptr};
    bool operator<(const ContactKey& other) const { return a < other.a || (a == other.a && b < other.b); }
};

class ContactInfo {
public:
    // Every continuing contact waits this many sub-steps before it may be reported again.
    static constexpr uint32_t CONTINUE_EVENT_FILTER_FREQUENCY = 10;

    void update(uint32_t currentStep, const btManifoldPoint& point);
    ContactEventType computeType(uint32_t step);
    bool readyForContinue(uint32_t step);

    glm::vec3 positionWorldOnB{0.0f};
    glm::vec3 normalWorldOnB{0.0f};
    float distance{0.0f};
    uint32_t lastStep{0};
    uint32_t continueExpiry{0};
};
