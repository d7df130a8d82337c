#pragma once

// The render flavour of the job engine: its context (render arguments and scene), its job types,
// the engine with its statistics job.

#include <memory>

#include <QtCore/QElapsedTimer>

#include "Args.h"
#include "gpu/Backend.h"
#include "task/Task.h"

namespace render {

class Scene;
using ScenePointer = std::shared_ptr<Scene>;

class RenderContext : public task::JobContext {
public:
    RenderArgs* args{nullptr};
    ScenePointer _scene;
};
using RenderContextPointer = std::shared_ptr<RenderContext>;

struct RenderTimeProfiler {
    static const QLoggingCategory& category();
};

TASK_DECLARE_TYPES(RenderContext, RenderTimeProfiler);

// Configurations of jobs that time themselves on the GPU as well.
class GPUJobConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(double gpuRunTime READ getGPURunTime)
    Q_PROPERTY(double batchRunTime READ getBatchRunTime)
public:
    using JobConfig::JobConfig;
    double getGPURunTime() const { return _msGPURunTime; }
    double getBatchRunTime() const { return _msBatchRunTime; }
    double _msGPURunTime{0.0};
    double _msBatchRunTime{0.0};
};

class GPUTaskConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(double gpuRunTime READ getGPURunTime)
    Q_PROPERTY(double batchRunTime READ getBatchRunTime)
public:
    using JobConfig::JobConfig;
    double getGPURunTime() const { return _msGPURunTime; }
    double getBatchRunTime() const { return _msBatchRunTime; }
    double _msGPURunTime{0.0};
    double _msBatchRunTime{0.0};
};

// Each property stores a write only when it differs, then emits newStats.
#define ENGINE_STAT_PROPERTIES(X)                                                                                      \
    X(quint32, bufferCPUCount)                                                                                         \
    X(quint32, bufferGPUCount)                                                                                         \
    X(qint64, bufferCPUMemSize)                                                                                        \
    X(qint64, bufferGPUMemSize)                                                                                        \
    X(quint32, textureCPUCount)                                                                                        \
    X(quint32, textureGPUCount)                                                                                        \
    X(quint32, textureResidentGPUCount)                                                                                \
    X(quint32, textureFramebufferGPUCount)                                                                             \
    X(quint32, textureResourceGPUCount)                                                                                \
    X(quint32, textureExternalGPUCount)                                                                                \
    X(qint64, textureCPUMemSize)                                                                                       \
    X(qint64, textureGPUMemSize)                                                                                       \
    X(qint64, textureResidentGPUMemSize)                                                                               \
    X(qint64, textureFramebufferGPUMemSize)                                                                            \
    X(qint64, textureResourceGPUMemSize)                                                                               \
    X(qint64, textureExternalGPUMemSize)                                                                               \
    X(quint32, texturePendingGPUTransferCount)                                                                         \
    X(qint64, texturePendingGPUTransferSize)                                                                           \
    X(qint64, textureResourcePopulatedGPUMemSize)                                                                      \
    X(quint32, frameAPIDrawcallCount)                                                                                  \
    X(quint32, frameDrawcallCount)                                                                                     \
    X(quint32, frameDrawcallRate)                                                                                      \
    X(quint32, frameTriangleCount)                                                                                     \
    X(quint32, frameTriangleRate)                                                                                      \
    X(quint32, frameTextureCount)                                                                                      \
    X(quint32, frameTextureRate)                                                                                       \
    X(quint64, frameTextureMemoryUsage)                                                                                \
    X(quint32, frameSetPipelineCount)                                                                                  \
    X(quint32, frameSetInputFormatCount)

class EngineStatsConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(quint32 bufferCPUCount MEMBER bufferCPUCount NOTIFY newStats)
    Q_PROPERTY(quint32 bufferGPUCount MEMBER bufferGPUCount NOTIFY newStats)
    Q_PROPERTY(qint64 bufferCPUMemSize MEMBER bufferCPUMemSize NOTIFY newStats)
    Q_PROPERTY(qint64 bufferGPUMemSize MEMBER bufferGPUMemSize NOTIFY newStats)
    Q_PROPERTY(quint32 textureCPUCount MEMBER textureCPUCount NOTIFY newStats)
    Q_PROPERTY(quint32 textureGPUCount MEMBER textureGPUCount NOTIFY newStats)
    Q_PROPERTY(quint32 textureResidentGPUCount MEMBER textureResidentGPUCount NOTIFY newStats)
    Q_PROPERTY(quint32 textureFramebufferGPUCount MEMBER textureFramebufferGPUCount NOTIFY newStats)
    Q_PROPERTY(quint32 textureResourceGPUCount MEMBER textureResourceGPUCount NOTIFY newStats)
    Q_PROPERTY(quint32 textureExternalGPUCount MEMBER textureExternalGPUCount NOTIFY newStats)
    Q_PROPERTY(qint64 textureCPUMemSize MEMBER textureCPUMemSize NOTIFY newStats)
    Q_PROPERTY(qint64 textureGPUMemSize MEMBER textureGPUMemSize NOTIFY newStats)
    Q_PROPERTY(qint64 textureResidentGPUMemSize MEMBER textureResidentGPUMemSize NOTIFY newStats)
    Q_PROPERTY(qint64 textureFramebufferGPUMemSize MEMBER textureFramebufferGPUMemSize NOTIFY newStats)
    Q_PROPERTY(qint64 textureResourceGPUMemSize MEMBER textureResourceGPUMemSize NOTIFY newStats)
    Q_PROPERTY(qint64 textureExternalGPUMemSize MEMBER textureExternalGPUMemSize NOTIFY newStats)
    Q_PROPERTY(quint32 texturePendingGPUTransferCount MEMBER texturePendingGPUTransferCount NOTIFY newStats)
    Q_PROPERTY(qint64 texturePendingGPUTransferSize MEMBER texturePendingGPUTransferSize NOTIFY newStats)
    Q_PROPERTY(qint64 textureResourcePopulatedGPUMemSize MEMBER textureResourcePopulatedGPUMemSize NOTIFY newStats)
    Q_PROPERTY(quint32 frameAPIDrawcallCount MEMBER frameAPIDrawcallCount NOTIFY newStats)
    Q_PROPERTY(quint32 frameDrawcallCount MEMBER frameDrawcallCount NOTIFY newStats)
    Q_PROPERTY(quint32 frameDrawcallRate MEMBER frameDrawcallRate NOTIFY newStats)
    Q_PROPERTY(quint32 frameTriangleCount MEMBER frameTriangleCount NOTIFY newStats)
    Q_PROPERTY(quint32 frameTriangleRate MEMBER frameTriangleRate NOTIFY newStats)
    Q_PROPERTY(quint32 frameTextureCount MEMBER frameTextureCount NOTIFY newStats)
    Q_PROPERTY(quint32 frameTextureRate MEMBER frameTextureRate NOTIFY newStats)
    Q_PROPERTY(quint64 frameTextureMemoryUsage MEMBER frameTextureMemoryUsage NOTIFY newStats)
    Q_PROPERTY(quint32 frameSetPipelineCount MEMBER frameSetPipelineCount NOTIFY newStats)
    Q_PROPERTY(quint32 frameSetInputFormatCount MEMBER frameSetInputFormatCount NOTIFY newStats)
public:
#define DECLARE_STAT(type, name) type name{0};
    ENGINE_STAT_PROPERTIES(DECLARE_STAT)
#undef DECLARE_STAT
};

class EngineStats {
public:
    using Config = EngineStatsConfig;
    using JobModel = Job::Model<EngineStats, Config>;

    EngineStats() { _frameTimer.start(); }
    void configure(const Config&) {}
    void run(const RenderContextPointer& renderContext);

private:
    gpu::ContextStats _gpuStats;
    QElapsedTimer _frameTimer;
    uint32_t _drawcallRate{0};
    uint32_t _triangleRate{0};
    uint32_t _textureRate{0};
};

// The root task "Engine": "Stats" first, then the application's jobs.
class RenderEngine : public task::Engine<RenderContext, RenderTimeProfiler> {
public:
    struct EngineTask {
        using JobModel = Task::TaskModel<EngineTask>;
        void build(JobModel& task, const task::Varying& input, task::Varying& output);
    };

    RenderEngine();
    ~RenderEngine() override = default;

    // Reads the presets of "config/render.json" among the resources.
    void load();
    void load(const QString& path);
};

} // namespace render
