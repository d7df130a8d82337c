#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <glm/gtc/quaternion.hpp>

#include "AABox.h"
#include "AACube.h"
#include "ViewFrustum.h"

namespace {

constexpr int VOLUME_COUNT = 1000000;

ViewFrustum makeFrustum() {
    ViewFrustum frustum;
    frustum.setProjection(60.0f, 16.0f / 9.0f, 0.1f, 500.0f);
    frustum.setPosition(glm::vec3(0.0f, 2.0f, 0.0f));
    frustum.setOrientation(glm::angleAxis(0.3f, glm::vec3(0.0f, 1.0f, 0.0f)));
    frustum.calculate();
    return frustum;
}

// A million volumes scattered around the eye, about a fifth of them in view.
const std::vector<AABox>& boxes() {
    static const std::vector<AABox> result = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> position(-500.0f, 500.0f);
        std::uniform_real_distribution<float> size(0.1f, 20.0f);
        std::vector<AABox> volumes;
        volumes.reserve(VOLUME_COUNT);
        for (int i = 0; i < VOLUME_COUNT; ++i) {
            volumes.emplace_back(glm::vec3(position(random), position(random) * 0.1f, position(random)),
                                 glm::vec3(size(random), size(random), size(random)));
        }
        return volumes;
    }();
    return result;
}

const std::vector<AACube>& cubes() {
    static const std::vector<AACube> result = [] {
        std::vector<AACube> volumes;
        volumes.reserve(VOLUME_COUNT);
        for (const auto& box : boxes()) {
            volumes.emplace_back(box.getCorner(), box.getScale().x);
        }
        return volumes;
    }();
    return result;
}

void BM_BoxIntersects(benchmark::State& state) {
    const ViewFrustum frustum = makeFrustum();
    const auto& volumes = boxes();
    for (auto _ : state) {
        int visible = 0;
        for (const auto& box : volumes) {
            visible += frustum.boxIntersects(box) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * VOLUME_COUNT);
}
BENCHMARK(BM_BoxIntersects)->Unit(benchmark::kMillisecond);

void BM_BoxVisibleWithCentralSphere(benchmark::State& state) {
    const ViewFrustum frustum = makeFrustum();
    const auto& volumes = boxes();
    for (auto _ : state) {
        int visible = 0;
        for (const auto& box : volumes) {
            visible += frustum.boxVisibleWithCentralSphere(box) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * VOLUME_COUNT);
}
BENCHMARK(BM_BoxVisibleWithCentralSphere)->Unit(benchmark::kMillisecond);

void BM_ContainsBox(benchmark::State& state) {
    const ViewFrustum frustum = makeFrustum();
    const auto& volumes = boxes();
    for (auto _ : state) {
        int inside = 0;
        for (const auto& box : volumes) {
            inside += frustum.containsBox(box) ? 1 : 0;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * VOLUME_COUNT);
}
BENCHMARK(BM_ContainsBox)->Unit(benchmark::kMillisecond);

void BM_ClassifyCube(benchmark::State& state) {
    const ViewFrustum frustum = makeFrustum();
    const auto& volumes = cubes();
    for (auto _ : state) {
        int total = 0;
        for (const auto& cube : volumes) {
            total += frustum.classifyCube(cube);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * VOLUME_COUNT);
}
BENCHMARK(BM_ClassifyCube)->Unit(benchmark::kMillisecond);

void BM_SphereVisibleWithCentralSphere(benchmark::State& state) {
    const ViewFrustum frustum = makeFrustum();
    const auto& volumes = cubes();
    for (auto _ : state) {
        int visible = 0;
        for (const auto& cube : volumes) {
            visible += frustum.sphereVisibleWithCentralSphere(cube.calcCenter(), cube.getScale() * 0.8660254f) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * VOLUME_COUNT);
}
BENCHMARK(BM_SphereVisibleWithCentralSphere)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
