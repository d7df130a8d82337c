#pragma once

// Eight 16-bit linear congruential lanes stepped together; the difference of two lanes is
// triangular noise below one 16-bit step.

#include <cstdint>

class LaneDither {
public:
    explicit LaneDither(const uint16_t (&start)[8]) {
        for (int i = 0; i < 8; ++i) {
            _lanes[i] = start[i];
        }
    }

    void step() {
        static constexpr uint16_t MULTIPLIERS[8] = {0xf259, 0x75e9, 0x9439, 0x4bf5, 0xa511, 0xe8a9, 0x9c59, 0x6255};
        static constexpr uint16_t INCREMENTS[8] = {0x6d6d, 0xcc57, 0x8059, 0xe1eb, 0xb325, 0x0069, 0x8001, 0x3619};
        for (int i = 0; i < 8; ++i) {
            // Unsigned arithmetic: the lanes wrap, and 16-bit operands would multiply as (overflowing) int.
            _lanes[i] = uint16_t(uint32_t(_lanes[i]) * MULTIPLIERS[i] + INCREMENTS[i]);
        }
    }

    // Value j (0 to 3) of the current step.
    float value(int j) const { return float(int(_lanes[j]) - int(_lanes[j + 4])) * (1.0f / 65536.0f); }

    // Dither values for a block of frames: groups of four share one step, each leftover frame steps once.
    template <typename Apply>
    void forFrames(int frames, Apply apply) {
        int i = 0;
        for (; i + 4 <= frames; i += 4) {
            step();
            for (int j = 0; j < 4; ++j) {
                apply(i + j, value(j));
            }
        }
        for (; i < frames; ++i) {
            step();
            apply(i, value(0));
        }
    }

private:
    uint16_t _lanes[8];
};

// Round to nearest (ties to even) and saturate; NaN becomes 0.
inline int16_t floatToInt16(float value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 32767.0f) {
        return 32767;
    }
    if (value <= -32768.0f) {
        return -32768;
    }
    return int16_t(__builtin_lrintf(value));
}
