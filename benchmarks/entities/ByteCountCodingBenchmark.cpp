// Byte-count coding of a million values against LEB128, the usual variable-length integer.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <ByteCountCoding.h>

namespace {

constexpr int VALUES = 1000000;

// Values of every bit length from 0 to 40, like entity types, time deltas and sizes.
const std::vector<uint64_t>& values() {
    static const std::vector<uint64_t> result = [] {
        std::mt19937_64 random(17);
        std::vector<uint64_t> values(VALUES);
        for (auto& value : values) {
            const int bits = int(random() % 41);
            value = bits ? random() >> (64 - bits) : 0;
        }
        return values;
    }();
    return result;
}

int leb128Encode(uint64_t value, unsigned char* out) {
    int length = 0;
    do {
        unsigned char byte = value & 0x7f;
        value >>= 7;
        out[length++] = byte | (value ? 0x80 : 0);
    } while (value);
    return length;
}

int leb128Decode(const unsigned char* in, int available, uint64_t& value) {
    uint64_t result = 0;
    for (int i = 0; i < available && i < 10; ++i) {
        result |= uint64_t(in[i] & 0x7f) << (7 * i);
        if (!(in[i] & 0x80)) {
            value = result;
            return i + 1;
        }
    }
    return -1;
}

template <typename Encode>
std::vector<unsigned char> encodeAll(Encode encode) {
    std::vector<unsigned char> buffer(VALUES * 10);
    size_t used = 0;
    for (uint64_t value : values()) {
        used += encode(value, buffer.data() + used);
    }
    buffer.resize(used);
    return buffer;
}

void BM_ByteCountEncode(benchmark::State& state) {
    std::vector<unsigned char> buffer(VALUES * 10);
    for (auto _ : state) {
        size_t used = 0;
        for (uint64_t value : values()) {
            used += ByteCountCoded<uint64_t>::encode(value, buffer.data() + used);
        }
        benchmark::DoNotOptimize(used);
    }
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_ByteCountEncode)->Unit(benchmark::kMillisecond);

void BM_Leb128Encode(benchmark::State& state) {
    std::vector<unsigned char> buffer(VALUES * 10);
    for (auto _ : state) {
        size_t used = 0;
        for (uint64_t value : values()) {
            used += leb128Encode(value, buffer.data() + used);
        }
        benchmark::DoNotOptimize(used);
    }
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_Leb128Encode)->Unit(benchmark::kMillisecond);

void BM_ByteCountDecode(benchmark::State& state) {
    const std::vector<unsigned char> encoded =
        encodeAll([](uint64_t value, unsigned char* out) { return ByteCountCoded<uint64_t>::encode(value, out); });
    for (auto _ : state) {
        uint64_t sum = 0;
        const unsigned char* in = encoded.data();
        int left = int(encoded.size());
        while (left > 0) {
            uint64_t value = 0;
            const int used = ByteCountCoded<uint64_t>::decode(in, left, value);
            sum += value;
            in += used;
            left -= used;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_ByteCountDecode)->Unit(benchmark::kMillisecond);

void BM_Leb128Decode(benchmark::State& state) {
    const std::vector<unsigned char> encoded = encodeAll(leb128Encode);
    for (auto _ : state) {
        uint64_t sum = 0;
        const unsigned char* in = encoded.data();
        int left = int(encoded.size());
        while (left > 0) {
            uint64_t value = 0;
            const int used = leb128Decode(in, left, value);
            sum += value;
            in += used;
            left -= used;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_Leb128Decode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
