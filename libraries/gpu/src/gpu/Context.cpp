#include "Context.h"

#include <atomic>

#include "Batch.h"
#include "GPULogging.h"
#include "Pipeline.h"
#include "ProfileRange.h"
#include "Query.h"
#include "TraceCategories.h"

namespace gpu {

namespace {

Context::BackendFactory& backendFactory() {
    static Context::BackendFactory factory;
    return factory;
}

// Idle batches, reused in arrival order; they keep their capacities between frames.
struct BatchPool {
    std::mutex mutex;
    std::deque<Batch*> batches;

    void clear() {
        std::deque<Batch*> idle;
        {
            std::lock_guard<std::mutex> lock(mutex);
            idle.swap(batches);
        }
        for (Batch* batch : idle) {
            delete batch;
        }
    }
    ~BatchPool() { clear(); }
};

BatchPool& batchPool() {
    static BatchPool pool;
    return pool;
}

struct GPUCounters {
    std::atomic<uint32_t> bufferCount{0};
    std::atomic<Size> bufferBytes{0};
    std::atomic<uint32_t> textureCounts[Context::NUM_TEXTURE_KINDS]{};
    std::atomic<Size> textureBytes[Context::NUM_TEXTURE_KINDS]{};
    std::atomic<Size> resourcePopulatedBytes{0};
    std::atomic<Size> resourceIdealBytes{0};
    std::atomic<uint32_t> pendingTransferCount{0};
    std::atomic<Size> pendingTransferBytes{0};
    std::atomic<Size> freeGPUMemory{0};
};

GPUCounters& counters() {
    static GPUCounters instance;
    return instance;
}

void moveBy(std::atomic<Size>& counter, Size before, Size after) {
    if (after > before) {
        counter += after - before;
    } else {
        counter -= before - after;
    }
}

} // namespace

void Context::setBackendFactory(const BackendFactory& factory) {
    backendFactory() = factory;
}

Context::Context() {
    if (backendFactory()) {
        _backend = backendFactory()();
    }
}

Context::~Context() {
    batchPool().clear();
    {
        std::lock_guard<std::mutex> lock(_programSyncMutex);
        _syncedPrograms.clear();
        _programSyncQueue.clear();
    }
    _frameRangeTimer.reset();
    _currentFrame.reset();
    _backend.reset();
}

void Context::shutdown() {
    if (_backend) {
        _backend->shutdown();
        _backend.reset();
    }
}

void Context::beginFrame(const glm::mat4& view, const glm::mat4& pose) {
    _frameActive = true;
    _currentFrame = std::make_shared<Frame>();
    _currentFrame->view = view;
    _currentFrame->pose = pose;
    if (!_frameRangeTimer) {
        _frameRangeTimer = std::make_shared<RangeTimer>("gpu::Context::Frame");
    }
}

FramePointer Context::endFrame() {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Context::endFrame"), 0xff00ff00);
    if (!_frameActive || !_currentFrame) {
        qCWarning(gpulogging) << "Context::endFrame() : no frame is open";
        return FramePointer();
    }
    FramePointer frame;
    frame.swap(_currentFrame);
    _frameActive = false;
    frame->stereo = _stereo;
    frame->finish();
    return frame;
}

void Context::appendFrameBatch(const BatchPointer& batch) {
    if (!_frameActive || !_currentFrame) {
        qWarning() << "Batch executed outside of frame boundaries";
        return;
    }
    _currentFrame->batches.push_back(batch);
}

void Context::setStereoViews(const glm::mat4 eyeViews[2]) {
    _stereo._eyeViews[0] = eyeViews[0];
    _stereo._eyeViews[1] = eyeViews[1];
}

void Context::setStereoProjections(const glm::mat4 eyeProjections[2]) {
    _stereo._eyeProjections[0] = eyeProjections[0];
    _stereo._eyeProjections[1] = eyeProjections[1];
}

void Context::executeBatch(Batch& batch) const {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Context::executeBatch"), 0xff00ff00);
    batch.flush();
    if (_backend) {
        _backend->render(batch);
    }
}

void Context::executeBatch(const char* name, const BatchLambda& lambda) const {
    BatchPointer batch = obtainBatch(name);
    lambda(*batch);
    executeBatch(*batch);
}

void Context::consumeFrameUpdates(const FramePointer& frame) const {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Context::consumeFrameUpdates"), 0xff00ff00);
    if (frame) {
        frame->preRender();
    }
}

void Context::executeFrame(const FramePointer& frame) {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Context::executeFrame"), 0xff00ff00);
    if (!frame || !_backend) {
        return;
    }
    const ContextStats beginStats = _backend->getStats();
    consumeFrameUpdates(frame);
    _backend->setStereoState(frame->stereo);
    const RangeTimerPointer timer = _frameRangeTimer;
    executeBatch("Context::executeFrame::begin", [&](Batch& batch) {
        if (timer) {
            timer->begin(batch);
        }
    });
    for (const auto& batch : frame->batches) {
        _backend->render(*batch);
    }
    executeBatch("Context::executeFrame::end", [&](Batch& batch) {
        if (timer) {
            timer->end(batch);
        }
    });
    _frameStats.evalDelta(beginStats, _backend->getStats());
}

void Context::recycle() const {
    ProfileRange range(traceRenderGpu(), QStringLiteral("gpu::Context::recycle"), 0xff00ff00);
    if (_backend) {
        _backend->recycle();
    }
}

void Context::queueProgramSync(const std::vector<uint32_t>& programIds, const ProgramsCompletion& completion,
                               size_t programsPerStep) {
    ProgramSyncRequest request;
    request.programs.reserve(programIds.size());
    for (uint32_t id : programIds) {
        request.programs.push_back(Shader::createProgramById(id));
    }
    request.completion = completion;
    request.programsPerStep = programsPerStep ? programsPerStep : std::max<size_t>(request.programs.size(), 1);
    std::lock_guard<std::mutex> lock(_programSyncMutex);
    _programSyncQueue.push_back(std::move(request));
}

void Context::processProgramSyncQueue() {
    ProgramsCompletion completion;
    {
        std::lock_guard<std::mutex> lock(_programSyncMutex);
        if (_programSyncQueue.empty()) {
            return;
        }
        ProgramSyncRequest& request = _programSyncQueue.front();
        const size_t end = std::min(request.programs.size(), _nextProgramIndex + request.programsPerStep);
        for (; _nextProgramIndex < end; ++_nextProgramIndex) {
            const ShaderPointer& program = request.programs[_nextProgramIndex];
            if (_backend && program) {
                _backend->syncProgram(program);
            }
            _syncedPrograms.push_back(program);
        }
        if (_nextProgramIndex >= request.programs.size()) {
            completion = request.completion;
            _nextProgramIndex = 0;
            _programSyncQueue.pop_front();
        }
    }
    // Outside the lock: a completion may queue more work.
    if (completion) {
        completion();
    }
}

size_t Context::getSyncedProgramCount() const {
    std::lock_guard<std::mutex> lock(_programSyncMutex);
    return _syncedPrograms.size();
}

double Context::getFrameTimerGPUAverage() const {
    return _frameRangeTimer ? _frameRangeTimer->getGPUAverage() : 0.0;
}

double Context::getFrameTimerBatchAverage() const {
    return _frameRangeTimer ? _frameRangeTimer->getBatchAverage() : 0.0;
}

BatchPointer Context::obtainBatch(const char* name) {
    Batch* batch = nullptr;
    {
        BatchPool& pool = batchPool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.batches.empty()) {
            batch = pool.batches.front();
            pool.batches.pop_front();
        }
    }
    if (!batch) {
        batch = new Batch();
    }
    if (name) {
        batch->setName(name);
    }
    return BatchPointer(batch, &Context::returnBatch);
}

