// The float cubic and quartic solvers against GSL in double precision: speed, and accuracy on the same
// (float) coefficients. Accuracy counters, per family of random polynomials:
//   p50, p99, max: error of each real root GSL finds, to the nearest root we report, relative to max(1, |root|)
//   missed: GSL real roots with no reported root within 1e-2 (relative)
//   spurious: reported roots farther than 1e-2 from every GSL real root

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>

#include "GeometryUtil.h"
#include "PolynomialFromRoots.h"

namespace {

const float MAXF = std::numeric_limits<float>::max();
constexpr double MISS = 1e-2;

struct Coefficients {
    float a, b, c, d; // x^4 + a x^3 + b x^2 + c x + d, or x^3 + a x^2 + b x + c
};

enum class Family { RealRoots, MixedRoots, Coefficients };

std::vector<Coefficients> makePolynomials(int degree, Family family, int count) {
    std::mt19937 random(degree * 10 + int(family));
    std::uniform_real_distribution<double> root(-10.0, 10.0);
    std::uniform_real_distribution<double> imaginary(0.1, 10.0);
    std::uniform_real_distribution<float> coefficient(-100.0f, 100.0f);
    std::vector<Coefficients> result;
    for (int i = 0; i < count; ++i) {
        std::vector<double> poly;
        if (family == Family::Coefficients) {
            result.push_back({coefficient(random), coefficient(random), coefficient(random), coefficient(random)});
            continue;
        }
        if (family == Family::RealRoots) {
            std::vector<double> roots(degree);
            for (double& r : roots) {
                r = root(random);
            }
            poly = zorb::test::polynomialFromRoots(roots, {});
        } else {
            std::vector<double> roots(degree - 2);
            for (double& r : roots) {
                r = root(random);
            }
            poly = zorb::test::polynomialFromRoots(roots, {{root(random), imaginary(random)}});
        }
        result.push_back({float(poly[1]), float(poly[2]), float(poly[3]), degree == 4 ? float(poly[4]) : 0.0f});
    }
    return result;
}

std::vector<double> oracleRoots(int degree, const Coefficients& k) {
    std::vector<double> roots;
    if (degree == 3) {
        double x[3];
        const int n = gsl_poly_solve_cubic(k.a, k.b, k.c, &x[0], &x[1], &x[2]);
        roots.assign(x, x + n);
        return roots;
    }
    const double ascending[5] = {k.d, k.c, k.b, k.a, 1.0};
    double z[8];
    gsl_poly_complex_workspace* workspace = gsl_poly_complex_workspace_alloc(5);
    if (gsl_poly_complex_solve(ascending, 5, workspace, z) == GSL_SUCCESS) {
        for (int i = 0; i < 4; ++i) {
            if (std::fabs(z[2 * i + 1]) <= 1e-6 * std::max(1.0, std::fabs(z[2 * i]))) {
                roots.push_back(z[2 * i]);
            }
        }
    }
    gsl_poly_complex_workspace_free(workspace);
    return roots;
}

std::vector<double> ourRoots(int degree, const Coefficients& k) {
    std::vector<double> roots;
    if (degree == 3) {
        glm::vec3 found(MAXF);
        const int n = solveCubic(k.a, k.b, k.c, found);
        roots.push_back(found[0]);
        if (n >= 2) {
            roots.push_back(found[1]);
            roots.push_back(found[2]);
        }
        return roots;
    }
    glm::vec4 found(MAXF);
    solveQuartic(k.a, k.b, k.c, k.d, found);
    for (int i = 0; i < 4; ++i) {
        if (found[i] != MAXF) {
            roots.push_back(found[i]);
        }
    }
    return roots;
}

double relativeDistance(double root, const std::vector<double>& others) {
    double best = std::numeric_limits<double>::infinity();
    for (double other : others) {
        best = std::min(best, std::fabs(root - other) / std::max(1.0, std::fabs(root)));
    }
    return best;
}

void reportAccuracy(benchmark::State& state, int degree, const std::vector<Coefficients>& polynomials) {
    std::vector<double> errors;
    int missed = 0;
    int spurious = 0;
    for (const Coefficients& k : polynomials) {
        const std::vector<double> oracle = oracleRoots(degree, k);
        const std::vector<double> ours = ourRoots(degree, k);
        for (double root : oracle) {
            const double error = relativeDistance(root, ours);
            errors.push_back(std::isfinite(error) ? error : 1.0);
            missed += error > MISS ? 1 : 0;
        }
        for (double root : ours) {
            spurious += !(relativeDistance(root, oracle) <= MISS) ? 1 : 0;
        }
    }
    std::sort(errors.begin(), errors.end());
    auto at = [&](double fraction) {
        return errors.empty() ? 0.0 : errors[std::min(errors.size() - 1, size_t(fraction * errors.size()))];
    };
    state.counters["p50"] = at(0.5);
    state.counters["p99"] = at(0.99);
    state.counters["max"] = errors.empty() ? 0.0 : errors.back();
    state.counters["missed"] = missed;
    state.counters["spurious"] = spurious;
    state.counters["roots"] = double(errors.size());
}

void BM_SolveCubic(benchmark::State& state) {
    const Family family = Family(state.range(0));
    const auto polynomials = makePolynomials(3, family, 4096);
    reportAccuracy(state, 3, polynomials);
    size_t i = 0;
    for (auto _ : state) {
        const Coefficients& k = polynomials[i++ & 4095];
        glm::vec3 roots(MAXF);
        benchmark::DoNotOptimize(solveCubic(k.a, k.b, k.c, roots));
        benchmark::DoNotOptimize(roots);
    }
}
BENCHMARK(BM_SolveCubic)
    ->ArgName("family")
    ->Arg(int(Family::RealRoots))
    ->Arg(int(Family::MixedRoots))
    ->Arg(int(Family::Coefficients));

void BM_GslSolveCubic(benchmark::State& state) {
    const auto polynomials = makePolynomials(3, Family(state.range(0)), 4096);
    size_t i = 0;
    for (auto _ : state) {
        const Coefficients& k = polynomials[i++ & 4095];
        double x[3];
        benchmark::DoNotOptimize(gsl_poly_solve_cubic(k.a, k.b, k.c, &x[0], &x[1], &x[2]));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_GslSolveCubic)->ArgName("family")->Arg(int(Family::RealRoots))->Arg(int(Family::MixedRoots));

void BM_SolveQuartic(benchmark::State& state) {
    const auto polynomials = makePolynomials(4, Family(state.range(0)), 4096);
    reportAccuracy(state, 4, polynomials);
    size_t i = 0;
    for (auto _ : state) {
        const Coefficients& k = polynomials[i++ & 4095];
        glm::vec4 roots(MAXF);
        benchmark::DoNotOptimize(solveQuartic(k.a, k.b, k.c, k.d, roots));
        benchmark::DoNotOptimize(roots);
    }
}
BENCHMARK(BM_SolveQuartic)
    ->ArgName("family")
    ->Arg(int(Family::RealRoots))
    ->Arg(int(Family::MixedRoots))
    ->Arg(int(Family::Coefficients));

void BM_GslQuarticCompanion(benchmark::State& state) {
    const auto polynomials = makePolynomials(4, Family(state.range(0)), 4096);
    gsl_poly_complex_workspace* workspace = gsl_poly_complex_workspace_alloc(5);
    size_t i = 0;
    for (auto _ : state) {
        const Coefficients& k = polynomials[i++ & 4095];
        const double ascending[5] = {k.d, k.c, k.b, k.a, 1.0};
        double z[8];
        benchmark::DoNotOptimize(gsl_poly_complex_solve(ascending, 5, workspace, z));
        benchmark::DoNotOptimize(z);
    }
    gsl_poly_complex_workspace_free(workspace);
}
BENCHMARK(BM_GslQuarticCompanion)->ArgName("family")->Arg(int(Family::RealRoots))->Arg(int(Family::MixedRoots));

} // namespace

BENCHMARK_MAIN();
