// Assets.compressData and Assets.decompressData from script against the core gzip functions on the
// same bytes (floor) and the gzip tool at level 6 (its start-up subtracted). Script calls are timed
// one per evaluation (the harness's own cost included) and, on small payloads, sixteen per evaluation.

#include <memory>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <Gzip.h>

#include "ScriptBenchmarkHarness.h"
#include "ScriptFixtures.h"

using namespace zorb::bench;

namespace {

// Entity-like JSON: repetitive enough to compress as real content does, never one run repeated.
QByteArray payloadOf(int size) {
    QByteArray bytes;
    bytes.reserve(size + 256);
    quint32 seed = 12345;
    for (int i = 0; bytes.size() < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes += QStringLiteral("{\"id\":\"{%1-4a2b-8c3d}\",\"type\":\"Box\",\"position\":{\"x\":%2,\"y\":%3,"
                                "\"z\":%4},\"name\":\"entity %5\",\"visible\":%6},\n")
                     .arg(seed, 8, 16, QChar('0'))
                     .arg(seed % 1000)
                     .arg((seed >> 10) % 100)
                     .arg((seed >> 20) % 1000)
                     .arg(i)
                     .arg(seed & 1 ? "true" : "false")
                     .toUtf8();
    }
    bytes.truncate(size);
    return bytes;
}

const QString SCRIPT = QStringLiteral(R"(
var payload, packed;
function compressOnce(times) {
    var size = -1;
    for (var i = 0; i < (times || 1); ++i) {
        Assets.compressData({data: payload}, function (error, result) {
            if (!error) { packed = result.data; size = result.byteLength; }
        });
    }
    return size;
}
function decompressOnce(times) {
    var size = -1;
    for (var i = 0; i < (times || 1); ++i) {
        Assets.decompressData({data: packed, responseType: 'arraybuffer'}, function (error, result) {
            if (!error) { size = result.data.byteLength; }
        });
    }
    return size;
}
)");

std::unique_ptr<RunningScript> script;

std::string key(const char* what, int size, int calls = 1) {
    return std::string(what) + "." + std::to_string(size) + (calls > 1 ? ".x" + std::to_string(calls) : "");
}

// Calls made by one evaluation: 1, or a batch that spreads the harness's cost over its calls.
constexpr int BATCH = 16;

// Hands the payload to the script as an ArrayBuffer.
void givePayload(const QByteArray& payload) {
    script->onScriptThread([&] {
        ScriptEngine* engine = script->manager->engine().get();
        engine->globalObject().setProperty("payload", engine->newArrayBuffer(payload));
    });
}

void BM_Ours_CompressData(benchmark::State& state) {
    const int size = int(state.range(0));
    const int calls = int(state.range(1));
    const QString call = QStringLiteral("compressOnce(%1)").arg(calls);
    givePayload(payloadOf(size));
    QString result;
    script->timedEvaluate("compressOnce()", &result);
    if (result.toInt() <= 0) {
        state.SkipWithError(qPrintable("compressData failed: " + result));
        return;
    }
    qint64 totalNs = 0;
    for (auto _ : state) {
        const qint64 ns = script->timedEvaluate(call) / calls;
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * size);
    recordFigure(key("compress.ours", size, calls), double(totalNs) / state.iterations() / 1000.0);
}

void BM_Ours_DecompressData(benchmark::State& state) {
    const int size = int(state.range(0));
    const int calls = int(state.range(1));
    const QString call = QStringLiteral("decompressOnce(%1)").arg(calls);
    givePayload(payloadOf(size));
    QString result;
    script->timedEvaluate("compressOnce(), decompressOnce()", &result);
    if (result.toInt() != size) {
        state.SkipWithError(qPrintable("decompressData gave " + result));
        return;
    }
    qint64 totalNs = 0;
    for (auto _ : state) {
        const qint64 ns = script->timedEvaluate(call) / calls;
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * size);
    recordFigure(key("decompress.ours", size, calls), double(totalNs) / state.iterations() / 1000.0);
}

void BM_Floor_CoreGzip(benchmark::State& state) {
    const int size = int(state.range(0));
    const QByteArray payload = payloadOf(size);
    QByteArray packed;
    QElapsedTimer elapsed;
    elapsed.start();
    // A fresh array each time, as a caller handing the bytes on must use.
    for (auto _ : state) {
        packed = QByteArray();
        gzip(payload, packed, 6);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["ratio"] = double(size) / packed.size();
    recordFigure(key("compress.floor", size), elapsed.nsecsElapsed() / 1000.0 / state.iterations());
}

void BM_Floor_CoreGunzip(benchmark::State& state) {
    const int size = int(state.range(0));
    QByteArray packed;
    gzip(payloadOf(size), packed, 6);
    QByteArray unpacked;
    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state) {
        unpacked = QByteArray();
        gunzip(packed, unpacked);
        benchmark::DoNotOptimize(unpacked.data());
    }
    if (unpacked.size() != size) {
        state.SkipWithError("gunzip lost bytes");
        return;
    }
    state.SetBytesProcessed(state.iterations() * size);
    recordFigure(key("decompress.floor", size), elapsed.nsecsElapsed() / 1000.0 / state.iterations());
}

// Wall time of one run of the tool reading a file and writing to /dev/null, less that of a run on
// an empty file: what is left is its work on the bytes.
qint64 runGzip(const QStringList& arguments, const QString& path) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer elapsed;
    elapsed.start();
    process.start("gzip", arguments + QStringList{path});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return -1;
    }
    return elapsed.nsecsElapsed();
}

