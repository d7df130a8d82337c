// What a profiling span costs while tracing is off (the usual case), and while it records.

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

#include <DependencyManager.h>
#include <ProfileRange.h>
#include <TraceCategories.h>
#include <Tracer.h>

namespace {
std::atomic<long> allocations{0};
std::atomic<long> clockReads{0};

void setCounters(benchmark::State& state, long allocationsBefore, long clockReadsBefore) {
    const double iterations = double(state.iterations());
    state.counters["allocs/iter"] = double(allocations.load() - allocationsBefore) / iterations;
    state.counters["clock/iter"] = double(clockReads.load() - clockReadsBefore) / iterations;
}

// Idle spans, counting what they allocate and how often they read the clock.
void idleSpans(benchmark::State& state) {
    const long allocationsBefore = allocations.load();
    const long clockBefore = clockReads.load();
    for (auto _ : state) {
        ProfileRange range(traceApp(), QStringLiteral("span"), 0xff00ff00);
        benchmark::ClobberMemory();
    }
    setCounters(state, allocationsBefore, clockBefore);
}

void spanWithoutTracer(benchmark::State& state) {
    if (state.thread_index() == 0) {
        DependencyManager::destroy<tracing::Tracer>();
    }
    idleSpans(state);
}

void spanWithTracerOff(benchmark::State& state) {
    if (state.thread_index() == 0) {
        DependencyManager::set<tracing::Tracer>();
    }
    idleSpans(state);
}

// For scale: the same span while it records two events.
void spanWhileTracing(benchmark::State& state) {
    if (state.thread_index() == 0) {
        DependencyManager::set<tracing::Tracer>()->startTracing();
    }
    for (auto _ : state) {
        ProfileRange range(traceApp(), QStringLiteral("span"), 0xff00ff00);
        benchmark::ClobberMemory();
    }
    if (state.thread_index() == 0) {
        DependencyManager::destroy<tracing::Tracer>();
    }
}
} // namespace

// Counting every allocation and clock read of the process shows that an idle span makes none.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
extern "C" int clock_gettime(clockid_t clock, struct timespec* time) {
    clockReads.fetch_add(1, std::memory_order_relaxed);
    return int(syscall(SYS_clock_gettime, clock, time));
}

BENCHMARK(spanWithoutTracer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(spanWithTracerOff)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(spanWhileTracing)->Threads(1)->Threads(8)->UseRealTime()->Iterations(200000);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
