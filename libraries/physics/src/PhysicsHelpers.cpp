// The physics session ID, kept in the shared library's one store.
#include "PhysicsHelpers.h"

#include <atomic>

#include "SharedUtil.h"

namespace physics_helpers {
std::atomic<bool> sessionStored{false};
} // namespace physics_helpers

QUuid Physics::getSessionUUID() {
    return physics_helpers::sessionStored.load() ? simulationSessionId() : QUuid();
}

bool Physics::setSessionUUID(const QUuid& sessionID) {
    setSimulationSessionId(sessionID);
    physics_helpers::sessionStored.store(true);
    return sessionID.isNull();
}

void Physics::clearSessionUUID() {
    physics_helpers::sessionStored.store(false);
}
