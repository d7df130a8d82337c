// One 10 ms device read at 48 kHz stereo through the client's output path with 0, 10 and 40 local
// injectors, beside the DSP blocks that read runs measured alone (HRTF per injector, the local
// resampler and the limiter). The read mixes ahead on pool threads, so its time is the device
// thread's share; the blocks alone are the whole work on one thread.

#include <cmath>
#include <memory>
#include <vector>

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <AmbisonicRenderer.h>
#include <AudioClient.h>
#include <AudioLimiter.h>
#include <AudioLocalInjector.h>
#include <AudioResampler.h>
#include <HrtfRenderer.h>

namespace {

constexpr int RATE = 48000;
constexpr int READ_BYTES = RATE / 100 * 2 * 2;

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
        auto* samples = reinterpret_cast<int16_t*>(data);
        for (qint64 i = 0; i < maxBytes / 2; ++i, ++_phase) {
            samples[i] = int16_t(6000 * std::sin(_phase * 0.05));
        }
        return maxBytes;
    }
    void finishLocalInjection() override {}
    HrtfRenderer& pointRenderer() override { return _hrtf; }
    AmbisonicRenderer& ambisonicRenderer() override { return _ambisonic; }

private:
    LocalInjectorMixOptions _options;
    HrtfRenderer _hrtf;
    AmbisonicRenderer _ambisonic;
    int _phase{0};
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

void readData(benchmark::State& state) {
    ensureApplication();
    const int count = int(state.range(0));
    std::vector<QSharedPointer<EndlessSource>> sources;
    AudioClient client;
    client.setMixerRoute({});
    client.initializeOutput(outputFormat(), READ_BYTES / 2);
    for (int i = 0; i < count; ++i) {
        sources.push_back(QSharedPointer<EndlessSource>::create(i));
        client.addLocalInjector(sources.back());
    }
    AudioClient::AudioOutputIODevice device(client);
    std::vector<char> out(READ_BYTES);
    for (auto _ : state) {
        benchmark::DoNotOptimize(device.readData(out.data(), READ_BYTES));
    }
    state.counters["x real time"] = benchmark::Counter(0.010 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same work without the client: each injector rendered once, resampled, limited.
void blocksAlone(benchmark::State& state) {
    const int count = int(state.range(0));
    std::vector<HrtfRenderer> renderers(static_cast<size_t>(count));
    std::vector<int16_t> input(240);
    for (int i = 0; i < 240; ++i) {
        input[size_t(i)] = int16_t(6000 * std::sin(i * 0.05));
    }
    std::vector<float> mix(480), resampled(2 * 1024), limiterIn(RATE / 100 * 2);
    std::vector<int16_t> limited(RATE / 100 * 2);
    AudioResampler resampler(24000, RATE, 2, 1);
    AudioLimiter limiter(24000, 2);
    for (auto _ : state) {
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (int i = 0; i < count; ++i) {
            renderers[size_t(i)].render(input.data(), mix.data(), 1, 0.3f * float(i), 3.0f, 0.5f, 240, 256.0f);
        }
        const int frames = resampler.convert(mix.data(), resampled.data(), 240);
        limiter.render(resampled.data(), limited.data(), frames);
        benchmark::DoNotOptimize(limited.data());
    }
    state.counters["x real time"] = benchmark::Counter(0.010 * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(readData)->Arg(0)->Arg(10)->Arg(40)->ArgName("injectors");
BENCHMARK(blocksAlone)->Arg(0)->Arg(10)->Arg(40)->ArgName("injectors");
BENCHMARK_MAIN();
