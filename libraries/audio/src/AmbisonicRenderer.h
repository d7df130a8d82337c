#pragma once

// Binaural rendering of a first-order ambisonic sound field (W, Y, Z, X input) for headphones:
// rotation by the source's orientation, then long per-ear filters in the frequency domain.

#include <cstdint>

class AmbisonicRenderer {
public:
    static constexpr int BLOCK = 240;
    static constexpr int HISTORY = 272;

    AmbisonicRenderer() = default;

    // Adds 240 interleaved stereo frames into output; (w, x, y, z) is a unit quaternion in the field's axes.
    void render(const int16_t* input, float* output, int profile, float w, float x, float y, float z, float gain,
                int frameCount);

private:
    float _overlapHistory[4][HISTORY]{};
    float _previousMatrix[4][4]{};
    bool _resetPending{true};
};
