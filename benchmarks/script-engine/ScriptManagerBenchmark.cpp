// The script manager's loop against a thread with a 16 ms precise timer, its start against a bare
// engine, and starting and stopping many scripts.

#include <algorithm>
#include <atomic>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <ScriptEngine.h>
#include <ScriptManager.h>

namespace {

// Waits on the main thread while other threads work; events keep flowing for queued deletions.
void waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(200);
    }
}

void stopAndRelease(ScriptManagerPointer& manager) {
    manager->stop(true);
    manager->waitTillDoneRunning();
    manager.reset();
}

struct Jitter {
    double driftMs{0};
    double p99Ms{0};
};

// Deviation of each tick from its ideal time since the first tick.
Jitter measure(const std::vector<qint64>& ticksNs, double periodMs) {
    Jitter result;
    if (ticksNs.size() < 2) {
        return result;
    }
    std::vector<double> deviations;
    for (size_t i = 1; i < ticksNs.size(); ++i) {
        const double intervalMs = (ticksNs[i] - ticksNs[i - 1]) / 1e6;
        deviations.push_back(std::abs(intervalMs - periodMs));
    }
    std::sort(deviations.begin(), deviations.end());
    result.p99Ms = deviations[static_cast<size_t>(deviations.size() * 0.99)];
    const double idealMs = (ticksNs.size() - 1) * periodMs;
    result.driftMs = (ticksNs.back() - ticksNs.front()) / 1e6 - idealMs;
    return result;
}

constexpr int LOOP_SECONDS = 10;
constexpr double FRAME_MS = 1000.0 / 60.0;

void BM_Ours_LoopJitter(benchmark::State& state) {
    for (auto _ : state) {
        ScriptManagerPointer manager =
            newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("about:loop.js"));
        std::vector<qint64> ticks;
        ticks.reserve(LOOP_SECONDS * 70);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(
            manager.get(), &ScriptManager::update, manager.get(), [&](float) { ticks.push_back(clock.nsecsElapsed()); },
            Qt::DirectConnection);
        manager->runInThread();
        QThread::sleep(LOOP_SECONDS);
        stopAndRelease(manager);
        const Jitter jitter = measure(ticks, FRAME_MS);
        state.counters["drift_ms"] = jitter.driftMs;
        state.counters["p99_jitter_ms"] = jitter.p99Ms;
        state.counters["updates"] = static_cast<double>(ticks.size());
    }
}

// The peer: a thread of its own running a precise 16 ms timer.
void BM_Peer_PreciseTimerThreadJitter(benchmark::State& state) {
    for (auto _ : state) {
        QThread thread;
        std::vector<qint64> ticks;
        ticks.reserve(LOOP_SECONDS * 70);
        QElapsedTimer clock;
        clock.start();
        auto* timer = new QTimer();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(16);
        timer->moveToThread(&thread);
        QObject::connect(timer, &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });
        QObject::connect(&thread, &QThread::started, timer, [timer] { timer->start(); });
        QObject::connect(&thread, &QThread::finished, timer, &QObject::deleteLater);
        thread.start();
        QThread::sleep(LOOP_SECONDS);
        thread.quit();
        thread.wait();
        const Jitter jitter = measure(ticks, 16.0);
        state.counters["drift_ms"] = jitter.driftMs;
        state.counters["p99_jitter_ms"] = jitter.p99Ms;
        state.counters["updates"] = static_cast<double>(ticks.size());
    }
}

void BM_Ours_StartToFirstUpdate(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<bool> updated{false};
        QElapsedTimer elapsed;
        elapsed.start();
        ScriptManagerPointer manager = newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT,
                                                        QStringLiteral("var x = 1;"), QStringLiteral("about:s.js"));
        QObject::connect(
            manager.get(), &ScriptManager::update, manager.get(), [&](float) { updated = true; }, Qt::DirectConnection);
        manager->runInThread();
        waitFor([&] { return updated.load(); });
        state.SetIterationTime(elapsed.nsecsElapsed() / 1e9);
        stopAndRelease(manager);
        waitFor([] { return true; }, 0);
    }
}

// The floor: a bare engine made and evaluating the same text.
void BM_Floor_EngineCreateAndEvaluate(benchmark::State& state) {
    for (auto _ : state) {
        ScriptEnginePointer engine = newScriptEngine();
        benchmark::DoNotOptimize(engine->evaluate(QStringLiteral("var x = 1;")));
    }
}

// Many scripts started, then stopped together; the time to stop all is reported per script.
void BM_Ours_StartAndStopScripts(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<ScriptManagerPointer> managers;
        std::atomic<int> running{0};
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < count; ++i) {
            managers.push_back(newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT,
                                                QStringLiteral("Script.setInterval(function () {}, 100);"),
                                                QStringLiteral("about:s%1.js").arg(i)));
            QObject::connect(
                managers.back().get(), &ScriptManager::runningStateChanged, managers.back().get(),
                [&running] { ++running; }, Qt::DirectConnection);
            managers.back()->runInThread();
        }
        waitFor([&] { return running.load() >= count; });
        const double startMs = elapsed.nsecsElapsed() / 1e6;
        elapsed.restart();
        for (auto& manager : managers) {
            manager->stop(true);
        }
        for (auto& manager : managers) {
            manager->waitTillDoneRunning();
        }
        const double stopMs = elapsed.nsecsElapsed() / 1e6;
        managers.clear();
        waitFor([] { return true; }, 0);
        state.counters["start_ms"] = startMs;
        state.counters["stop_ms"] = stopMs;
        state.counters["stop_ms_per_script"] = stopMs / count;
    }
}

} // namespace

BENCHMARK(BM_Ours_LoopJitter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PreciseTimerThreadJitter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_StartToFirstUpdate)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_EngineCreateAndEvaluate)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_StartAndStopScripts)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
