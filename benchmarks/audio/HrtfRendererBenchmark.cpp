// One source for one 10 ms block through the binaural renderers, per kernel form; the counter gives
// how many sources one core renders in 10 ms.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "AmbisonicRenderer.h"
#include "CpuSupport.h"
#include "HrtfRenderer.h"

namespace {

constexpr int BLOCK = 240;

std::vector<int16_t> input(int channels) {
    std::vector<int16_t> samples(size_t(BLOCK) * channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(9000 * std::sin(double(i) * 0.05));
    }
    return samples;
}

void sourcesPerCore(benchmark::State& state) {
    state.counters["sources in 10 ms"] =
        benchmark::Counter(0.010 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void pointSource(benchmark::State& state, audio_kernels::Variant variant) {
    if (!audio_kernels::isSupported(variant)) {
        state.SkipWithError("variant not supported here");
        return;
    }
    audio_kernels::forceVariant(variant);
    HrtfRenderer renderer;
    const std::vector<int16_t> samples = input(1);
    std::vector<float> output(2 * BLOCK, 0.0f);
    float azimuth = 0.0f;
    for (auto _ : state) {
        // A moving source: every block cross-fades between two parameter sets, as in use.
        azimuth = azimuth > 3.0f ? -3.0f : azimuth + 0.01f;
        renderer.render(samples.data(), output.data(), 1, azimuth, 3.0f, 0.8f, BLOCK);
        benchmark::ClobberMemory();
    }
    audio_kernels::forceVariant(audio_kernels::Variant::Auto);
    sourcesPerCore(state);
}

void pointSse(benchmark::State& state) {
    pointSource(state, audio_kernels::Variant::Sse);
}
void pointAvx2(benchmark::State& state) {
    pointSource(state, audio_kernels::Variant::Avx2);
}
void pointAvx512(benchmark::State& state) {
    pointSource(state, audio_kernels::Variant::Avx512);
}

void ambisonic(benchmark::State& state, audio_kernels::Variant variant) {
    if (!audio_kernels::isSupported(variant)) {
        state.SkipWithError("variant not supported here");
        return;
    }
    audio_kernels::forceVariant(variant);
    AmbisonicRenderer renderer;
    const std::vector<int16_t> samples = input(4);
    std::vector<float> output(2 * BLOCK, 0.0f);
    for (auto _ : state) {
        renderer.render(samples.data(), output.data(), 1, 0.9238795f, 0.0f, 0.0f, 0.3826834f, 1.0f, BLOCK);
        benchmark::ClobberMemory();
    }
    audio_kernels::forceVariant(audio_kernels::Variant::Auto);
    sourcesPerCore(state);
}

void ambisonicSse(benchmark::State& state) {
    ambisonic(state, audio_kernels::Variant::Sse);
}
void ambisonicAvx2(benchmark::State& state) {
    ambisonic(state, audio_kernels::Variant::Avx2);
}

} // namespace

BENCHMARK(pointSse)->Unit(benchmark::kMicrosecond);
BENCHMARK(pointAvx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(pointAvx512)->Unit(benchmark::kMicrosecond);
BENCHMARK(ambisonicSse)->Unit(benchmark::kMicrosecond);
BENCHMARK(ambisonicAvx2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
