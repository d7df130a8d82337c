#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpu/Buffer.h"

// Paged updates of a 16 MiB buffer (snapshot, apply, transfer walk) against copying it whole twice.
namespace {
constexpr gpu::Size BYTES = 16 << 20;
constexpr gpu::Size PAGE = 4096;
} // namespace

static void BM_PagedUpdate(benchmark::State& state) {
    const int percent = int(state.range(0));
    gpu::Buffer buffer(BYTES, nullptr, PAGE);
    std::vector<uint8_t> bytes(BYTES, 1);
    buffer.setData(BYTES, bytes.data());
    buffer.getUpdate().apply();
    const gpu::Size pages = BYTES / PAGE;
    const gpu::Size step = 100 / percent;
    size_t transfers = 0;
    for (auto _ : state) {
        for (gpu::Size page = 0; page < pages; page += step) {
            buffer.markDirty(page * PAGE, PAGE);
        }
        buffer.getUpdate().apply();
        gpu::Size offset = 0, size = 0, current = 0;
        while (buffer.getNextTransferBlock(offset, size, current)) {
            ++transfers;
        }
    }
    state.counters["transfers/iteration"] = double(transfers) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BYTES));
}
BENCHMARK(BM_PagedUpdate)->Arg(1)->Arg(10)->Arg(100);

static void BM_WholeBufferCopies(benchmark::State& state) {
    std::vector<uint8_t> source(BYTES, 1);
    std::vector<uint8_t> snapshot(BYTES);
    std::vector<uint8_t> render(BYTES);
    for (auto _ : state) {
        std::memcpy(snapshot.data(), source.data(), BYTES);
        std::memcpy(render.data(), snapshot.data(), BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BYTES));
}
BENCHMARK(BM_WholeBufferCopies);

BENCHMARK_MAIN();
