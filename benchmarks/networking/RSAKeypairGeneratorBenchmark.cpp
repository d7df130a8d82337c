// RSA-2048 generation on the global pool: its time, and the main thread's worst event delay meanwhile.

#include <benchmark/benchmark.h>

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <RSAKeypairGenerator.h>

namespace {
void BM_KeypairOffMainThread(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "RSAKeypairGeneratorBenchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("zorb.networking.debug=false");

    double worstDelayMs = 0.0;
    for (auto _ : state) {
        auto* generator = new RSAKeypairGenerator();
        QEventLoop loop;
        QObject::connect(generator, &RSAKeypairGenerator::generatedKeypair, &loop, &QEventLoop::quit);
        QObject::connect(generator, &RSAKeypairGenerator::errorGeneratingKeypair, &loop, &QEventLoop::quit);

        // A 1 ms tick on the main thread: any gap beyond it is time the loop could not run.
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worstDelayMs = std::max(worstDelayMs, sinceTick.nsecsElapsed() / 1e6 - 1.0);
            sinceTick.restart();
        });
        sinceTick.start();
        tick.start(1);
        QThreadPool::globalInstance()->start(generator, 1);
        loop.exec();
        tick.stop();
    }
    state.counters["max_event_delay_ms"] = worstDelayMs;
}
} // namespace

BENCHMARK(BM_KeypairOffMainThread)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
