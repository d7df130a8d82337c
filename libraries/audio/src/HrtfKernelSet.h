#pragma once

// The binaural renderers' kernels in each instruction-set form, and the form in use.

#include "CpuSupport.h"
#include "HrtfData.h"

namespace hrtf {

constexpr int BLOCK = 240;

struct Kernels {
    void (*firFourChannel)(const float* x, const float (*h)[TAPS], float (*out)[BLOCK]);
    void (*interpolateImpulseResponse)(const float* a, const float* b, float f, float gain, float* out);
    void (*interleaveFourChannel)(const float* const* channels, float* frames);
    void (*biquadFourChannel)(float* frames, const float (*coefficients)[8], float (*state)[8]);
    void (*crossfadeToStereo)(const float* frames, const float* window, float* output);
    void (*rotateAmbisonicField)(float (*planes)[BLOCK], const float (*current)[4], const float (*previous)[4],
                                 const float* window);
    void (*spectralMultiplyAccumulate)(const float* x, const float* hl, const float* hr, float* al, float* ar);
};

// The widest supported form at or below the given one.
const Kernels& kernelsFor(audio_kernels::Variant variant);
// The form every renderer uses (the process's choice, unless a test forces one).
inline const Kernels& kernels() {
    return kernelsFor(audio_kernels::bestVariant());
}

} // namespace hrtf
