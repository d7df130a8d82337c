#pragma once

// Avatars shared by the avatar tests: plain ones with a few joints and the full record state set,
// and helpers that compare rotations and read little-endian fields.

#include <cmath>
#include <cstdint>
#include <memory>

#include <glm/gtc/quaternion.hpp>

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <AvatarData.h>
#include <HeadData.h>

namespace avatar_test {

inline bool sameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 1.0e-4f) {
    return std::fabs(std::fabs(glm::dot(a, b)) - 1.0f) < tolerance;
}
inline bool closeTo(const glm::vec3& a, const glm::vec3& b, float tolerance = 1.0e-3f) {
    return glm::length(a - b) <= tolerance;
}
inline uint16_t le16(const QByteArray& bytes, int at) {
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}

// An avatar with every record field set and the given number of joints, each with its own
// rotation and translation.
inline std::shared_ptr<AvatarData> makeAvatar(int jointCount) {
    auto avatar = std::make_shared<AvatarData>();
    avatar->setSessionUUID(QUuid("{4a1e7c51-0c2b-4f55-9a57-2e8d9b3c6d10}"));
    avatar->setGlobalPosition(glm::vec3(1.5f, -2.25f, 3.0f));
    avatar->setLocalOrientation(glm::angleAxis(0.5f, glm::normalize(glm::vec3(0.0f, 1.0f, 0.2f))));
    avatar->setBoundingBox(glm::vec3(0.5f, 1.8f, 0.4f), glm::vec3(-0.25f, 0.0f, -0.2f));
    avatar->setTargetScale(1.0f);
    avatar->lazyInitHeadData();
    avatar->getHeadData()->setLookAtPosition(glm::vec3(4.0f, 1.5f, -6.0f));
    avatar->setAudioLoudness(1024.0f);
    avatar->setKeyState(2);
    avatar->setHandState(5);
    for (int j = 0; j < jointCount; ++j) {
        avatar->setJointData(j, glm::angleAxis(0.1f * float(j + 1), glm::normalize(glm::vec3(1.0f, float(j), 0.5f))),
                             glm::vec3(0.01f * float(j), 0.1f + 0.02f * float(j), -0.05f));
    }
    return avatar;
}

} // namespace avatar_test
