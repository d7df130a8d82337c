#pragma once

// The compiled-in head data: per profile, the point-source responses and time differences and the
// ambisonic decoding spectra.

namespace hrtf {

constexpr int PROFILE_COUNT = 25;
constexpr int AZIMUTHS = 72;
constexpr int TAPS = 64;
constexpr int AMBISONIC_TAPS = 273;
constexpr int SPECTRUM = 512;

struct HrtfProfile {
    const float* itd;                      // [AZIMUTHS], samples at 24000 Hz, positive with the source on the right
    const float (*impulse)[2][TAPS];       // [AZIMUTHS][ear][tap]
    const float (*ambisonic)[2][SPECTRUM]; // [plane W, X, Y, Z][ear][packed spectrum]
};

// Profile index 0 to 24; every index names the one measured head for now.
const HrtfProfile& profile(int index);

} // namespace hrtf
