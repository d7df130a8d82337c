// Selection and cull of 100k items for views that see about 1 %, 10 % and 100 % of them, against a
// brute-force frustum test of every item (of a packed array of boxes, and of the scene's own items
// and payloads) and Bullet's dynamic AABB tree; depth sort against a
// plain sort of floats; pipeline lookups against a bare hash map find.

#include <random>
#include <unordered_map>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include "gpu/Batch.h"
#include "gpu/Shader.h"
#include "render/CullTask.h"
#include "render/Scene.h"
#include "render/ShapePipeline.h"
#include "render/SortTask.h"

using namespace render;

namespace {

constexpr int ITEMS = 100000;

class Box : public Item::PayloadInterface {
public:
    explicit Box(const AABox& bound) : bound(bound) {}
    ItemKey getKey() const override { return 1u; }
    AABox getBound(RenderArgs*) const override { return bound; }
    void render(RenderArgs*) override {}
    void update(const Item::UpdateFunctorPointer&) override {}
    AABox bound;
};

struct World {
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    std::vector<AABox> boxes;
    btDbvt dbvt;

    World() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> position(-500.0f, 500.0f);
        std::uniform_real_distribution<float> size(0.1f, 4.0f);
        Transaction transaction;
        for (int i = 0; i < ITEMS; ++i) {
            const AABox box(glm::vec3(position(random), position(random), position(random)), size(random));
            boxes.push_back(box);
            transaction.resetItem(scene->allocateID(), std::make_shared<Box>(box));
            const auto lo = box.getMinimumPoint();
            const auto hi = box.getMaximumPoint();
            dbvt.insert(btDbvtVolume::FromMM(btVector3(lo.x, lo.y, lo.z), btVector3(hi.x, hi.y, hi.z)),
                        reinterpret_cast<void*>(intptr_t(i + 1)));
        }
        scene->enqueueTransaction(std::move(transaction));
        scene->enqueueFrame();
        scene->processTransactionQueue();
    }
    static World& get() {
        static World world;
        return world;
    }
};

// 0: about 1 % of the items, 1: about 10 %, 2: all of them.
ViewFrustum viewFor(int64_t kind) {
    ViewFrustum frustum;
    if (kind == 2) {
        frustum.setPosition(glm::vec3(0.0f, 0.0f, 2000.0f));
        frustum.setProjection(60.0f, 1.0f, 0.1f, 3000.0f);
    } else {
        frustum.setProjection(90.0f, 1.0f, 0.1f, kind == 0 ? 196.0f : 422.0f);
    }
    frustum.calculate();
    return frustum;
}

// One view of the world with the fetch and cull jobs and their outputs.
struct View {
    World& world = World::get();
    RenderArgs args;
    RenderContextPointer context = std::make_shared<RenderContext>();
    FetchSpatialTree fetch;
    CullSpatialSelection cull;
    ItemSpatialTree::ItemSelection selection;
    ItemBounds out;
    const ItemFilter filter{1, 1};

    explicit View(int64_t kind) {
        args.pushViewFrustum(viewFor(kind));
        args._lodAngle = 0.0f;
        context->_scene = world.scene;
        context->args = &args;
        context->jobConfig = std::make_shared<CullSpatialSelectionConfig>();
    }
    void select() { fetch.run(context, FetchSpatialTree::Inputs(filter, glm::ivec2(0, 0)), selection); }
    void cullSelection() { cull.run(context, CullSpatialSelection::Inputs(selection, filter), out); }
};

void BM_SelectAndCull(benchmark::State& state) {
    View view(state.range(0));
    for (auto _ : state) {
        view.select();
        view.cullSelection();
    }
    state.counters["visible"] = double(view.out.size());
}
BENCHMARK(BM_SelectAndCull)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The two halves of the above apart: the tree walk with its id lists, then the per-item cull.
void BM_SelectOnly(benchmark::State& state) {
    View view(state.range(0));
    for (auto _ : state) {
        view.select();
    }
    const auto& selection = view.selection;
    state.counters["ids"] = double(selection.numItems());
    state.counters["inside cells"] = double(selection.insideCells.size());
    state.counters["partial cells"] = double(selection.partialCells.size());
    state.counters["tree cells"] = double(view.world.scene->getSpatialTree().getCells().size());
}
BENCHMARK(BM_SelectOnly)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CullOnly(benchmark::State& state) {
    View view(state.range(0));
    view.select();
    for (auto _ : state) {
        view.cullSelection();
    }
    state.counters["visible"] = double(view.out.size());
}
BENCHMARK(BM_CullOnly)->Arg(1)->Unit(benchmark::kMicrosecond);

// The dense copy a selection of a changed tree makes once walks have cost as much.
void BM_LayOutTree(benchmark::State& state) {
    const auto& tree = World::get().scene->getSpatialTree();
    for (auto _ : state) {
        tree.layOutForSelection();
    }
    state.counters["tree cells"] = double(tree.getCells().size());
}
BENCHMARK(BM_LayOutTree)->Unit(benchmark::kMicrosecond);

