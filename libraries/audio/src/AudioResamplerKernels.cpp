#include "AudioResamplerKernels.h"

namespace resampler {

namespace {

// Eight running sums per channel, as the wide form keeps lanes: the same grouping of additions.
template <int C>
inline void dot(const float* row, const float* const* x, int base, int taps, float* result) {
    float sums[C][8] = {};
    for (int k = 0; k < taps; k += 8) {
        for (int c = 0; c < C; ++c) {
            const float* in = x[c] + base + k;
            for (int lane = 0; lane < 8; ++lane) {
                sums[c][lane] += row[k + lane] * in[lane];
            }
        }
    }
    for (int c = 0; c < C; ++c) {
        float total = 0.0f;
        for (int lane = 0; lane < 8; ++lane) {
            total += sums[c][lane];
        }
        result[c] = total;
    }
}

template <int C>
int rationalKernel(FilterState& state, const float* const* input, float* const* output, int limit, int offset) {
    int p = int(state.position >> 32);
    int made = 0;
    float result[C];
    while (p < limit) {
        dot<C>(state.coefficients + int64_t(state.phaseIndex) * state.tapCount, input, p, state.tapCount, result);
        for (int c = 0; c < C; ++c) {
            output[c][offset + made] = result[c];
        }
        ++made;
        p += state.phaseSteps[state.phaseIndex];
        if (++state.phaseIndex == state.upFactor) {
            state.phaseIndex = 0;
        }
    }
    state.position = int64_t(p) << 32;
    return made;
}

template <int C>
int interpolatedKernel(FilterState& state, const float* const* input, float* const* output, int limit, int offset) {
    int made = 0;
    float low[C], high[C];
    while ((state.position >> 32) < limit) {
        const int i = int(state.position >> 32);
        const uint32_t fraction = uint32_t(state.position);
        const int phase = int(fraction >> 23);
        const float u = float(fraction & 0x7fffff) * (1.0f / 8388608.0f);
        const float* row = state.coefficients + int64_t(phase) * state.tapCount;
        dot<C>(row, input, i, state.tapCount, low);
        dot<C>(row + state.tapCount, input, i, state.tapCount, high);
        for (int c = 0; c < C; ++c) {
            output[c][offset + made] = low[c] + u * (high[c] - low[c]);
        }
        ++made;
        state.position += state.step;
    }
    return made;
}

} // namespace

KernelFunction portableKernel(int channels, bool interpolated) {
    switch (channels) {
    case 1:
        return interpolated ? interpolatedKernel<1> : rationalKernel<1>;
    case 2:
        return interpolated ? interpolatedKernel<2> : rationalKernel<2>;
    case 4:
        return interpolated ? interpolatedKernel<4> : rationalKernel<4>;
    default:
        return nullptr;
    }
}

} // namespace resampler
