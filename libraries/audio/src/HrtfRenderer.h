#pragma once

// Binaural rendering of one mono source for headphones: head-related filters by azimuth, the
// interaural delay, near-field and distance shaping, cross-faded from block to block.

#include <cstdint>

class HrtfRenderer {
public:
    static constexpr int BLOCK = 240;

    HrtfRenderer() = default;

    // All three add 240 interleaved stereo frames into output.
    void render(const int16_t* input, float* output, int profile, float azimuth, float distance, float gain,
                int frameCount, float referenceDistance = 256.0f);
    void renderFlat(const int16_t* input, float* output, float gain, int frameCount);
    void renderStereo(const int16_t* input, float* output, float gain, int frameCount);

private:
    void computeEarFilters(int profile, float azimuth, float distance, float gain, float filterPosition,
                           float (*impulse)[64], float (*coefficients)[8], int* delays, int firstChannel);
    void gainRamp(const int16_t* input, float* output, float gain, bool stereo);

    float _inputHistory[64]{};
    float _delayHistory[4][24]{};
    float _filterState[3][8]{};
    float _previousAzimuth{0};
    float _previousDistance{0};
    float _previousGain{0};
    float _previousFilterPosition{0};
    bool _resetPending{true};
};
