// The texture transfer engine: memory pressure, demotion, promotion, and mip transfers staged by
// the "TextureBufferThread" worker.

#include "GLTextureTransferEngineDefault.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <QtCore/QThread>

#include "ProfileRange.h"
#include "ThreadHelpers.h"
#include "gpu/Context.h"
#include "gpu/KtxStorage.h"

#include "GLBackend.h"
#include "GLLogging.h"

namespace gpu {
namespace gl {

namespace {

constexpr uint32_t TRANSFER_RANGE_COLOR = 0xff0000ff;
constexpr float FALLBACK_BUDGET_FRACTION = 0.8f;
constexpr Size FALLBACK_BUDGET = 0x80000000ull;
constexpr Size FREE_MEMORY_RESERVE = 0x4000000ull;

std::atomic<uint32_t> memoryPressure{uint32_t(MemoryPressureState::Idle)};

GLVariableAllocationSupport* variablePart(const Texture& texture) {
    return dynamic_cast<GLVariableAllocationSupport*>(texture.getGPUObject());
}

// Textures kept at full resolution stay out of demotion even when they are the largest.
bool demotable(const Texture& texture, const GLVariableAllocationSupport& part) {
    return !texture.getKeepFullResolution() && part.canDemote();
}

Size gpuSize(const Texture& texture) {
    const auto* object = dynamic_cast<const GLTexture*>(texture.getGPUObject());
    return object ? object->size() : 0;
}

class TextureBufferThread : public QThread {
public:
    explicit TextureBufferThread(GLTextureTransferEngineDefault& engine) : _engine(engine) {}

protected:
    void run() override { _engine.processBufferQueue(); }

private:
    GLTextureTransferEngineDefault& _engine;
};

} // namespace

constexpr Size GLTextureTransferEngineDefault::MAX_BUFFER_SIZE;

GLTextureTransferEngineDefault::GLTextureTransferEngineDefault() = default;

GLTextureTransferEngineDefault::~GLTextureTransferEngineDefault() {
    shutdown();
}

MemoryPressureState GLTextureTransferEngineDefault::memoryPressureState() {
    return MemoryPressureState(memoryPressure.load());
}

const char* GLTextureTransferEngineDefault::getMemoryPressureStateName() {
    switch (memoryPressure.load()) {
    case 0:
        return "Idle";
    case 1:
        return "Transfer";
    default:
        return "Undersubscribed";
    }
}

Size GLTextureTransferEngineDefault::allowedMemory() const {
    return Texture::getTextureMemoryBudget();
}

bool GLTextureTransferEngineDefault::hasFreeMemoryQuery() const {
    return GLBackend::hasFreeGPUMemoryQuery();
}

Size GLTextureTransferEngineDefault::freeMemory() const {
    return GLBackend::getFreeGPUMemory();
}

Size GLTextureTransferEngineDefault::totalMemory() const {
    return GLBackend::totalGPUMemory();
}

void GLTextureTransferEngineDefault::manageMemory() {
    ProfileRange range(trace_render_gpu_gl(), QStringLiteral("gpu::gl::GLTextureTransferEngineDefault::manageMemory"),
                       TRANSFER_RANGE_COLOR);
    _frameTexturesCreated = 0;
    updateMemoryPressure();
    switch (memoryPressureState()) {
    case MemoryPressureState::Undersubscribed:
        processPromotes();
        break;
    case MemoryPressureState::Transfer:
        processTransferQueues();
        break;
    default:
        break;
    }
}

void GLTextureTransferEngineDefault::shutdown() {
    _shutdown = true;
    if (_transferThread) {
        _transferThread->wait();
        delete _transferThread;
        _transferThread = nullptr;
    }
}

void GLTextureTransferEngineDefault::updateMemoryPressure() {
    ProfileRange range(trace_render_gpu_gl(),
                       QStringLiteral("gpu::gl::GLTextureTransferEngineDefault::updateMemoryPressure"),
                       TRANSFER_RANGE_COLOR);
    Size budget = allowedMemory();
    bool freeMemoryMode = false;
    if (budget == 0) {
        if (hasFreeMemoryQuery()) {
            freeMemoryMode = true;
        } else {
            budget = Size(FALLBACK_BUDGET_FRACTION * float(totalMemory()));
            if (budget == 0) {
                budget = FALLBACK_BUDGET;
            }
        }
    }
    const auto textures = getAllTextures();
    Size idealTotal = 0;
    Size allocatedTotal = 0;
    bool canDemote = false;
    bool canPromote = false;
    bool hasTransfers = false;
    for (const auto& texture : textures) {
        auto* part = variablePart(*texture);
        if (!part) {
            continue;
        }
        part->checkMipLevels();
        idealTotal += texture->totalMipBytes(0);
        allocatedTotal += gpuSize(*texture);
        canDemote |= demotable(*texture, *part);
        canPromote |= part->canPromote();
        hasTransfers |= part->hasPendingTransfers();
    }
    const Size previousIdeal = Context::getTextureResourceIdealGPUMemSize();
    Context::updateTextureResourceIdealGPUMemSize(previousIdeal, idealTotal);

    float pressure;
    if (freeMemoryMode) {
        const Size total = totalMemory();
        const Size free = freeMemory();
        const Size usable = free > FREE_MEMORY_RESERVE ? free - FREE_MEMORY_RESERVE : 0;
        pressure = total ? float(total - std::min(total, usable)) / float(total) : 0.0f;
    } else {
        pressure = float(allocatedTotal) / float(budget);
    }
    _lastPressure = pressure;

    if (pressure > DEMOTE_THRESHOLD && canDemote) {
        processDemotes(Size(float(allocatedTotal) * (pressure - DEMOTE_THRESHOLD)), textures);
        return;
    }
    MemoryPressureState state = MemoryPressureState::Idle;
    if (pressure < PROMOTE_THRESHOLD && idealTotal != allocatedTotal && canPromote) {
        state = MemoryPressureState::Undersubscribed;
    } else if (hasTransfers) {
        state = MemoryPressureState::Transfer;
    } else {
        std::lock_guard<std::mutex> lock(_bufferMutex);
        if (!_activeBufferQueue.empty() || !_activeTransferQueue.empty() || !_pendingTransfersMap.empty()) {
            state = MemoryPressureState::Transfer;
        }
    }
    if (state == memoryPressureState()) {
        return;
    }
    memoryPressure = uint32_t(state);
    _promoteQueue.clear();
    _pendingTransfersMap.clear();
    for (const auto& texture : textures) {
        auto* part = variablePart(*texture);
        if (!part) {
            continue;
        }
        if (state == MemoryPressureState::Undersubscribed && part->canPromote()) {
            _promoteQueue.push_back({texture, 1.0f / float(std::max<Size>(1, gpuSize(*texture)))});
            std::push_heap(_promoteQueue.begin(), _promoteQueue.end());
        } else if (state == MemoryPressureState::Transfer && part->hasPendingTransfers()) {
            populateTransferQueue(texture);
        }
    }
}

void GLTextureTransferEngineDefault::processDemotes(Size target, const std::vector<TexturePointer>& textures) {
    std::vector<std::pair<float, TexturePointer>> heap;
    for (const auto& texture : textures) {
        auto* part = variablePart(*texture);
        if (part && demotable(*texture, *part)) {
            heap.emplace_back(float(gpuSize(*texture)), texture);
        }
    }
    const auto larger = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::make_heap(heap.begin(), heap.end(), larger);
    Size freed = 0;
    while (!heap.empty() && freed < target) {
        std::pop_heap(heap.begin(), heap.end(), larger);
        const TexturePointer texture = heap.back().second;
        heap.pop_back();
        const Size before = gpuSize(*texture);
        variablePart(*texture)->demote();
        const Size after = gpuSize(*texture);
        freed += before > after ? before - after : 0;
    }
}

void GLTextureTransferEngineDefault::processPromotes() {
    ProfileRange range(trace_render_gpu_gl(),
                       QStringLiteral("gpu::gl::GLTextureTransferEngineDefault::processPromotes"),
                       TRANSFER_RANGE_COLOR);
    Size promoted = 0;
    int promotions = 0;
    while (!_promoteQueue.empty() && promotions < MAX_PROMOTIONS_PER_FRAME && promoted < MAX_BUFFER_SIZE) {
        std::pop_heap(_promoteQueue.begin(), _promoteQueue.end());
        const auto texture = _promoteQueue.back().texture.lock();
        _promoteQueue.pop_back();
        if (!texture) {
            continue;
        }
        auto* part = variablePart(*texture);
        if (!part) {
            continue;
        }
        const Size before = gpuSize(*texture);
        part->promote();
        const Size after = gpuSize(*texture);
        promoted += after > before ? after - before : 0;
        if (part->canPromote()) {
            _promoteQueue.push_back({texture, 1.0f / float(std::max<Size>(1, after))});
            std::push_heap(_promoteQueue.begin(), _promoteQueue.end());
        }
        ++promotions;
    }
    if (_promoteQueue.empty()) {
        memoryPressure = uint32_t(MemoryPressureState::Idle);
    }
}

void GLTextureTransferEngineDefault::populateTransferQueue(const TexturePointer& texture) {
    ProfileRange range(trace_render_gpu_gl(),
                       QStringLiteral("gpu::gl::GLTextureTransferEngineDefault::populateTransferQueue"),
                       TRANSFER_RANGE_COLOR);
    auto* part = variablePart(*texture);
    if (!part) {
        return;
    }
    TransferQueue queue;
    part->populateTransferQueue(queue);
    if (!queue.empty()) {
        _pendingTransfersMap[texture] = std::move(queue);
    }
}

void GLTextureTransferEngineDefault::populateActiveBufferQueue() {
    const Size queued = _queuedBufferSize;
    Size budget = queued < MAX_BUFFER_SIZE ? MAX_BUFFER_SIZE - queued : 0;
    TextureJobList taken;
    Size takenBytes = 0;
    for (auto it = _pendingTransfersMap.begin(); it != _pendingTransfersMap.end();) {
        const auto texture = it->first.lock();
        if (!texture || it->second.empty()) {
            it = _pendingTransfersMap.erase(it);
            continue;
        }
        const TransferJobPointer& job = it->second.front();
        // A job larger than the cap goes alone once nothing is in flight, or it would never go.
        const bool alone = queued == 0 && taken.empty() && job->size() > MAX_BUFFER_SIZE;
        if (job->size() > budget && !alone) {
            break;
        }
        taken.emplace_back(texture, job);
        budget -= std::min(budget, job->size());
        takenBytes += job->size();
        it->second.pop();
        ++it;
        if (alone) {
            break;
        }
    }
    if (taken.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(_bufferMutex);
    _activeBufferQueue.splice(_activeBufferQueue.end(), taken);
    _queuedBufferSize += takenBytes;
}

void GLTextureTransferEngineDefault::processTransferQueues() {
    if (!_transferThread) {
        _shutdown = false;
        _transferThread = new TextureBufferThread(*this);
        _transferThread->setObjectName(QStringLiteral("TextureBufferThread"));
        QObject::connect(_transferThread, &QThread::started, [] { setThreadNameForDebugger("TextureBufferThread"); });
        _transferThread->start(QThread::InheritPriority);
    }
    populateActiveBufferQueue();
    TextureJobList transfers;
    {
        std::lock_guard<std::mutex> lock(_bufferMutex);
        transfers.swap(_activeTransferQueue);
    }
    for (auto& entry : transfers) {
        const auto* part = variablePart(*entry.first);
        if (part && entry.second->mipLevel() < part->_populatedMip) {
            entry.second->transfer(*entry.first);
        }
    }
    transfers.clear();
    std::lock_guard<std::mutex> lock(_bufferMutex);
    if (_activeBufferQueue.empty() && _activeTransferQueue.empty() && _pendingTransfersMap.empty()) {
        memoryPressure = uint32_t(MemoryPressureState::Idle);
    }
}

void GLTextureTransferEngineDefault::processBufferQueue() {
    while (!_shutdown) {
        TextureJobList buffering;
        {
            std::lock_guard<std::mutex> lock(_bufferMutex);
            buffering.swap(_activeBufferQueue);
        }
        if (buffering.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        for (auto& entry : buffering) {
            if (entry.second->bufferingRequired()) {
                entry.second->buffer(*entry.first);
                _queuedBufferSize -= entry.second->size();
            }
        }
        {
            std::lock_guard<std::mutex> lock(_bufferMutex);
            _activeTransferQueue.splice(_activeTransferQueue.end(), buffering);
        }
        // Storages opened files to read those mips: let them go.
        Texture::KtxStorage::closeOpenFiles();
    }
}

} // namespace gl
} // namespace gpu
