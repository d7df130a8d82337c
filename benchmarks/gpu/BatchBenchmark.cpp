#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/Batch.h"
#include "gpu/Buffer.h"
#include "gpu/Context.h"
#include "gpu/Pipeline.h"
#include "gpu/Texture.h"

// One draw's worth of recording: pipeline, texture, uniform buffer, model change, draw.
namespace {

constexpr int DRAWS = 1000;

struct Objects {
    gpu::PipelinePointer pipeline = std::make_shared<gpu::Pipeline>();
    gpu::TexturePointer texture = gpu::Texture::create2D(gpu::Element::COLOR_RGBA_32, 4, 4);
    gpu::BufferPointer buffer = std::make_shared<gpu::Buffer>();
    Transform model;
};

// The floor: the same ids, cells and shared-pointer copies in plain reserved vectors.
struct PlainCommand {
    uint32_t id;
    uint64_t cells[4];
};
struct PlainList {
    std::vector<PlainCommand> commands;
    std::vector<gpu::PipelinePointer> pipelines;
    std::vector<gpu::TexturePointer> textures;
    std::vector<gpu::Sampler> samplers;
    std::vector<gpu::BufferPointer> buffers;
    std::vector<gpu::TransformObject> objects;
    PlainList() {
        commands.reserve(DRAWS * 5);
        pipelines.reserve(DRAWS);
        textures.reserve(DRAWS);
        samplers.reserve(DRAWS);
        buffers.reserve(DRAWS);
        objects.reserve(DRAWS);
    }
    void clear() {
        commands.clear();
        pipelines.clear();
        textures.clear();
        samplers.clear();
        buffers.clear();
        objects.clear();
    }
};

} // namespace

static void BM_RecordBatch(benchmark::State& state) {
    Objects objects;
    for (auto _ : state) {
        auto batch = gpu::Context::obtainBatch("bench");
        for (int i = 0; i < DRAWS; ++i) {
            batch->setPipeline(objects.pipeline);
            batch->setResourceTexture(0, objects.texture);
            batch->setUniformBuffer(1, objects.buffer, 0, 64);
            batch->setModelTransform(objects.model);
            batch->draw(gpu::TRIANGLES, 36);
        }
        benchmark::DoNotOptimize(batch->getCommands().data());
    }
    state.SetItemsProcessed(state.iterations() * DRAWS * 5);
}
BENCHMARK(BM_RecordBatch);

static void BM_RecordPlainVectors(benchmark::State& state) {
    Objects objects;
    PlainList list;
    for (auto _ : state) {
        list.clear();
        for (int i = 0; i < DRAWS; ++i) {
            list.pipelines.push_back(objects.pipeline);
            list.commands.push_back({21, {list.pipelines.size() - 1, 0, 0, 0}});
            list.textures.push_back(objects.texture);
            list.samplers.push_back(objects.texture->getSampler());
            list.commands.push_back({26, {list.textures.size() - 1, 0, list.samplers.size() - 1, 0}});
            list.buffers.push_back(objects.buffer);
            list.commands.push_back({24, {64, 0, list.buffers.size() - 1, 1}});
            list.commands.push_back({10, {0, 0, 0, 0}});
            gpu::TransformObject object;
            objects.model.getMatrix(object._model);
            object._modelInverse = glm::inverse(object._model);
            object._previousModel = object._model;
            object._previousModelInverse = glm::inverse(object._previousModel);
            list.objects.push_back(object);
            list.commands.push_back({0, {0, 36, 3, 0}});
        }
        benchmark::DoNotOptimize(list.commands.data());
    }
    state.SetItemsProcessed(state.iterations() * DRAWS * 5);
}
BENCHMARK(BM_RecordPlainVectors);

BENCHMARK_MAIN();
