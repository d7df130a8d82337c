// Building an octree from 100k random octal codes, then walking it plain and sorted; time and
// memory per element, against a std::unordered_map from code to element.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include <OctalCode.h>
#include <Octree.h>

// Every allocation of this program is counted, so a build's memory is what it allocated.
static std::atomic<int64_t> liveBytes{0};
void* operator new(size_t size) {
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer) {
        throw std::bad_alloc();
    }
    liveBytes += int64_t(malloc_usable_size(pointer));
    return pointer;
}
void operator delete(void* pointer) noexcept {
    if (pointer) {
        liveBytes -= int64_t(malloc_usable_size(pointer));
        std::free(pointer);
    }
}
void operator delete(void* pointer, size_t) noexcept {
    operator delete(pointer);
}

namespace {

constexpr int CODES = 100000;

class BenchElement : public OctreeElement {
public:
    OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) override {
        return OctreeElement::create<BenchElement>(octalCode);
    }
};

class BenchTree : public Octree {
public:
    BenchTree() { eraseAllOctreeElements(true); }
    OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) override {
        return OctreeElement::create<BenchElement>(octalCode);
    }
    bool writeToMap(QVariantMap&, const OctreeElementPointer&, bool, bool) override { return true; }
    bool writeToJSON(QString&, const OctreeElementPointer&) override { return true; }
    bool readFromMap(QVariantMap&, bool) override { return false; }
};

// Codes of 6 to 16 sections, each code followed by its packed form as a map key.
struct Codes {
    std::vector<std::vector<unsigned char>> codes;
    std::vector<uint64_t> keys;
};
const Codes& codes() {
    static const Codes result = [] {
        Codes codes;
        std::mt19937 random(5);
        for (int i = 0; i < CODES; ++i) {
            const int sections = 6 + int(random() % 11);
            std::vector<unsigned char> code(1, 0);
            uint64_t key = uint64_t(sections);
            for (int s = 0; s < sections; ++s) {
                const int index = int(random() % 8);
                unsigned char* child = childOctalCode(code.data(), char(index));
                code.assign(child, child + octalCodeByteLength(uint8_t(s + 1)));
                delete[] child;
                key |= uint64_t(index) << (8 + 3 * s);
            }
            codes.codes.push_back(code);
            codes.keys.push_back(key);
        }
        return codes;
    }();
    return result;
}

void build(BenchTree& tree) {
    for (const auto& code : codes().codes) {
        tree.createMissingElement(tree.getRoot(), code.data());
    }
}

// Seconds per item of one iteration (printed with an SI prefix: 2.5u is 2.5 microseconds).
void setPerItem(benchmark::State& state, const char* name, int64_t items) {
    state.counters[name] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times filling a new structure with the codes; fill returns how many elements it then holds.
// Memory is what the structure holds once filled.
template <typename Structure, typename Fill>
void measureInsert(benchmark::State& state, Fill fill) {
    codes();
    int64_t bytes = 0;
    int64_t elements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t before = liveBytes;
        {
            Structure structure;
            state.ResumeTiming();
            elements = fill(structure);
            state.PauseTiming();
            bytes = liveBytes - before;
        }
        state.ResumeTiming();
    }
    state.counters["elements"] = double(elements);
    state.counters["bytes/element"] = double(bytes) / double(elements);
    setPerItem(state, "seconds/code", CODES);
}

void BM_OctreeInsert(benchmark::State& state) {
    measureInsert<BenchTree>(state, [](BenchTree& tree) {
        const int64_t before = int64_t(OctreeElement::getNodeCount());
        build(tree);
        return int64_t(OctreeElement::getNodeCount()) - before + 1;
    });
}
BENCHMARK(BM_OctreeInsert)->Unit(benchmark::kMillisecond);

struct MapElement {
    AACube cube;
    uint64_t lastChanged;
};
using CodeMap = std::unordered_map<uint64_t, MapElement>;

void fillMap(CodeMap& map) {
    for (uint64_t key : codes().keys) {
        map.emplace(key, MapElement{AACube(glm::vec3(float(key & 0xff)), 1.0f), key});
    }
}

void BM_UnorderedMapInsert(benchmark::State& state) {
    measureInsert<CodeMap>(state, [](CodeMap& map) {
        fillMap(map);
        return int64_t(map.size());
    });
}
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);

bool visit(const OctreeElementPointer& element, void* extraData) {
    ++*static_cast<int64_t*>(extraData);
    return true;
}
float nearestFirst(const OctreeElementPointer& element, void*) {
    return glm::length(element->getAACube().calcCenter());
}

void BM_OctreeWalk(benchmark::State& state) {
    BenchTree tree;
    build(tree);
    int64_t visited = 0;
    for (auto _ : state) {
        visited = 0;
        tree.recurseTreeWithOperation(visit, &visited);
    }
    state.counters["elements"] = double(visited);
    setPerItem(state, "seconds/element", visited);
}
BENCHMARK(BM_OctreeWalk)->Unit(benchmark::kMillisecond);

void BM_OctreeSortedWalk(benchmark::State& state) {
    BenchTree tree;
    build(tree);
    int64_t visited = 0;
    for (auto _ : state) {
        visited = 0;
        tree.recurseTreeWithOperationSorted(visit, nearestFirst, &visited);
    }
    state.counters["elements"] = double(visited);
    setPerItem(state, "seconds/element", visited);
}
BENCHMARK(BM_OctreeSortedWalk)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapWalk(benchmark::State& state) {
    CodeMap map;
    fillMap(map);
    for (auto _ : state) {
        int64_t visited = 0;
        for (const auto& entry : map) {
            visited += entry.second.lastChanged != 0;
        }
        benchmark::DoNotOptimize(visited);
    }
    state.counters["elements"] = double(map.size());
    setPerItem(state, "seconds/element", int64_t(map.size()));
}
BENCHMARK(BM_UnorderedMapWalk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
