#pragma once

// Streams textures within a GPU memory budget: once a frame it demotes under pressure, promotes
// when there is room, or moves mip data (read on a worker thread, uploaded on the GL thread).

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "GLTexture.h"
#include "GLTextureTransferEngine.h"

class QThread;

namespace gpu {
namespace gl {

enum class MemoryPressureState : uint32_t { Idle = 0, Transfer = 1, Undersubscribed = 2 };

class GLTextureTransferEngineDefault : public GLTextureTransferEngine {
public:
    static constexpr Size MAX_BUFFER_SIZE = 0x400000;
    static constexpr int MAX_PROMOTIONS_PER_FRAME = 8;
    static constexpr float DEMOTE_THRESHOLD = 0.95f;
    static constexpr float PROMOTE_THRESHOLD = 0.85f;

    GLTextureTransferEngineDefault();
    ~GLTextureTransferEngineDefault() override;

    void manageMemory() override;
    void shutdown() override;

    static MemoryPressureState memoryPressureState();
    static const char* getMemoryPressureStateName();
    // Pressure from the last pass, for tests and the statistics display.
    float lastPressure() const { return _lastPressure; }

    // Worker thread.
    void processBufferQueue();

protected:
    // Memory facts, from the backend and the texture budget by default.
    virtual Size allowedMemory() const;
    virtual bool hasFreeMemoryQuery() const;
    virtual Size freeMemory() const;
    virtual Size totalMemory() const;

    void updateMemoryPressure();
    void processDemotes(Size target, const std::vector<TexturePointer>& textures);
    void processPromotes();
    void processTransferQueues();
    void populateActiveBufferQueue();
    void populateTransferQueue(const TexturePointer& texture);

private:
    using TextureJob = std::pair<TexturePointer, TransferJobPointer>;
    using TextureJobList = std::list<TextureJob>;
    struct Promotion {
        std::weak_ptr<Texture> texture;
        float priority;
        bool operator<(const Promotion& other) const { return priority < other.priority; }
    };

    std::atomic<bool> _shutdown{false};
    std::vector<Promotion> _promoteQueue;
    TextureJobList _activeBufferQueue;
    TextureJobList _activeTransferQueue;
    std::mutex _bufferMutex;
    QThread* _transferThread{nullptr};
    std::atomic<Size> _queuedBufferSize{0};
    std::map<std::weak_ptr<Texture>, TransferQueue, std::owner_less<std::weak_ptr<Texture>>> _pendingTransfersMap;
    float _lastPressure{0.0f};
};

} // namespace gl
} // namespace gpu
