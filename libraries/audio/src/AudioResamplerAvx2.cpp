// 256-bit FMA form of the converter's inner loops; compiled for AVX2 per function, called only
// when the processor and operating system support it.

#include "AudioResamplerKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define RESAMPLER_AVX2 __attribute__((target("avx2,fma")))

namespace resampler {

namespace {

RESAMPLER_AVX2 inline float horizontalSum(__m256 v) {
    const __m128 pair = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 half = _mm_add_ps(pair, _mm_movehl_ps(pair, pair));
    return _mm_cvtss_f32(_mm_add_ss(half, _mm_shuffle_ps(half, half, 1)));
}

// Taps 16 at a time in two accumulators per channel, then the last 8.
template <int C>
RESAMPLER_AVX2 inline void dotAvx2(const float* row, const float* const* x, int base, int taps, float* result) {
    __m256 a[C], b[C];
    for (int c = 0; c < C; ++c) {
        a[c] = _mm256_setzero_ps();
        b[c] = _mm256_setzero_ps();
    }
    int k = 0;
    for (; k + 16 <= taps; k += 16) {
        const __m256 r0 = _mm256_loadu_ps(row + k);
        const __m256 r1 = _mm256_loadu_ps(row + k + 8);
        for (int c = 0; c < C; ++c) {
            a[c] = _mm256_fmadd_ps(r0, _mm256_loadu_ps(x[c] + base + k), a[c]);
            b[c] = _mm256_fmadd_ps(r1, _mm256_loadu_ps(x[c] + base + k + 8), b[c]);
        }
    }
    if (k < taps) {
        const __m256 r0 = _mm256_loadu_ps(row + k);
        for (int c = 0; c < C; ++c) {
            a[c] = _mm256_fmadd_ps(r0, _mm256_loadu_ps(x[c] + base + k), a[c]);
        }
    }
    for (int c = 0; c < C; ++c) {
        result[c] = horizontalSum(_mm256_add_ps(a[c], b[c]));
    }
}

template <int C>
RESAMPLER_AVX2 int rationalKernelAvx2(FilterState& state, const float* const* input, float* const* output, int limit,
                                      int offset) {
    int p = int(state.position >> 32);
    int made = 0;
    float result[C];
    while (p < limit) {
        dotAvx2<C>(state.coefficients + int64_t(state.phaseIndex) * state.tapCount, input, p, state.tapCount, result);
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
RESAMPLER_AVX2 int interpolatedKernelAvx2(FilterState& state, const float* const* input, float* const* output,
                                          int limit, int offset) {
    int made = 0;
    float low[C], high[C];
    while ((state.position >> 32) < limit) {
        const int i = int(state.position >> 32);
        const uint32_t fraction = uint32_t(state.position);
        const int phase = int(fraction >> 23);
        const float u = float(fraction & 0x7fffff) * (1.0f / 8388608.0f);
        const float* row = state.coefficients + int64_t(phase) * state.tapCount;
        dotAvx2<C>(row, input, i, state.tapCount, low);
        dotAvx2<C>(row + state.tapCount, input, i, state.tapCount, high);
        for (int c = 0; c < C; ++c) {
            output[c][offset + made] = low[c] + u * (high[c] - low[c]);
        }
        ++made;
        state.position += state.step;
    }
    return made;
}

} // namespace

KernelFunction avx2Kernel(int channels, bool interpolated) {
    switch (channels) {
    case 1:
        return interpolated ? interpolatedKernelAvx2<1> : rationalKernelAvx2<1>;
    case 2:
        return interpolated ? interpolatedKernelAvx2<2> : rationalKernelAvx2<2>;
    case 4:
        return interpolated ? interpolatedKernelAvx2<4> : rationalKernelAvx2<4>;
    default:
        return nullptr;
    }
}

} // namespace resampler

#else

namespace resampler {
KernelFunction avx2Kernel(int, bool) {
    return nullptr;
}
} // namespace resampler

#endif
