#include <memory>

#include <benchmark/benchmark.h>

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSharedPointer>

#include <Clock.h>
#include <DependencyManager.h>

namespace {
class Service : public Dependency {
public:
    int value{7};
};

// The floor: what any handing-out of a shared pointer costs.
void plainSharedPointerCopy(benchmark::State& state) {
    static const auto shared = std::make_shared<Service>();
    for (auto _ : state) {
        auto copy = shared;
        benchmark::DoNotOptimize(copy->value);
    }
}

// What a registry with a lock and a hash lookup on every call costs.
void hashAndMutexLookup(benchmark::State& state) {
    static QMutex lock;
    static QHash<quint64, QSharedPointer<Dependency>> table = [] {
        QHash<quint64, QSharedPointer<Dependency>> filled;
        for (quint64 key = 0; key < 100; ++key) {
            filled.insert(key * 0x9E3779B97F4A7C15ull, QSharedPointer<Dependency>(new Service()));
        }
        return filled;
    }();
    const quint64 key = 42 * 0x9E3779B97F4A7C15ull;
    for (auto _ : state) {
        QSharedPointer<Dependency> found;
        {
            QMutexLocker locker(&lock);
            found = table.value(key);
        }
        benchmark::DoNotOptimize(found.staticCast<Service>()->value);
    }
}

void registryGet(benchmark::State& state) {
    if (state.thread_index() == 0 && !DependencyManager::isSet<Service>()) {
        DependencyManager::set<Service>();
    }
    for (auto _ : state) {
        auto found = DependencyManager::get<Service>();
        benchmark::DoNotOptimize(found->value);
    }
}

void clockRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(microsecondsSinceEpoch());
    }
}
} // namespace

BENCHMARK(plainSharedPointerCopy)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(hashAndMutexLookup)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(registryGet)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(clockRead);

BENCHMARK_MAIN();
