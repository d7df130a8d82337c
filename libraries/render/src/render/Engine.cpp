// The render engine, its statistics job and its configuration file.

#include "Engine.h"

#include <cmath>
#include <limits>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "Logging.h"
#include "PathUtils.h"
#include "TraceCategories.h"
#include "gpu/Buffer.h"
#include "gpu/Context.h"
#include "gpu/Texture.h"

namespace render {

const QLoggingCategory& RenderTimeProfiler::category() {
    return traceRender();
}

void EngineStats::run(const RenderContextPointer& renderContext) {
    const quint64 elapsedMs = quint64(_frameTimer.restart());
    auto* config = static_cast<Config*>(renderContext->jobConfig.get());

    config->bufferCPUCount = quint32(gpu::Buffer::getBufferCount());
    config->bufferGPUCount = gpu::Context::getBufferGPUCount();
    config->bufferCPUMemSize = qint64(gpu::Buffer::getBufferCPUMemSize());
    config->bufferGPUMemSize = qint64(gpu::Context::getBufferGPUMemSize());
    config->textureCPUCount = quint32(gpu::Texture::getTextureCount());
    config->textureGPUCount = gpu::Context::getTextureGPUCount();
    config->textureResidentGPUCount = gpu::Context::getTextureResidentGPUCount();
    config->textureFramebufferGPUCount = gpu::Context::getTextureFramebufferGPUCount();
    config->textureResourceGPUCount = gpu::Context::getTextureResourceGPUCount();
    config->textureExternalGPUCount = gpu::Context::getTextureExternalGPUCount();
    // The GPU layer keeps no total of texture bytes in system memory yet.
    config->textureCPUMemSize = 0;
    config->textureGPUMemSize = qint64(gpu::Context::getTextureGPUMemSize());
    config->textureResidentGPUMemSize = qint64(gpu::Context::getTextureResidentGPUMemSize());
    config->textureFramebufferGPUMemSize = qint64(gpu::Context::getTextureFramebufferGPUMemSize());
    config->textureResourceGPUMemSize = qint64(gpu::Context::getTextureResourceGPUMemSize());
    config->textureExternalGPUMemSize = qint64(gpu::Context::getTextureExternalGPUMemSize());
    config->texturePendingGPUTransferCount = gpu::Context::getTexturePendingGPUTransferCount();
    config->texturePendingGPUTransferSize = qint64(gpu::Context::getTexturePendingGPUTransferMemSize());
    config->textureResourcePopulatedGPUMemSize = qint64(gpu::Context::getTextureResourcePopulatedGPUMemSize());

    if (renderContext->args && renderContext->args->_context) {
        renderContext->args->_context->getFrameStats(_gpuStats);
    }
    config->frameAPIDrawcallCount = _gpuStats._DSNumAPIDrawcalls;
    config->frameDrawcallCount = _gpuStats._DSNumDrawcalls;
    config->frameTriangleCount = _gpuStats._DSNumTriangles;
    config->frameTextureCount = _gpuStats._RSNumTextureBounded;
    config->frameTextureMemoryUsage = quint64(qint64(_gpuStats._RSAmountTextureMemoryBounded));
    config->frameSetPipelineCount = _gpuStats._PSNumSetPipelines;
    config->frameSetInputFormatCount = _gpuStats._ISNumFormatChanges;

    // Two runs within one millisecond have no meaningful rate: the previous rates stay.
    if (elapsedMs > 0) {
        const double factor = 1000.0 / double(elapsedMs);
        auto rate = [factor](uint32_t count) {
            const double value = std::trunc(double(count) * factor);
            return value >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                         : uint32_t(value);
        };
        _drawcallRate = rate(_gpuStats._DSNumDrawcalls);
        _triangleRate = rate(_gpuStats._DSNumTriangles);
        _textureRate = rate(_gpuStats._RSNumTextureBounded);
    }
    config->frameDrawcallRate = _drawcallRate;
    config->frameTriangleRate = _triangleRate;
    config->frameTextureRate = _textureRate;
}

void RenderEngine::EngineTask::build(JobModel& task, const task::Varying&, task::Varying&) {
    task.addJob<EngineStats>("Stats");
}

RenderEngine::RenderEngine()
    : task::Engine<RenderContext, RenderTimeProfiler>(
          EngineTask::JobModel::create("Engine", task::Varying(task::JobNoIO())), std::make_shared<RenderContext>()) {
    getRootConfig()->setObjectName("Engine");
}

void RenderEngine::load() {
    load(PathUtils::resourcesPath() + "config/render.json");
}

void RenderEngine::load(const QString& path) {
    if (!QFileInfo::exists(path)) {
        qWarning(renderlogging) << "Engine configuration file" << path << "does not exist";
        return;
    }
    QFile file(path);
    if (!file.open(QFile::ReadOnly | QFile::Text)) {
        qWarning(renderlogging) << "Engine configuration file" << path << "cannot be opened";
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning(renderlogging) << "Engine configuration file" << path << "failed to load:" << error.errorString()
                                << "at offset" << error.offset;
        return;
    }
    getRootConfig()->setPresets(document.object());
    qCDebug(renderlogging) << "Engine configuration file" << path << "loaded";
}

} // namespace render
