// One 10 ms stereo block through the reverb, the limiter and the noise gate at 24 and 48 kHz; the
// real-time multiple is 10 ms over the time per block.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "AudioGate.h"
#include "AudioLimiter.h"
#include "AudioReverb.h"

namespace {

std::vector<float> floatBlock(int frames) {
    std::vector<float> samples(2 * size_t(frames));
    for (int i = 0; i < 2 * frames; ++i) {
        samples[size_t(i)] = float(0.7 * std::sin(i * 0.031) + 0.4 * std::sin(i * 0.0071));
    }
    return samples;
}

std::vector<int16_t> shortBlock(int frames) {
    std::vector<int16_t> samples(2 * size_t(frames));
    for (int i = 0; i < 2 * frames; ++i) {
        samples[size_t(i)] = int16_t(12000 * std::sin(i * 0.031));
    }
    return samples;
}

void realTime(benchmark::State& state) {
    state.counters["x real time"] = benchmark::Counter(0.010 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void reverbFloat(benchmark::State& state) {
    const int rate = int(state.range(0)), frames = rate / 100;
    AudioReverb reverb{float(rate)};
    std::vector<float> input = floatBlock(frames), output(input.size());
    for (auto _ : state) {
        reverb.render(input.data(), output.data(), frames);
        benchmark::ClobberMemory();
    }
    realTime(state);
}

void reverbInt16(benchmark::State& state) {
    const int rate = int(state.range(0)), frames = rate / 100;
    AudioReverb reverb{float(rate)};
    std::vector<int16_t> input = shortBlock(frames), output(input.size());
    for (auto _ : state) {
        reverb.render(input.data(), output.data(), frames);
        benchmark::ClobberMemory();
    }
    realTime(state);
}

void limiter(benchmark::State& state) {
    const int rate = int(state.range(0)), frames = rate / 100;
    AudioLimiter audioLimiter(rate, 2);
    std::vector<float> input = floatBlock(frames);
    for (float& s : input) {
        s *= 2.0f;
    }
    std::vector<int16_t> output(input.size());
    for (auto _ : state) {
        audioLimiter.render(input.data(), output.data(), frames);
        benchmark::ClobberMemory();
    }
    realTime(state);
}

void gate(benchmark::State& state) {
    const int rate = int(state.range(0)), frames = rate / 100;
    AudioGate audioGate(rate, 2);
    std::vector<int16_t> input = shortBlock(frames), output(input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(audioGate.render(input.data(), output.data(), frames));
    }
    realTime(state);
}

} // namespace

BENCHMARK(reverbFloat)->Arg(24000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(reverbInt16)->Arg(24000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(limiter)->Arg(24000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(gate)->Arg(24000)->Arg(48000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
