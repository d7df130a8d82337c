// gzip/gunzip of whole arrays against zlib's one-shot calls and the system gzip tool, on entity-like
// JSON of 1, 10 and 100 MB. A reference decoder with fixed 4096-byte windows appended one by one
// shows what the single growing output block saves.

#include <cstdio>
#include <map>

#include <QtCore/QByteArray>
#include <QtCore/QRandomGenerator>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "Gzip.h"

namespace {

const QByteArray& entityJson(int megabytes) {
    static std::map<int, QByteArray> cache;
    QByteArray& json = cache[megabytes];
    if (json.isEmpty()) {
        const int size = megabytes * 1024 * 1024;
        QRandomGenerator random(42);
        const char* types[] = {"Box", "Sphere", "Model", "Light", "Text", "Zone"};
        json.reserve(size + 1024);
        json += "{\"Entities\":[";
        for (int i = 0; json.size() < size; ++i) {
            const auto number = [&](double scale) {
                return QByteArray::number(random.generateDouble() * scale, 'g', 7);
            };
            json += "{\"id\":\"{" + QByteArray::number(random.generate(), 16) + "-" +
                    QByteArray::number(random.generate() & 0xffff, 16) + "-4a2c-9e1d-" +
                    QByteArray::number(random.generate64(), 16) + "}\",\"type\":\"" + types[i % 6] +
                    "\",\"name\":\"entity " + QByteArray::number(i) + "\",\"position\":{\"x\":" + number(1000) +
                    ",\"y\":" + number(100) + ",\"z\":" + number(1000) + "},\"rotation\":{\"x\":" + number(1) +
                    ",\"y\":" + number(1) + ",\"z\":0,\"w\":" + number(1) + "},\"dimensions\":{\"x\":" + number(10) +
                    ",\"y\":" + number(10) + ",\"z\":" + number(10) +
                    "},\"color\":{\"red\":" + QByteArray::number(random.bounded(256)) +
                    ",\"green\":" + QByteArray::number(random.bounded(256)) +
                    ",\"blue\":" + QByteArray::number(random.bounded(256)) +
                    "},\"visible\":true,\"collisionless\":false,\"userData\":\"\"},";
        }
        json.truncate(size - 2);
        json += "]}";
    }
    return json;
}

const QByteArray& entityJsonGzipped(int megabytes) {
    static std::map<int, QByteArray> cache;
    QByteArray& compressed = cache[megabytes];
    if (compressed.isEmpty()) {
        gzip(entityJson(megabytes), compressed, 6);
    }
    return compressed;
}

// Throughput is counted in JSON bytes both ways, so compression and decompression figures compare.
void finish(benchmark::State& state, qint64 outputBytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * entityJson(int(state.range(0))).size());
    state.counters["out_MB"] = double(outputBytes) / (1024.0 * 1024.0);
}

void gzipArray(benchmark::State& state) {
    const QByteArray& input = entityJson(int(state.range(0)));
    QByteArray output;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gzip(input, output, 6));
    }
    finish(state, output.size());
}

void gunzipArray(benchmark::State& state) {
    const QByteArray& input = entityJsonGzipped(int(state.range(0)));
    QByteArray output;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gunzip(input, output));
    }
    finish(state, output.size());
}

// What a decoder that appends every 4096-byte window to the output costs.
void gunzipFixedWindowsReference(benchmark::State& state) {
    const QByteArray& input = entityJsonGzipped(int(state.range(0)));
    QByteArray output;
    for (auto _ : state) {
        output.clear();
        z_stream stream{};
        inflateInit2(&stream, 31);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream.avail_in = uInt(input.size());
        int result = Z_OK;
        do {
            char window[4096];
            stream.next_out = reinterpret_cast<Bytef*>(window);
            stream.avail_out = sizeof(window);
            result = inflate(&stream, Z_NO_FLUSH);
            output.append(window, int(sizeof(window) - stream.avail_out));
        } while (result == Z_OK);
        inflateEnd(&stream);
        benchmark::DoNotOptimize(output.data());
    }
    finish(state, output.size());
}

void zlibCompress2(benchmark::State& state) {
    const QByteArray& input = entityJson(int(state.range(0)));
    QByteArray output;
    uLongf length = 0;
    for (auto _ : state) {
        output.resize(int(compressBound(uLong(input.size()))));
        length = uLongf(output.size());
        benchmark::DoNotOptimize(compress2(reinterpret_cast<Bytef*>(output.data()), &length,
                                           reinterpret_cast<const Bytef*>(input.constData()), uLong(input.size()), 6));
    }
    finish(state, qint64(length));
}

void zlibUncompress(benchmark::State& state) {
    const QByteArray& json = entityJson(int(state.range(0)));
    QByteArray compressed(int(compressBound(uLong(json.size()))), Qt::Uninitialized);
    uLongf compressedLength = uLongf(compressed.size());
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedLength,
              reinterpret_cast<const Bytef*>(json.constData()), uLong(json.size()), 6);
    QByteArray output;
    for (auto _ : state) {
        // uncompress needs the size up front; a real caller would have to store it beside the data.
        output.resize(json.size());
        uLongf length = uLongf(output.size());
        benchmark::DoNotOptimize(uncompress(reinterpret_cast<Bytef*>(output.data()), &length,
                                            reinterpret_cast<const Bytef*>(compressed.constData()), compressedLength));
    }
    finish(state, output.size());
}

// Pipes the input through the system tool; wall time, since the work happens in another process.
void runThroughTool(benchmark::State& state, const char* command, const QByteArray& input) {
    for (auto _ : state) {
        FILE* pipe = popen(command, "w");
        if (!pipe) {
            state.SkipWithError("cannot start gzip");
            return;
        }
        fwrite(input.constData(), 1, size_t(input.size()), pipe);
        if (pclose(pipe) != 0) {
            state.SkipWithError("gzip failed");
            return;
        }
    }
    finish(state, 0);
}

void systemGzip(benchmark::State& state) {
    runThroughTool(state, "gzip -6 -c > /dev/null", entityJson(int(state.range(0))));
}

void systemGunzip(benchmark::State& state) {
    runThroughTool(state, "gzip -d -c > /dev/null", entityJsonGzipped(int(state.range(0))));
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
}

} // namespace

BENCHMARK(gzipArray)->Apply(sizes);
BENCHMARK(zlibCompress2)->Apply(sizes);
BENCHMARK(systemGzip)->Apply(sizes);
BENCHMARK(gunzipArray)->Apply(sizes);
BENCHMARK(gunzipFixedWindowsReference)->Apply(sizes);
BENCHMARK(zlibUncompress)->Apply(sizes);
BENCHMARK(systemGunzip)->Apply(sizes);

BENCHMARK_MAIN();
