#pragma once

// The avatar data record on the wire, in one place: the has-mask bits in record order with their
// names, sizes and rate slots, the detail levels, the caller's send state and the compact value
// encodings only this record uses. Writer, reader, rates and tests all read this table.

#include <array>
#include <cstdint>

#include <RateCounter.h>

namespace AvatarDataPacket {

using HasFlags = uint16_t;

enum Section : HasFlags {
    GlobalPosition = 0x0001,
    BoundingBox = 0x0002,
    Orientation = 0x0004,
    Scale = 0x0008,
    LookAtPosition = 0x0010,
    AudioLoudness = 0x0020,
    SensorToWorldMatrix = 0x0040,
    AdditionalFlags = 0x0080,
    ParentInfo = 0x0100,
    LocalPosition = 0x0200,
    HandControllers = 0x0400,
    FaceTracker = 0x0800,
    JointDataSection = 0x1000,
    JointDefaultPoseFlags = 0x2000,
    FarGrabJoints = 0x4000,
};

// Slots of a SectionRates set, in the order the rates are named.
enum RateSlot : int {
    GlobalPositionRate,
    LocalPositionRate,
    HandControllersRate,
    BoundingBoxRate,
    OrientationRate,
    ScaleRate,
    LookAtPositionRate,
    AudioLoudnessRate,
    SensorToWorldMatrixRate,
    AdditionalFlagsRate,
    ParentInfoRate,
    FaceTrackerRate,
    JointDataRate,
    JointDefaultPoseFlagsRate,
    FarGrabJointsRate,
    RateSlotCount
};

struct SectionInfo {
    Section bit;
    const char* name; // as warnings name it
    int size;         // fixed size; 0 for the variable sections
    RateSlot rate;
};

// Record order: far grab (0x4000) travels inside the joint data, before the default-pose flags.
constexpr std::array<SectionInfo, 15> SECTIONS{{
    {GlobalPosition, "AvatarGlobalPosition", 12, GlobalPositionRate},
    {BoundingBox, "AvatarBoundingBox", 24, BoundingBoxRate},
    {Orientation, "AvatarOrientation", 6, OrientationRate},
    {Scale, "AvatarScale", 2, ScaleRate},
    {LookAtPosition, "LookAtPosition", 12, LookAtPositionRate},
    {AudioLoudness, "AudioLoudness", 1, AudioLoudnessRate},
    {SensorToWorldMatrix, "SensorToWorldMatrix", 20, SensorToWorldMatrixRate},
    {AdditionalFlags, "AdditionalFlags", 2, AdditionalFlagsRate},
    {ParentInfo, "ParentInfo", 18, ParentInfoRate},
    {LocalPosition, "AvatarLocalPosition", 12, LocalPositionRate},
    {HandControllers, "HandControllers", 24, HandControllersRate},
    {FaceTracker, "FaceTrackerInfo", 0, FaceTrackerRate},
    {JointDataSection, "NumJoints", 0, JointDataRate},
    {FarGrabJoints, "FarGrabJoints", 84, FarGrabJointsRate},
    {JointDefaultPoseFlags, "JointDefaultPoseFlagsNumJoints", 0, JointDefaultPoseFlagsRate},
}};

constexpr const SectionInfo& section(Section bit) {
    for (const SectionInfo& info : SECTIONS) {
        if (info.bit == bit) {
            return info;
        }
    }
    return SECTIONS[0];
}

constexpr int SESSION_ID_SIZE = 16;
constexpr int HAS_FLAGS_SIZE = 2;
constexpr int MIN_SIZE_LIMIT = SESSION_ID_SIZE + HAS_FLAGS_SIZE;
constexpr int FACE_TRACKER_INFO_SIZE = 17;
constexpr int FAR_GRAB_JOINTS_SIZE = 84;
constexpr int HAND_CONTROLLER_SIZE = 12;
// Counts travel as one byte; larger lists are cut here so counts and contents agree.
constexpr int MAX_WIRE_COUNT = 255;

// Additional flags: what each item occupies in the u16.
constexpr HasFlags KEY_STATE_MASK = 0xC000;
constexpr int KEY_STATE_SHIFT = 14;
constexpr HasFlags HAND_STATE_MASK = 0x3000;
constexpr int HAND_STATE_SHIFT = 12;
constexpr HasFlags HAS_SCRIPTED_BLENDSHAPES = 0x0800;
constexpr HasFlags PROCEDURAL_SACCADE = 0x0400;
constexpr HasFlags HAS_PARENT = 0x0200;
constexpr HasFlags HAND_STATE_FINGER_POINTING = 0x0100;
constexpr HasFlags AUDIO_ENABLED_FACE_MOVEMENT = 0x0080;
constexpr HasFlags PROCEDURAL_EYE_FACE_MOVEMENT = 0x0040;
constexpr HasFlags PROCEDURAL_BLINK_FACE_MOVEMENT = 0x0020;
constexpr HasFlags COLLIDE_WITH_OTHER_AVATARS = 0x0010;
constexpr HasFlags HAS_HERO_PRIORITY = 0x0008;

constexpr int SENSOR_TO_WORLD_SCALE_RADIX = 10;
constexpr int HAND_CONTROLLER_RADIX = 12;
constexpr int TRANSLATION_RADIX = 14;

// Bytes for the validity bits of n joints: ((n - 1) >> 3) + 1, so 0 for none.
constexpr int validityBytes(int jointCount) {
    return ((jointCount - 1) >> 3) + 1;
}

// The largest record a writer can produce for these counts (session ID included).
constexpr int maxRecordSize(int jointCount, int coefficientCount) {
    return 258 + 4 * (validityBytes(jointCount) + 3 * jointCount + coefficientCount);
}

// Logarithmic loudness byte: 1024 is 195, 0 is 0, large values saturate at 255.
uint8_t packLoudness(float loudness);
float unpackLoudness(uint8_t packed);

} // namespace AvatarDataPacket

enum class RecordDetail : int {
    HeaderOnly = 0,
    PositionAndLoudness = 1,
    MinimumData = 2,
    CullSmallChanges = 3,
    ExactChanges = 4,
    SendEverything = 5,
};

// Kept by a caller that spreads one avatar's record over several packets.
struct RecordSendState {
    AvatarDataPacket::HasFlags pendingSections{0};
    bool includeSessionId{false};
    int32_t nextRotationJoint{0};
    int32_t nextTranslationJoint{0};
};

using SectionRateCounter = RateCounter<1000, 2>;
using SectionRates = std::array<SectionRateCounter, AvatarDataPacket::RateSlotCount>;
