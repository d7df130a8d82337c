#include "HrtfKernelSet.h"

#define HRTF_NAMESPACE sse
#define HRTF_TARGET
#include "HrtfKernels.h"
#undef HRTF_NAMESPACE
#undef HRTF_TARGET

#if defined(__x86_64__)
#define HRTF_NAMESPACE avx2
#define HRTF_TARGET __attribute__((target("avx2,fma")))
#include "HrtfKernels.h"
#undef HRTF_NAMESPACE
#undef HRTF_TARGET

// Only the convolution has a 512-bit form; the other kernels stay 256 bits wide.
namespace hrtf {
namespace avx512 {
__attribute__((target("avx512f,avx512dq,avx512cd,avx512bw,avx512vl,avx2,fma"))) static void
firFourChannel(const float* x, const float (*h)[TAPS], float (*out)[BLOCK]) {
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
static const Kernels kernels = {
    firFourChannel,          avx2::interpolateImpulseResponse, avx2::interleaveFourChannel,     avx2::biquadFourChannel,
    avx2::crossfadeToStereo, avx2::rotateAmbisonicField,       avx2::spectralMultiplyAccumulate};
} // namespace avx512
} // namespace hrtf
#endif

namespace hrtf {

const Kernels& kernelsFor(audio_kernels::Variant variant) {
    using audio_kernels::Variant;
#if defined(__x86_64__)
    if (variant == Variant::Avx512 && audio_kernels::isSupported(Variant::Avx512)) {
        return avx512::kernels;
    }
    if ((variant == Variant::Avx512 || variant == Variant::Avx2) && audio_kernels::isSupported(Variant::Avx2)) {
        return avx2::kernels;
    }
#endif
    return sse::kernels;
}

} // namespace hrtf
