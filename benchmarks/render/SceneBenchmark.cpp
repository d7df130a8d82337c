// Applying 100k resets, updates and removals through transactions, against the same edits on a
// plain vector and hash map; and enqueues from eight threads.

#include <thread>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/Scene.h"

using namespace render;

namespace {

constexpr int ITEMS = 100000;

class Box : public Item::PayloadInterface {
public:
    Box(uint32_t key, const AABox& bound) : key(key), bound(bound) {}
    ItemKey getKey() const override { return key; }
    AABox getBound(RenderArgs*) const override { return bound; }
    void render(RenderArgs*) override {}
    void update(const Item::UpdateFunctorPointer& functor) override {
        if (auto typed = std::dynamic_pointer_cast<UpdateFunctor<Box>>(functor)) {
            typed->_func(*this);
        }
    }
    uint32_t key;
    AABox bound;
};

AABox boxOf(int i) {
    return AABox(glm::vec3(float(i % 1000) - 500.0f, float((i / 1000) % 100), float(i % 997) - 498.0f), 1.0f);
}

void BM_SceneEdits(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene;
        std::vector<ItemID> ids(ITEMS);
        std::vector<Item::PayloadPointer> payloads(ITEMS);
        for (int i = 0; i < ITEMS; ++i) {
            ids[size_t(i)] = scene.allocateID();
            payloads[size_t(i)] = std::make_shared<Box>(1u, boxOf(i));
        }
        auto moved = std::make_shared<UpdateFunctor<Box>>(
            [](Box& box) { box.bound = AABox(box.bound.getCorner() + 1.0f, 1.0f); });
        state.ResumeTiming();
        Transaction resets, updates, removals;
        for (int i = 0; i < ITEMS; ++i) {
            resets.resetItem(ids[size_t(i)], payloads[size_t(i)]);
            updates.updateItem(ids[size_t(i)], moved);
            removals.removeItem(ids[size_t(i)]);
        }
        for (auto* transaction : {&resets, &updates, &removals}) {
            scene.enqueueTransaction(std::move(*transaction));
            scene.enqueueFrame();
            scene.processTransactionQueue();
        }
    }
    state.SetItemsProcessed(state.iterations() * ITEMS * 3);
}
BENCHMARK(BM_SceneEdits)->Unit(benchmark::kMillisecond);

// The same edits on a vector of payloads and a hash map from ID to cell.
void BM_PlainEdits(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Item::PayloadPointer> payloads(ITEMS);
        for (int i = 0; i < ITEMS; ++i) {
            payloads[size_t(i)] = std::make_shared<Box>(1u, boxOf(i));
        }
        std::vector<Item::PayloadPointer> items;
        std::unordered_map<uint32_t, uint64_t> cells;
        state.ResumeTiming();
        items.resize(ITEMS + 1);
        for (int i = 0; i < ITEMS; ++i) {
            items[size_t(i) + 1] = payloads[size_t(i)];
            const auto c = items[size_t(i) + 1]->getBound(nullptr).getCorner();
            cells[uint32_t(i + 1)] = uint64_t(c.x + 16384.0f) << 32 | uint64_t(c.z + 16384.0f);
        }
        for (int i = 0; i < ITEMS; ++i) {
            auto& box = static_cast<Box&>(*items[size_t(i) + 1]);
            box.bound = AABox(box.bound.getCorner() + 1.0f, 1.0f);
            const auto c = box.bound.getCorner();
            cells[uint32_t(i + 1)] = uint64_t(c.x + 16384.0f) << 32 | uint64_t(c.z + 16384.0f);
        }
        for (int i = 0; i < ITEMS; ++i) {
            cells.erase(uint32_t(i + 1));
            items[size_t(i) + 1].reset();
        }
    }
    state.SetItemsProcessed(state.iterations() * ITEMS * 3);
}
BENCHMARK(BM_PlainEdits)->Unit(benchmark::kMillisecond);

void BM_EnqueueFromEightThreads(benchmark::State& state) {
    Scene scene;
    auto payload = std::make_shared<Box>(1u, boxOf(0));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < ITEMS / 8; ++i) {
                    Transaction transaction;
                    transaction.resetItem(scene.allocateID(), payload);
                    scene.enqueueTransaction(std::move(transaction));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        scene.enqueueFrame();
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_EnqueueFromEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
