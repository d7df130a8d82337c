// The engine's stepping (transactions, contact map, synchronisation) against plain Bullet on the
// same scenes, one second of simulation per iteration.
#include <benchmark/benchmark.h>

#include "BenchmarkScenes.h"

using namespace physics_bench;

namespace {

constexpr int FRAMES = 90;

Scene sceneFor(int which) {
    switch (which) {
    case 0:
        return pile(1000);
    case 1:
        return chain(100);
    case 2:
        return falling(3000);
    case 3:
        return pyramid(1000);
    default:
        return hullsOnMesh(500);
    }
}

const char* nameFor(int which) {
    const char* names[] = {"pile1000", "chain100", "falling3000", "pyramid1000", "hullsOnMesh500"};
    return names[which];
}

void plainBullet(benchmark::State& state) {
    const Scene scene = sceneFor(int(state.range(0)));
    state.SetLabel(nameFor(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<PlainWorld>(scene);
        state.ResumeTiming();
        for (int i = 0; i < FRAMES; ++i) {
            world->frame();
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

void throughEngine(benchmark::State& state) {
    const Scene scene = sceneFor(int(state.range(0)));
    state.SetLabel(nameFor(int(state.range(0))));
    size_t pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<EngineWorld>(scene);
        state.ResumeTiming();
        for (int i = 0; i < FRAMES; ++i) {
            world->frame();
        }
        state.PauseTiming();
        pairs += world->pairs;
        world.reset();
        state.ResumeTiming();
    }
    // Touching pairs in the contact map, summed over the frames (one sub-step each).
    state.counters["pairSubsteps"] = benchmark::Counter(double(pairs), benchmark::Counter::kAvgIterations);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each scene's plain run and engine run one after the other, so both see the same machine load.
    for (int scene = 0; scene < 5; ++scene) {
        benchmark::RegisterBenchmark("plainBullet", plainBullet)
            ->Arg(scene)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("throughEngine", throughEngine)
            ->Arg(scene)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