void Context::returnBatch(Batch* batch) {
    batch->clear();
    BatchPool& pool = batchPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.batches.push_back(batch);
}

size_t Context::getPooledBatchCount() {
    BatchPool& pool = batchPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.batches.size();
}

PipelinePointer Context::makeDefaultStatePipeline(const ShaderPointer& pixelShader) {
    static const StatePointer state = std::make_shared<State>();
    const ShaderPointer program = Shader::createProgram(Shader::createVertex(7), pixelShader);
    return Pipeline::create(program, state);
}

void recordFrameBatch(const char* name, Context& context, const std::function<void(Batch&)>& recorder) {
    BatchPointer batch = Context::obtainBatch(name);
    recorder(*batch);
    context.appendFrameBatch(batch);
}

// Statistics

uint32_t Context::getBufferGPUCount() {
    return counters().bufferCount.load();
}
Size Context::getBufferGPUMemSize() {
    return counters().bufferBytes.load();
}
uint32_t Context::getTextureResidentGPUCount() {
    return counters().textureCounts[RESIDENT].load();
}
Size Context::getTextureResidentGPUMemSize() {
    return counters().textureBytes[RESIDENT].load();
}
uint32_t Context::getTextureFramebufferGPUCount() {
    return counters().textureCounts[FRAMEBUFFER].load();
}
Size Context::getTextureFramebufferGPUMemSize() {
    return counters().textureBytes[FRAMEBUFFER].load();
}
uint32_t Context::getTextureResourceGPUCount() {
    return counters().textureCounts[RESOURCE_KIND].load();
}
Size Context::getTextureResourceGPUMemSize() {
    return counters().textureBytes[RESOURCE_KIND].load();
}
uint32_t Context::getTextureExternalGPUCount() {
    return counters().textureCounts[EXTERNAL_KIND].load();
}
Size Context::getTextureExternalGPUMemSize() {
    return counters().textureBytes[EXTERNAL_KIND].load();
}
Size Context::getTextureResourcePopulatedGPUMemSize() {
    return counters().resourcePopulatedBytes.load();
}
Size Context::getTextureResourceIdealGPUMemSize() {
    return counters().resourceIdealBytes.load();
}
uint32_t Context::getTexturePendingGPUTransferCount() {
    return counters().pendingTransferCount.load();
}
Size Context::getTexturePendingGPUTransferMemSize() {
    return counters().pendingTransferBytes.load();
}
Size Context::getFreeGPUMemSize() {
    return counters().freeGPUMemory.load();
}
uint32_t Context::getTextureGPUCount() {
    return getTextureResidentGPUCount() + getTextureFramebufferGPUCount() + getTextureResourceGPUCount();
}
Size Context::getTextureGPUMemSize() {
    return getTextureResidentGPUMemSize() + getTextureFramebufferGPUMemSize() + getTextureResourceGPUMemSize();
}
Size Context::getUsedGPUMemSize() {
    return getTextureGPUMemSize() + getBufferGPUMemSize();
}

