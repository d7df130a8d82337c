// Filling the plumber's key table and picking pipelines.

#include "ShapePipeline.h"

#include <optional>

#include <QtCore/QDebug>

#include "Logging.h"
#include "PerformanceTimer.h"
#include "ProfileRange.h"
#include "TraceCategories.h"
#include "gpu/Batch.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"

namespace render {

namespace {

std::map<uint8_t, ShapePlumber::PipelineFactory>& customFactories() {
    static std::map<uint8_t, ShapePlumber::PipelineFactory> factories;
    return factories;
}

// Texture and uniform-buffer slots of the shader sources.
enum TextureSlot {
    MATERIAL_ALBEDO = 0,
    MATERIAL_NORMAL = 1,
    MATERIAL_METALLIC = 2,
    MATERIAL_EMISSIVE_LIGHTMAP = 3,
    MATERIAL_ROUGHNESS = 4,
    MATERIAL_OCCLUSION = 5,
    FADE_MASK = 10,
    SKYBOX = 11,
};
enum BufferSlot {
    SKINNING = 0,
    DEFERRED_FRAME_TRANSFORM = 0,
    MATERIAL = 1,
    LIGHT_MODEL = 3,
    KEY_LIGHT = 4,
    LIGHT = 5,
    AMBIENT_LIGHT = 6,
    HAZE_PARAMS = 7,
    FADE_PARAMS = 8,
    FADE_OBJECT_PARAMS = 9,
    LIGHT_CLUSTER_FRUSTUM_GRID = 10,
    LIGHT_CLUSTER_GRID = 11,
    LIGHT_CLUSTER_CONTENT = 12,
};

} // namespace

void ShapePlumber::addPipelineHelper(const Filter& filter, ShapeKey key, int bit,
                                     const ShapePipelinePointer& pipeline) const {
    for (; bit < ShapeKey::NUM_ENUMERABLE; ++bit) {
        addPipelineHelper(filter, key, bit + 1, pipeline);
        if (filter._mask & (1u << bit)) {
            return;
        }
        key = ShapeKey(key.getFlags() ^ (1u << bit));
    }
    if (!_pipelineMap.emplace(key, pipeline).second) {
        if (renderlogging().isDebugEnabled()) {
            qCDebug(renderlogging) << "Key already assigned: " << key;
        }
    }
}

void ShapePlumber::addPipeline(const Key& key, const gpu::ShaderPointer& program, const gpu::StatePointer& state,
                               BatchSetter batchSetter, ItemSetter itemSetter) {
    addPipeline(Filter(key), program, state, std::move(batchSetter), std::move(itemSetter));
}

void ShapePlumber::addPipeline(const Filter& filter, const gpu::ShaderPointer& program, const gpu::StatePointer& state,
                               BatchSetter batchSetter, ItemSetter itemSetter) {
    const auto reflection = program->getReflection();
    std::unordered_set<int32_t> textures, buffers;
    for (const auto& entry : reflection.textures) {
        textures.insert(entry.second);
    }
    for (const auto& entry : reflection.uniformBuffers) {
        buffers.insert(entry.second);
    }
    auto hasTexture = [&](int slot) { return textures.count(slot) > 0; };
    auto hasBuffer = [&](int slot) { return buffers.count(slot) > 0; };

    auto locations = std::make_shared<ShapePipeline::Locations>();
    locations->albedoTextureUnit = hasTexture(MATERIAL_ALBEDO);
    locations->normalTextureUnit = hasTexture(MATERIAL_NORMAL);
    locations->roughnessTextureUnit = hasTexture(MATERIAL_ROUGHNESS);
    locations->metallicTextureUnit = hasTexture(MATERIAL_METALLIC);
    locations->emissiveTextureUnit = hasTexture(MATERIAL_EMISSIVE_LIGHTMAP);
    locations->occlusionTextureUnit = hasTexture(MATERIAL_OCCLUSION);
    locations->lightingModelBufferUnit = hasBuffer(LIGHT_MODEL);
    locations->skinClusterBufferUnit = hasBuffer(SKINNING);
    locations->materialBufferUnit = hasBuffer(MATERIAL);
    locations->keyLightBufferUnit = hasBuffer(KEY_LIGHT);
    locations->lightBufferUnit = hasBuffer(LIGHT);
    locations->lightAmbientBufferUnit = hasBuffer(AMBIENT_LIGHT);
    locations->lightAmbientMapUnit = hasTexture(SKYBOX);
    locations->deferredFrameTransformBufferUnit = hasBuffer(DEFERRED_FRAME_TRANSFORM);
    locations->fadeMaskTextureUnit = hasTexture(FADE_MASK);
    locations->fadeParameterBufferUnit = hasBuffer(FADE_PARAMS);
    locations->fadeObjectParameterBufferUnit = hasBuffer(FADE_OBJECT_PARAMS);
    locations->hazeParameterBufferUnit = hasBuffer(HAZE_PARAMS);
    if (filter._flags & (1u << ShapeKey::TRANSLUCENT)) {
        locations->lightClusterGridBufferUnit = hasBuffer(LIGHT_CLUSTER_GRID);
        locations->lightClusterContentBufferUnit = hasBuffer(LIGHT_CLUSTER_CONTENT);
        locations->lightClusterFrustumBufferUnit = hasBuffer(LIGHT_CLUSTER_FRUSTUM_GRID);
    }

    gpu::PipelinePointer gpuPipeline;
    {
        ProfileRange range(traceApp(), QStringLiteral("Pipeline::create"), 0xff0000ff);
        gpuPipeline = gpu::Pipeline::create(program, state);
    }
    auto shapePipeline = std::make_shared<ShapePipeline>(gpuPipeline, locations, batchSetter, itemSetter);
    addPipelineHelper(filter, ShapeKey(filter._flags), 0, shapePipeline);
}

ShapePipelinePointer ShapePlumber::pickPipeline(RenderArgs* args, const Key& key) const {
    // The hit path is a single lookup: the timer only exists while timing is on.
    static const QString timerName = QStringLiteral("ShapePlumber::pickPipeline");
    std::optional<PerformanceTimer> timer;
    if (PerformanceTimer::isActive()) {
        timer.emplace(timerName);
    }
    auto found = _pipelineMap.find(key);
    if (found != _pipelineMap.end()) {
        const auto& shapePipeline = found->second;
        if (args && args->_batch) {
            args->_batch->setPipeline(shapePipeline->pipeline);
            shapePipeline->prepare(*args->_batch, args);
        }
        return shapePipeline;
    }
    if (_missingKeys.count(key)) {
        return ShapePipelinePointer();
    }
    const uint8_t custom = key.getCustom();
    if (custom != 0) {
        const auto& factories = customFactories();
        auto factory = factories.find(custom);
        if (factory != factories.end() && factory->second) {
            // A factory that makes nothing counts as a missing key, never as an entry.
            auto made = factory->second(*this, key, args);
            if (made) {
                addPipelineHelper(Filter(key), key, 0, made);
                return pickPipeline(args, key);
            }
        } else if (renderlogging().isDebugEnabled()) {
            QString printedKey;
            QDebug(&printedKey) << key;
            qCDebug(renderlogging).noquote()
                << QStringLiteral("ShapePlumber::Couldn't find a custom pipeline factory for %1 key is: %2")
                       .arg(custom)
                       .arg(printedKey.trimmed());
        }
    }
    _missingKeys.insert(key);
    if (renderlogging().isDebugEnabled()) {
        qCDebug(renderlogging) << "ShapePlumber::Couldn't find a pipeline for" << key;
    }
    return ShapePipelinePointer();
}

uint8_t ShapePlumber::registerCustomFactory(const PipelineFactory& factory) {
    auto& factories = customFactories();
    const size_t next = factories.size() + 1;
    if (next > 255) {
        qCWarning(renderlogging) << "ShapePlumber: refusing custom pipeline factory" << next
                                 << "- only 255 indices exist";
        return 0;
    }
    factories[uint8_t(next)] = factory;
    return uint8_t(next);
}

void ShapePlumber::clearCustomFactories() {
    customFactories().clear();
}

} // namespace render
