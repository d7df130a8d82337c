#include "EasingCurves.h"

#include <algorithm>
#include <cmath>

#include "Clock.h"

namespace easing_curves {
const float FADE_IN_USECS = 500000.0f;
// The exponential curve alone ends at 1 - 2^-11; the extra thousandth lets the fade reach 1.
const float FADE_IN_OVERSHOOT = 1.001f;
} // namespace easing_curves

float fadeInRatio(std::uint64_t startTime) {
    return fadeInRatio(startTime, microsecondsSinceEpoch());
}

float fadeInRatio(std::uint64_t startTime, std::uint64_t now) {
    const float elapsed = float(now - startTime) / easing_curves::FADE_IN_USECS;
    const float x = std::min(1.0f, elapsed) * 2.0f;
    const float y = x < 1.0f ? std::pow(2.0f, 10.0f * (x - 1.0f)) : 2.0f - std::pow(2.0f, -10.0f * (x - 1.0f));
    return std::min(1.0f, y * 0.5f * easing_curves::FADE_IN_OVERSHOOT);
}

float easeInOutQuad(float x) {
    return x < 0.5f ? 2.0f * x * x : (4.0f - 2.0f * x) * x - 1.0f;
}
