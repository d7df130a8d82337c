#pragma once

// The MPEG audio decoder's two heap objects and the helpers its layers share; private to the decoder.

#include <cstddef>
#include <cstdint>

#include "Mp3Decoder.h"

struct Mp3Cursor {
    uint64_t bit{0}; // bits consumed from the buffer's start
};

struct Mp3BitStream {
    const uint8_t* data;
    uint64_t size;
    Mp3Cursor committed;
    Mp3Cursor read;

    uint64_t available(const Mp3Cursor& cursor) const { return size * 8 - cursor.bit; }
    uint64_t available() const { return cursor() <= size * 8 ? size * 8 - cursor() : 0; }
    uint64_t cursor() const { return read.bit; }
    void reset() { read = committed; }
    void commit() { committed = read; }

    // Up to 32 bits, most significant first; bits past the buffer read as zero.
    uint32_t bits(int count) {
        const uint64_t at = read.bit;
        read.bit += uint64_t(count);
        if (count == 0) {
            return 0;
        }
        const uint64_t first = at >> 3;
        if (first + 5 <= size) {
            uint64_t window = 0;
            for (int i = 0; i < 5; ++i) {
                window = (window << 8) | data[first + i];
            }
            return uint32_t((window >> (40 - (at & 7) - uint64_t(count))) & ((uint64_t(1) << count) - 1));
        }
        uint32_t value = 0;
        for (uint64_t bit = at; bit < at + uint64_t(count); ++bit) {
            value = (value << 1) | (bit < size * 8 ? (data[bit >> 3] >> (7 - (bit & 7))) & 1u : 0u);
        }
        return value;
    }
    void skipBits(uint64_t count) { read.bit += count; }
    void alignToByte() { read.bit = (read.bit + 7) & ~uint64_t(7); }
    // Moves the committed position to the given bit (never backwards).
    void consumeTo(uint64_t bit) {
        if (bit > committed.bit) {
            committed.bit = bit > size * 8 ? size * 8 : bit;
        }
        read = committed;
    }
};

namespace mp3_detail {

constexpr int RESERVOIR_BYTES = 4096;
constexpr int RESERVOIR_PADDING = 8; // lets the bit reader load whole words at the end

// Synthesis filterbank state of one channel: the last 16 blocks of 64 values, held twice so that the
// 1024 values a window needs are always contiguous from the write offset.
struct SynthesisState {
    float history[2048];
    int offset;
};

} // namespace mp3_detail

struct Mp3Decoder {
    Mp3BitStream* stream;
    bool needSync;
    bool needHeader;
    bool syncLost;
    int lockedLayer;
    Mp3FrameHeader header;
    int freeFormatKbps;
    bool freeFormatMeasured;

    // Layer II: the allocation table chosen for the current frame.
    int allocationTable;
    int subbandLimit;

    // Layer III.
    uint8_t reservoir[mp3_detail::RESERVOIR_BYTES + mp3_detail::RESERVOIR_PADDING];
    int reservoirBytes;
    float overlap[2][32][18];

    mp3_detail::SynthesisState synthesis[2];
    int16_t* output;
    int outputIndex;
};

namespace mp3_detail {

// Builds the shared tables once; every decoder creation calls it.
void prepareTables();

// Synthesises 32 samples of one channel from 32 subband samples and writes them, interleaved, at the
// decoder's output index.
void synthesize(Mp3Decoder* decoder, int channel, const float* subbands);
// Advances the output index past the 32 samples of each channel just written.
inline void advanceOutput(Mp3Decoder* decoder) {
    decoder->outputIndex += 32 * decoder->header.channels;
}

int decodeLayer3(Mp3Decoder* decoder);

} // namespace mp3_detail
