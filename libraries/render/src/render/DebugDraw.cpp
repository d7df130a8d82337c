#include "DebugDraw.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "AABox.h"
#include "Scene.h"
#include "TransitionStage.h"
#include "ViewFrustum.h"
#include "gpu/Batch.h"
#include "gpu/Buffer.h"
#include "gpu/Context.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "gpu/Stream.h"
#include "shaders/Shaders.h"

namespace render {

namespace {

constexpr uint32_t PROGRAM_DRAW_CELL_BOUNDS = 0x0017001E;
constexpr uint32_t PROGRAM_DRAW_ITEM_BOUNDS = 0x0018001F;
constexpr uint32_t PROGRAM_DRAW_ITEM_STATUS = 0x00190020;
constexpr uint32_t PROGRAM_DRAW_LOD_RETICLE = 0x00020021;
// Positions transformed by the bound transforms, then the colour of uniform buffer 0.
constexpr uint32_t PROGRAM_DRAW_QUAD_VOLUME = 0x00030000 | shader::DRAW_QUAD_VOLUME_PIXEL_SHADER;

constexpr int VERTICES_PER_BOX = 24;
constexpr int VERTICES_PER_STATUS = 48;
constexpr float POINT_BOX_SIZE = 0.1f;
// Wheel hues of the selection lists: inside items green, inside small items cyan, partial items
// red, partial small items yellow.
constexpr float LIST_HUES[4] = {1.0f / 3.0f, 0.5f, 0.0f, 1.0f / 6.0f};

gpu::State::BlendFunction blend(int32_t sourceAlpha, int32_t destAlpha) {
    gpu::State::BlendFunction function;
    function.enabled = true;
    function.sourceColor = gpu::State::SRC_ALPHA;
    function.destColor = gpu::State::INV_SRC_ALPHA;
    function.sourceAlpha = sourceAlpha;
    function.destAlpha = destAlpha;
    return function;
}

gpu::PipelinePointer makePipeline(uint32_t program, bool depthTest, gpu::ComparisonFunction function,
                                  const gpu::State::BlendFunction& blending) {
    auto state = std::make_shared<gpu::State>();
    if (depthTest) {
        state->setDepthTest(true, false, function);
    }
    state->setBlendFunction(blending);
    return gpu::Pipeline::create(gpu::Shader::createProgramById(program), state);
}

// Built once for the process, shared by every instance of the jobs.
struct Pipelines {
    gpu::PipelinePointer bounds;
    gpu::PipelinePointer selectionBounds;
    gpu::PipelinePointer status;
    gpu::PipelinePointer cells;
    gpu::PipelinePointer reticle;
    gpu::PipelinePointer quadVolume;

