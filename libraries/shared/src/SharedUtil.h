#pragma once

// Small helpers for compact records, simulation and debugging: bit access counted from the most
// significant bit, two-byte packings of bounded floats, the shared pseudo-random numbers, physics
// collision masks, the simulation session identifier and a bit dump of byte buffers.

#include <cstdint>

#include <QtCore/QUuid>

class QDebug;

// The local user's own avatar, whatever network identifier it has: as a parent, as the simulation
// session when none is known, and in avatar look-ups.
constexpr QUuid selfAvatarId{0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

// Bit n counted from the most significant bit (n = 0 is the top bit). Results are 0 or 1.
int isBitSetFromLeft(unsigned char byte, int bitIndex);
int isBitSetFromLeft16(uint16_t word, int bitIndex);
void setBitFromLeft(unsigned char& byte, int bitIndex);
void setBitFromLeft16(uint16_t& word, int bitIndex);
void clearBitFromLeft(unsigned char& byte, int bitIndex);
// Bits n and n + 1 as a number 0-3, bit n the more significant.
int twoBitsFromLeft16(uint16_t word, int bitIndex);
// ORs the low two bits of value into bits n and n + 1; bits already set stay set.
void setTwoBitsFromLeft16(uint16_t& word, int bitIndex, int value);
int bitCountOfByte(unsigned char byte);
// Position (from the left) of the k-th set bit, k counted from 1; -1 when there is no such bit.
int nthSetBitPosition(unsigned char byte, int k);

// Two-byte packings of non-negative values; each returns the number of bytes written or read (2).
// Clip values: below 10 to about 0.0003, above in whole units.
int packClipValueToTwoBytes(unsigned char* buffer, float clipValue);
int unpackClipValueFromTwoBytes(const unsigned char* buffer, float& clipValue);
// Two ranges: below 10 to about 0.0003, 10 to 1000 to about 0.03, clamped above 1000.
int packTwoRangeValueToTwoBytes(unsigned char* buffer, float value);
int unpackTwoRangeValueFromTwoBytes(const unsigned char* buffer, float& value);

// Draws from the process's one shared generator (std::rand), which is never seeded here.
float randFloat();
float randFloatInRange(float min, float max);
int randIntInRange(int min, int max);
// Whether an event expected once per interval happens within this step of elapsed time.
bool randomChance(float interval, float elapsed);

// Collision groups, named as entity properties name them.
enum CollisionGroup : int32_t {
    COLLISION_GROUP_STATIC = 1,
    COLLISION_GROUP_DYNAMIC = 2,
    COLLISION_GROUP_KINEMATIC = 4,
    COLLISION_GROUP_MY_AVATAR = 8,
    COLLISION_GROUP_OTHER_AVATAR = 16,
    COLLISION_GROUP_DETAILED_AVATAR = 32,
    COLLISION_GROUP_DETAILED_RAY = 64,
};
// The groups an object of the given group collides with; 0 for an unknown group.
int32_t collisionMaskForGroup(int32_t group);

// The session that decides simulation ownership. A copy, so readers on other threads always see
// a whole identifier.
QUuid simulationSessionId();
// A null id means the own avatar's session: selfAvatarId is stored in its place.
void setSimulationSessionId(const QUuid& id);

// One debug line per byte: decimal, character or hexadecimal, and its 8 bits. Written into the
// given stream, or as messages of the default category when there is none.
void logBufferBits(const unsigned char* buffer, int length, QDebug* stream = nullptr);
