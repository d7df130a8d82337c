#include "AudioGainByte.h"

#include <cstring>

uint8_t packGainToByte(float gain) {
    // Silence, negative gains and NaN.
    if (!(gain > 0.0f)) {
        return 0;
    }
    // log2 from the exponent and a quartic in the mantissa, in this exact order: peers decode the byte.
    int32_t bits = 0;
    std::memcpy(&bits, &gain, sizeof bits);
    const int32_t exponent = (bits >> 23) - 127;
    const int32_t mantissaBits = (bits & 0x7fffff) | 0x3f800000;
    float mantissa = 0.0f;
    std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
    const float m = mantissa - 1.0f;
    const float log2Gain = ((((0.321189f - m * 0.082130715f) * m - 0.677784f) * m + 1.4387257f) * m) + float(exponent);
    const float steps = log2Gain * 12.0412f + 195.0f + 0.5f;
    if (steps < 0.0f) {
        return 0;
    }
    return steps > 255.0f ? 255 : uint8_t(int(steps));
}
