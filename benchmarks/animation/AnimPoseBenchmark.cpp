// Pose composition through 4x4 matrices, as poses compose, beside the quaternion-and-vector
// product, over a million random poses; the largest difference between the two is reported.

#include <random>

#include <benchmark/benchmark.h>

#include "AnimPose.h"

namespace {
constexpr int POSES = 1000000;

struct Pairs {
    std::vector<AnimPose> parents, children;
    Pairs() {
        std::mt19937 engine(11);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f), s(0.5f, 2.0f);
        auto rotation = [&] { return glm::normalize(glm::quat(u(engine), u(engine), u(engine), u(engine))); };
        for (int i = 0; i < POSES; ++i) {
            // Uniformly scaled parents, so both products are exact and comparable.
            parents.emplace_back(glm::vec3(s(engine)), rotation(), glm::vec3(u(engine), u(engine), u(engine)));
            children.emplace_back(glm::vec3(s(engine), s(engine), s(engine)), rotation(),
                                  glm::vec3(u(engine), u(engine), u(engine)));
        }
    }
};

const Pairs& pairs() {
    static const Pairs instance;
    return instance;
}

AnimPose quaternionProduct(const AnimPose& a, const AnimPose& b) {
    return AnimPose(a.scale() * b.scale(), a.rot() * b.rot(), a.trans() + a.rot() * (a.scale() * b.trans()));
}

void BM_ComposeMatrices(benchmark::State& state) {
    const Pairs& p = pairs();
    float largest = 0.0f;
    for (int i = 0; i < POSES; ++i) {
        const glm::mat4 a = (p.parents[i] * p.children[i]).toMatrix();
        const glm::mat4 b = quaternionProduct(p.parents[i], p.children[i]).toMatrix();
        for (int c = 0; c < 4; ++c) {
            largest = std::max(largest, glm::length(a[c] - b[c]));
        }
    }
    for (auto _ : state) {
        for (int i = 0; i < POSES; ++i) {
            benchmark::DoNotOptimize(p.parents[i] * p.children[i]);
        }
    }
    state.counters["ns_per_pose"] =
        benchmark::Counter((double)POSES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["largest_difference"] = largest;
}
BENCHMARK(BM_ComposeMatrices)->Unit(benchmark::kMillisecond);

void BM_ComposeQuaternions(benchmark::State& state) {
    const Pairs& p = pairs();
    for (auto _ : state) {
        for (int i = 0; i < POSES; ++i) {
            benchmark::DoNotOptimize(quaternionProduct(p.parents[i], p.children[i]));
        }
    }
    state.counters["ns_per_pose"] =
        benchmark::Counter((double)POSES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComposeQuaternions)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
