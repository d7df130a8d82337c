// One 10 ms block each way at 48 kHz mono through the echo canceller, beside the same two calls made
// straight to the audio-processing library with the same configuration.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <AudioEchoCanceller.h>

namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = RATE / 100;

std::vector<int16_t> signal(double frequency) {
    std::vector<int16_t> samples(BLOCK);
    for (int i = 0; i < BLOCK; ++i) {
        samples[size_t(i)] = int16_t(6000 * std::sin(2 * M_PI * frequency * i / RATE));
    }
    return samples;
}

void adapter(benchmark::State& state) {
    AudioEchoCanceller canceller;
    canceller.setDelayEstimate([] { return 40; });
    const std::vector<int16_t> far = signal(300);
    std::vector<int16_t> near = signal(700);
    for (auto _ : state) {
        canceller.processFarEnd(far.data(), BLOCK, 1, RATE);
        canceller.processNearEnd(near.data(), BLOCK, 1, RATE);
        benchmark::DoNotOptimize(near.data());
    }
}

void direct(benchmark::State& state) {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create(config));
    processing->echo_cancellation()->enable_drift_compensation(false);
    processing->echo_cancellation()->Enable(true);
    processing->high_pass_filter()->Enable(true);
    const webrtc::StreamConfig stream(RATE, 1);
    std::vector<float> far(BLOCK), near(BLOCK);
    for (int i = 0; i < BLOCK; ++i) {
        far[size_t(i)] = float(6000 * std::sin(2 * M_PI * 300 * i / RATE)) / 32768.0f;
        near[size_t(i)] = float(6000 * std::sin(2 * M_PI * 700 * i / RATE)) / 32768.0f;
    }
    for (auto _ : state) {
        float* farPlane[1] = {far.data()};
        processing->ProcessReverseStream(farPlane, stream, stream, farPlane);
        float* nearPlane[1] = {near.data()};
        processing->set_stream_delay_ms(40);
        processing->ProcessStream(nearPlane, stream, stream, nearPlane);
        benchmark::DoNotOptimize(near.data());
    }
}

} // namespace

BENCHMARK(adapter);
BENCHMARK(direct);
BENCHMARK_MAIN();
