// Opening a 64 MiB KTX file must cost no more than mapping it (nothing is copied per texel), and
// writing a file through the container no more than writing its bytes plainly.

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <benchmark/benchmark.h>

#include "Storage.h"
#include "ktx/KTX.h"

namespace {

ktx::Header header4k() {
    ktx::Header header;
    header.glTypeSize = 1;
    header.pixelWidth = 4096;
    header.pixelHeight = 4096;
    return header;
}

const QString& bigFile() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.path() + "/big.ktx";
        const auto ktx = ktx::KTX::write(header4k());
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char*>(ktx->getStorage()->data()), qint64(ktx->getStorage()->size()));
        return file;
    }();
    return path;
}

void BM_CreateFromMappedFile(benchmark::State& state) {
    const QString path = bigFile();
    for (auto _ : state) {
        auto storage = std::make_shared<storage::FileStorage>(path);
        auto file = ktx::KTX::create(storage);
        benchmark::DoNotOptimize(file->getImages()[0].faceBytes[0]);
    }
}
BENCHMARK(BM_CreateFromMappedFile)->Unit(benchmark::kMicrosecond);

// The storage alone (open read-write, map, unmap), to tell the container's own share.
void BM_FileStorageOnly(benchmark::State& state) {
    const QString path = bigFile();
    for (auto _ : state) {
        auto storage = std::make_shared<storage::FileStorage>(path);
        benchmark::DoNotOptimize(storage->data()[64]);
    }
}
BENCHMARK(BM_FileStorageOnly)->Unit(benchmark::kMicrosecond);

void BM_BareMmap(benchmark::State& state) {
    const QByteArray path = bigFile().toLocal8Bit();
    for (auto _ : state) {
        const int fd = open(path.constData(), O_RDONLY);
        const off_t size = lseek(fd, 0, SEEK_END);
        void* bytes = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        benchmark::DoNotOptimize(static_cast<const char*>(bytes)[64]);
        munmap(bytes, size_t(size));
        close(fd);
    }
}
BENCHMARK(BM_BareMmap)->Unit(benchmark::kMicrosecond);

void BM_WriteEmptyLevels(benchmark::State& state) {
    for (auto _ : state) {
        auto file = ktx::KTX::write(header4k());
        benchmark::DoNotOptimize(file.get());
    }
}
BENCHMARK(BM_WriteEmptyLevels)->Unit(benchmark::kMillisecond);

void BM_PlainZeroedWrite(benchmark::State& state) {
    const size_t size = 64 + 20 + 4 + 4096 * 4096 * 4;
    for (auto _ : state) {
        auto storage = std::make_shared<storage::MemoryStorage>(size);
        memcpy(storage->mutableData(), "header", 6);
        benchmark::DoNotOptimize(storage->data());
    }
}
BENCHMARK(BM_PlainZeroedWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
