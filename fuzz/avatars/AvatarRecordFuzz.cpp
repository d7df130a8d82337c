// Avatar records come from other users through the mixer: any bytes must be read or refused
// without reading past the buffer, and whatever applies must be finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include <AvatarData.h>
#include <HeadData.h>

#include "QuietLogging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietZorbLogging();
    if (size == 0) {
        return 0;
    }
    // The first byte picks the receiving avatar's state, the rest is the record.
    AvatarData avatar;
    avatar.setReplicaIndex(data[0] & 3);
    avatar.setIsClientManaged(data[0] & 4);
    const QByteArray record(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const int consumed = avatar.readFromBuffer(record);
    if (consumed < 0 || consumed > record.size()) {
        std::abort();
    }
    auto finite = [](const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(avatar.getGlobalPosition())) {
        std::abort();
    }
    for (const JointData& joint : avatar.getRawJointData()) {
        if (!finite(joint.translation) || !std::isfinite(joint.rotation.w)) {
            std::abort();
        }
    }
    return 0;
}
