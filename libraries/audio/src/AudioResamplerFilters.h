#pragma once

// The converter's three low-pass prototypes, stored at 32 coefficients per tap.

namespace resampler {

struct PrototypeFilter {
    const float* coefficients;
    int taps;
    int length;
};

extern const PrototypeFilter PROTOTYPES[3];

} // namespace resampler
