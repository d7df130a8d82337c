// Asset downloads from the fake asset server over loopback, through the asset client and its
// requests (ranged, so the disk cache stays out of the way).

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <AssetClient.h>
#include <AssetRequest.h>
#include <AssetUpload.h>
#include <DependencyManager.h>

#include "FakeServer.h"
#include "TcpAssetServerLink.h"

namespace {
QSharedPointer<AssetClient> client;

template <typename Request>
void runToEnd(Request* request) {
    bool finished = false;
    QObject::connect(request, &Request::finished, [&finished] { finished = true; });
    request->start();
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

QString uploadOf(int size) {
    AssetUpload* upload = client->createUpload(QByteArray(size, 'a'));
    QString hash;
    QObject::connect(upload, &AssetUpload::finished, [&hash](AssetUpload*, const QString& h) { hash = h; });
    runToEnd(upload);
    delete upload;
    return hash;
}

void BM_AssetDownload(benchmark::State& state) {
    const int size = int(state.range(0));
    const QString hash = uploadOf(size);
    for (auto _ : state) {
        // A range that covers the whole asset: fetched from the server every time, never cached.
        AssetRequest* request = client->createRequest(hash, ByteRange{0, size});
        runToEnd(request);
        if (request->getData().size() != size) {
            state.SkipWithError("short download");
        }
        delete request;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_AssetDownload)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZORB_TEST_DATA")) {
        qputenv("ZORB_TEST_DATA", ZORB_NETWORKING_TEST_DATA);
    }
    QTemporaryDir dir;
    qApp->setProperty("com.corvalen.appLocalDataPath", dir.path());
    zorb::test::FakeServer server("asset_server.py");
    client = DependencyManager::set<AssetClient>();
    client->initCaching();
    auto link = std::make_shared<zorb::test::TcpAssetServerLink>(client.data(), server.port());
    client->setServerLink(link);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    client->setServerLink(nullptr);
    client.reset();
    return 0;
}