qint64 toolNs(const QStringList& arguments, const QByteArray& input, bool* ok) {
    static QTemporaryDir dir;
    const QString suffix = arguments.contains("-d") ? ".gz" : ".bin";
    QFile full(dir.filePath("full" + suffix)), empty(dir.filePath("empty" + suffix));
    QByteArray nothing;
    if (arguments.contains("-d")) {
        gzip(QByteArray(" "), nothing, 6);
    }
    if (!full.open(QIODevice::WriteOnly | QIODevice::Truncate) || full.write(input) != input.size() ||
        !empty.open(QIODevice::WriteOnly | QIODevice::Truncate) || empty.write(nothing) != nothing.size()) {
        *ok = false;
        return 1;
    }
    full.close();
    empty.close();
    const qint64 ns = runGzip(arguments, full.fileName());
    const qint64 startupNs = runGzip(arguments, empty.fileName());
    *ok = ns > 0 && startupNs > 0;
    return std::max<qint64>(ns - startupNs, 1);
}

void BM_Peer_Gzip6(benchmark::State& state) {
    const int size = int(state.range(0));
    const QByteArray payload = payloadOf(size);
    qint64 totalNs = 0;
    bool ok = false;
    for (auto _ : state) {
        const qint64 ns = toolNs({"-6", "-c"}, payload, &ok);
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    if (!ok) {
        state.SkipWithError("gzip did not run");
        return;
    }
    state.SetBytesProcessed(state.iterations() * size);
    recordFigure(key("compress.tool", size), double(totalNs) / state.iterations() / 1000.0);
}

void BM_Peer_GzipDecompress(benchmark::State& state) {
    const int size = int(state.range(0));
    QByteArray packed;
    gzip(payloadOf(size), packed, 6);
    qint64 totalNs = 0;
    bool ok = false;
    for (auto _ : state) {
        const qint64 ns = toolNs({"-d", "-c"}, packed, &ok);
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    if (!ok) {
        state.SkipWithError("gzip -d did not run");
        return;
    }
    state.SetBytesProcessed(state.iterations() * size);
    recordFigure(key("decompress.tool", size), double(totalNs) / state.iterations() / 1000.0);
}

// One byte: what a call costs beyond gzip's own work on the bytes. Timed after the large payloads,
// once glibc has raised its threshold for handing blocks back to the kernel, as for every other row.
constexpr int TINY = 1;
constexpr int SMALL = 16 * 1024;
constexpr int LARGE = 1024 * 1024;

} // namespace

BENCHMARK(BM_Ours_CompressData)
    ->Args({SMALL, 1})
    ->Args({SMALL, BATCH})
    ->Args({LARGE, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_CoreGzip)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_Gzip6)->Arg(SMALL)->Arg(LARGE)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_DecompressData)
    ->Args({SMALL, 1})
    ->Args({SMALL, BATCH})
    ->Args({LARGE, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_CoreGunzip)->Arg(SMALL)->Arg(LARGE)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_GzipDecompress)
    ->Arg(SMALL)
    ->Arg(LARGE)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);
// Last, so the thousands of evaluations they take leave the other rows' heaps as they were.
BENCHMARK(BM_Ours_CompressData)->Args({TINY, BATCH})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_CoreGzip)->Arg(TINY)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_DecompressData)->Args({TINY, BATCH})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_CoreGunzip)->Arg(TINY)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    useTemporaryDataFolder();
    auto tree = std::make_unique<zorb::test::ScriptTree>();
    auto services = std::make_unique<zorb::test::ScriptServices>(*tree);
    script = std::make_unique<RunningScript>(SCRIPT, ScriptManager::CLIENT_CONTEXT, QStringLiteral("about:gzip.js"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    script.reset();
    DependencyManager::get<ScriptEngines>()->shutdownScripting();
    services.reset();
    std::vector<Ratio> ratios;
    // On one byte the difference is the fixed cost of a call from script: no target.
    ratios.push_back({"compressData x16 / core gzip, 1 byte (us)", key("compress.ours", TINY, BATCH),
                      key("compress.floor", TINY), 0});
    ratios.push_back({"decompressData x16 / core gunzip, 1 byte (us)", key("decompress.ours", TINY, BATCH),
                      key("decompress.floor", TINY), 0});
    for (int size : {SMALL, LARGE}) {
        const std::string kib = std::to_string(size / 1024) + " KiB";
        ratios.push_back({"compressData / core gzip, " + kib + " (us)", key("compress.ours", size),
                          key("compress.floor", size), 1.2});
        if (size == SMALL) {
            ratios.push_back({"compressData x16 / core gzip, " + kib + " (us)", key("compress.ours", size, BATCH),
                              key("compress.floor", size), 1.2});
        }
        ratios.push_back(
            {"compressData / gzip -6, " + kib + " (us)", key("compress.ours", size), key("compress.tool", size), 1.2});
        ratios.push_back({"decompressData / core gunzip, " + kib + " (us)", key("decompress.ours", size),
                          key("decompress.floor", size), 1.2});
        if (size == SMALL) {
            ratios.push_back({"decompressData x16 / core gunzip, " + kib + " (us)", key("decompress.ours", size, BATCH),
                              key("decompress.floor", size), 1.2});
        }
        ratios.push_back({"decompressData / gzip -d, " + kib + " (us)", key("decompress.ours", size),
                          key("decompress.tool", size), 1.2});
    }
    printRatios(ratios);
    return 0;
}
