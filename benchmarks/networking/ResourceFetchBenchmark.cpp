// Small files over a local HTTP server: through the resource cache's download slots (10) against
// curl with the same parallelism; and the asset disk cache against plain file writes and reads.

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <AssetClient.h>
#include <DependencyManager.h>
#include <MiniPromise.h>
#include <ResourceCache.h>
#include <ResourceCacheSharedItems.h>
#include <ResourceManager.h>

#include "FakeServer.h"

namespace {
std::unique_ptr<zorb::test::FakeServer> server;
int round = 0;

class PlainResource : public Resource {
public:
    using Resource::Resource;

protected:
    void downloadFinished(const QByteArray& data) override {
        setSize(data.size());
        finishedLoading(true);
    }
};

class PlainCache : public ResourceCache {
protected:
    QSharedPointer<Resource> createResource(const QUrl& url) override { return wrap(new PlainResource(url)); }
    QSharedPointer<Resource> createResourceCopy(const QSharedPointer<Resource>& resource) override {
        return wrap(new PlainResource(*static_cast<PlainResource*>(resource.data())));
    }
};

QStringList urls(int count) {
    // Fresh URLs each round, so no cache answers for the network.
    ++round;
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << server->url(QString("/bytes/1024?r=%1&n=%2").arg(round).arg(i));
    }
    return list;
}

void BM_ResourceCache(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        PlainCache cache;
        QList<QSharedPointer<Resource>> resources;
        int done = 0;
        for (const QString& url : urls(count)) {
            resources << cache.getResource(QUrl(url));
            QObject::connect(resources.last().data(), &Resource::finished, [&done] { ++done; });
        }
        while (done < count) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
    state.counters["requests/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResourceCache)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlParallel(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        QStringList arguments{"--silent", "--parallel", "--parallel-max", "10"};
        for (const QString& url : urls(count)) {
            arguments << "--output"
                      << "/dev/null" << url;
        }
        QProcess curl;
        curl.start("curl", arguments);
        curl.waitForFinished(-1);
    }
    state.counters["requests/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CurlParallel)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The disk cache of the asset client, saving and loading through its asynchronous operations.
QTemporaryDir* cacheDir;
QThread* clientThread;
AssetClient* client;

bool wait(const MiniPromise::Promise& promise) {
    while (!(promise->isResolved() || promise->isRejected())) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return promise->isResolved();
}

void BM_DiskCacheSaveLoad(benchmark::State& state) {
    const QByteArray data(int(state.range(0)), 'd');
    for (auto _ : state) {
        const QUrl url(QString("atp:/bench/%1").arg(++round));
        wait(client->saveToCacheAsync(url, data));
        auto loaded = client->loadFromCacheAsync(url);
        wait(loaded);
        benchmark::DoNotOptimize(loaded->getResult());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size() * 2);
}
BENCHMARK(BM_DiskCacheSaveLoad)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFileWriteRead(benchmark::State& state) {
    const QByteArray data(int(state.range(0)), 'd');
    for (auto _ : state) {
        const QString path = cacheDir->filePath(QString("plain-%1").arg(++round));
        {
            QFile file(path);
            file.open(QFile::WriteOnly);
            file.write(data);
        }
        QFile file(path);
        file.open(QFile::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size() * 2);
}
BENCHMARK(BM_PlainFileWriteRead)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZORB_TEST_DATA")) {
        qputenv("ZORB_TEST_DATA", ZORB_NETWORKING_TEST_DATA);
    }
    QTemporaryDir dir;
    cacheDir = &dir;
    qApp->setProperty("com.corvalen.appLocalDataPath", dir.path());
    server = std::make_unique<zorb::test::FakeServer>("http_resource_server.py");
    DependencyManager::set<ResourceCacheSharedItems>();
    auto manager = DependencyManager::set<ResourceManager>(false);
    ResourceCache::setRequestLimit(10);

    QThread thread;
    clientThread = &thread;
    client = new AssetClient();
    client->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(client, "initCaching", Qt::BlockingQueuedConnection);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    QMetaObject::invokeMethod(client, "deleteLater");
    thread.quit();
    thread.wait();
    manager->cleanup();
    server.reset();
    return 0;
}
