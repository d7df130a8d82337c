#pragma once

// Builds polynomials with known roots, for checking the solvers.

#include <utility>
#include <vector>

namespace zorb::test {

// Coefficients, highest power first and leading 1 included, of the product of (x - r) for each real
// root and (x^2 - 2 re x + re^2 + im^2) for each complex pair (re, im).
inline std::vector<double> polynomialFromRoots(const std::vector<double>& real,
                                               const std::vector<std::pair<double, double>>& pairs) {
    std::vector<double> poly{1.0};
    auto multiply = [&](const std::vector<double>& factor) {
        std::vector<double> result(poly.size() + factor.size() - 1, 0.0);
        for (size_t i = 0; i < poly.size(); ++i) {
            for (size_t j = 0; j < factor.size(); ++j) {
                result[i + j] += poly[i] * factor[j];
            }
        }
        poly = result;
    };
    for (double r : real) {
        multiply({1.0, -r});
    }
    for (const auto& pair : pairs) {
        multiply({1.0, -2.0 * pair.first, pair.first * pair.first + pair.second * pair.second});
    }
    return poly;
}

} // namespace zorb::test
