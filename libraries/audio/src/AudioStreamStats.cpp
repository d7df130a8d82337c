#include "AudioStreamStats.h"

#include <cstring>

#include <QtCore/QtEndian>

namespace {

template <typename T>
void put(char* out, int offset, T value) {
    qToLittleEndian(value, out + offset);
}

template <typename T>
T get(const char* data, int offset) {
    return qFromLittleEndian<T>(data + offset);
}

void putFloat(char* out, int offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put(out, offset, bits);
}

float getFloat(const char* data, int offset) {
    const uint32_t bits = get<uint32_t>(data, offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The identifier in memory order: 32-bit, 16-bit and 16-bit fields little-endian, then 8 bytes.
void putUuid(char* out, int offset, const QUuid& id) {
    put(out, offset, uint32_t(id.data1));
    put(out, offset + 4, uint16_t(id.data2));
    put(out, offset + 6, uint16_t(id.data3));
    std::memcpy(out + offset + 8, id.data4, 8);
}

QUuid getUuid(const char* data, int offset) {
    uchar tail[8];
    std::memcpy(tail, data + offset + 8, 8);
    return QUuid(get<uint32_t>(data, offset), get<uint16_t>(data, offset + 4), get<uint16_t>(data, offset + 6), tail[0],
                 tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
}

} // namespace

void AudioStreamStats::write(char* out) const {
    std::memset(out, 0, WIRE_SIZE);
    put(out, 0, streamType);
    putUuid(out, 4, streamIdentifier);
    put(out, 24, timeGapMin);
    put(out, 32, timeGapMax);
    putFloat(out, 40, timeGapAverage);
    put(out, 48, timeGapWindowMin);
    put(out, 56, timeGapWindowMax);
    putFloat(out, 64, timeGapWindowAverage);
    put(out, 68, framesAvailable);
    put(out, 72, framesAvailableAverage);
    put(out, 74, unplayedMsMax);
    put(out, 76, desiredJitterBufferFrames);
    put(out, 80, starveCount);
    put(out, 84, consecutiveNotMixedCount);
    put(out, 88, overflowCount);
    put(out, 92, framesDropped);
    for (int i = 0; i < 7; ++i) {
        put(out, 96 + 4 * i, packetStats[i]);
        put(out, 124 + 4 * i, packetStatsWindow[i]);
    }
}

QByteArray AudioStreamStats::toBytes() const {
    QByteArray bytes(WIRE_SIZE, '\0');
    write(bytes.data());
    return bytes;
}

AudioStreamStats AudioStreamStats::read(const char* data) {
    AudioStreamStats s;
    s.streamType = get<int32_t>(data, 0);
    s.streamIdentifier = getUuid(data, 4);
    s.timeGapMin = get<uint64_t>(data, 24);
    s.timeGapMax = get<uint64_t>(data, 32);
    s.timeGapAverage = getFloat(data, 40);
    s.timeGapWindowMin = get<uint64_t>(data, 48);
    s.timeGapWindowMax = get<uint64_t>(data, 56);
    s.timeGapWindowAverage = getFloat(data, 64);
    s.framesAvailable = get<uint32_t>(data, 68);
    s.framesAvailableAverage = get<uint16_t>(data, 72);
    s.unplayedMsMax = get<uint16_t>(data, 74);
    s.desiredJitterBufferFrames = get<uint16_t>(data, 76);
    s.starveCount = get<uint32_t>(data, 80);
    s.consecutiveNotMixedCount = get<uint32_t>(data, 84);
    s.overflowCount = get<uint32_t>(data, 88);
    s.framesDropped = get<uint32_t>(data, 92);
    for (int i = 0; i < 7; ++i) {
        s.packetStats[i] = get<uint32_t>(data, 96 + 4 * i);
        s.packetStatsWindow[i] = get<uint32_t>(data, 124 + 4 * i);
    }
    return s;
}
