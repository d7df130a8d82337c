#include <benchmark/benchmark.h>

#include "DebugDraw.h"

// Adding is one lock and one append; a frame's reader takes the whole list in one swap.
static void BM_DrawRay(benchmark::State& state) {
    DebugDraw draw;
    int added = 0;
    for (auto _ : state) {
        draw.drawRay(glm::vec3(0.0f), glm::vec3(1.0f), glm::vec4(1.0f));
        if (++added == 10000) {
            state.PauseTiming();
            draw.clearRays();
            added = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_DrawRay);

static void BM_AddMarker(benchmark::State& state) {
    DebugDraw draw;
    const QString keys[] = {"left", "right", "head", "hips"};
    int i = 0;
    for (auto _ : state) {
        draw.addMarker(keys[i++ & 3], glm::quat(), glm::vec3(0.0f), glm::vec4(1.0f));
    }
}
BENCHMARK(BM_AddMarker);

static void BM_TakeRaysPerFrame(benchmark::State& state) {
    DebugDraw draw;
    const int raysPerFrame = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < raysPerFrame; ++i) {
            draw.drawRay(glm::vec3(0.0f), glm::vec3(1.0f), glm::vec4(1.0f));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(draw.takeRays());
    }
}
BENCHMARK(BM_TakeRaysPerFrame)->Arg(100)->Arg(10000);

BENCHMARK_MAIN();
