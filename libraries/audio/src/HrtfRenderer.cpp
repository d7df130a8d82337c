#include "HrtfRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "HrtfKernelSet.h"

using namespace hrtf;

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 6.28318530717959f;

struct Window {
    float values[BLOCK];
    Window() {
        for (int n = 0; n < BLOCK; ++n) {
            values[n] = n < 8 ? 1.0f : float(0.5 * (1 + std::cos(M_PI * (n - 7) / 233.0)));
        }
    }
};

const float* crossfadeWindow() {
    static const Window window;
    return window.values;
}

const bool windowReady = (crossfadeWindow(), true);

// Left-ear azimuth offset per unit of near-field strength, eight quadratic segments.
const float PARALLAX[8][3] = {
    {1.871901e-2f, 9.726397e-2f, 8.074895e-2f},   {6.699583e-2f, 0.3197543f, 0.3369633f},
    {-6.698985e-2f, -0.1011788f, 6.359474e-3f},   {-1.872734e-2f, -2.035757e-2f, 4.006563e-2f},
    {-5.519051e-3f, -1.874441e-2f, 4.006563e-2f}, {-1.201296e-3f, -2.510359e-2f, 4.239671e-2f},
    {1.198959e-3f, -3.264238e-2f, 4.831622e-2f},  {5.51964e-3f, -5.342487e-2f, 7.329689e-2f},
};

const float SHELF[9][3] = {
    {8.410604e-3f, -2.62748e-4f, -0.9918522f}, {1.675891e-2f, -5.2959e-4f, -0.9837707f},
    {3.327061e-2f, -1.07535e-3f, -0.9678047f}, {6.556774e-2f, -2.213762e-3f, -0.936646f},
    {0.1273616f, -4.667324e-3f, -0.8773057f},  {0.2405364f, -1.020183e-2f, -0.7696654f},
    {0.4308582f, -2.324305e-2f, -0.5923849f},  {0.7032381f, -5.415791e-2f, -0.3509198f},
    {1.0f, -0.1231447f, -0.1231447f},
};

const float DISTANCE[33][5] = {
    {0.9996583f, 1.364452f, 0.4299107f, 1.364398f, 0.4296229f},
    {0.9990602f, 1.262721f, 0.3631477f, 1.262502f, 0.3624268f},
    {0.9974548f, 1.13783f, 0.2891398f, 1.136963f, 0.2874621f},
    {0.9932384f, 0.9872078f, 0.2089944f, 0.9839051f, 0.2055356f},
    {0.9825458f, 0.8153688f, 0.1271136f, 0.803632f, 0.1213961f},
    {0.9572357f, 0.6404312f, 5.341299e-2f, 0.603323f, 4.775683e-2f},
    {0.9052879f, 0.4902779f, 3.503226e-3f, 0.3924773f, 6.591773e-3f},
    {0.8204774f, 0.3736089f, -1.299747e-2f, 0.1678427f, 1.324616e-2f},
    {0.7032097f, 0.2836329f, -1.708773e-2f, -8.108119e-2f, 5.083603e-2f},
    {0.5685067f, 0.2128349f, -1.489372e-2f, -0.3461943f, 0.1126422f},
    {0.4355093f, 0.1558974f, -1.100251e-2f, -0.6105303f, 0.1909345f},
    {0.3186189f, 0.1108582f, -7.465319e-3f, -0.8569688f, 0.2789805f},
    {0.2244963f, 7.660601e-2f, -4.828929e-3f, -1.074508f, 0.3707815f},
    {0.1535045f, 5.164476e-2f, -3.038464e-3f, -1.259037f, 0.4611478f},
    {0.1025113f, 3.412043e-2f, -1.881809e-3f, -1.411321f, 0.5460708f},
    {6.720161e-2f, 2.218235e-2f, -1.155276e-3f, -1.534701f, 0.6229294f},
    {4.342029e-2f, 1.423931e-2f, -7.060306e-4f, -1.633457f, 0.6904104f},
    {2.773835e-2f, 9.050002e-3f, -4.305987e-4f, -1.71188f, 0.7482382f},
    {1.756362e-2f, 5.707254e-3f, -2.624537e-4f, -1.77384f, 0.7968489f},
    {1.104411e-2f, 3.57735e-3f, -1.599927e-4f, -1.822633f, 0.8370944f},
    {6.906931e-3f, 2.231661e-3f, -9.75848e-05f, -1.860976f, 0.8700174f},
    {4.301206e-3f, 1.387005e-3f, -5.95614e-05f, -1.891069f, 0.8966975f},
    {2.669607e-3f, 8.595333e-4f, -3.63798e-05f, -1.914666f, 0.9181589f},
    {1.65261e-3f, 5.314445e-4f, -2.22355e-05f, -1.933161f, 0.9353226f},
    {1.020952e-3f, 3.280036e-4f, -1.35987e-05f, -1.947652f, 0.9489868f},
    {6.297162e-4f, 2.021591e-4f, -8.3208e-06f, -1.959003f, 0.9598263f},
    {3.87918e-4f, 1.244611e-4f, -5.0936e-06f, -1.967894f, 0.9684009f},
    {2.387308e-4f, 7.65601e-05f, -3.1192e-06f, -1.974857f, 0.975169f},
    {1.468057e-4f, 4.70631e-05f, -1.9106e-06f, -1.98031f, 0.9805021f},
    {9.02227e-05f, 2.89155e-05f, -1.1706e-06f, -1.984581f, 0.9846988f},
    {5.54223e-05f, 1.77584e-05f, -7.174e-07f, -1.987925f, 0.9879977f},
    {3.40324e-05f, 1.09027e-05f, -4.397e-07f, -1.990544f, 0.9905887f},
    {2.08917e-05f, 6.692e-06f, -2.695e-07f, -1.992595f, 0.9926226f},
};

