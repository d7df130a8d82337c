#include "SharedUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <QtCore/QDebug>
#include <QtCore/QString>

namespace shared_util {

constexpr std::array<unsigned char, 256> makeBitCountTable() {
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        int count = 0;
        for (int bit = 0; bit < 8; ++bit) {
            count += (byte >> bit) & 1;
        }
        table[byte] = static_cast<unsigned char>(count);
    }
    return table;
}
constexpr std::array<unsigned char, 256> BIT_COUNT_TABLE = makeBitCountTable();

// The two limits of the packed ranges and the scales of their halves.
constexpr float SMALL_LIMIT = 10.0f;
constexpr float LARGE_LIMIT = 1000.0f;
constexpr float POSITIVE_SCALE = 32767.0f;
constexpr float NEGATIVE_SCALE = 32768.0f;

// Whole values beyond 16 bits are pinned to the nearest end: a plain conversion is undefined and
// in practice wraps a large clip distance into a small positive one.
void writeClampedInt16(unsigned char* buffer, float value) {
    const auto packed = static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
    memcpy(buffer, &packed, sizeof(packed));
}
int16_t readInt16(const unsigned char* buffer) {
    int16_t value;
    memcpy(&value, buffer, sizeof(value));
    return value;
}

std::mutex& simulationSessionLock() {
    static std::mutex lock;
    return lock;
}
QUuid& simulationSessionStorage() {
    static QUuid id;
    return id;
}

bool isAsciiLetterOrDigit(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

} // namespace shared_util

int isBitSetFromLeft(unsigned char byte, int bitIndex) {
    return (byte >> (7 - bitIndex)) & 1;
}

int isBitSetFromLeft16(uint16_t word, int bitIndex) {
    return (word >> (15 - bitIndex)) & 1;
}

void setBitFromLeft(unsigned char& byte, int bitIndex) {
    byte = static_cast<unsigned char>(byte | (1 << (7 - bitIndex)));
}

void setBitFromLeft16(uint16_t& word, int bitIndex) {
    word = static_cast<uint16_t>(word | (1 << (15 - bitIndex)));
}

void clearBitFromLeft(unsigned char& byte, int bitIndex) {
    byte = static_cast<unsigned char>(byte & ~(1 << (7 - bitIndex)));
}

int twoBitsFromLeft16(uint16_t word, int bitIndex) {
    return (word >> (14 - bitIndex)) & 3;
}

void setTwoBitsFromLeft16(uint16_t& word, int bitIndex, int value) {
    word = static_cast<uint16_t>(word | ((value & 3) << (14 - bitIndex)));
}

int bitCountOfByte(unsigned char byte) {
    return shared_util::BIT_COUNT_TABLE[byte];
}

int nthSetBitPosition(unsigned char byte, int k) {
    if (k < 1 || k > 8) {
        return -1;
    }
    int seen = 0;
    for (int position = 0; position < 8; ++position) {
        if (isBitSetFromLeft(byte, position) && ++seen == k) {
            return position;
        }
    }
    return -1;
}

int packClipValueToTwoBytes(unsigned char* buffer, float clipValue) {
    using namespace shared_util;
    const float packed =
        clipValue < SMALL_LIMIT ? std::floor(clipValue * POSITIVE_SCALE / SMALL_LIMIT) : -std::floor(clipValue);
    writeClampedInt16(buffer, packed);
    return sizeof(int16_t);
}

int unpackClipValueFromTwoBytes(const unsigned char* buffer, float& clipValue) {
    using namespace shared_util;
    const int16_t packed = readInt16(buffer);
    clipValue = packed > 0 ? packed / POSITIVE_SCALE * SMALL_LIMIT : -static_cast<float>(packed);
    return sizeof(int16_t);
}

int packTwoRangeValueToTwoBytes(unsigned char* buffer, float value) {
    using namespace shared_util;
    const float packed =
        value < SMALL_LIMIT
            ? std::floor(value * POSITIVE_SCALE / SMALL_LIMIT)
            : std::floor((std::min(value, LARGE_LIMIT) - SMALL_LIMIT) * (-NEGATIVE_SCALE / LARGE_LIMIT));
    writeClampedInt16(buffer, packed);
    return sizeof(int16_t);
}

int unpackTwoRangeValueFromTwoBytes(const unsigned char* buffer, float& value) {
    using namespace shared_util;
    const int16_t packed = readInt16(buffer);
    value = packed > 0 ? packed / POSITIVE_SCALE * SMALL_LIMIT : SMALL_LIMIT - packed / NEGATIVE_SCALE * LARGE_LIMIT;
    return sizeof(int16_t);
}

float randFloat() {
    return (std::rand() % 10000) / 10000.0f;
}

float randFloatInRange(float min, float max) {
    return randFloat() * (max - min) + min;
}

int randIntInRange(int min, int max) {
    return min + std::rand() % (max - min + 1);
}

bool randomChance(float interval, float elapsed) {
    return elapsed / interval > randFloat();
}

int32_t collisionMaskForGroup(int32_t group) {
    constexpr int32_t allGroups = 0x7FFFFFFF;
    switch (group) {
    case COLLISION_GROUP_STATIC:
    case COLLISION_GROUP_KINEMATIC:
        return allGroups & ~(COLLISION_GROUP_STATIC | COLLISION_GROUP_KINEMATIC);
    case COLLISION_GROUP_DYNAMIC:
        return allGroups;
    case COLLISION_GROUP_MY_AVATAR:
        return allGroups & ~COLLISION_GROUP_MY_AVATAR;
    case COLLISION_GROUP_OTHER_AVATAR:
        return COLLISION_GROUP_DYNAMIC | COLLISION_GROUP_MY_AVATAR;
    case COLLISION_GROUP_DETAILED_AVATAR:
        return COLLISION_GROUP_DETAILED_RAY;
    case COLLISION_GROUP_DETAILED_RAY:
        return COLLISION_GROUP_DETAILED_AVATAR;
    default:
        return 0;
    }
}

QUuid simulationSessionId() {
    std::lock_guard<std::mutex> lock(shared_util::simulationSessionLock());
    return shared_util::simulationSessionStorage();
}

void setSimulationSessionId(const QUuid& id) {
    std::lock_guard<std::mutex> lock(shared_util::simulationSessionLock());
    shared_util::simulationSessionStorage() = id.isNull() ? selfAvatarId : id;
}

void logBufferBits(const unsigned char* buffer, int length, QDebug* stream) {
    for (int i = 0; i < length; ++i) {
        const unsigned char byte = buffer[i];
        QString line = QStringLiteral("[ %1").arg(byte, 3, 10, QLatin1Char(' '));
        if (shared_util::isAsciiLetterOrDigit(byte)) {
            line += QStringLiteral(" (%1)   : ").arg(QLatin1Char(static_cast<char>(byte)));
        } else {
            line += QStringLiteral(" (0x%1): ").arg(byte, 2, 16, QLatin1Char('0'));
        }
        line += QStringLiteral("%1 ]").arg(byte, 8, 2, QLatin1Char('0'));
        if (stream) {
            stream->nospace().noquote() << line << '\n';
        } else {
            qDebug().nospace().noquote() << line;
        }
    }
}
