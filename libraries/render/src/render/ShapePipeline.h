#pragma once

// Shape pipelines: a GPU pipeline with the resource slots its program declares and the callbacks
// that bind per-batch and per-item resources; the plumber maps shape keys to them.

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "Args.h"
#include "ShapeKey.h"
#include "gpu/Forward.h"

namespace render {

class Item;

class ShapePipeline {
public:
    class Locations {
    public:
        bool albedoTextureUnit{false};
        bool normalTextureUnit{false};
        bool roughnessTextureUnit{false};
        bool metallicTextureUnit{false};
        bool emissiveTextureUnit{false};
        bool occlusionTextureUnit{false};
        bool lightingModelBufferUnit{false};
        bool skinClusterBufferUnit{false};
        bool materialBufferUnit{false};
        bool keyLightBufferUnit{false};
        bool lightBufferUnit{false};
        bool lightAmbientBufferUnit{false};
        bool lightAmbientMapUnit{false};
        bool deferredFrameTransformBufferUnit{false};
        bool fadeMaskTextureUnit{false};
        bool fadeParameterBufferUnit{false};
        bool fadeObjectParameterBufferUnit{false};
        bool hazeParameterBufferUnit{false};
        bool lightClusterGridBufferUnit{false};
        bool lightClusterContentBufferUnit{false};
        bool lightClusterFrustumBufferUnit{false};
    };
    using LocationsPointer = std::shared_ptr<Locations>;

    using BatchSetter = std::function<void(const ShapePipeline&, gpu::Batch&, RenderArgs*)>;
    using ItemSetter = std::function<void(const ShapePipeline&, RenderArgs*, const Item&)>;

    ShapePipeline(const gpu::PipelinePointer& pipeline, LocationsPointer locations, BatchSetter batchSetter = nullptr,
                  ItemSetter itemSetter = nullptr)
        : pipeline(pipeline), locations(std::move(locations)), _batchSetter(std::move(batchSetter)),
          _itemSetter(std::move(itemSetter)) {}

    void prepare(gpu::Batch& batch, RenderArgs* args) const {
        if (_batchSetter) {
            _batchSetter(*this, batch, args);
        }
    }
    void prepareShapeItem(RenderArgs* args, const ShapeKey& key, const Item& shape) const {
        if (_itemSetter) {
            _itemSetter(*this, args, shape);
        }
    }

    gpu::PipelinePointer pipeline;
    LocationsPointer locations;

protected:
    friend class ShapePlumber;
    BatchSetter _batchSetter;
    ItemSetter _itemSetter;
};
using ShapePipelinePointer = std::shared_ptr<ShapePipeline>;

class ShapePlumber {
public:
    using Key = ShapeKey;
    using Filter = ShapeKey::Filter;
    using PipelineMap = std::unordered_map<ShapeKey, ShapePipelinePointer, ShapeKey::Hash, ShapeKey::KeyEqual>;
    using Slot = int32_t;
    using BatchSetter = ShapePipeline::BatchSetter;
    using ItemSetter = ShapePipeline::ItemSetter;
    using PipelineFactory = std::function<ShapePipelinePointer(const ShapePlumber&, const ShapeKey&, RenderArgs*)>;

    void addPipeline(const Key& key, const gpu::ShaderPointer& program, const gpu::StatePointer& state,
                     BatchSetter batchSetter = nullptr, ItemSetter itemSetter = nullptr);
    void addPipeline(const Filter& filter, const gpu::ShaderPointer& program, const gpu::StatePointer& state,
                     BatchSetter batchSetter = nullptr, ItemSetter itemSetter = nullptr);

    // Binds the pipeline on the arguments' batch and runs its batch setter; empty when none.
    ShapePipelinePointer pickPipeline(RenderArgs* args, const Key& key) const;

    // Process-wide; indices run 1, 2, 3 ... Index 0 means none, so a 256th factory is refused (0).
    static uint8_t registerCustomFactory(const PipelineFactory& factory);
    // Forgets every factory; for tests.
    static void clearCustomFactories();

    const PipelineMap& getPipelines() const { return _pipelineMap; }

protected:
    void addPipelineHelper(const Filter& filter, ShapeKey key, int bit, const ShapePipelinePointer& pipeline) const;

    mutable PipelineMap _pipelineMap;
    mutable std::unordered_set<ShapeKey, ShapeKey::Hash, ShapeKey::KeyEqual> _missingKeys;
};
using ShapePlumberPointer = std::shared_ptr<ShapePlumber>;

} // namespace render
