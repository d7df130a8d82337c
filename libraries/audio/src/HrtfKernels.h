// The binaural renderers' inner loops, included once per instruction-set form: HRTF_NAMESPACE names
// the form, HRTF_TARGET its per-function target attribute. One source for every form keeps them equal.

namespace hrtf {
namespace HRTF_NAMESPACE {

// out[c][n] = sum over k of h[c][k] * x[n - k], x holding TAPS samples of history before index 0.
HRTF_TARGET static void firFourChannel(const float* x, const float (*h)[TAPS], float (*out)[BLOCK]) {
    for (int c = 0; c < 4; ++c) {
        float* __restrict y = out[c];
        for (int n = 0; n < BLOCK; ++n) {
            y[n] = 0.0f;
        }
        for (int k = 0; k < TAPS; ++k) {
            const float tap = h[c][k];
            const float* __restrict in = x - k;
            for (int n = 0; n < BLOCK; ++n) {
                y[n] += tap * in[n];
            }
        }
    }
}

HRTF_TARGET static void interpolateImpulseResponse(const float* __restrict a, const float* __restrict b, float f,
                                                   float gain, float* __restrict out) {
    for (int k = 0; k < TAPS; ++k) {
        out[k] = (a[k] * (1.0f - f) + b[k] * f) * gain;
    }
}

HRTF_TARGET static void interleaveFourChannel(const float* const* channels, float* frames) {
    for (int n = 0; n < BLOCK; ++n) {
        for (int c = 0; c < 4; ++c) {
            frames[4 * n + c] = channels[c][n];
        }
    }
}

// Eight lanes of transposed direct form II; lanes 4-7 filter lanes 0-3's output of the frame before.
HRTF_TARGET static void biquadFourChannel(float* frames, const float (*coefficients)[8], float (*state)[8]) {
    for (int n = 0; n < BLOCK; ++n) {
        float x[8], y[8];
        for (int l = 0; l < 4; ++l) {
            x[l] = frames[4 * n + l];
            x[l + 4] = state[0][l];
        }
        for (int l = 0; l < 8; ++l) {
            y[l] = coefficients[0][l] * x[l] + state[1][l];
            state[1][l] = coefficients[1][l] * x[l] - coefficients[3][l] * y[l] + state[2][l];
            state[2][l] = coefficients[2][l] * x[l] - coefficients[4][l] * y[l];
        }
        for (int l = 0; l < 4; ++l) {
            state[0][l] = y[l];
            frames[4 * n + l] = y[l + 4];
        }
    }
}

HRTF_TARGET static void crossfadeToStereo(const float* __restrict frames, const float* __restrict window,
                                          float* __restrict output) {
    for (int n = 0; n < BLOCK; ++n) {
        const float* f = frames + 4 * n;
        output[2 * n] += f[2] + window[n] * (f[0] - f[2]);
        output[2 * n + 1] += f[3] + window[n] * (f[1] - f[3]);
    }
}

HRTF_TARGET static void rotateAmbisonicField(float (*planes)[BLOCK], const float (*current)[4],
                                             const float (*previous)[4], const float* window) {
    for (int n = 0; n < BLOCK; ++n) {
        const float v[4] = {planes[0][n], planes[1][n], planes[2][n], planes[3][n]};
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int c = 0; c < 4; ++c) {
                const float m = current[r][c] + window[n] * (previous[r][c] - current[r][c]);
                sum += m * v[c];
            }
            planes[r][n] = sum;
        }
    }
}

HRTF_TARGET static void spectralMultiplyAccumulate(const float* __restrict x, const float* __restrict hl,
                                                   const float* __restrict hr, float* __restrict al,
                                                   float* __restrict ar) {
    al[0] += x[0] * hl[0];
    al[1] += x[1] * hl[1];
    ar[0] += x[0] * hr[0];
    ar[1] += x[1] * hr[1];
    for (int k = 2; k < SPECTRUM; k += 2) {
        al[k] += x[k] * hl[k] - x[k + 1] * hl[k + 1];
        al[k + 1] += x[k] * hl[k + 1] + x[k + 1] * hl[k];
        ar[k] += x[k] * hr[k] - x[k + 1] * hr[k + 1];
        ar[k + 1] += x[k] * hr[k + 1] + x[k + 1] * hr[k];
    }
}

static const Kernels kernels = {
    firFourChannel,    interpolateImpulseResponse, interleaveFourChannel,     biquadFourChannel,
    crossfadeToStereo, rotateAmbisonicField,       spectralMultiplyAccumulate};

} // namespace HRTF_NAMESPACE
} // namespace hrtf
