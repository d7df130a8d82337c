// Sample-rate conversion of float audio in 10 ms blocks: our portable and AVX2 kernels beside
// libsoxr (high quality, minimum phase) and libsamplerate (medium sinc), frames per second of input.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include "AudioResampler.h"
#include "CpuSupport.h"

namespace {

std::vector<float> toneBlock(int frames, int channels, int rate) {
    std::vector<float> samples(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[size_t(i) * channels + c] = float(0.5 * std::sin(2 * M_PI * 440.0 * i / rate + c));
        }
    }
    return samples;
}

void ours(benchmark::State& state, audio_kernels::Variant variant) {
    const int in = int(state.range(0)), out = int(state.range(1)), channels = int(state.range(2));
    if (!audio_kernels::isSupported(variant)) {
        state.SkipWithError("variant not supported here");
        return;
    }
    audio_kernels::forceVariant(variant);
    AudioResampler converter(in, out, channels);
    audio_kernels::forceVariant(audio_kernels::Variant::Auto);
    const int frames = in / 100;
    const std::vector<float> input = toneBlock(frames, channels, in);
    std::vector<float> output(size_t(converter.outputFramesFor(frames) + 1) * channels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.convert(input.data(), output.data(), frames));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void portable(benchmark::State& state) {
    ours(state, audio_kernels::Variant::Portable);
}

void avx2(benchmark::State& state) {
    ours(state, audio_kernels::Variant::Avx2);
}

void soxrHq(benchmark::State& state) {
    const int in = int(state.range(0)), out = int(state.range(1)), channels = int(state.range(2));
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_MINIMUM_PHASE);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(in, out, unsigned(channels), &error, &io, &quality, nullptr);
    const int frames = in / 100;
    const std::vector<float> input = toneBlock(frames, channels, in);
    std::vector<float> output(size_t(frames * 2 * out / in + 64) * channels);
    for (auto _ : state) {
        size_t done = 0, made = 0;
        soxr_process(soxr, input.data(), size_t(frames), &done, output.data(), output.size() / channels, &made);
        benchmark::DoNotOptimize(made);
    }
    soxr_delete(soxr);
    state.SetItemsProcessed(state.iterations() * frames);
}

void libsamplerate(benchmark::State& state) {
    const int in = int(state.range(0)), out = int(state.range(1)), channels = int(state.range(2));
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_MEDIUM_QUALITY, channels, &error);
    const int frames = in / 100;
    std::vector<float> input = toneBlock(frames, channels, in);
    std::vector<float> output(size_t(frames * 2 * out / in + 64) * channels);
    SRC_DATA data{};
    data.src_ratio = double(out) / in;
    for (auto _ : state) {
        data.data_in = input.data();
        data.input_frames = frames;
        data.data_out = output.data();
        data.output_frames = long(output.size() / channels);
        src_process(src, &data);
        benchmark::DoNotOptimize(data.output_frames_gen);
    }
    src_delete(src);
    state.SetItemsProcessed(state.iterations() * frames);
}

void rates(benchmark::internal::Benchmark* b) {
    for (int channels : {1, 2, 4}) {
        b->Args({48000, 24000, channels});
        b->Args({24000, 48000, channels});
        b->Args({44100, 24000, channels});
        b->Args({24000, 44100, channels});
    }
    b->ArgNames({"in", "out", "channels"});
}

} // namespace

BENCHMARK(portable)->Apply(rates);
BENCHMARK(avx2)->Apply(rates);
BENCHMARK(soxrHq)->Apply(rates);
BENCHMARK(libsamplerate)->Apply(rates);

BENCHMARK_MAIN();
