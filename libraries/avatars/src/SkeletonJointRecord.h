#pragma once

// One joint of the skeleton description an avatar sends as its skeleton trait, and the binary
// value that carries the whole list.

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <QtCore/QByteArray>
#include <QtCore/QString>

class AvatarData;

class SkeletonJointRecord {
public:
    int32_t nameOffset{0}; // in the joined names, UTF-16 code units
    int32_t nameLength{0};
    int32_t kind{0}; // bit 0: has a parent; bit 1: the model's per-joint flag
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float scale{1.0f};
    int32_t index{0};
    int32_t parent{-1};
    QString name;
};

namespace SkeletonData {
constexpr int HEADER_SIZE = 11;
constexpr int ENTRY_SIZE = 22;
constexpr int MAX_JOINTS = 255;
constexpr int MAX_NAME_LENGTH = 255;
constexpr int MAX_NAMES_BYTES = 65535;
// Floor of the translation unit, so that an all-zero or all-negative skeleton never divides by 0.
constexpr float MIN_UNIT = 0.001f;

// At most 255 joints, names of at most 255 code units; a name that would push the names block
// past 65,535 bytes travels empty.
QByteArray pack(const std::vector<SkeletonJointRecord>& joints);
// False, with out untouched, when the value is cut short, holds a non-finite unit or a name range
// outside its names.
bool unpack(const QByteArray& value, std::vector<SkeletonJointRecord>& out);
} // namespace SkeletonData

// Replaces the avatar's skeleton description with the one the value describes; a value that does
// not read whole changes nothing.
bool unpackSkeletonData(AvatarData& avatar, const QByteArray& value);
