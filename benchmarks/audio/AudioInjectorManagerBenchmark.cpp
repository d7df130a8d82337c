// Forty looping injectors for two seconds on the injector manager's one thread, beside the same
// forty driven by one precise QTimer each on a thread of their own. Lateness is how long after
// its due time each frame went out, the frame known by the samples it carries (an injector that
// falls far behind skips ahead, so sequence numbers alone would not tell); CPU is the process's
// time over the run.

#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#include <benchmark/benchmark.h>

#include <AudioFrameSender.h>
#include <AudioInjector.h>
#include <AudioInjectorManager.h>
#include <Clock.h>
#include <Node.h>

namespace {

constexpr int INJECTORS = 40;
constexpr int64_t RUN_USECS = 2000000;
constexpr int64_t FRAME_USECS = 10000;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_LOGGING_RULES", "*=false");
        new QCoreApplication(argc, argv);
    }
}

constexpr int FRAMES_PER_BLOCK = 100;
constexpr int FRAME_SAMPLES = 240;

// A ramp: every sample tells where in the block it is.
AudioDataPointer oneSecond() {
    std::vector<int16_t> samples(FRAMES_PER_BLOCK * FRAME_SAMPLES);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(int(i) - 12000);
    }
    return AudioData::create(uint32_t(samples.size()), 1, samples.data());
}

int64_t cpuUsecs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// When each frame of each stream went out.
class SendLog {
public:
    SendLog() {
        AudioInjector::setFrameRoute({[this] { return _mixer; },
                                      [this](NLPacket& packet, const SharedNodePointer&) {
                                          const int64_t now = int64_t(monotonicMicroseconds());
                                          const QByteArray stream(packet.getPayload() + 6, 16);
                                          const uint16_t sequence = qFromLittleEndian<uint16_t>(packet.getPayload());
                                          QMutexLocker lock(&_mutex);
                                          _sent[stream].push_back({sequence, now});
                                      }});
    }
    ~SendLog() { AudioInjector::setFrameRoute({}); }

    // Lateness of every frame, given when frame `frame` of a stream whose first frame went out at
    // `first` was due.
    template <typename Due>
    std::vector<int64_t> lateness(Due due) const {
        QMutexLocker lock(&_mutex);
        std::vector<int64_t> late;
        for (const auto& stream : _sent) {
            const int64_t first = stream.second.front().second;
            for (const auto& frame : stream.second) {
                late.push_back(std::max<int64_t>(0, frame.second - due(first, frame.first)));
            }
        }
        std::sort(late.begin(), late.end());
        return late;
    }

private:
    SharedNodePointer _mixer{new Node(QUuid::createUuid(), 'M', SockAddr(), SockAddr())};
    mutable QMutex _mutex;
    std::map<QByteArray, std::vector<std::pair<int64_t, int64_t>>> _sent;
};

void report(benchmark::State& state, const std::vector<int64_t>& late, int64_t cpu) {
    if (late.empty()) {
        state.SkipWithError("nothing was sent");
        return;
    }
    state.counters["frames"] = double(late.size());
    state.counters["p50_late_us"] = double(late[late.size() / 2]);
    state.counters["p99_late_us"] = double(late[late.size() * 99 / 100]);
    state.counters["cpu_ms"] = double(cpu) / 1000.0;
}

void managerThread(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) {
        SendLog log;
        AudioInjectorManager manager;
        AudioInjectorOptions looping;
        looping.loop = true;
        const AudioDataPointer audio = oneSecond();
        const int64_t cpuStart = cpuUsecs();
        std::vector<AudioInjectorPointer> injectors;
        for (int i = 0; i < INJECTORS; ++i) {
            injectors.push_back(manager.playSound(audio, looping));
        }
        QThread::usleep(RUN_USECS);
        for (const auto& injector : injectors) {
            manager.stop(injector);
        }
        const int64_t cpu = cpuUsecs() - cpuStart;
        // The first two frames go back to back; then one every 10 ms from the first.
        report(state, log.lateness([](int64_t first, uint16_t sequence) {
            return first + std::max(0, int(sequence) - 1) * FRAME_USECS;
        }),
               cpu);
    }
}

void preciseTimers(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) {
        SendLog log;
        const AudioDataPointer audio = oneSecond();
        AudioInjectorOptions looping;
        looping.loop = true;
        QThread thread;
        thread.start();
        std::vector<AudioInjectorPointer> injectors;
        std::vector<std::unique_ptr<QTimer>> timers;
        for (int i = 0; i < INJECTORS; ++i) {
            auto injector = AudioInjectorPointer::create(audio, looping);
            injector->inject([](const AudioInjectorPointer&) { return true; });
            auto timer = std::make_unique<QTimer>();
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(int(FRAME_USECS / 1000));
            QObject::connect(timer.get(), &QTimer::timeout, [injector] { injector->injectNextFrame(); });
            timer->moveToThread(&thread);
            injectors.push_back(injector);
            timers.push_back(std::move(timer));
        }
        const int64_t cpuStart = cpuUsecs();
        const int64_t start = int64_t(monotonicMicroseconds());
        for (auto& timer : timers) {
            QMetaObject::invokeMethod(timer.get(), qOverload<>(&QTimer::start), Qt::BlockingQueuedConnection);
        }
        QThread::usleep(RUN_USECS);
        for (auto& timer : timers) {
            QMetaObject::invokeMethod(timer.get(), &QTimer::stop, Qt::BlockingQueuedConnection);
        }
        const int64_t cpu = cpuUsecs() - cpuStart;
        thread.quit();
        thread.wait();
        // Timer k fires first 10 ms after it was started, then every 10 ms.
        report(state, log.lateness([start](int64_t, uint16_t sequence) {
            return start + (int64_t(sequence) + 1) * FRAME_USECS;
        }),
               cpu);
        timers.clear();
    }
}

} // namespace

BENCHMARK(managerThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preciseTimers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
