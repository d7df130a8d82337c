#include "AvatarDataPacket.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AvatarDataPacket {

uint8_t packLoudness(float loudness) {
    if (!(loudness > 0.0f)) {
        return 0;
    }
    const float x = loudness / 1024.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int exponent = int((bits >> 23) & 0xff) - 127;
    const float t = float(bits & 0x7fffff) / float(1 << 23);
    const float p = (((0.321189f - 0.08213072f * t) * t - 0.677784f) * t + 1.4387257f) * t;
    const float log = float(exponent) + p;
    const float value = log * 12.0412f + 195.0f + 0.5f;
    return uint8_t(std::clamp(value, 0.0f, 255.0f));
}

float unpackLoudness(uint8_t packed) {
    if (packed == 0) {
        return 0.0f;
    }
    const float z = float(int(packed) - 195) * 0.0830482f + 127.0f;
    const int k = int(z);
    const float f = z - float(k);
    const float mantissa = 1.0f + f * (0.6930321f + f * (0.2413798f + f * (0.05203237f + f * 0.013555747f)));
    return std::ldexp(1.0f, std::max(k, 0) - 127) * mantissa * 1024.0f;
}

} // namespace AvatarDataPacket
