#include "Batch.h"

#include <atomic>

#include <glm/gtc/matrix_inverse.hpp>

#include "BufferView.h"
#include "Framebuffer.h"
#include "GPULogging.h"
#include "ProfileRange.h"
#include "Texture.h"
#include "TraceCategories.h"

namespace gpu {

#define GPU_BATCH_COMMAND_NAME(id, name) #name,
const char* const Batch::COMMAND_NAMES[Batch::NUM_COMMANDS] = {GPU_BATCH_COMMANDS(GPU_BATCH_COMMAND_NAME)};
#undef GPU_BATCH_COMMAND_NAME

namespace {

std::atomic<size_t> sizeMarks[Batch::NUM_MARKS];

void raiseMark(Batch::Mark mark, size_t size) {
    size_t current = sizeMarks[mark].load(std::memory_order_relaxed);
    while (size > current && !sizeMarks[mark].compare_exchange_weak(current, size, std::memory_order_relaxed)) {
    }
}

size_t mark(Batch::Mark which) {
    return sizeMarks[which].load(std::memory_order_relaxed);
}

} // namespace

size_t Batch::getSizeMark(Mark which) {
    return mark(which);
}

Batch::Batch(const std::string& name) : _name(name) {
    _commands.reserve(mark(MARK_COMMANDS));
    _commandOffsets.reserve(mark(MARK_COMMAND_OFFSETS));
    _params.reserve(mark(MARK_PARAMS));
    _data.reserve(mark(MARK_DATA));
    _objects.reserve(mark(MARK_OBJECTS));
    _drawCallInfos.reserve(mark(MARK_DRAW_CALL_INFOS));
    _buffers.reserve(mark(MARK_BUFFERS));
    _textures.reserve(mark(MARK_TEXTURES));
    _textureTables.reserve(mark(MARK_TEXTURE_TABLES));
    _samplers.reserve(mark(MARK_SAMPLERS));
    _streamFormats.reserve(mark(MARK_STREAM_FORMATS));
    _transforms.reserve(mark(MARK_TRANSFORMS));
    _pipelines.reserve(mark(MARK_PIPELINES));
    _framebuffers.reserve(mark(MARK_FRAMEBUFFERS));
    _swapChains.reserve(mark(MARK_SWAP_CHAINS));
    _queries.reserve(mark(MARK_QUERIES));
    _lambdas.reserve(mark(MARK_LAMBDAS));
    _names.reserve(mark(MARK_NAMES));
    _profileRanges.reserve(mark(MARK_NAMES));
}

Batch::~Batch() {
    raiseMarks(true);
}

void Batch::raiseMarks(bool all) {
    raiseMark(MARK_COMMANDS, _commands.size());
    raiseMark(MARK_COMMAND_OFFSETS, _commandOffsets.size());
    raiseMark(MARK_PARAMS, _params.size());
    raiseMark(MARK_DATA, _data.size());
    raiseMark(MARK_OBJECTS, _objects.size());
    raiseMark(MARK_DRAW_CALL_INFOS, _drawCallInfos.size());
    if (!all) {
        return;
    }
    raiseMark(MARK_BUFFERS, _buffers.size());
    raiseMark(MARK_TEXTURES, _textures.size());
    raiseMark(MARK_TEXTURE_TABLES, _textureTables.size());
    raiseMark(MARK_SAMPLERS, _samplers.size());
    raiseMark(MARK_STREAM_FORMATS, _streamFormats.size());
    raiseMark(MARK_TRANSFORMS, _transforms.size());
    raiseMark(MARK_PIPELINES, _pipelines.size());
    raiseMark(MARK_FRAMEBUFFERS, _framebuffers.size());
    raiseMark(MARK_SWAP_CHAINS, _swapChains.size());
    raiseMark(MARK_QUERIES, _queries.size());
    raiseMark(MARK_LAMBDAS, _lambdas.size());
    raiseMark(MARK_NAMES, _names.size());
    raiseMark(MARK_NAMES, _profileRanges.size());
}

void Batch::clear() {
    raiseMarks(false);
    _commands.clear();
    _commandOffsets.clear();
    _params.clear();
    _data.clear();
    _drawCallInfos.clear();
    _objects.clear();
    _buffers.clear();
    _textures.clear();
    _textureTables.clear();
    _samplers.clear();
    _streamFormats.clear();
    _transforms.clear();
    _pipelines.clear();
    _framebuffers.clear();
    _swapChains.clear();
    _queries.clear();
    _lambdas.clear();
    _profileRanges.clear();
    _names.clear();
    _namedData.clear();
    _currentNamedCall.clear();
    _name.clear();
    _invalidModel = true;
    _currentModel.setIdentity();
    _drawcallUniform = 0;
    _drawcallUniformReset = 0;
    _enableStereo = true;
    _enableSkybox = false;
    _mustUpdatePreviousModels = true;
    _objectIndexWrapWarned = false;
}

size_t Batch::cacheData(size_t size, const void* bytes) {
    const size_t offset = _data.size();
    _data.resize(offset + size);
    if (bytes && size) {
        std::memcpy(_data.data() + offset, bytes, size);
    } else if (size) {
        std::memset(_data.data() + offset, 0, size);
    }
    return offset;
}

std::pair<size_t, size_t> Batch::getParamRange(size_t command) const {
    const size_t begin = size_t(_commandOffsets[command]);
    const size_t end = command + 1 < _commandOffsets.size() ? size_t(_commandOffsets[command + 1]) : _params.size();
    return {begin, end};
}

void Batch::warnSlot(const char* label, uint32_t slot, const char* phrase, uint32_t limit) const {
    qCWarning(gpulogging).noquote() << label << slot << phrase << limit;
}

// Draws

void Batch::draw(Primitive primitiveType, uint32_t numVertices, uint32_t startVertex) {
    recordCommand(COMMAND_draw);
    _params.emplace_back(startVertex);
    _params.emplace_back(numVertices);
    _params.emplace_back(uint32_t(primitiveType));
    if (_currentNamedCall.empty()) {
        captureDrawCallInfo();
    }
}

void Batch::drawIndexed(Primitive primitiveType, uint32_t numIndices, uint32_t startIndex) {
    recordCommand(COMMAND_drawIndexed);
    _params.emplace_back(startIndex);
    _params.emplace_back(numIndices);
    _params.emplace_back(uint32_t(primitiveType));
    if (_currentNamedCall.empty()) {
        captureDrawCallInfo();
    }
}

void Batch::drawInstanced(uint32_t numInstances, Primitive primitiveType, uint32_t numVertices, uint32_t startVertex,
                          uint32_t startInstance) {
    recordCommand(COMMAND_drawInstanced);
    _params.emplace_back(startInstance);
    _params.emplace_back(startVertex);
    _params.emplace_back(numVertices);
    _params.emplace_back(uint32_t(primitiveType));
    _params.emplace_back(numInstances);
    if (_currentNamedCall.empty()) {
        captureDrawCallInfo();
    }
}

void Batch::drawIndexedInstanced(uint32_t numInstances, Primitive primitiveType, uint32_t numIndices,
                                 uint32_t startIndex, uint32_t startInstance) {
    recordCommand(COMMAND_drawIndexedInstanced);
    _params.emplace_back(startInstance);
    _params.emplace_back(startIndex);
    _params.emplace_back(numIndices);
    _params.emplace_back(uint32_t(primitiveType));
    _params.emplace_back(numInstances);
    if (_currentNamedCall.empty()) {
        captureDrawCallInfo();
    }
}

void Batch::multiDrawIndirect(uint32_t numCommands, Primitive primitiveType) {
    recordCommand(COMMAND_multiDrawIndirect);
    _params.emplace_back(numCommands);
    _params.emplace_back(uint32_t(primitiveType));
    if (_currentNamedCall.empty()) {
        captureDrawCallInfo();
    }
}

void Batch::multiDrawIndexedIndirect(uint32_t numCommands, Primitive primitiveType) {
    recordCommand(COMMAND_multiDrawIndexedIndirect);
    _params.emplace_back(numCommands);
    _params.emplace_back(uint32_t(primitiveType));
    if (_currentNamedCall.empty()) {
        captureDrawCallInfo();
    }
}

// Input assembly

void Batch::setInputFormat(const Stream::FormatPointer& format) {
    recordCommand(COMMAND_setInputFormat);
    _params.emplace_back(uint64_t(_streamFormats.cache(format)));
}

void Batch::setInputBuffer(uint8_t channel, const BufferPointer& buffer, Offset offset, Offset stride) {
    recordCommand(COMMAND_setInputBuffer);
    _params.emplace_back(uint64_t(stride));
    _params.emplace_back(uint64_t(offset));
    _params.emplace_back(uint64_t(_buffers.cache(buffer)));
    _params.emplace_back(uint32_t(channel));
}

void Batch::setInputBuffer(uint8_t channel, const BufferView& view) {
    setInputBuffer(channel, view._buffer, view._offset, Offset(view._stride));
}

void Batch::setInputStream(uint8_t startChannel, const BufferStream& stream) {
    const auto& buffers = stream.getBuffers();
    const auto& offsets = stream.getOffsets();
    const auto& strides = stream.getStrides();
    for (size_t i = 0; i < buffers.size(); ++i) {
        setInputBuffer(uint8_t(startChannel + i), buffers[i], offsets[i], strides[i]);
    }
}

void Batch::setIndexBuffer(uint8_t type, const BufferPointer& buffer, Offset offset) {
    recordCommand(COMMAND_setIndexBuffer);
    _params.emplace_back(uint64_t(offset));
    _params.emplace_back(uint64_t(_buffers.cache(buffer)));
    _params.emplace_back(uint32_t(type));
}

void Batch::setIndexBuffer(const BufferView& view) {
    setIndexBuffer(uint8_t(view._element.getType()), view._buffer, view._offset);
}

void Batch::setIndirectBuffer(const BufferPointer& buffer, Offset offset, Offset stride) {
    recordCommand(COMMAND_setIndirectBuffer);
    _params.emplace_back(uint64_t(_buffers.cache(buffer)));
    _params.emplace_back(uint64_t(offset));
    _params.emplace_back(uint64_t(stride));
}

// Transforms and view state

void Batch::setModelTransform(const Transform& model) {
    setModelTransform(model, model);
}

void Batch::setModelTransform(const Transform& model, const Transform& previousModel) {
    recordCommand(COMMAND_setModelTransform);
    _currentModel = model;
    _previousModel = previousModel;
    _invalidModel = true;
}

void Batch::setViewTransform(const Transform& view, bool camera) {
    recordCommand(COMMAND_setViewTransform);
    _params.emplace_back(uint64_t(_transforms.cache(view)));
    _params.emplace_back(uint32_t(camera));
}

void Batch::setProjectionTransform(const glm::mat4& projection) {
    recordCommand(COMMAND_setProjectionTransform);
    _params.emplace_back(uint64_t(cacheData(sizeof(projection), &projection)));
}

void Batch::setProjectionJitterEnabled(bool enabled) {
    _isJitterOnProjectionEnabled = enabled;
    recordCommand(COMMAND_setProjectionJitterEnabled);
    _params.emplace_back(uint32_t(enabled));
}

void Batch::restoreProjectionJitter() {
    recordCommand(COMMAND_setProjectionJitterEnabled);
    _params.emplace_back(uint32_t(_isJitterOnProjectionEnabled));
}

void Batch::setProjectionJitterSequence(const glm::vec2* sequence, size_t count) {
    recordCommand(COMMAND_setProjectionJitterSequence);
    _params.emplace_back(uint64_t(count));
    _params.emplace_back(uint64_t(cacheData(count * sizeof(glm::vec2), sequence)));
}

void Batch::setProjectionJitterScale(float scale) {
    recordCommand(COMMAND_setProjectionJitterScale);
    _params.emplace_back(scale);
}

void Batch::setViewportTransform(const glm::ivec4& viewport) {
    recordCommand(COMMAND_setViewportTransform);
    _params.emplace_back(uint64_t(cacheData(sizeof(viewport), &viewport)));
}

void Batch::saveViewProjectionTransform(uint32_t saveSlot) {
    if (saveSlot >= MAX_TRANSFORM_SAVE_SLOT_COUNT) {
        warnSlot("Transform save slot", saveSlot, "exceeds max save slot count of", MAX_TRANSFORM_SAVE_SLOT_COUNT);
    }
    recordCommand(COMMAND_saveViewProjectionTransform);
    _params.emplace_back(saveSlot);
}

void Batch::setSavedViewProjectionTransform(uint32_t saveSlot) {
    if (saveSlot >= MAX_TRANSFORM_SAVE_SLOT_COUNT) {
        warnSlot("Transform save slot", saveSlot, "exceeds max save slot count of", MAX_TRANSFORM_SAVE_SLOT_COUNT);
    }
    recordCommand(COMMAND_setSavedViewProjectionTransform);
    _params.emplace_back(saveSlot);
}

void Batch::copySavedViewProjectionTransformToBuffer(uint32_t saveSlot, const BufferPointer& buffer, Offset offset) {
    if (saveSlot >= MAX_TRANSFORM_SAVE_SLOT_COUNT) {
        warnSlot("Transform save slot", saveSlot, "exceeds max save slot count of", MAX_TRANSFORM_SAVE_SLOT_COUNT);
    }
    recordCommand(COMMAND_copySavedViewProjectionTransformToBuffer);
    _params.emplace_back(saveSlot);
    _params.emplace_back(uint64_t(_buffers.cache(buffer)));
    _params.emplace_back(uint64_t(offset));
}

// Pipeline and state

void Batch::setPipeline(const PipelinePointer& pipeline) {
    recordCommand(COMMAND_setPipeline);
    _params.emplace_back(uint64_t(_pipelines.cache(pipeline)));
}

void Batch::setStateScissorRect(const glm::ivec4& rect) {
    recordCommand(COMMAND_setStateScissorRect);
    _params.emplace_back(uint64_t(cacheData(sizeof(rect), &rect)));
}

// Resources

void Batch::setUniformBuffer(uint32_t slot, const BufferPointer& buffer, Offset offset, Offset size) {
    if (slot >= MAX_NUM_UNIFORM_BUFFERS) {
        warnSlot("Slot", slot, "exceeds max uniform buffer count of", MAX_NUM_UNIFORM_BUFFERS);
    }
    recordCommand(COMMAND_setUniformBuffer);
    _params.emplace_back(uint64_t(size));
    _params.emplace_back(uint64_t(offset));
    _params.emplace_back(uint64_t(_buffers.cache(buffer)));
    _params.emplace_back(slot);
}

void Batch::setUniformBuffer(uint32_t slot, const BufferView& view) {
    setUniformBuffer(slot, view._buffer, view._offset, view._size);
}

void Batch::setResourceBuffer(uint32_t slot, const BufferPointer& buffer) {
    if (slot >= MAX_NUM_RESOURCE_BUFFERS) {
        warnSlot("Slot", slot, "exceeds max resources buffer count of", MAX_NUM_RESOURCE_BUFFERS);
    }
    recordCommand(COMMAND_setResourceBuffer);
    _params.emplace_back(uint64_t(_buffers.cache(buffer)));
    _params.emplace_back(slot);
}

void Batch::setResourceTexture(uint32_t slot, const TexturePointer& texture) {
    if (slot >= MAX_NUM_RESOURCE_TEXTURES) {
        warnSlot("Slot", slot, "exceeds max texture count of", MAX_NUM_RESOURCE_TEXTURES);
    }
    recordCommand(COMMAND_setResourceTexture);
    _params.emplace_back(uint64_t(_textures.cache(texture)));
    _params.emplace_back(slot);
    _params.emplace_back(uint64_t(_samplers.cache(texture ? texture->getSampler() : Sampler())));
}

void Batch::setResourceTexture(uint32_t slot, const TextureView& view) {
    setResourceTexture(slot, view._texture);
}

void Batch::setResourceTextureTable(const TextureTablePointer& table, uint32_t slot) {
    recordCommand(COMMAND_setResourceTextureTable);
    _params.emplace_back(uint64_t(_textureTables.cache(table)));
    _params.emplace_back(slot);
    if (!table) {
        return;
    }
    for (const auto& texture : table->getTextures()) {
        _params.emplace_back(uint64_t(_samplers.cache(texture ? texture->getSampler() : Sampler())));
    }
}

void Batch::setResourceFramebufferSwapChainTexture(uint32_t slot, const SwapChainPointer& swapChain, int32_t index,
                                                   uint32_t renderBufferSlot) {
    Sampler sampler;
    if (swapChain) {
        if (const FramebufferPointer framebuffer = swapChain->get(index)) {
            if (const TexturePointer texture = framebuffer->getRenderBufferTexture(renderBufferSlot)) {
                sampler = texture->getSampler();
            }
        }
    }
    recordCommand(COMMAND_setResourceFramebufferSwapChainTexture);
    _params.emplace_back(uint64_t(_swapChains.cache(swapChain)));
    _params.emplace_back(slot);
    _params.emplace_back(index);
    _params.emplace_back(renderBufferSlot);
    _params.emplace_back(uint64_t(_samplers.cache(sampler)));
}

// Framebuffers

void Batch::setFramebuffer(const FramebufferPointer& framebuffer) {
    recordCommand(COMMAND_setFramebuffer);
    _params.emplace_back(uint64_t(_framebuffers.cache(framebuffer)));
}

void Batch::setFramebufferSwapChain(const SwapChainPointer& swapChain, int32_t index) {
    recordCommand(COMMAND_setFramebufferSwapChain);
    _params.emplace_back(uint64_t(_swapChains.cache(swapChain)));
    _params.emplace_back(index);
}

void Batch::clearFramebuffer(uint32_t targets, const glm::vec4& color, float depth, int32_t stencil,
                             bool enableScissor) {
    recordCommand(COMMAND_clearFramebuffer);
    _params.emplace_back(uint32_t(enableScissor));
    _params.emplace_back(stencil);
    _params.emplace_back(depth);
    _params.emplace_back(color.w);
    _params.emplace_back(color.z);
    _params.emplace_back(color.y);
    _params.emplace_back(color.x);
    _params.emplace_back(targets);
}

void Batch::clearColorFramebuffer(uint32_t targets, const glm::vec4& color, bool enableScissor) {
    clearFramebuffer(targets & 0xFF, color, 1.0f, 0, enableScissor);
}

void Batch::clearDepthFramebuffer(float depth, bool enableScissor) {
    clearFramebuffer(0x40000000, glm::vec4(0.0f), depth, 0, enableScissor);
}

void Batch::clearDepthStencilFramebuffer(float depth, int32_t stencil, bool enableScissor) {
    clearFramebuffer(0xC0000000, glm::vec4(0.0f), depth, stencil, enableScissor);
}

void Batch::blit(const FramebufferPointer& source, const glm::ivec4& sourceRect, const FramebufferPointer& destination,
                 const glm::ivec4& destinationRect) {
    recordCommand(COMMAND_blit);
    _params.emplace_back(uint64_t(_framebuffers.cache(source)));
    _params.emplace_back(sourceRect.x);
    _params.emplace_back(sourceRect.y);
    _params.emplace_back(sourceRect.z);
    _params.emplace_back(sourceRect.w);
    _params.emplace_back(uint64_t(_framebuffers.cache(destination)));
    _params.emplace_back(destinationRect.x);
    _params.emplace_back(destinationRect.y);
    _params.emplace_back(destinationRect.z);
    _params.emplace_back(destinationRect.w);
}

void Batch::advance(const SwapChainPointer& swapChain) {
    recordCommand(COMMAND_advance);
    _params.emplace_back(uint64_t(_swapChains.cache(swapChain)));
}

// Textures

void Batch::generateTextureMips(const TexturePointer& texture) {
    recordCommand(COMMAND_generateTextureMips);
    _params.emplace_back(uint64_t(_textures.cache(texture)));
}

void Batch::generateTextureMipsWithPipeline(const TexturePointer& texture, int32_t numMips) {
    recordCommand(COMMAND_generateTextureMipsWithPipeline);
    _params.emplace_back(uint64_t(_textures.cache(texture)));
    _params.emplace_back(numMips);
}

// Queries

void Batch::beginQuery(const QueryPointer& query) {
    recordCommand(COMMAND_beginQuery);
    _params.emplace_back(uint64_t(_queries.cache(query)));
}

void Batch::endQuery(const QueryPointer& query) {
    recordCommand(COMMAND_endQuery);
    _params.emplace_back(uint64_t(_queries.cache(query)));
}

void Batch::getQuery(const QueryPointer& query) {
    recordCommand(COMMAND_getQuery);
    _params.emplace_back(uint64_t(_queries.cache(query)));
}

// Context switches

void Batch::resetStages() {
    recordCommand(COMMAND_resetStages);
}

void Batch::disableContextViewCorrection() {
    recordCommand(COMMAND_disableContextViewCorrection);
}

void Batch::restoreContextViewCorrection() {
    recordCommand(COMMAND_restoreContextViewCorrection);
}

void Batch::setContextMirrorViewCorrection(bool enabled) {
    recordCommand(COMMAND_setContextMirrorViewCorrection);
    _params.emplace_back(uint32_t(enabled));
}

void Batch::disableContextStereo() {
    recordCommand(COMMAND_disableContextStereo);
}

void Batch::restoreContextStereo() {
    recordCommand(COMMAND_restoreContextStereo);
}

// Named calls

void Batch::startNamedCall(const std::string& name) {
    recordCommand(COMMAND_startNamedCall);
    _params.emplace_back(uint64_t(_names.cache(name)));
    _currentNamedCall = name;
}

void Batch::stopNamedCall() {
    recordCommand(COMMAND_stopNamedCall);
    _currentNamedCall.clear();
}

void Batch::runLambda(const Lambda& lambda) {
    recordCommand(COMMAND_runLambda);
    _params.emplace_back(uint64_t(_lambdas.cache(lambda)));
}

void Batch::pushProfileRange(const char* name) {
    recordCommand(COMMAND_pushProfileRange);
    _params.emplace_back(uint64_t(_profileRanges.cache(name)));
}

void Batch::popProfileRange() {
    recordCommand(COMMAND_popProfileRange);
}

void Batch::setupNamedCalls(const std::string& name, const NamedBatchFunction& function) {
    NamedBatchData& entry = _namedData[name];
    if (!entry.function) {
        entry.function = function;
    }
    std::string previous;
    previous.swap(_currentNamedCall);
    _currentNamedCall = name;
    captureDrawCallInfo();
    _currentNamedCall.swap(previous);
}

BufferPointer& Batch::getNamedBuffer(const std::string& name, uint8_t index) {
    NamedBatchData& entry = _namedData[name];
    if (index >= entry.buffers.size()) {
        entry.buffers.resize(size_t(index) + 1);
    }
    if (!entry.buffers[index]) {
        entry.buffers[index] = std::make_shared<Buffer>(Buffer::DEFAULT_PAGE_SIZE);
    }
    return entry.buffers[index];
}

void Batch::emitNamedCalls() {
    for (auto& named : _namedData) {
        startNamedCall(named.first);
        if (named.second.function) {
            named.second.function(*this, named.second);
        }
        stopNamedCall();
    }
}

// Shader uniforms

void Batch::_glUniform1f(int32_t location, float x) {
    if (location < 0) {
        return;
    }
    recordCommand(COMMAND_glUniform1f);
    _params.emplace_back(x);
    _params.emplace_back(location);
}

void Batch::_glUniform2f(int32_t location, float x, float y) {
    recordCommand(COMMAND_glUniform2f);
    _params.emplace_back(y);
    _params.emplace_back(x);
    _params.emplace_back(location);
}

void Batch::_glUniform3f(int32_t location, float x, float y, float z) {
    recordCommand(COMMAND_glUniform3f);
    _params.emplace_back(z);
    _params.emplace_back(y);
    _params.emplace_back(x);
    _params.emplace_back(location);
}

void Batch::_glUniform4f(int32_t location, float x, float y, float z, float w) {
    recordCommand(COMMAND_glUniform4f);
    _params.emplace_back(w);
    _params.emplace_back(z);
    _params.emplace_back(y);
    _params.emplace_back(x);
    _params.emplace_back(location);
}

namespace {
// Negative counts from callers are bad input: they record an empty array.
size_t arrayBytes(int32_t count, size_t elementBytes) {
    return count > 0 ? size_t(count) * elementBytes : 0;
}
} // namespace

void Batch::_glUniform3fv(int32_t location, int32_t count, const float* values) {
    recordCommand(COMMAND_glUniform3fv);
    _params.emplace_back(uint64_t(cacheData(arrayBytes(count, 12), values)));
    _params.emplace_back(count);
    _params.emplace_back(location);
}

void Batch::_glUniform4fv(int32_t location, int32_t count, const float* values) {
    recordCommand(COMMAND_glUniform4fv);
    _params.emplace_back(uint64_t(cacheData(arrayBytes(count, 16), values)));
    _params.emplace_back(count);
    _params.emplace_back(location);
}

void Batch::_glUniformMatrix3fv(int32_t location, int32_t count, bool transpose, const float* values) {
    recordCommand(COMMAND_glUniformMatrix3fv);
    _params.emplace_back(uint64_t(cacheData(arrayBytes(count, 36), values)));
    _params.emplace_back(uint32_t(transpose));
    _params.emplace_back(count);
    _params.emplace_back(location);
}

void Batch::_glUniformMatrix4fv(int32_t location, int32_t count, bool transpose, const float* values) {
    recordCommand(COMMAND_glUniformMatrix4fv);
    _params.emplace_back(uint64_t(cacheData(arrayBytes(count, 64), values)));
    _params.emplace_back(uint32_t(transpose));
    _params.emplace_back(count);
    _params.emplace_back(location);
}

// Draw capture

void Batch::captureDrawCallInfo() {
    if (_invalidModel) {
        TransformObject object;
        _currentModel.getMatrix(object._model);
        object._modelInverse = glm::inverse(object._model);
        _previousModel.getMatrix(object._previousModel);
        object._previousModelInverse = glm::inverse(object._previousModel);
        _objects.push_back(object);
        _invalidModel = false;
        // The shaders read a 16-bit index: past 65,536 objects draws would take wrong transforms.
        if (_objects.size() > 0x10000 && !_objectIndexWrapWarned) {
            _objectIndexWrapWarned = true;
            qCWarning(gpulogging).noquote() << "Batch" << QString::fromStdString(_name)
                                            << "has more than 65536 model transforms; object indices wrap";
        }
    }
    DrawCallInfoBuffer& target =
        _currentNamedCall.empty() ? _drawCallInfos : _namedData[_currentNamedCall].drawCallInfos;
    DrawCallInfo info;
    info.index = uint16_t((_objects.size() - 1) & 0xFFFF);
    info.unused = _drawcallUniform;
    target.push_back(info);
    _drawcallUniform = _drawcallUniformReset;
}

const Batch::DrawCallInfoBuffer& Batch::getDrawCallInfoBuffer() const {
    if (_currentNamedCall.empty()) {
        return _drawCallInfos;
    }
    static const DrawCallInfoBuffer empty;
    const auto found = _namedData.find(_currentNamedCall);
    return found == _namedData.end() ? empty : found->second.drawCallInfos;
}

// End of recording

void Batch::finishFrame(Buffer::Updates& updates) {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Batch::finishFrame"), 0xff00ff00);
    emitNamedCalls();
    for (auto& named : _namedData) {
        for (const auto& buffer : named.second.buffers) {
            if (buffer && buffer->isDirty()) {
                updates.push_back(buffer->getUpdate());
            }
        }
    }
    for (const auto& buffer : _buffers.items()) {
        if (buffer && buffer->isDirty()) {
            updates.push_back(buffer->getUpdate());
        }
    }
}

void Batch::flush() {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Batch::flush"), 0xff00ff00);
    emitNamedCalls();
    for (auto& named : _namedData) {
        for (const auto& buffer : named.second.buffers) {
            if (buffer && buffer->isDirty()) {
                buffer->flush();
            }
        }
    }
    for (const auto& buffer : _buffers.items()) {
        if (buffer && buffer->isDirty()) {
            buffer->flush();
        }
    }
}

void setIdentityViewTransform(Batch& batch) {
    batch.setViewTransform(Transform(), false);
}

} // namespace gpu
