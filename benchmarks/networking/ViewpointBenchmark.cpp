// Viewpoint paths read per second for each form, beside QUrl reading the same strings as the floor.

#include <benchmark/benchmark.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <Viewpoint.h>

namespace {
const char* const FORMS[] = {
    "/1.5,0,-2",                           // position
    "/1234.57,-0.000123456,1e+07/0,0,0,1", // position and orientation
    "/spawn",                              // named path, no viewpoint
    "/1e39,0,0",                           // refused
};

void BM_ViewpointParse(benchmark::State& state) {
    QLoggingCategory::setFilterRules("zorb.networking.debug=false");
    const QString text = QString::fromLatin1(FORMS[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Viewpoint::parse(text));
    }
    state.SetLabel(FORMS[state.range(0)]);
    state.SetItemsProcessed(state.iterations());
}

void BM_QUrlParse(benchmark::State& state) {
    const QString text = "zorb://my-place" + QString::fromLatin1(FORMS[state.range(0)]);
    for (auto _ : state) {
        QUrl url(text);
        benchmark::DoNotOptimize(url.path());
    }
    state.SetLabel(FORMS[state.range(0)]);
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_ViewpointParse)->DenseRange(0, 3);
BENCHMARK(BM_QUrlParse)->DenseRange(0, 3);
BENCHMARK_MAIN();
