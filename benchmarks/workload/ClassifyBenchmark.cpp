// Classifying 100k proxies against three views, beside a plain loop of the same sphere tests over
// bare arrays.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "workload/Space.h"

using namespace workload;

namespace {

constexpr int NUM_PROXIES = 100000;

std::vector<Sphere> makeSpheres() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> radius(0.1f, 10.0f);
    std::vector<Sphere> spheres;
    for (int i = 0; i < NUM_PROXIES; ++i) {
        spheres.emplace_back(position(random), position(random), position(random), radius(random));
    }
    return spheres;
}

Views makeViews() {
    Views views;
    const glm::vec2 pairs[3] = {{10.0f, 100.0f}, {50.0f, 400.0f}, {100.0f, 1000.0f}};
    for (int i = 0; i < 3; ++i) {
        View view;
        view.origin = glm::vec4(float(i) * 300.0f, 0.0f, 0.0f, 0.5f);
        view.setRegionBackFronts(pairs);
        views.push_back(view);
    }
    return views;
}

void ClassifySpace(benchmark::State& state) {
    Space space;
    Transaction transaction;
    const auto spheres = makeSpheres();
    for (const auto& sphere : spheres) {
        transaction.reset(space.allocateID(), sphere, Owner());
    }
    space.enqueueTransaction(transaction);
    space.enqueueFrame();
    space.processTransactionQueue();
    space.setViews(makeViews());
    Space::Changes changes;
    changes.reserve(NUM_PROXIES);
    for (auto _ : state) {
        changes.clear();
        space.classifyProxies(changes);
        benchmark::DoNotOptimize(changes.data());
    }
}
BENCHMARK(ClassifySpace)->Unit(benchmark::kMicrosecond);

// The peer: the same innermost-region search over a bare array, keeping a region byte per sphere.
void ClassifyPlainLoop(benchmark::State& state) {
    const auto spheres = makeSpheres();
    const auto views = makeViews();
    std::vector<uint8_t> regions(spheres.size(), 4);
    std::vector<uint32_t> changed;
    changed.reserve(NUM_PROXIES);
    for (auto _ : state) {
        changed.clear();
        for (size_t i = 0; i < spheres.size(); ++i) {
            const auto& sphere = spheres[i];
            uint8_t best = 3;
            for (const auto& view : views) {
                for (uint8_t k = 0; k < best; ++k) {
                    const auto& region = view.regions[k];
                    const float reach = sphere.w + region.w;
                    const glm::vec3 delta = glm::vec3(sphere) - glm::vec3(region);
                    if (reach * reach > delta.x * delta.x + delta.y * delta.y + delta.z * delta.z) {
                        best = k;
                        break;
                    }
                }
            }
            if (regions[i] != best) {
                regions[i] = best;
                changed.push_back(uint32_t(i));
            }
        }
        benchmark::DoNotOptimize(changed.data());
    }
}
BENCHMARK(ClassifyPlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
