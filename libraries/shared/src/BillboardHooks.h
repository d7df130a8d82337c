#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QString>

#include <glm/fwd.hpp>

// How an item turns to face the viewer.
enum class BillboardMode : uint8_t {
    None = 0,
    Yaw = 1,  // about the vertical axis only
    Full = 2, // straight at the viewer
};

QString billboardModeName(BillboardMode mode);

// Only the application knows the viewer, so it installs these once at start, before anything is
// drawn; until then the item's own rotation and the origin are used.
using BillboardRotationHook =
    std::function<glm::quat(const glm::vec3& position, const glm::quat& rotation, BillboardMode mode,
                            const glm::vec3& viewPosition, bool rotate90x)>;
using PrimaryViewFrustumPositionHook = std::function<glm::vec3()>;

void setBillboardRotationHook(const BillboardRotationHook& hook);
glm::quat billboardRotation(const glm::vec3& position, const glm::quat& rotation, BillboardMode mode,
                            const glm::vec3& viewPosition, bool rotate90x);

void setPrimaryViewFrustumPositionHook(const PrimaryViewFrustumPositionHook& hook);
// The viewer's own position, whichever view is being drawn.
glm::vec3 getPrimaryViewFrustumPosition();