    static const Pipelines& get() {
        static Pipelines pipelines;
        static std::once_flag once;
        std::call_once(once, [] {
            const auto overlay = blend(gpu::State::DEST_ALPHA, gpu::State::ZERO);
            const auto plain = blend(gpu::State::SRC_ALPHA, gpu::State::INV_SRC_ALPHA);
            pipelines.bounds = makePipeline(PROGRAM_DRAW_ITEM_BOUNDS, true, gpu::LESS_EQUAL, overlay);
            pipelines.selectionBounds = makePipeline(PROGRAM_DRAW_ITEM_BOUNDS, true, gpu::LESS_EQUAL, plain);
            pipelines.status = makePipeline(PROGRAM_DRAW_ITEM_STATUS, false, gpu::LESS, overlay);
            pipelines.cells = makePipeline(PROGRAM_DRAW_CELL_BOUNDS, true, gpu::LESS_EQUAL, plain);
            pipelines.reticle = makePipeline(PROGRAM_DRAW_LOD_RETICLE, false, gpu::LESS, plain);
            pipelines.quadVolume = makePipeline(PROGRAM_DRAW_QUAD_VOLUME, true, gpu::LESS, gpu::State::BlendFunction());
        });
        return pipelines;
    }
};

// Bound-drawing colour blocks hold a fixed wheel hue at w >= 0, a colour per item at w < 0.
void uploadVec4(gpu::BufferPointer& buffer, const glm::vec4& value) {
    if (!buffer) {
        buffer = std::make_shared<gpu::Buffer>();
    }
    buffer->setData(sizeof(value), reinterpret_cast<const gpu::Byte*>(&value));
}

template <class T>
void upload(gpu::BufferPointer& buffer, const std::vector<T>& records) {
    if (!buffer) {
        buffer = std::make_shared<gpu::Buffer>();
    }
    buffer->setData(records.size() * sizeof(T), reinterpret_cast<const gpu::Byte*>(records.data()));
}

bool isSkipped(const AABox& bound) {
    return bound.getCorner().x == std::numeric_limits<float>::infinity();
}

uint8_t fadeIcon(int32_t eventType) {
    switch (eventType) {
    case 0:
        return 9;
    case 1:
        return 8;
    case 4:
        return 11;
    case 5:
        return 10;
    default:
        return 7;
    }
}

} // namespace

DrawStatus::DrawStatus(uint32_t viewProjectionSlot, const gpu::TexturePointer& statusIconMap)
    : _viewProjectionSlot(viewProjectionSlot), _statusIconMap(statusIconMap) {}

void DrawStatus::configure(const Config& config) {
    _showDisplay = config.showDisplay;
    _showNetwork = config.showNetwork;
    _showFade = config.showFade;
}

void DrawStatus::run(const RenderContextPointer& renderContext, const Input& inItems) {
    auto* args = renderContext->args;
    const auto& scene = renderContext->_scene;
    const bool showIcons = _showNetwork || _showFade;
    const auto transitionStage =
        scene ? scene->getStage<TransitionStage>(TransitionStage::getName()) : std::shared_ptr<TransitionStage>();
    _bounds.clear();
    _instances.clear();
    for (const auto& item : inItems) {
        if (isSkipped(item.bound)) {
            continue;
        }
        AABox box = item.bound;
        if (box.getScale() == glm::vec3(0.0f)) {
            box = AABox(box.getCorner(), POINT_BOX_SIZE);
        }
        _bounds.emplace_back(item.id, box);
        if (!showIcons) {
            continue;
        }
        StatusInstance instance;
        instance.boundPos = glm::vec4(box.getCorner(), 1.0f);
        instance.boundDim = glm::vec4(box.getScale(), 1.0f);
        std::fill(std::begin(instance.values), std::end(instance.values), Item::Status::Value::INVALID);
        size_t slot = 0;
        const Item& sceneItem = scene ? scene->getItemSafe(item.id) : Item();
        if (_showNetwork && sceneItem.exist() && sceneItem.getStatus()) {
            for (const auto value : sceneItem.getStatus()->getCurrentValues()) {
                if (slot >= 8) {
                    break;
                }
                instance.values[slot++] = value;
            }
        }
        if (_showFade && slot < 8) {
            Item::Status::Value value;
            const auto transitionId = sceneItem.getTransitionId();
            if (transitionId == INVALID_INDEX) {
                value.setScale(0.0f);
            } else if (!transitionStage) {
                value.setScale(0.0f);
            } else {
                value.setScale(1.0f);
                const auto& allocator = transitionStage->getAllocator();
                const bool stale = transitionId >= allocator.getNumAllocated() || allocator.isFree(transitionId) ||
                                   !transitionStage->checkIndex(transitionId);
                value.setColor(stale ? 0.0f : 180.0f);
                if (transitionStage->checkIndex(transitionId)) {
                    value.setIcon(fadeIcon(transitionStage->getTransition(transitionId).eventType));
                }
            }
            instance.values[slot] = value.getPackedData();
        }
        _instances.push_back(instance);
    }
    if (_bounds.empty()) {
        return;
    }

    const auto& pipelines = Pipelines::get();
    upload(_boundsBuffer, _bounds);
    uploadVec4(_paramsBuffer, glm::vec4(0.0f, 0.0f, 0.0f, -float(_bounds.size())));
    if (showIcons) {
        upload(_instanceBuffer, _instances);
    }
    gpu::recordFrameBatch("DrawStatus::run", *args->_context, [&](gpu::Batch& batch) {
        batch.setViewportTransform(args->_viewport);
        batch.setSavedViewProjectionTransform(_viewProjectionSlot);
        batch.setModelTransform(Transform());
        batch.setPipeline(pipelines.bounds);
        if (_showDisplay) {
            batch.setUniformBuffer(0, _paramsBuffer, 0, sizeof(glm::vec4));
            batch.setResourceBuffer(0, _boundsBuffer);
            batch.draw(gpu::LINES, uint32_t(VERTICES_PER_BOX * _bounds.size()), 0);
        }
        batch.setResourceBuffer(0, nullptr);
        batch.setResourceTexture(0, _statusIconMap);
        batch.setPipeline(pipelines.status);
        if (showIcons) {
            static const auto format = [] {
                auto instanceFormat = std::make_shared<gpu::Stream::Format>();
                const gpu::Element floats(gpu::VEC4, gpu::F32, gpu::XYZW);
                const gpu::Element integers(gpu::VEC4, gpu::I32, gpu::XYZW);
                instanceFormat->setAttribute(0, 0, floats, 0, gpu::Stream::PER_INSTANCE);
                instanceFormat->setAttribute(1, 0, floats, 16, gpu::Stream::PER_INSTANCE);
                instanceFormat->setAttribute(2, 0, integers, 32, gpu::Stream::PER_INSTANCE);
                instanceFormat->setAttribute(3, 0, integers, 48, gpu::Stream::PER_INSTANCE);
                return instanceFormat;
            }();
            batch.setInputFormat(format);
            batch.setInputBuffer(0, _instanceBuffer, 0, sizeof(StatusInstance));
            batch.drawInstanced(uint32_t(_instances.size()), gpu::TRIANGLES, VERTICES_PER_STATUS);
        }
        batch.setResourceTexture(0, nullptr);
    });
}

void DrawBounds::run(const RenderContextPointer& renderContext, const Input& items) {
    if (items.empty()) {
        return;
    }
    auto* args = renderContext->args;
    upload(_drawBuffer, items);
    uploadVec4(_paramsBuffer, glm::vec4(0.0f, 0.0f, 0.0f, -float(items.size())));
    const auto& pipelines = Pipelines::get();
    gpu::recordFrameBatch("DrawBounds::run", *args->_context, [&](gpu::Batch& batch) {
        args->_batch = &batch;
        batch.setSavedViewProjectionTransform(_viewProjectionSlot);
        batch.setModelTransform(Transform());
        batch.setPipeline(pipelines.bounds);
        batch.setUniformBuffer(0, _paramsBuffer, 0, sizeof(glm::vec4));
        batch.setResourceBuffer(0, _drawBuffer);
        batch.draw(gpu::LINES, uint32_t(VERTICES_PER_BOX * items.size()), 0);
        args->_batch = nullptr;
    });
}

void DrawLight::run(const RenderContextPointer& renderContext, const Input& inLights) {
    auto* args = renderContext->args;
    const auto& scene = renderContext->_scene;
    size_t count = inLights.size();
    if (_maxDrawn != -1 && size_t(_maxDrawn) < count) {
        count = size_t(_maxDrawn);
    }
    gpu::recordFrameBatch("DrawLight::run", *args->_context, [&](gpu::Batch& batch) {
        args->_batch = &batch;
        for (size_t i = 0; i < count && scene; ++i) {
            const auto& item = scene->getItemSafe(inLights[i].id);
            if (item.exist()) {
                item.render(args);
            }
        }
        args->_batch = nullptr;
    });
    if (auto* config = static_cast<Config*>(renderContext->jobConfig.get())) {
        config->setNumDrawn(int(inLights.size()));
    }
}

DrawQuadVolume::DrawQuadVolume(const glm::vec3& color)
    : _meshVertices(std::make_shared<gpu::Buffer>()), _colorBuffer(std::make_shared<gpu::Buffer>()) {
    const std::vector<glm::vec3> zero(8, glm::vec3(0.0f));
    _meshVertices->setData(sizeof(glm::vec3) * 8, reinterpret_cast<const gpu::Byte*>(zero.data()));
    const glm::vec4 rgba(color, 1.0f);
    _colorBuffer->setData(sizeof(rgba), reinterpret_cast<const gpu::Byte*>(&rgba));
}

const gpu::PipelinePointer& DrawQuadVolume::getPipeline() {
    return Pipelines::get().quadVolume;
}

void DrawQuadVolume::run(const RenderArgs* args, const glm::vec3 vertices[8], const gpu::BufferView& indices,
                         int indexCount) {
    if (_isUpdateEnabled) {
        _meshVertices->setSubData(0, sizeof(glm::vec3) * 8, reinterpret_cast<const gpu::Byte*>(vertices));
    }
    const auto& frustum = args->getViewFrustum();
    gpu::recordFrameBatch("DrawQuadVolume::run", *args->_context, [&](gpu::Batch& batch) {
        batch.setViewportTransform(args->_viewport);
        batch.setStateScissorRect(args->_viewport);
        batch.setProjectionTransform(frustum.getProjection());
        batch.setViewTransform(Transform(glm::inverse(frustum.getView())));
        batch.setPipeline(getPipeline());
        batch.setUniformBuffer(0, _colorBuffer, 0, sizeof(glm::vec4));
        static const auto format = [] {
            auto pointFormat = std::make_shared<gpu::Stream::Format>();
            pointFormat->setAttribute(gpu::Stream::POSITION, gpu::Element::VEC3F_XYZ);
            return pointFormat;
        }();
        batch.setInputFormat(format);
        batch.setInputBuffer(gpu::Stream::POSITION, _meshVertices, 0, sizeof(glm::vec3));
        batch.setIndexBuffer(indices);
        batch.drawIndexed(gpu::LINES, uint32_t(indexCount), 0);
    });
}

namespace {
gpu::BufferView makeIndexView(const std::vector<uint8_t>& indices) {
    auto buffer = std::make_shared<gpu::Buffer>(indices.size(), reinterpret_cast<const gpu::Byte*>(indices.data()));
    return gpu::BufferView(buffer, 0, indices.size(), 1, gpu::Element(gpu::SCALAR, gpu::U8, gpu::INDEX));
}
} // namespace

const gpu::BufferView& DrawAABox::getIndices() {
    static const auto indices = makeIndexView({0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 3, 7, 2, 6});
    return indices;
}

const gpu::BufferView& DrawFrustum::getIndices() {
    static const auto indices =
        makeIndexView({0, 1, 1, 2, 2, 3, 3, 0, 0, 2, 3, 1, 4, 5, 5, 6, 6, 7, 7, 4, 4, 6, 7, 5, 0, 4, 1, 5, 3, 7, 2, 6});
    return indices;
}

void DrawAABox::run(const RenderContextPointer& renderContext, const Input& box) {
    if (box.getScale() == glm::vec3(0.0f)) {
        return;
    }
    static const BoxVertex order[8] = {BoxVertex(3), BoxVertex(2), BoxVertex(1), BoxVertex(0),
                                       BoxVertex(7), BoxVertex(6), BoxVertex(5), BoxVertex(4)};
    glm::vec3 points[8];
    for (int i = 0; i < 8; ++i) {
        points[i] = box.getVertex(order[i]);
    }
    DrawQuadVolume::run(renderContext->args, points, getIndices(), 24);
}

void DrawFrustum::run(const RenderContextPointer& renderContext, const Input& frustum) {
    if (!frustum) {
        return;
    }
    static const int order[8] = {3, 2, 1, 0, 7, 6, 5, 4};
    glm::vec3 points[8];
    for (int i = 0; i < 8; ++i) {
        points[i] = frustum->getCorner(order[i]);
    }
    DrawQuadVolume::run(renderContext->args, points, getIndices(), 32);
}

void DrawItemSelection::configure(const Config& config) {
    _show[0] = config.showInsideItems;
    _show[1] = config.showInsideSubcellItems;
    _show[2] = config.showPartialItems;
    _show[3] = config.showPartialSubcellItems;
}

void DrawItemSelection::run(const RenderContextPointer& renderContext, const Input& selection) {
    auto* args = renderContext->args;
    const auto& scene = renderContext->_scene;
    const ItemIDs* lists[4] = {&selection.insideItems, &selection.insideSubcellItems, &selection.partialItems,
                               &selection.partialSubcellItems};
    for (int list = 0; list < 4; ++list) {
        if (!_colorBuffers[list]) {
            uploadVec4(_colorBuffers[list], glm::vec4(0.0f, 0.0f, 0.0f, LIST_HUES[list]));
        }
    }
    const auto& pipelines = Pipelines::get();
    gpu::recordFrameBatch("DrawItemSelection::run", *args->_context, [&](gpu::Batch& batch) {
        batch.setViewportTransform(args->_viewport);
        batch.setSavedViewProjectionTransform(_viewProjectionSlot);
        batch.setModelTransform(Transform());
        batch.setPipeline(pipelines.selectionBounds);
        for (int list = 0; list < 4; ++list) {
            if (!_show[list]) {
                continue;
            }
            ItemBounds bounds;
            for (const auto id : *lists[list]) {
                const auto& item = scene ? scene->getItemSafe(id) : Item();
                if (!item.exist()) {
                    continue;
                }
                const auto bound = item.getBound(args);
                if (!isSkipped(bound)) {
                    bounds.emplace_back(id, bound, 0);
                }
            }
            upload(_buffers[list], bounds);
            if (!bounds.empty()) {
                batch.setUniformBuffer(0, _colorBuffers[list], 0, sizeof(glm::vec4));
                batch.setResourceBuffer(0, _buffers[list]);
                batch.draw(gpu::LINES, uint32_t(VERTICES_PER_BOX * bounds.size()), 0);
            }
        }
        batch.setResourceBuffer(0, nullptr);
    });
}

void DrawSceneOctree::configure(const Config& config) {
    _showVisibleCells = config.showVisibleCells;
    _showEmptyCells = config.showEmptyCells;
    _showLODReticle = config.showLODReticle;
}

void DrawSceneOctree::run(const RenderContextPointer& renderContext, const Input& selection) {
    auto* args = renderContext->args;
    const auto& scene = renderContext->_scene;
    if (!scene) {
        return;
    }
    const auto& tree = scene->getSpatialTree();
    if (auto* config = static_cast<Config*>(renderContext->jobConfig.get())) {
        config->numAllocatedCells = int(tree.getCells().size());
        config->numFreeCells = int(tree.getFreeCellCount());
    }
    _cells.clear();
    if (_showVisibleCells || _showEmptyCells) {
        for (const auto* indices : {&selection.insideCells, &selection.partialCells}) {
            for (const auto index : *indices) {
                if (index < 0 || size_t(index) >= tree.getCells().size()) {
                    continue;
                }
                const auto& cell = tree.getConcreteCell(index);
                const auto& location = cell.getLocation();
                const bool full = cell.hasBrickItems() && cell.brick() != Octree::INVALID;
                if ((full && _showVisibleCells) || (!full && _showEmptyCells)) {
                    _cells.emplace_back(location.x, location.y, location.z, full ? location.depth : -location.depth);
                }
            }
        }
        upload(_cellBuffer, _cells);
        // The cells shader places cells in the tree's own frame.
        uploadVec4(_frameBuffer, glm::vec4(tree.getOrigin(), tree.getSize()));
    }
    const auto& pipelines = Pipelines::get();
    gpu::recordFrameBatch("DrawSceneOctree::run", *args->_context, [&](gpu::Batch& batch) {
        batch.setViewportTransform(args->_viewport);
        batch.setSavedViewProjectionTransform(_viewProjectionSlot);
        if (_showVisibleCells || _showEmptyCells) {
            batch.setModelTransform(Transform());
            batch.setPipeline(pipelines.cells);
            batch.setUniformBuffer(0, _frameBuffer, 0, sizeof(glm::vec4));
            static const auto format = [] {
                auto cellFormat = std::make_shared<gpu::Stream::Format>();
                cellFormat->setAttribute(0, 0, gpu::Element(gpu::VEC4, gpu::I32, gpu::XYZW), 0,
                                         gpu::Stream::PER_INSTANCE);
                return cellFormat;
            }();
            batch.setInputFormat(format);
            batch.setInputBuffer(0, _cellBuffer, 0, sizeof(glm::ivec4));
            batch.drawInstanced(uint32_t(_cells.size()), gpu::LINES, VERTICES_PER_BOX);
        }
        if (_showLODReticle) {
            const float accuracy = args->_sizeScale / std::ldexp(1.0f, args->_boundaryLevelAdjust);
            const float angle = std::atan(0.8660254f / accuracy);
            float scale = std::tan(angle) * 1000.0f;
            if (scale == 0.0f || !std::isfinite(scale)) {
                scale = 1.0f;
            }
            Transform model;
            model.setTranslation(glm::vec3(0.0f, 0.0f, -1000.0f));
            model.setScale(scale);
            batch.setViewTransform(Transform());
            batch.setModelTransform(model);
            batch.setPipeline(pipelines.reticle);
            batch.draw(gpu::TRIANGLE_STRIP, 4, 0);
        }
    });
}

} // namespace render
