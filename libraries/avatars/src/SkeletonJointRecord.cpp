#include "SkeletonJointRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <GLMHelpers.h>
#include <SharedUtil.h>

#include "AvatarData.h"
#include "AvatarLogging.h"

namespace {

void putU16(unsigned char* at, uint32_t value) {
    at[0] = uint8_t(value & 0xff);
    at[1] = uint8_t((value >> 8) & 0xff);
}
uint16_t getU16(const unsigned char* at) {
    return uint16_t(at[0] | (at[1] << 8));
}

int packUnitRotation(unsigned char* out, const glm::quat& rotation) {
    const float length = glm::length(rotation);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return packQuatToSixBytes(out, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    return packQuatToSixBytes(out, rotation / length);
}

} // namespace

namespace SkeletonData {

QByteArray pack(const std::vector<SkeletonJointRecord>& joints) {
    const int count = std::min(int(joints.size()), MAX_JOINTS);
    // The largest absolute component: a signed maximum would clamp offsets below -2T.
    float translationUnit = MIN_UNIT;
    float scaleUnit = 0.0f;
    QString names;
    std::vector<std::pair<int, int>> ranges; // offset, length in UTF-16 units
    int namesBytes = 0;
    for (int i = 0; i < count; ++i) {
        const SkeletonJointRecord& joint = joints[size_t(i)];
        for (int c = 0; c < 3; ++c) {
            if (std::isfinite(joint.translation[c])) {
                translationUnit = std::max(translationUnit, std::fabs(joint.translation[c]));
            }
        }
        if (std::isfinite(joint.scale)) {
            scaleUnit = std::max(scaleUnit, joint.scale);
        }
        QString name = joint.name.left(MAX_NAME_LENGTH);
        if (name.size() == MAX_NAME_LENGTH && name.at(MAX_NAME_LENGTH - 1).isHighSurrogate()) {
            name.chop(1);
        }
        const int bytes = name.toUtf8().size();
        if (namesBytes + bytes > MAX_NAMES_BYTES) {
            name.clear();
        }
        namesBytes += name.isEmpty() ? 0 : bytes;
        ranges.emplace_back(names.size(), name.size());
        names += name;
    }
    const QByteArray namesBlock = names.toUtf8();
    QByteArray value(HEADER_SIZE + ENTRY_SIZE * count + namesBlock.size(), '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(value.data());
    std::memcpy(out, &translationUnit, 4);
    std::memcpy(out + 4, &scaleUnit, 4);
    out[8] = uint8_t(count);
    putU16(out + 9, uint32_t(namesBlock.size()));
    const float scaleDivisor = scaleUnit > 0.0f ? scaleUnit : 1.0f;
    for (int i = 0; i < count; ++i) {
        const SkeletonJointRecord& joint = joints[size_t(i)];
        unsigned char* entry = out + HEADER_SIZE + ENTRY_SIZE * i;
        putU16(entry, uint32_t(ranges[size_t(i)].first));
        entry[2] = uint8_t(ranges[size_t(i)].second);
        entry[3] = uint8_t(joint.kind);
        glm::vec3 translation = joint.translation;
        for (int c = 0; c < 3; ++c) {
            translation[c] = std::isfinite(translation[c]) ? translation[c] / translationUnit : 0.0f;
        }
        packFixedPointVec3(entry + 4, translation, 14);
        packUnitRotation(entry + 10, joint.rotation);
        const float ratio = std::isfinite(joint.scale) ? joint.scale / scaleDivisor : 0.0f;
        packTwoRangeValueToTwoBytes(entry + 16, ratio);
        // The ratio form reads 0 as 10: a small scale must not come back ten times the largest.
        if (ratio < 10.0f && entry[16] == 0 && entry[17] == 0) {
            entry[16] = 1;
        }
        putU16(entry + 18, uint32_t(i));
        putU16(entry + 20, uint32_t(joint.parent));
    }
    std::memcpy(out + HEADER_SIZE + ENTRY_SIZE * count, namesBlock.constData(), size_t(namesBlock.size()));
    return value;
}

bool unpack(const QByteArray& value, std::vector<SkeletonJointRecord>& out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(value.constData());
    if (value.size() < HEADER_SIZE) {
        return false;
    }
    float translationUnit;
    float scaleUnit;
    std::memcpy(&translationUnit, in, 4);
    std::memcpy(&scaleUnit, in + 4, 4);
    const int count = in[8];
    const int namesLength = getU16(in + 9);
    if (!std::isfinite(translationUnit) || !std::isfinite(scaleUnit) ||
        value.size() < HEADER_SIZE + ENTRY_SIZE * count + namesLength) {
        return false;
    }
    const QString names = QString::fromUtf8(value.constData() + HEADER_SIZE + ENTRY_SIZE * count, namesLength);
    std::vector<SkeletonJointRecord> joints(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = in + HEADER_SIZE + ENTRY_SIZE * i;
        SkeletonJointRecord& joint = joints[size_t(i)];
        joint.nameOffset = getU16(entry);
        joint.nameLength = entry[2];
        joint.kind = entry[3];
        joint.parent = (joint.kind & ~2) == 0 ? -1 : int32_t(getU16(entry + 20));
        joint.index = i;
        unpackFixedPointVec3(entry + 4, joint.translation, 14);
        joint.translation *= translationUnit;
        if (unpackQuatFromSixBytes(entry + 10, 6, joint.rotation) != 6) {
            return false;
        }
        unpackTwoRangeValueFromTwoBytes(entry + 16, joint.scale);
        joint.scale *= scaleUnit;
        if (joint.nameOffset + joint.nameLength > names.size()) {
            return false;
        }
        joint.name = names.mid(joint.nameOffset, joint.nameLength);
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(joint.translation[c])) {
                return false;
            }
        }
        if (!std::isfinite(joint.scale)) {
            return false;
        }
    }
    out = std::move(joints);
    return true;
}

} // namespace SkeletonData

bool unpackSkeletonData(AvatarData& avatar, const QByteArray& value) {
    std::vector<SkeletonJointRecord> joints;
    if (!SkeletonData::unpack(value, joints)) {
        qCWarning(avatars) << "Refused skeleton trait of" << value.size() << "bytes for avatar"
                           << avatar.getSessionUUID();
        return false;
    }
    avatar.setSkeletonJoints(joints);
    avatar.markSkeletonTraitChanged();
    return true;
}
