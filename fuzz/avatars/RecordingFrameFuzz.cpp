// Recording frames can come from another user's clip: raw bytes (first byte even) or a JSON text
// turned into the binary form (first byte odd) must apply only finite values or be refused.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>

#include <AvatarData.h>
#include <HeadData.h>

#include "QuietLogging.h"

namespace {
bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietZorbLogging();
    if (size == 0) {
        return 0;
    }
    QByteArray frame(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] & 1) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        frame = QJsonDocument::fromJson(frame).toBinaryData();
        QT_WARNING_POP
    }
    AvatarData avatar;
    AvatarData::decodeFrame(frame, avatar, true);
    if (!finite(avatar.getWorldPosition()) || !std::isfinite(avatar.getTargetScale()) ||
        avatar.getJointCount() > FIRST_RESERVED_JOINT_INDEX) {
        std::abort();
    }
    for (const JointData& joint : avatar.getRawJointData()) {
        if (!finite(joint.translation) || !std::isfinite(glm::length(joint.rotation))) {
            std::abort();
        }
    }
    if (HeadData* head = avatar.getHeadData()) {
        if (!finite(head->getLookAtPosition()) || !std::isfinite(head->getBaseYaw())) {
            std::abort();
        }
    }
    return 0;
}
