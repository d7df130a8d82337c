// Property-info look-ups by script name from many threads at once, once the table is built.

#include <benchmark/benchmark.h>

#include <QtCore/QStringList>

#include <EntityItemProperties.h>
#include <EntityPropertyInfo.h>

namespace {

void BM_GetPropertyInfo(benchmark::State& state) {
    static const QStringList names{"position",     "grab",       "ring.minorTickMarksColor",  "dpi",
                                   "collidesWith", "noSuchName", "ambientOcclusion.aoRadius", "visible"};
    int i = 0;
    for (auto _ : state) {
        EntityPropertyInfo info;
        benchmark::DoNotOptimize(EntityItemProperties::getPropertyInfo(names[i++ & 7], info));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPropertyInfo)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
