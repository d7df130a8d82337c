#pragma once

// The physics session ID and the conversions between glm and Bullet values.

#include <QtCore/QUuid>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace Physics {
// Null until the application first stores one.
QUuid getSessionUUID();
// Stores the ID, or the own-avatar placeholder for a null one; answers whether it was null.
bool setSessionUUID(const QUuid& sessionID);
// Back to no session, as before the first store (leaving a domain for good, and tests).
void clearSessionUUID();
} // namespace Physics

inline btVector3 glmToBullet(const glm::vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
inline glm::vec3 bulletToGLM(const btVector3& v) {
    return glm::vec3(v.getX(), v.getY(), v.getZ());
}
inline btQuaternion glmToBullet(const glm::quat& q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline glm::quat bulletToGLM(const btQuaternion& q) {
    return glm::quat(q.getW(), q.getX(), q.getY(), q.getZ());
}
