// Storing into the file cache must cost little more than an atomic save of the same bytes, and
// loading a cached KTX texture's mips little more than reading the file plainly.

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <benchmark/benchmark.h>

#include "Storage.h"
#include "cache/FileCache.h"
#include "gpu/KtxStorage.h"

namespace {

const size_t FILE_SIZE = 1 << 20;

const std::vector<uint8_t>& payload() {
    static const std::vector<uint8_t> bytes(FILE_SIZE, 0x5A);
    return bytes;
}

std::shared_ptr<cache::FileCache> makeCache(const QString& dir) {
    auto result = std::make_shared<cache::FileCache>(dir, "ktx");
    result->setFreeSpaceProvider([](const QString&) { return uint64_t(1) << 40; });
    result->initialize();
    return result;
}

void BM_FileCacheStore(benchmark::State& state) {
    QTemporaryDir dir;
    auto cache = makeCache(dir.path() + "/cache");
    size_t key = 0;
    for (auto _ : state) {
        auto file = cache->store(payload().data(), cache::Metadata("k" + std::to_string(key++), FILE_SIZE));
        benchmark::DoNotOptimize(file.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_SIZE));
}
BENCHMARK(BM_FileCacheStore)->Unit(benchmark::kMicrosecond);

void BM_QSaveFileWrite(benchmark::State& state) {
    QTemporaryDir dir;
    size_t key = 0;
    for (auto _ : state) {
        QSaveFile file(dir.path() + "/k" + QString::number(key++) + ".ktx");
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(payload().data()), qint64(FILE_SIZE));
        benchmark::DoNotOptimize(file.commit());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_SIZE));
}
BENCHMARK(BM_QSaveFileWrite)->Unit(benchmark::kMicrosecond);

// A 512x512 RGBA8 texture with its ten levels, stored in the cache once.
struct CachedTexture {
    QTemporaryDir dir;
    std::shared_ptr<cache::FileCache> cache;
    cache::FilePointer file;
    CachedTexture() {
        cache = makeCache(dir.path() + "/cache");
        auto texture = gpu::Texture::create2D(gpu::Element::COLOR_RGBA_32, 512, 512, 10);
        texture->setStoredMipFormat(gpu::Element::COLOR_RGBA_32);
        for (uint16_t level = 0; level < 10; ++level) {
            const uint32_t side = 512u >> level;
            std::vector<uint8_t> bytes(side * side * 4, uint8_t(level));
            texture->assignStoredMip(level, bytes.size(), bytes.data());
        }
        const auto ktx = gpu::Texture::toKtx(*texture)->getStorage();
        file = cache->store(ktx->data(), cache::Metadata("texture", ktx->size()));
    }
};

CachedTexture& cachedTexture() {
    static CachedTexture cached;
    return cached;
}

void BM_KtxCacheLoad(benchmark::State& state) {
    auto& cached = cachedTexture();
    for (auto _ : state) {
        auto texture = gpu::Texture::fromKtxCacheFile(cached.file, "bench").first;
        for (uint16_t level = 0; level < texture->getNumMips(); ++level) {
            benchmark::DoNotOptimize(texture->getStorage()->getMipFace(level)->data());
        }
        gpu::Texture::KtxStorage::closeOpenFiles();
    }
}
BENCHMARK(BM_KtxCacheLoad)->Unit(benchmark::kMicrosecond);

void BM_QFileRead(benchmark::State& state) {
    auto& cached = cachedTexture();
    for (auto _ : state) {
        QFile file(cached.file->getFilepath());
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll().size());
    }
}
BENCHMARK(BM_QFileRead)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
