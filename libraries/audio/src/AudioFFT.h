#pragma once

// 512-point real FFT in place: samples in, packed spectrum out (X0, X256, then Re/Im of X1..X255), and back.

#include "CpuSupport.h"

void forwardRealFft(float* data);
void inverseRealFft(float* data);

namespace fft512 {

// The same transform in a given form (tests and benchmarks compare the forms).
void forward(audio_kernels::Variant variant, float* data);
void inverse(audio_kernels::Variant variant, float* data);

} // namespace fft512
