// Script texts fetched from a local HTTP server through the script cache, as the registry asks for
// them, against curl fetching the same URLs in parallel.

#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <benchmark/benchmark.h>

#include <DependencyManager.h>
#include <ResourceManager.h>
#include <ScriptCache.h>

#include "FakeServer.h"

namespace {

std::unique_ptr<zorb::test::FakeServer> server;
int round = 0;
constexpr int SCRIPT_BYTES = 2048;
constexpr int WAIT_LIMIT_MS = 120000;

// Fresh URLs each round, so neither cache answers for the server.
QStringList scriptUrls(int count) {
    ++round;
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << server->url(QString("/script/r%1s%2.js?size=%3").arg(round).arg(i).arg(SCRIPT_BYTES));
    }
    return list;
}

void setRate(benchmark::State& state, int count) {
    state.counters["scripts/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours_ScriptCache(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QSharedPointer<ScriptCache> cache = DependencyManager::set<ScriptCache>();
        const QStringList urls = scriptUrls(count);
        state.ResumeTiming();
        int delivered = 0;
        int failed = 0;
        qint64 bytes = 0;
        // The main thread sleeps in its event loop until the deliveries arrive, as the program's does.
        QEventLoop loop;
        for (const QString& url : urls) {
            // The same call a script manager makes when the registry loads its script.
            cache->getScriptContents(
                url,
                [&](const QString&, const QString& contents, bool, bool success, const QString&) {
                    failed += success ? 0 : 1;
                    bytes += contents.size();
                    if (++delivered == count) {
                        loop.quit();
                    }
                },
                false, 0);
        }
        if (delivered < count) {
            QTimer::singleShot(WAIT_LIMIT_MS, &loop, &QEventLoop::quit);
            loop.exec();
        }
        state.PauseTiming();
        cache.clear();
        DependencyManager::destroy<ScriptCache>();
        state.ResumeTiming();
        if (delivered < count || failed > 0) {
            state.SkipWithError(
                QString("%1 of %2 delivered, %3 failed").arg(delivered).arg(count).arg(failed).toUtf8().constData());
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
    setRate(state, count);
}
BENCHMARK(BM_Ours_ScriptCache)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The floor under the cache: Qt's HTTP client asked directly on the main thread, which opens the same
// six connections to the server.
void BM_Floor_QtNetworkAccess(benchmark::State& state) {
    const int count = int(state.range(0));
    QNetworkAccessManager network;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList urls = scriptUrls(count);
        state.ResumeTiming();
        int delivered = 0;
        int failed = 0;
        QEventLoop loop;
        for (const QString& url : urls) {
            QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                failed += reply->error() == QNetworkReply::NoError ? 0 : 1;
                benchmark::DoNotOptimize(QString::fromUtf8(reply->readAll()));
                reply->deleteLater();
                if (++delivered == count) {
                    loop.quit();
                }
            });
        }
        QTimer::singleShot(WAIT_LIMIT_MS, &loop, &QEventLoop::quit);
        loop.exec();
        if (delivered < count || failed > 0) {
            state.SkipWithError("the direct requests did not all succeed");
            return;
        }
    }
    setRate(state, int(state.range(0)));
}
BENCHMARK(BM_Floor_QtNetworkAccess)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The peer: curl's parallel transfers (at most 50 at once by default; 6 is Qt's connections per host).
void BM_Peer_CurlParallel(benchmark::State& state) {
    const int count = 1000;
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed: no peer to measure");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QStringList arguments{"--silent", "--fail", "--parallel", "--parallel-max", QString::number(state.range(0))};
        for (const QString& url : scriptUrls(count)) {
            arguments << "--output"
                      << "/dev/null" << url;
        }
        QProcess process;
        state.ResumeTiming();
        process.start(curl, arguments);
        const bool finished = process.waitForFinished(WAIT_LIMIT_MS);
        if (!finished) {
            process.kill();
            process.waitForFinished();
            state.SkipWithError("curl did not finish in time");
            return;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError(QString("curl failed (exit code %1)").arg(process.exitCode()).toUtf8().constData());
            return;
        }
    }
    setRate(state, count);
}
BENCHMARK(BM_Peer_CurlParallel)->Arg(50)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZORB_TEST_DATA")) {
        qputenv("ZORB_TEST_DATA", ZORB_SCRIPT_ENGINE_TEST_DATA);
    }
    server = std::make_unique<zorb::test::FakeServer>("http_resource_server.py");
    if (!server->isRunning()) {
        qFatal("The HTTP fake did not start");
    }
    QSharedPointer<ResourceManager> resources = DependencyManager::set<ResourceManager>(false);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    resources->cleanup();
    resources.clear();
    DependencyManager::destroy<ResourceManager>();
    server.reset();
    return 0;
}