float parallax(int segment, float azimuth) {
    const float* q = PARALLAX[segment];
    return (q[0] * azimuth + q[1]) * azimuth + q[2];
}

int parallaxSegment(float azimuth) {
    return std::clamp(int(azimuth * 4.0f / PI + 4.0f), 0, 7);
}

// log2 of x >= 1 by exponent and a quartic in the mantissa.
float fastLog2(float x) {
    int exponent = 0;
    const float m = std::frexp(x, &exponent) * 2.0f; // [1, 2)
    const float f = m - 1.0f;
    return float(exponent - 1) + f * (1.4387257f + f * (-0.677784f + f * (0.321189f - 8.2130715e-2f * f)));
}

// Position in the 72-entry azimuth tables: entry and fraction.
void tablePosition(float azimuth, int& entry, int& next, float& fraction) {
    float p = azimuth * 11.459156f;
    if (p < 0) {
        p += 72.0f;
    }
    entry = int(p);
    fraction = p - float(entry);
    entry %= AZIMUTHS;
    if (entry < 0) {
        entry += AZIMUTHS;
    }
    next = (entry + 1) % AZIMUTHS;
}

// Azimuths from -2 pi up to 3 pi are taken as given (above pi reduced once by 2 pi); anything further
// out, such as an ear's azimuth pushed by a very close source, is brought back into one turn so no
// table index can leave its table.
float wrapAzimuth(float azimuth) {
    if (azimuth > PI) {
        azimuth -= TWO_PI;
    }
    if (azimuth < -TWO_PI || azimuth > PI) {
        azimuth = std::remainder(azimuth, TWO_PI);
    }
    return azimuth;
}

class FlushToZero {
public:
    FlushToZero() {
#if defined(__x86_64__)
        _saved = _mm_getcsr();
        _mm_setcsr(_saved | 0x8000);
#endif
    }
    ~FlushToZero() {
#if defined(__x86_64__)
        _mm_setcsr(_saved);
#endif
    }

private:
    unsigned _saved{0};
};

} // namespace

