#pragma once

// Fixed-point log2 and exp2 shared by the limiter and the noise gate: no transcendental call per sample.

#include <cstdint>

namespace fixedpoint {

constexpr int32_t Q31_ONE = 0x7fffffff;

// The integer part of x * 2^31, at most 2^31 - 1.
inline int32_t q31(double x) {
    return int32_t(x * 2147483648.0 < double(Q31_ONE) ? x * 2147483648.0 : double(Q31_ONE));
}

// log2(1 + f) in Q26 log2 units for f = fraction / 2^32, fraction in [0, 2^32).
int32_t log2OnePlus(uint32_t fraction);

// 2^(-level / 2^26) as a Q31 gain: unity (2^31 - 1) when level <= 0.
int32_t exp2Gain(int32_t level);

// Q26 level of a float peak: (15 - log2 peak), 0 at and above 2^16, 2^31 - 1 below 2^-16.
int32_t peakLevel(float peak);

} // namespace fixedpoint
