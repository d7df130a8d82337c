#include <benchmark/benchmark.h>
#include <magic.h>

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include "FormatCatalogue.h"
#include "SerialBuffer.h"

namespace {
// The model readers' formats, registered as the model loader does, and one sample of each kind.
FormatCatalogue modelFormats() {
    FormatCatalogue formats;
    formats.addFormat(
        {"FBX", {"fbx"}, {"application/octet-stream"}, {{"Kaydara FBX Binary", 0}, {"FBXHeaderExtension", 2}}});
    formats.addFormat({"GLB", {"glb"}, {"model/gltf-binary"}, {{"glTF", 0}}});
    formats.addFormat({"glTF", {"gltf"}, {"model/gltf+json"}, {{"{\n  \"asset\"", 0}}});
    formats.addFormat({"OBJ", {"obj"}, {"text/plain"}, {{"# ", 0}, {"v ", 0}}});
    formats.addFormat({"PNG", {"png"}, {"image/png"}, {{"\x89PNG\r\n\x1a\n", 0}}});
    formats.addFormat({"JPEG", {"jpg", "jpeg"}, {"image/jpeg"}, {{"\xff\xd8\xff", 0}}});
    formats.addFormat({"gzip", {"gz"}, {"application/gzip"}, {{"\x1f\x8b", 0}}});
    return formats;
}

const QByteArray& sample(int index) {
    static const QByteArray samples[] = {
        QByteArray("Kaydara FBX Binary  \0\x1a\0", 23) + QByteArray(512, '\0'),
        QByteArray("glTF\x02\0\0\0", 8) + QByteArray(512, '\0'),
        QByteArray("{\n  \"asset\": {\"version\": \"2.0\"}}"),
        QByteArray("# object\nv 0 0 0\nv 1 0 0\nf 1 2 3\n"),
        QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(512, '\0'),
        QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + QByteArray(512, '\0'),
        QByteArray("\x1f\x8b\x08\0\0\0\0\0", 8) + QByteArray(64, '\0'),
    };
    return samples[index % 7];
}
} // namespace

// Telling a downloaded model's format from its first bytes, beside libmagic on the same bytes.
static void BM_FormatForData(benchmark::State& state) {
    const FormatCatalogue formats = modelFormats();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formats.formatForData(sample(i++)));
    }
}
BENCHMARK(BM_FormatForData);

static void BM_LibmagicBuffer(benchmark::State& state) {
    magic_t cookie = magic_open(MAGIC_MIME_TYPE);
    if (!cookie || magic_load(cookie, nullptr) != 0) {
        state.SkipWithError("libmagic has no database");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const QByteArray& bytes = sample(i++);
        benchmark::DoNotOptimize(magic_buffer(cookie, bytes.constData(), size_t(bytes.size())));
    }
    magic_close(cookie);
}
BENCHMARK(BM_LibmagicBuffer);

static void BM_FormatForUrl(benchmark::State& state) {
    const FormatCatalogue formats = modelFormats();
    const QUrl urls[] = {QUrl("https://host/models/chair.fbx"), QUrl("https://host/a/b/c.glb?x=1"),
                         QUrl("file:///tmp/x.obj")};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formats.formatForUrl(urls[i++ % 3]));
    }
}
BENCHMARK(BM_FormatForUrl);

// Appends through the growable byte buffer against a std::vector doing the same.
static void BM_SerialBufferAppend(benchmark::State& state) {
    const uint8_t item[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (auto _ : state) {
        SerialBuffer buffer;
        buffer.data = new uint8_t[64];
        buffer.length = 64;
        for (int i = 0; i < 4096; ++i) {
            if (buffer.position + sizeof(item) > buffer.length) {
                buffer.grow(buffer.position + sizeof(item));
            }
            memcpy(buffer.data + buffer.position, item, sizeof(item));
            buffer.position += sizeof(item);
        }
        benchmark::DoNotOptimize(buffer.data);
        delete[] buffer.data;
    }
}
BENCHMARK(BM_SerialBufferAppend);

static void BM_VectorAppend(benchmark::State& state) {
    const uint8_t item[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (auto _ : state) {
        std::vector<uint8_t> buffer;
        buffer.reserve(64);
        for (int i = 0; i < 4096; ++i) {
            buffer.insert(buffer.end(), item, item + sizeof(item));
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_VectorAppend);

BENCHMARK_MAIN();