void HrtfRenderer::computeEarFilters(int profileIndex, float azimuth, float distance, float gain, float filterPosition,
                                     float (*impulse)[64], float (*coefficients)[8], int* delays, int first) {
    const HrtfProfile& head = profile(profileIndex);
    azimuth = wrapAzimuth(azimuth);
    const float d = std::max(distance, 0.125f);

    float earAzimuth[2] = {azimuth, azimuth};
    if (d < 2.0f) {
        const float k = (2.0f - d) / d;
        const int s = parallaxSegment(azimuth);
        earAzimuth[0] = wrapAzimuth(azimuth + parallax(s, azimuth) * k);
        earAzimuth[1] = wrapAzimuth(azimuth - parallax(7 - s, -azimuth) * k);
    }

    float earGain[2] = {1.0f, 1.0f};
    if (d < 1.0f) {
        const float t = (1.0f - d) * 1.0958904f;
        float left = azimuth + PI / 2;
        if (left > PI) {
            left -= TWO_PI;
        }
        float right = azimuth - PI / 2;
        if (right < -PI) {
            right += TWO_PI;
        }
        const float u[2] = {left * left, right * right};
        for (int ear = 0; ear < 2; ++ear) {
            const float q = u[ear] * (0.16247654f + u[ear] * (-1.7319245e-3f - 4.5233913e-4f * u[ear]));
            earGain[ear] = 1.0f - t * q;
        }
    }

    const Kernels& k = kernels();
    for (int ear = 0; ear < 2; ++ear) {
        int i, j;
        float f;
        tablePosition(earAzimuth[ear], i, j, f);
        k.interpolateImpulseResponse(head.impulse[i][ear], head.impulse[j][ear], f, gain * earGain[ear],
                                     impulse[first + ear]);
    }

    int i, j;
    float f;
    tablePosition(azimuth, i, j, f);
    const float itd = (1.0f - f) * head.itd[i] + f * head.itd[j];
    const int n = std::min(int(std::fabs(itd)), 24);
    const float D = std::fabs(itd) - float(int(std::fabs(itd))) + 2.0f;
    const float a1 = -2.0f * (D - 2.0f) / (D + 1.0f);
    const float a2 = (D - 1.0f) * (D - 2.0f) / ((D + 1.0f) * (D + 2.0f));
    const int allpassEar = itd >= 0 ? 0 : 1;
    for (int ear = 0; ear < 2; ++ear) {
        const int lane = first + ear;
        if (ear == allpassEar) {
            coefficients[0][lane] = a2;
            coefficients[1][lane] = a1;
            coefficients[2][lane] = 1.0f;
            coefficients[3][lane] = a1;
            coefficients[4][lane] = a2;
            delays[lane] = n;
        } else {
            coefficients[0][lane] = 0.0f;
            coefficients[1][lane] = 0.0f;
            coefficients[2][lane] = 1.0f;
            coefficients[3][lane] = 0.0f;
            coefficients[4][lane] = 0.0f;
            delays[lane] = 0;
        }
    }

    for (int ear = 0; ear < 2; ++ear) {
        const int lane = 4 + first + ear;
        if (d < 1.0f) {
            const float g = earGain[ear];
            int e = 0;
            float q = 0;
            if (g > 0.0f) {
                int exponent = 0;
                q = std::frexp(g, &exponent) * 2.0f - 1.0f;
                e = exponent - 1;
            } else {
                e = -100;
            }
            int index = e + 8;
            if (index < 0) {
                index = 0;
                q = 0.0f;
            } else if (index > 7) {
                index = 7;
                q = 1.0f;
            }
            const float* lo = SHELF[index];
            const float* hi = SHELF[index + 1];
            coefficients[0][lane] = lo[0] + q * (hi[0] - lo[0]);
            coefficients[1][lane] = lo[1] + q * (hi[1] - lo[1]);
            coefficients[2][lane] = 0.0f;
            coefficients[3][lane] = lo[2] + q * (hi[2] - lo[2]);
            coefficients[4][lane] = 0.0f;
        } else {
            const float p = filterPosition * 32.0f;
            int index = int(p);
            float q = p - float(index);
            if (index < 0) {
                index = 0;
                q = 0.0f;
            } else if (index > 31) {
                index = 31;
                q = 1.0f;
            }
            for (int r = 0; r < 5; ++r) {
                coefficients[r][lane] = DISTANCE[index][r] + q * (DISTANCE[index + 1][r] - DISTANCE[index][r]);
            }
        }
    }
}

