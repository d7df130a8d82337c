#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QMutex>

#include <Clock.h>

#include "CpuMonitor.h"
#include "DeadlockWatchdog.h"
#include "ProcessorLoad.h"

// A heartbeat is a clock read, a short locked average and an exchange; beside it the plain
// mutex-guarded store of a fresh time stamp from the same clock.
static void BM_UpdateHeartbeat(benchmark::State& state) {
    auto& watchdog = DeadlockWatchdogState::instance();
    for (auto _ : state) {
        watchdog.updateHeartbeat();
    }
}
BENCHMARK(BM_UpdateHeartbeat);

static void BM_MutexGuardedStore(benchmark::State& state) {
    QMutex mutex;
    uint64_t stamp = 0;
    for (auto _ : state) {
        const uint64_t now = monotonicMicroseconds();
        QMutexLocker lock(&mutex);
        benchmark::DoNotOptimize(stamp = now);
    }
}
BENCHMARK(BM_MutexGuardedStore);

// One monitor tick against only reading the two /proc files it needs (the floor).
static void BM_MonitorTick(benchmark::State& state) {
    CpuMonitor monitor;
    for (auto _ : state) {
        monitor.sample();
    }
}
BENCHMARK(BM_MonitorTick);

static void BM_ReadProcFiles(benchmark::State& state) {
    for (auto _ : state) {
        QFile stat("/proc/stat");
        QFile self("/proc/self/stat");
        if (stat.open(QIODevice::ReadOnly) && self.open(QIODevice::ReadOnly)) {
            benchmark::DoNotOptimize(stat.readAll());
            benchmark::DoNotOptimize(self.readAll());
        }
    }
}
BENCHMARK(BM_ReadProcFiles);

BENCHMARK_MAIN();
