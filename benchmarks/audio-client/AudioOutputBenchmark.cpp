// One 10 ms device read at 48 kHz stereo through the client's output path with 0, 10 and 40 local
// injectors, reverb off and on, beside the DSP blocks that read runs measured alone (HRTF per
// injector, the local reverb, the local resampler and the limiter). The read mixes the next block
// ahead on a pool thread, so reads come every 10 ms as a device pulls them, and both sides count
// the CPU of every thread of the process. The read's work is its CPU less that of the same pace
// without reads (sleeping and waking is not free here); that and the blocks' CPU hold the same
// work. The read's wall time is the 10 ms pace.
// No mixer audio arrives: its processing runs when packets are parsed, not in the read.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>

#include <benchmark/benchmark.h>

#include <AmbisonicRenderer.h>
#include <AudioClient.h>
#include <AudioLimiter.h>
#include <AudioLocalInjector.h>
#include <AudioResampler.h>
#include <AudioReverb.h>
#include <HrtfRenderer.h>

namespace {

constexpr int RATE = 48000;
constexpr int READ_BYTES = RATE / 100 * 2 * 2;

constexpr int NETWORK_FRAMES = 240;

// One network frame of a tone: both sides read their source from it.
const std::vector<int16_t>& toneFrame() {
    static const std::vector<int16_t> frame = [] {
        std::vector<int16_t> samples(NETWORK_FRAMES);
        for (int i = 0; i < NETWORK_FRAMES; ++i) {
            samples[size_t(i)] = int16_t(6000 * std::sin(i * 0.05));
        }
        return samples;
    }();
    return frame;
}

// A positioned mono source that never runs out.
class EndlessSource : public AudioLocalInjector {
public:
    explicit EndlessSource(int index)
        : _options{glm::vec3(std::sin(index * 0.7f) * 3.0f, 0.0f, std::cos(index * 0.7f) * 3.0f),
                   glm::quat(1, 0, 0, 0),
                   0.5f,
                   false,
                   false,
                   true} {}
    bool hasLocalBuffer() const override { return true; }
    LocalInjectorMixOptions localMixOptions() const override { return _options; }
    qint64 readLocalSamples(char* data, qint64 maxBytes) override {
        const std::vector<int16_t>& tone = toneFrame();
        const qint64 bytes = std::min<qint64>(maxBytes, qint64(tone.size() * 2));
        std::memcpy(data, tone.data(), size_t(bytes));
        return bytes;
    }
    void finishLocalInjection() override {}
    HrtfRenderer& pointRenderer() override { return _hrtf; }
    AmbisonicRenderer& ambisonicRenderer() override { return _ambisonic; }

private:
    LocalInjectorMixOptions _options;
    HrtfRenderer _hrtf;
    AmbisonicRenderer _ambisonic;
};

QAudioFormat outputFormat() {
    QAudioFormat format;
    format.setSampleRate(RATE);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setCodec("audio/pcm");
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_LOGGING_RULES", "*=false");
        new QCoreApplication(argc, argv);
    }
}

enum class Paced { Read, EmptyPoolTask, Nothing };

// Reads every 10 ms as a device pulls them, so the block mixed ahead is done on the pool before the
// next read. The same pace and client with nothing done, whose CPU the reads' figure includes, or
// with only an empty pool task, as each read with injectors starts one.
void pacedReads(benchmark::State& state, Paced what) {
    ensureApplication();
    const int count = int(state.range(0));
    std::vector<QSharedPointer<EndlessSource>> sources;
    AudioClient client;
    client.setMixerRoute({});
    client.setReverb(state.range(1) != 0);
    // The echo canceller's far end has a benchmark of its own.
    client.setAcousticEchoCancellation(false, false);
    client.initializeOutput(outputFormat(), READ_BYTES / 2);
    for (int i = 0; i < count; ++i) {
        sources.push_back(QSharedPointer<EndlessSource>::create(i));
        client.addLocalInjector(sources.back());
    }
    AudioClient::AudioOutputIODevice device(client);
    std::vector<char> out(READ_BYTES);
    // The client lists its devices on pool threads as it starts: not part of any read.
    QThreadPool::globalInstance()->waitForDone();
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (what == Paced::Read) {
            benchmark::DoNotOptimize(device.readData(out.data(), READ_BYTES));
        } else if (what == Paced::EmptyPoolTask) {
            QtConcurrent::run([] {});
        }
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
}

void readData(benchmark::State& state) {
    pacedReads(state, Paced::Read);
}

void pacingAlone(benchmark::State& state) {
    pacedReads(state, Paced::Nothing);
}

void pacedEmptyPoolTask(benchmark::State& state) {
    pacedReads(state, Paced::EmptyPoolTask);
}

// The same work without the client: each injector rendered once, the reverb, resampled, limited.
void blocksAlone(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool reverb = state.range(1) != 0;
    std::vector<HrtfRenderer> renderers(static_cast<size_t>(count));
    const std::vector<int16_t>& input = toneFrame();
    std::vector<float> mix(480), resampled(2 * 1024);
    std::vector<int16_t> limited(RATE / 100 * 2);
    std::vector<char> out(READ_BYTES);
    AudioResampler resampler(24000, RATE, 2, 1);
    AudioLimiter limiter(24000, 2);
    // The client's reverb options start at these values, with a wet mix of 50 %.
    ReverbParameters parameters = ReverbParameters::defaults(24000.0f);
    parameters.wetDryMix = 50.0f;
    AudioReverb localReverb(24000.0f);
    localReverb.setParameters(parameters);
    const int outFrames = RATE / 100;
    for (auto _ : state) {
        // Without injectors the read has nothing to mix and limits a frame of silence.
        std::fill(resampled.begin(), resampled.begin() + outFrames * 2, 0.0f);
        if (count > 0) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (int i = 0; i < count; ++i) {
                renderers[size_t(i)].render(input.data(), mix.data(), 1, 0.3f * float(i), 3.0f, 0.5f, NETWORK_FRAMES,
                                            256.0f);
            }
            if (reverb) {
                localReverb.render(mix.data(), mix.data(), NETWORK_FRAMES);
            }
            resampler.convert(mix.data(), resampled.data(), NETWORK_FRAMES);
        }
        limiter.render(resampled.data(), limited.data(), outFrames);
        std::memcpy(out.data(), limited.data(), READ_BYTES);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x real time"] = benchmark::Counter(0.010 * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(readData)
    ->ArgsProduct({{0, 10, 40}, {0, 1}})
    ->ArgNames({"injectors", "reverb"})
    ->MeasureProcessCPUTime()
    ->Iterations(300);
BENCHMARK(pacingAlone)
    ->ArgsProduct({{0, 10, 40}, {0, 1}})
    ->ArgNames({"injectors", "reverb"})
    ->MeasureProcessCPUTime()
    ->Iterations(300);
BENCHMARK(pacedEmptyPoolTask)
    ->Args({0, 0})
    ->ArgNames({"injectors", "reverb"})
    ->MeasureProcessCPUTime()
    ->Iterations(300);
BENCHMARK(blocksAlone)->ArgsProduct({{0, 10, 40}, {0, 1}})->ArgNames({"injectors", "reverb"})->MeasureProcessCPUTime();
BENCHMARK_MAIN();
