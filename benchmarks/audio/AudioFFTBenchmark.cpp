// One 512-point real transform (forward, then inverse) in our SSE and AVX2 forms beside FFTW's
// measured plans.

#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "AudioFFT.h"
#include "CpuSupport.h"

namespace {

void fill(float* data) {
    for (int i = 0; i < 512; ++i) {
        data[i] = float((i * 7919) % 1000) / 500.0f - 1.0f;
    }
}

void ours(benchmark::State& state, audio_kernels::Variant variant, bool forward) {
    if (!audio_kernels::isSupported(variant)) {
        state.SkipWithError("variant not supported here");
        return;
    }
    alignas(32) float data[512];
    fill(data);
    for (auto _ : state) {
        if (forward) {
            fft512::forward(variant, data);
        } else {
            fft512::inverse(variant, data);
        }
        benchmark::ClobberMemory();
    }
}

void sseForward(benchmark::State& state) {
    ours(state, audio_kernels::Variant::Sse, true);
}
void sseInverse(benchmark::State& state) {
    ours(state, audio_kernels::Variant::Sse, false);
}
void avx2Forward(benchmark::State& state) {
    ours(state, audio_kernels::Variant::Avx2, true);
}
void avx2Inverse(benchmark::State& state) {
    ours(state, audio_kernels::Variant::Avx2, false);
}

void fftwForward(benchmark::State& state) {
    float* in = fftwf_alloc_real(512);
    fftwf_complex* out = fftwf_alloc_complex(257);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(512, in, out, FFTW_MEASURE);
    fill(in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void fftwInverse(benchmark::State& state) {
    float* out = fftwf_alloc_real(512);
    fftwf_complex* in = fftwf_alloc_complex(257);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(512, in, out, FFTW_MEASURE);
    for (int i = 0; i < 257; ++i) {
        in[i][0] = float(i % 7);
        in[i][1] = float(i % 5);
    }
    for (auto _ : state) {
        fftwf_execute(plan); // c2r may overwrite its input; the cost is what counts
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

} // namespace

BENCHMARK(sseForward);
BENCHMARK(avx2Forward);
BENCHMARK(fftwForward);
BENCHMARK(sseInverse);
BENCHMARK(avx2Inverse);
BENCHMARK(fftwInverse);

BENCHMARK_MAIN();
