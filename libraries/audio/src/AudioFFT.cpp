#include "AudioFFT.h"

#include <cmath>

namespace fft512 {

namespace {

// Twiddles as (cos, sin) pairs; the passes multiply by their conjugates. Split step: (sin t, cos t).
struct Tables {
    float radix2[16];
    float radix4First[2 * 3 * 16];
    float radix4Second[2 * 3 * 64];
    float split[2 * 128];

    Tables() {
        auto fill = [](float* table, int span, int radix) {
            for (int j = 0; j < span; ++j) {
                for (int q = 1; q < radix; ++q) {
                    const double angle = 2 * M_PI * q * j / (radix * span);
                    table[2 * ((radix - 1) * j + q - 1)] = float(std::cos(angle));
                    table[2 * ((radix - 1) * j + q - 1) + 1] = float(std::sin(angle));
                }
            }
        };
        fill(radix2, 8, 2);
        fill(radix4First, 16, 4);
        fill(radix4Second, 64, 4);
        for (int k = 1; k <= 128; ++k) {
            const double angle = 2 * M_PI * k / 512;
            split[2 * (k - 1)] = float(std::sin(angle));
            split[2 * (k - 1) + 1] = float(std::cos(angle));
        }
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

const bool tablesReady = (tables(), true);

} // namespace

} // namespace fft512

#define FFT_NAMESPACE sse
#define FFT_TARGET
#include "AudioFFTKernel.h"
#undef FFT_NAMESPACE
#undef FFT_TARGET

#if defined(__x86_64__)
#define FFT_NAMESPACE avx2
#define FFT_TARGET __attribute__((target("avx2,fma")))
#include "AudioFFTKernel.h"
#undef FFT_NAMESPACE
#undef FFT_TARGET
#endif

namespace fft512 {

namespace {

using Transform = void (*)(float*);

struct Forms {
    Transform forward;
    Transform inverse;
};

Forms formsFor(audio_kernels::Variant variant) {
#if defined(__x86_64__)
    if ((variant == audio_kernels::Variant::Avx2 || variant == audio_kernels::Variant::Avx512) &&
        audio_kernels::isSupported(audio_kernels::Variant::Avx2)) {
        return {avx2::forwardImpl, avx2::inverseImpl};
    }
#endif
    return {sse::forwardImpl, sse::inverseImpl};
}

const Forms& processForms() {
    static const Forms forms = formsFor(audio_kernels::bestVariant());
    return forms;
}

} // namespace

void forward(audio_kernels::Variant variant, float* data) {
    formsFor(variant).forward(data);
}

void inverse(audio_kernels::Variant variant, float* data) {
    formsFor(variant).inverse(data);
}

} // namespace fft512

void forwardRealFft(float* data) {
    fft512::processForms().forward(data);
}

void inverseRealFft(float* data) {
    fft512::processForms().inverse(data);
}
