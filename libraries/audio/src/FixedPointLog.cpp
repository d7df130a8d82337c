#include "FixedPointLog.h"

#include <cmath>
#include <cstring>

namespace fixedpoint {

namespace {

// 16 quadratic segments, each through three Chebyshev nodes of its range: error well below 1e-5 of a
// log2 unit. Coefficients in Q30, evaluated in the segment's local coordinate t in [0, 1) (Q30).
struct QuadraticTable {
    int64_t c0[16], c1[16], c2[16];

    template <typename F>
    explicit QuadraticTable(F f) {
        const double nodes[3] = {0.5 - 0.5 * std::cos(M_PI / 6), 0.5, 0.5 + 0.5 * std::cos(M_PI / 6)};
        for (int s = 0; s < 16; ++s) {
            double y[3];
            for (int i = 0; i < 3; ++i) {
                y[i] = f((s + nodes[i]) / 16.0);
            }
            // Lagrange through (x_i, y_i), expanded into a + b t + c t^2.
            double a = 0, b = 0, c = 0;
            for (int i = 0; i < 3; ++i) {
                const double xj = nodes[(i + 1) % 3], xk = nodes[(i + 2) % 3];
                const double w = y[i] / ((nodes[i] - xj) * (nodes[i] - xk));
                a += w * xj * xk;
                b -= w * (xj + xk);
                c += w;
            }
            c0[s] = std::llround(a * double(1 << 30));
            c1[s] = std::llround(b * double(1 << 30));
            c2[s] = std::llround(c * double(1 << 30));
        }
    }

    // x in [0, 2^32) as the argument / 2^32; result in Q30.
    int64_t evaluate(uint32_t x) const {
        const int s = int(x >> 28);
        const int64_t t = int64_t(x & 0x0fffffff) << 2; // Q30 in the segment
        return c0[s] + ((c1[s] + ((c2[s] * t) >> 30)) * t >> 30);
    }
};

const QuadraticTable& log2Table() {
    static const QuadraticTable table([](double f) { return std::log2(1.0 + f); });
    return table;
}

const QuadraticTable& exp2Table() {
    static const QuadraticTable table([](double f) { return std::exp2(-f); });
    return table;
}

// Built before main, so the audio callbacks never meet the initialisation guard's first pass.
const bool tablesReady = (log2Table(), exp2Table(), true);

} // namespace

int32_t log2OnePlus(uint32_t fraction) {
    return int32_t((log2Table().evaluate(fraction) + (1 << 3)) >> 4);
}

int32_t exp2Gain(int32_t level) {
    if (level <= 0) {
        return Q31_ONE;
    }
    const int whole = level >> 26;
    if (whole >= 31) {
        return 0;
    }
    const uint32_t fraction = uint32_t(level & ((1 << 26) - 1)) << 6;
    int64_t gain = (exp2Table().evaluate(fraction) << 1); // Q31
    if (gain > Q31_ONE) {
        gain = Q31_ONE;
    }
    return int32_t(gain >> whole);
}

int32_t peakLevel(float peak) {
    uint32_t bits;
    std::memcpy(&bits, &peak, sizeof(bits));
    bits &= 0x7fffffff;
    if (bits >= 0x7f800000) {
        // Infinity and NaN: treat as louder than anything, so the limiter clamps hardest.
        return 0;
    }
    const int exponent = int(bits >> 23);
    const int b = 142 - exponent;
    if (b < 0) {
        return 0;
    }
    if (b > 31) {
        return Q31_ONE;
    }
    return (b << 26) - log2OnePlus((bits & 0x7fffff) << 9);
}

} // namespace fixedpoint
