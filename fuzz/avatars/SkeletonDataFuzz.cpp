// Skeleton traits come from other users: any value must unpack whole or be refused, within bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include <SkeletonJointRecord.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<SkeletonJointRecord> joints;
    const QByteArray value(reinterpret_cast<const char*>(data), int(size));
    if (SkeletonData::unpack(value, joints)) {
        // What reads must pack again and read back to as many joints.
        std::vector<SkeletonJointRecord> again;
        if (!SkeletonData::unpack(SkeletonData::pack(joints), again) || again.size() != joints.size()) {
            std::abort();
        }
    }
    return 0;
}