// What the scene would do without its tree: every item's key through the same filter, its
// payload's zone test and bound, the same frustum test.
void BM_BruteForceSceneCull(benchmark::State& state) {
    View view(state.range(0));
    const auto& scene = *view.world.scene;
    const size_t count = scene.getItemArraySize();
    const ItemFilter filter(view.filter._value & ~ItemKey::SUB_META_CULLED_MASK,
                            view.filter._mask | ItemKey::SUB_META_CULLED_MASK);
    const auto& frustum = view.args.getViewFrustum();
    const auto& zones = containingZones();
    for (auto _ : state) {
        view.out.clear();
        for (size_t id = 0; id < count; ++id) {
            const auto& item = scene.getItem(ItemID(id));
            if (!item.exist() || !filter.test(item.getKey()) || !item.passesZoneTest(zones)) {
                continue;
            }
            const AABox bound = item.getBound(&view.args);
            if (frustum.boxIntersects(bound)) {
                view.out.emplace_back(ItemID(id), bound);
            }
        }
    }
    state.counters["visible"] = double(view.out.size());
}
BENCHMARK(BM_BruteForceSceneCull)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BruteForceCull(benchmark::State& state) {
    auto& world = World::get();
    const auto frustum = viewFor(state.range(0));
    ItemBounds out;
    for (auto _ : state) {
        out.clear();
        for (size_t i = 0; i < world.boxes.size(); ++i) {
            if (frustum.boxIntersects(world.boxes[i])) {
                out.emplace_back(ItemID(i + 1), world.boxes[i]);
            }
        }
    }
    state.counters["visible"] = double(out.size());
}
BENCHMARK(BM_BruteForceCull)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

struct Collect : btDbvt::ICollide {
    ItemBounds* out;
    std::vector<AABox>* boxes;
    void Process(const btDbvtNode* leaf) override {
        const auto i = size_t(reinterpret_cast<intptr_t>(leaf->data));
        out->emplace_back(ItemID(i), (*boxes)[i - 1]);
    }
};

void BM_BulletDbvtFrustum(benchmark::State& state) {
    auto& world = World::get();
    const auto frustum = viewFor(state.range(0));
    btVector3 normals[6];
    btScalar offsets[6];
    for (int i = 0; i < 6; ++i) {
        const auto& plane = frustum.getPlane(i);
        const auto n = plane.getNormal();
        normals[i] = btVector3(n.x, n.y, n.z);
        offsets[i] = -glm::dot(n, plane.getPoint());
    }
    ItemBounds out;
    Collect collect;
    collect.out = &out;
    collect.boxes = &world.boxes;
    for (auto _ : state) {
        out.clear();
        btDbvt::collideKDOP(world.dbvt.m_root, normals, offsets, 6, collect);
    }
    state.counters["visible"] = double(out.size());
}
BENCHMARK(BM_BulletDbvtFrustum)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

ItemBounds sortInput() {
    auto& world = World::get();
    ItemBounds items;
    for (size_t i = 0; i < world.boxes.size(); ++i) {
        items.emplace_back(ItemID(i + 1), world.boxes[i]);
    }
    return items;
}

void BM_DepthSort(benchmark::State& state) {
    const auto items = sortInput();
    RenderArgs args;
    args.pushViewFrustum(viewFor(1));
    auto context = std::make_shared<RenderContext>();
    context->args = &args;
    ItemBounds out;
    for (auto _ : state) {
        depthSortItems(context, true, items, out);
    }
}
BENCHMARK(BM_DepthSort)->Unit(benchmark::kMillisecond);

void BM_StdSortFloats(benchmark::State& state) {
    const auto items = sortInput();
    std::vector<float> depths;
    for (auto _ : state) {
        depths.clear();
        for (const auto& item : items) {
            const glm::vec3 d = item.bound.calcCenter();
            depths.push_back(glm::dot(d, d));
        }
        std::sort(depths.begin(), depths.end());
        benchmark::DoNotOptimize(depths.data());
    }
}
BENCHMARK(BM_StdSortFloats)->Unit(benchmark::kMillisecond);

std::vector<ShapeKey> lookupKeys() {
    std::vector<ShapeKey> keys;
    std::mt19937 random(3);
    for (int i = 0; i < 1024; ++i) {
        keys.emplace_back(uint32_t(random() % 4096) & ~(1u << ShapeKey::DEFORMED) & ~(1u << ShapeKey::FADE));
    }
    return keys;
}

void BM_PickPipelineHits(benchmark::State& state) {
    ShapePlumber plumber;
    plumber.addPipeline(ShapeKey::Filter::Builder().withoutDeformed().withoutFade().build(),
                        gpu::Shader::createProgram(gpu::Shader::createVertex(shader::Source()),
                                                   gpu::Shader::createPixel(shader::Source())),
                        nullptr);
    const auto keys = lookupKeys();
    for (auto _ : state) {
        for (const auto& key : keys) {
            benchmark::DoNotOptimize(plumber.pickPipeline(nullptr, key));
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_PickPipelineHits);

void BM_UnorderedMapFind(benchmark::State& state) {
    std::unordered_map<uint32_t, std::shared_ptr<int>> map;
    for (uint32_t k = 0; k < 4096; ++k) {
        map.emplace(k, std::make_shared<int>(1));
    }
    const auto keys = lookupKeys();
    for (auto _ : state) {
        for (const auto& key : keys) {
            auto found = map.find(key.getFlags());
            benchmark::DoNotOptimize(found == map.end() ? std::shared_ptr<int>() : found->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_UnorderedMapFind);

} // namespace

BENCHMARK_MAIN();