void HrtfRenderer::render(const int16_t* input, float* output, int profileIndex, float azimuth, float distance,
                          float gain, int frameCount, float referenceDistance) {
    Q_UNUSED(frameCount);
    // A broken position or gain must not reach a table index: the block stays silent.
    if (!std::isfinite(azimuth) || !std::isfinite(distance) || !std::isfinite(gain) ||
        !std::isfinite(referenceDistance) || profileIndex < 0 || profileIndex >= PROFILE_COUNT) {
        return;
    }
    const float position =
        std::clamp(0.5f * fastLog2(std::max(distance, 1.0f)) / fastLog2(std::max(referenceDistance, 2.0f)), 0.0f, 1.0f);
    if (_resetPending) {
        _previousAzimuth = azimuth;
        _previousDistance = distance;
        _previousGain = gain;
        _previousFilterPosition = position;
    }

    alignas(32) float impulse[4][64];
    alignas(32) float coefficients[5][8];
    int delays[4];
    computeEarFilters(profileIndex, _previousAzimuth, _previousDistance, _previousGain, _previousFilterPosition,
                      impulse, coefficients, delays, 0);
    computeEarFilters(profileIndex, azimuth, distance, gain, position, impulse, coefficients, delays, 2);
    _previousAzimuth = azimuth;
    _previousDistance = distance;
    _previousGain = gain;
    _previousFilterPosition = position;

    alignas(32) float samples[64 + BLOCK];
    std::memcpy(samples, _inputHistory, sizeof(_inputHistory));
    for (int n = 0; n < BLOCK; ++n) {
        samples[64 + n] = float(input[n]) * (1.0f / 32768.0f);
    }
    std::memcpy(_inputHistory, samples + BLOCK, sizeof(_inputHistory));

    const Kernels& k = kernels();
    alignas(32) float filtered[4][24 + BLOCK];
    alignas(32) float convolved[4][BLOCK];
    k.firFourChannel(samples + 64, impulse, convolved);
    for (int c = 0; c < 4; ++c) {
        std::memcpy(filtered[c], _delayHistory[c], sizeof(_delayHistory[c]));
        std::memcpy(filtered[c] + 24, convolved[c], sizeof(convolved[c]));
    }
    for (int c = 0; c < 4; ++c) {
        std::memcpy(_delayHistory[c], filtered[2 + (c & 1)] + BLOCK, sizeof(_delayHistory[c]));
    }

    const float* channels[4];
    for (int c = 0; c < 4; ++c) {
        channels[c] = filtered[c] + 24 - delays[c];
    }
    alignas(32) float frames[4 * BLOCK];
    k.interleaveFourChannel(channels, frames);
    {
        FlushToZero flush;
        k.biquadFourChannel(frames, coefficients, _filterState);
    }
    for (int row = 0; row < 3; ++row) {
        _filterState[row][0] = _filterState[row][2];
        _filterState[row][1] = _filterState[row][3];
        _filterState[row][4] = _filterState[row][6];
        _filterState[row][5] = _filterState[row][7];
    }
    k.crossfadeToStereo(frames, crossfadeWindow(), output);
    _resetPending = false;
}

void HrtfRenderer::gainRamp(const int16_t* input, float* output, float gain, bool stereo) {
    if (!std::isfinite(gain)) {
        return;
    }
    const float previous = _resetPending ? gain : _previousGain;
    const float* window = crossfadeWindow();
    for (int n = 0; n < BLOCK; ++n) {
        const float g = (previous * window[n] + gain * (1.0f - window[n])) * (1.0f / 32768.0f);
        output[2 * n] += float(input[stereo ? 2 * n : n]) * g;
        output[2 * n + 1] += float(input[stereo ? 2 * n + 1 : n]) * g;
    }
    _previousGain = gain;
    _resetPending = false;
}

void HrtfRenderer::renderFlat(const int16_t* input, float* output, float gain, int frameCount) {
    Q_UNUSED(frameCount);
    gainRamp(input, output, gain, false);
}

void HrtfRenderer::renderStereo(const int16_t* input, float* output, float gain, int frameCount) {
    Q_UNUSED(frameCount);
    gainRamp(input, output, gain, true);
}
