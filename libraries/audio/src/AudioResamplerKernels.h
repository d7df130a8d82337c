#pragma once

// Inner loops of the sample-rate converter: one pass of the polyphase filter over a block, for 1, 2
// or 4 channels at once, in a portable form and a 256-bit FMA form.

#include <cstdint>

namespace resampler {

struct FilterState {
    const float* coefficients; // rows of tapCount
    const int32_t* phaseSteps; // rational mode only
    int tapCount;
    int upFactor;
    int64_t step;     // 32.32 input frames per output; 0 in rational mode
    int64_t position; // 32.32, relative to the window base
    int phaseIndex;
};

// Runs while the window position is below limit; writes one output per channel per position
// (out[c][offset + n]); returns the outputs made and leaves position and phaseIndex advanced.
using KernelFunction = int (*)(FilterState& state, const float* const* input, float* const* output, int limit,
                               int offset);

KernelFunction portableKernel(int channels, bool interpolated);
KernelFunction avx2Kernel(int channels, bool interpolated);

} // namespace resampler
