#include "BillboardHooks.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace billboard_hooks_detail {

// Function-local statics: other static initialisers may draw before this file's statics exist.
BillboardRotationHook& rotationHook() {
    static BillboardRotationHook hook = [](const glm::vec3&, const glm::quat& rotation, BillboardMode, const glm::vec3&,
                                           bool) { return rotation; };
    return hook;
}

PrimaryViewFrustumPositionHook& positionHook() {
    static PrimaryViewFrustumPositionHook hook = [] { return glm::vec3(0.0f); };
    return hook;
}

} // namespace billboard_hooks_detail

QString billboardModeName(BillboardMode mode) {
    switch (mode) {
    case BillboardMode::Yaw:
        return QStringLiteral("yaw");
    case BillboardMode::Full:
        return QStringLiteral("full");
    default:
        return QStringLiteral("none");
    }
}

void setBillboardRotationHook(const BillboardRotationHook& hook) {
    if (hook) {
        billboard_hooks_detail::rotationHook() = hook;
    }
}

glm::quat billboardRotation(const glm::vec3& position, const glm::quat& rotation, BillboardMode mode,
                            const glm::vec3& viewPosition, bool rotate90x) {
    return billboard_hooks_detail::rotationHook()(position, rotation, mode, viewPosition, rotate90x);
}

void setPrimaryViewFrustumPositionHook(const PrimaryViewFrustumPositionHook& hook) {
    if (hook) {
        billboard_hooks_detail::positionHook() = hook;
    }
}

glm::vec3 getPrimaryViewFrustumPosition() {
    return billboard_hooks_detail::positionHook()();
}
