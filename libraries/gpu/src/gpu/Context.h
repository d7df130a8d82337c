#pragma once

// The device-independent entry point to the GPU: owns the backend, the pool of reusable batches and
// the program-sync queue; opens and closes frames on the render thread and executes them and single
// batches on the present thread.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <glm/mat4x4.hpp>

#include "Backend.h"
#include "Forward.h"
#include "Frame.h"

namespace gpu {

class Context {
public:
    using BackendFactory = std::function<BackendPointer()>;
    using ProgramsCompletion = std::function<void()>;
    using BatchLambda = std::function<void(Batch&)>;

    // Once per process, before the context is made.
    static void setBackendFactory(const BackendFactory& factory);

    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void shutdown();
    const BackendPointer& getBackend() const { return _backend; }

    // Render thread.
    void beginFrame(const glm::mat4& view = glm::mat4(1.0f), const glm::mat4& pose = glm::mat4(1.0f));
    // Null, with a warning, when no frame is open.
    FramePointer endFrame();
    bool isFrameActive() const { return _frameActive; }
    void appendFrameBatch(const BatchPointer& batch);
    void enableStereo(bool enable = true) { _stereo._enable = enable; }
    bool isStereo() const { return _stereo._enable; }
    void setStereoViews(const glm::mat4 eyeViews[2]);
    void setStereoProjections(const glm::mat4 eyeProjections[2]);
    const StereoState& getStereoState() const { return _stereo; }

    // Present thread.
    void executeBatch(Batch& batch) const;
    void executeBatch(const char* name, const BatchLambda& lambda) const;
    void consumeFrameUpdates(const FramePointer& frame) const;
    void executeFrame(const FramePointer& frame);
    void recycle() const;
    void processProgramSyncQueue();

    // Main thread.
    void queueProgramSync(const std::vector<uint32_t>& programIds, const ProgramsCompletion& completion,
                          size_t programsPerStep = 1);

    void getFrameStats(ContextStats& stats) const { stats = _frameStats; }
    double getFrameTimerGPUAverage() const;
    double getFrameTimerBatchAverage() const;
    const RangeTimerPointer& getFrameTimer() const { return _frameRangeTimer; }
    size_t getSyncedProgramCount() const;

    static BatchPointer obtainBatch(const char* name = nullptr);
    static size_t getPooledBatchCount();

    static PipelinePointer makeDefaultStatePipeline(const ShaderPointer& pixelShader);

    static uint32_t getBufferGPUCount();
    static Size getBufferGPUMemSize();
    static uint32_t getTextureGPUCount();
    static Size getTextureGPUMemSize();
    static uint32_t getTextureResidentGPUCount();
    static Size getTextureResidentGPUMemSize();
    static uint32_t getTextureFramebufferGPUCount();
    static Size getTextureFramebufferGPUMemSize();
    static uint32_t getTextureResourceGPUCount();
    static Size getTextureResourceGPUMemSize();
    static uint32_t getTextureExternalGPUCount();
    static Size getTextureExternalGPUMemSize();
    static Size getTextureResourcePopulatedGPUMemSize();
    static Size getTextureResourceIdealGPUMemSize();
    static uint32_t getTexturePendingGPUTransferCount();
    static Size getTexturePendingGPUTransferMemSize();
    static Size getFreeGPUMemSize();
    static Size getUsedGPUMemSize();

    // Written by the backend's GPU objects as they are made, resized and destroyed.
    static void incrementBufferGPUCount();
    static void decrementBufferGPUCount();
    static void updateBufferGPUMemSize(Size prevObjectSize, Size newObjectSize);
    enum TextureKind { RESIDENT = 0, FRAMEBUFFER, RESOURCE_KIND, EXTERNAL_KIND, NUM_TEXTURE_KINDS };
    static void incrementTextureGPUCount(TextureKind kind);
    static void decrementTextureGPUCount(TextureKind kind);
    static void updateTextureGPUMemSize(TextureKind kind, Size prevObjectSize, Size newObjectSize);
    static void updateTextureResourcePopulatedGPUMemSize(Size prevObjectSize, Size newObjectSize);
    static void updateTextureResourceIdealGPUMemSize(Size prevObjectSize, Size newObjectSize);
    static void updateTexturePendingGPUTransfer(int32_t countDelta, Size prevSize, Size newSize);
    static void setFreeGPUMemSize(Size size);

private:
    struct ProgramSyncRequest {
        Shaders programs;
        ProgramsCompletion completion;
        size_t programsPerStep{1};
    };

    static void returnBatch(Batch* batch);

    BackendPointer _backend;
    bool _frameActive{false};
    FramePointer _currentFrame;
    RangeTimerPointer _frameRangeTimer;
    StereoState _stereo;
    mutable std::mutex _programSyncMutex;
    std::deque<ProgramSyncRequest> _programSyncQueue;
    Shaders _syncedPrograms;
    size_t _nextProgramIndex{0};
    ContextStats _frameStats;
};

// The one way render code adds work to the current frame. Outside a frame the batch is dropped with
// the warning "Batch executed outside of frame boundaries".
void recordFrameBatch(const char* name, Context& context, const std::function<void(Batch&)>& recorder);

} // namespace gpu
