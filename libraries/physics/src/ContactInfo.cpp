// One touching pair of the engine's contact map.
#include "ContactInfo.h"

#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>

#include "PhysicsHelpers.h"

void ContactInfo::update(uint32_t currentStep, const btManifoldPoint& point) {
    lastStep = currentStep;
    positionWorldOnB = bulletToGLM(point.m_positionWorldOnB);
    normalWorldOnB = bulletToGLM(point.m_normalWorldOnB);
    distance = point.m_distance1;
}

ContactEventType ContactInfo::computeType(uint32_t step) {
    if (continueExpiry == 0) {
        continueExpiry = step + CONTINUE_EVENT_FILTER_FREQUENCY - 1;
        return CONTACT_EVENT_TYPE_START;
    }
    return lastStep == step ? CONTACT_EVENT_TYPE_CONTINUE : CONTACT_EVENT_TYPE_END;
}

bool ContactInfo::readyForContinue(uint32_t step) {
    if (step > continueExpiry) {
        continueExpiry = step + CONTINUE_EVENT_FILTER_FREQUENCY - 1;
        return true;
    }
    return false;
}
