// Cost of an empty job in the engine against the bare timing the engine must do per job.

#include <chrono>
#include <functional>
#include <vector>

#include <QtCore/QLoggingCategory>
#include <benchmark/benchmark.h>

#include "PerformanceTimer.h"
#include "TraceCategories.h"
#include "task/Task.h"

namespace {

struct Profiler {
    static const QLoggingCategory& category() { return traceRender(); }
};
class Context : public task::JobContext {};
using ContextPointer = std::shared_ptr<Context>;
TASK_DECLARE_TYPES(Context, Profiler);

constexpr int JOBS = 100;

struct Empty {
    using JobModel = Job::Model<Empty>;
    void configure(const task::JobConfig&) {}
    void run(const ContextPointer&) { benchmark::ClobberMemory(); }
};

struct Flat {
    using JobModel = Task::TaskModel<Flat>;
    void build(JobModel& task, const task::Varying&, task::Varying&) {
        for (int i = 0; i < JOBS; ++i) {
            task.addJob<Empty>("Job" + std::to_string(i));
        }
    }
};

void setProfiling(bool on) {
    PerformanceTimer::setActive(on);
    QLoggingCategory::setFilterRules(on ? "trace.render.debug=true" : "trace.render.debug=false");
}

void BM_EngineEmptyJobs(benchmark::State& state) {
    setProfiling(state.range(0) != 0);
    task::Engine<Context, Profiler> engine(Flat::JobModel::create("Engine", task::Varying(task::JobNoIO())),
                                           std::make_shared<Context>());
    for (auto _ : state) {
        engine.run();
    }
    state.SetItemsProcessed(state.iterations() * JOBS);
    setProfiling(false);
}
BENCHMARK(BM_EngineEmptyJobs)->Arg(0)->Arg(1);

// The floor: a std::function call per job, between two steady-clock reads.
void BM_FunctionsWithClockReads(benchmark::State& state) {
    std::vector<std::function<void()>> calls(JOBS, [] { benchmark::ClobberMemory(); });
    double total = 0.0;
    for (auto _ : state) {
        for (auto& call : calls) {
            const auto start = std::chrono::steady_clock::now();
            call();
            total += double((std::chrono::steady_clock::now() - start).count());
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * JOBS);
}
BENCHMARK(BM_FunctionsWithClockReads);

} // namespace

BENCHMARK_MAIN();
