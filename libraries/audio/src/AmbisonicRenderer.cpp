#include "AmbisonicRenderer.h"

#include <cmath>
#include <cstring>

#include "AudioFFT.h"
#include "HrtfKernelSet.h"

using namespace hrtf;

namespace {

struct RotationWindow {
    float values[BLOCK];
    RotationWindow() {
        for (int n = 0; n < BLOCK; ++n) {
            values[n] = float(0.5 * (1 + std::cos(M_PI * (n + 1) / BLOCK)));
        }
        values[BLOCK - 1] = 0.0f;
    }
};

const float* rotationWindow() {
    static const RotationWindow window;
    return window.values;
}

const bool rotationWindowReady = (rotationWindow(), true);

} // namespace

void AmbisonicRenderer::render(const int16_t* input, float* output, int profileIndex, float w, float x, float y,
                               float z, float gain, int frameCount) {
    Q_UNUSED(frameCount);
    if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(gain) ||
        profileIndex < 0 || profileIndex >= PROFILE_COUNT) {
        return;
    }
    const Kernels& k = kernels();

    alignas(32) float planes[4][BLOCK];
    for (int n = 0; n < BLOCK; ++n) {
        const int16_t* frame = input + 4 * n;
        planes[0][n] = float(frame[0]) * (1.0f / 32768.0f) * 0.70710677f;
        planes[1][n] = float(frame[3]) * (1.0f / 32768.0f);
        planes[2][n] = float(frame[1]) * (1.0f / 32768.0f);
        planes[3][n] = float(frame[2]) * (1.0f / 32768.0f);
    }

    const float m[4][4] = {
        {gain, 0, 0, 0},
        {0, gain * (1 - 2 * (y * y + z * z)), gain * 2 * (x * y - z * w), gain * 2 * (x * z + y * w)},
        {0, gain * 2 * (x * y + z * w), gain * (1 - 2 * (x * x + z * z)), gain * 2 * (y * z - x * w)},
        {0, gain * 2 * (x * z - y * w), gain * 2 * (y * z + x * w), gain * (1 - 2 * (x * x + y * y))},
    };
    if (_resetPending) {
        std::memcpy(_previousMatrix, m, sizeof(m));
    }
    k.rotateAmbisonicField(planes, m, _previousMatrix, rotationWindow());
    std::memcpy(_previousMatrix, m, sizeof(m));

    const HrtfProfile& head = profile(profileIndex);
    alignas(32) float left[SPECTRUM] = {}, right[SPECTRUM] = {};
    for (int c = 0; c < 4; ++c) {
        alignas(32) float buffer[SPECTRUM];
        std::memcpy(buffer, _overlapHistory[c], sizeof(_overlapHistory[c]));
        std::memcpy(buffer + HISTORY, planes[c], sizeof(planes[c]));
        std::memcpy(_overlapHistory[c], buffer + SPECTRUM - HISTORY, sizeof(_overlapHistory[c]));
        forwardRealFft(buffer);
        k.spectralMultiplyAccumulate(buffer, head.ambisonic[c][0], head.ambisonic[c][1], left, right);
    }
    inverseRealFft(left);
    inverseRealFft(right);
    for (int n = 0; n < BLOCK; ++n) {
        output[2 * n] += left[HISTORY + n];
        output[2 * n + 1] += right[HISTORY + n];
    }
    _resetPending = false;
}