void Context::incrementBufferGPUCount() {
    ++counters().bufferCount;
}
void Context::decrementBufferGPUCount() {
    --counters().bufferCount;
}
void Context::updateBufferGPUMemSize(Size prevObjectSize, Size newObjectSize) {
    moveBy(counters().bufferBytes, prevObjectSize, newObjectSize);
}
void Context::incrementTextureGPUCount(TextureKind kind) {
    ++counters().textureCounts[kind];
}
void Context::decrementTextureGPUCount(TextureKind kind) {
    --counters().textureCounts[kind];
}
void Context::updateTextureGPUMemSize(TextureKind kind, Size prevObjectSize, Size newObjectSize) {
    moveBy(counters().textureBytes[kind], prevObjectSize, newObjectSize);
}
void Context::updateTextureResourcePopulatedGPUMemSize(Size prevObjectSize, Size newObjectSize) {
    moveBy(counters().resourcePopulatedBytes, prevObjectSize, newObjectSize);
}
void Context::updateTextureResourceIdealGPUMemSize(Size prevObjectSize, Size newObjectSize) {
    moveBy(counters().resourceIdealBytes, prevObjectSize, newObjectSize);
}
void Context::updateTexturePendingGPUTransfer(int32_t countDelta, Size prevSize, Size newSize) {
    counters().pendingTransferCount += uint32_t(countDelta);
    moveBy(counters().pendingTransferBytes, prevSize, newSize);
}
void Context::setFreeGPUMemSize(Size size) {
    counters().freeGPUMemory = size;
}

} // namespace gpu
