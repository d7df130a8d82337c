#pragma once

// The statistics record of one audio stream and its 152-byte little-endian wire image.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

struct AudioStreamStats {
    static constexpr int WIRE_SIZE = 152;

    int32_t streamType{-1}; // 0 microphone, other values injector; -1 a stream's own record
    QUuid streamIdentifier;
    uint64_t timeGapMin{0};
    uint64_t timeGapMax{0};
    float timeGapAverage{0.0f};
    uint64_t timeGapWindowMin{0};
    uint64_t timeGapWindowMax{0};
    float timeGapWindowAverage{0.0f};
    uint32_t framesAvailable{0};
    uint16_t framesAvailableAverage{0};
    uint16_t unplayedMsMax{0};
    uint16_t desiredJitterBufferFrames{0};
    uint32_t starveCount{0};
    uint32_t consecutiveNotMixedCount{0};
    uint32_t overflowCount{0};
    uint32_t framesDropped{0};
    uint32_t packetStats[7]{};       // received, unreasonable, early, late, lost, recovered, expected received
    uint32_t packetStatsWindow[7]{}; // the same over the history window

    // Writes the record at `out` (WIRE_SIZE bytes), padding zeroed.
    void write(char* out) const;
    QByteArray toBytes() const;
    // Reads a record written by `write`; `data` holds at least WIRE_SIZE bytes.
    static AudioStreamStats read(const char* data);
};
