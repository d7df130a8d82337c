// Typed addresses handled per second for each form, beside QUrl reading the same strings as the floor.
// No directory service is registered, so place, user and domain lookups stop before any request.

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <AddressManager.h>

namespace {
const char* const FORMS[] = {
    "@visitor",                                          // user
    "zorb://10.0.0.5:40104/1,2,3",                       // network address and viewpoint
    "localhost:40102",                                   // host and port without scheme
    "myplace/2,3,4",                                     // place name and path
    "zorb://8f6a1d2e-4b3c-4d5e-9f60-718293a4b5c6/7,8,9", // domain ID
    "/1.5,0,-2/0,0,0,1",                                 // viewpoint alone
    "file:///tmp/x.json?location=/5,5,5",                // serverless domain
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void BM_AddressLookup(benchmark::State& state) {
    qInstallMessageHandler(quiet);
    QLoggingCategory::setFilterRules("*.debug=false");
    AddressManager manager;
    manager.setPositionGetter([] { return glm::vec3(1.0f); });
    manager.setOrientationGetter([] { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); });
    const QString text = QString::fromLatin1(FORMS[state.range(0)]);
    for (auto _ : state) {
        manager.handleLookupString(text);
    }
    qInstallMessageHandler(nullptr);
    state.SetLabel(FORMS[state.range(0)]);
    state.SetItemsProcessed(state.iterations());
}

void BM_QUrlParse(benchmark::State& state) {
    const QString text = QString::fromLatin1(FORMS[state.range(0)]);
    for (auto _ : state) {
        QUrl url(text, QUrl::TolerantMode);
        benchmark::DoNotOptimize(url.path());
    }
    state.SetLabel(FORMS[state.range(0)]);
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_AddressLookup)->DenseRange(0, 6);
BENCHMARK(BM_QUrlParse)->DenseRange(0, 6);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
