// Backend choice, the dispatch table, the two passes of a batch, deferred deletion and the stage
// caches.

#include "GLBackend.h"

#include <chrono>
#include <mutex>

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include "GpuIdentity.h"
#include "ProfileRange.h"
#include "gl/Config.h"
#include "gl/GLHelpers.h"
#include "gpu/Framebuffer.h"
#include "gpu/Pipeline.h"
#include "gpu/Query.h"
#include "gpu/Shader.h"
#include "gpu/Texture.h"

#include "GLBuffer.h"
#include "GLLogging.h"
#include "GLQuery.h"
#include "GLShader.h"
#include "GLState.h"
#include "GLTexelFormat.h"
#include "gpu/gl41/GL41Backend.h"
#include "gpu/gl45/GL45Backend.h"

namespace gpu {
namespace gl {

namespace {

constexpr uint32_t RANGE_COLOR = 0xff0000ff;

struct DeviceFacts {
    GPUMemoryQueryKind kind{GPU_MEMORY_NONE};
    uint64_t total{0};
    uint64_t dedicated{0};
    uint32_t uniformAlignment{1};
};
DeviceFacts deviceFacts;

// A profile range with a GL debug group of the same name where the context has them.
class DebugRange {
public:
    DebugRange(const QLoggingCategory& category, const std::string& name)
        : _range(category, QString::fromStdString(name), RANGE_COLOR), _group(::gl::hasDebugGroups()) {
        if (_group) {
            glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name.c_str());
        }
    }
    ~DebugRange() {
        if (_group) {
            glPopDebugGroup();
        }
    }

private:
    ProfileRange _range;
    bool _group;
};

// The six draw commands lead the command table.
bool isDraw(uint32_t id) {
    return id <= Batch::COMMAND_multiDrawIndexedIndirect;
}

} // namespace

#define GL_BACKEND_TABLE_ENTRY(id, name) &GLBackend::do_##name,
const CommandCall GLBackend::commandCalls[Batch::NUM_COMMANDS] = {GPU_BATCH_COMMANDS(GL_BACKEND_TABLE_ENTRY)};
#undef GL_BACKEND_TABLE_ENTRY

// Device information

void GLBackend::init() {
    static std::once_flag once;
    std::call_once(once, [] {
        detectSingleChannelSRGB();
        const auto& info = ::gl::ContextInfo::get(true);
        GLint limits[6] = {0, 0, 0, 0, 0, 1};
        const GLenum names[6] = {GL_MAX_TEXTURE_IMAGE_UNITS,     GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS,
                                 GL_MAX_UNIFORM_BUFFER_BINDINGS, GL_MAX_COMBINED_UNIFORM_BLOCKS,
                                 GL_MAX_UNIFORM_BLOCK_SIZE,      GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT};
        for (int i = 0; i < 6; ++i) {
            glGetIntegerv(names[i], &limits[i]);
        }
        deviceFacts.uniformAlignment = uint32_t(std::max(limits[5], 1));
        const GpuIdentity& adapter = GpuIdentity::queryGpuAdapters(
            QString::fromUtf8(info.vendor), QString::fromUtf8(info.renderer), QString::fromUtf8(info.version));
        const DeviceMemory memory =
            queryDeviceMemory(info.vendor, info.renderer, adapter.dedicatedMemoryMB, DeviceQueries::live());
        deviceFacts.kind = memory.kind;
        deviceFacts.total = memory.total;
        deviceFacts.dedicated = memory.dedicated;

        qCDebug(gpugllogging) << "dedicated: " << memory.dedicated;
        qCDebug(gpugllogging) << "total: " << memory.total;
        qCDebug(gpugllogging) << "GL Version: " << info.version;
        qCDebug(gpugllogging) << "GL Shader Language Version: " << info.shadingLanguageVersion;
        qCDebug(gpugllogging) << "GL Vendor: " << info.vendor;
        qCDebug(gpugllogging) << "GL Renderer: " << info.renderer;
        qCDebug(gpugllogging) << "GPU:";
        qCDebug(gpugllogging) << "\tcard:" << adapter.name;
        qCDebug(gpugllogging) << "\tdriver:" << adapter.driver;
        qCDebug(gpugllogging) << "\ttotal memory:" << (memory.total / 1024) << "KB";
        qCDebug(gpugllogging) << "\tdedicated memory:" << (memory.dedicated / 1024) << "KB";
        qCDebug(gpugllogging) << "\tavailable memory:" << (getFreeGPUMemory() / 1024) << "KB";
        qCDebug(gpugllogging) << "Limits:";
        const char* labels[6] = {"\tmax textures:",        "\tmax texture binding:", "\tmax uniforms:",
                                 "\tmax uniform binding:", "\tmax uniform size:",    "\tuniform alignment:"};
        for (int i = 0; i < 6; ++i) {
            qCDebug(gpugllogging) << labels[i] << limits[i];
        }
        qCDebug(gpugllogging, "V-Sync is %s\n", ::gl::getSwapInterval() > 0 ? "ON" : "OFF");
    });
}

GPUMemoryQueryKind GLBackend::gpuMemoryQueryKind() {
    return deviceFacts.kind;
}

uint64_t GLBackend::totalGPUMemory() {
    return deviceFacts.total;
}

uint64_t GLBackend::dedicatedGPUMemory() {
    return deviceFacts.dedicated;
}

uint32_t GLBackend::uniformBufferOffsetAlignment() {
    return deviceFacts.uniformAlignment;
}

bool GLBackend::hasFreeGPUMemoryQuery() {
    return deviceFacts.kind == GPU_MEMORY_ATI || deviceFacts.kind == GPU_MEMORY_NVIDIA;
}

uint64_t GLBackend::getFreeGPUMemory() {
    return freeDeviceMemory(deviceFacts.kind, DeviceQueries::live());
}

uint64_t GLBackend::getFreeGPUMemoryEstimate() {
    static FreeMemoryProbe probe(DeviceQueries::live());
    return probe.estimate();
}

// Creation and teardown

bool GLBackend::useGL45(uint32_t contextVersion, bool disable45) {
    return !disable45 && contextVersion >= 0x0405;
}

BackendPointer GLBackend::createBackend() {
    std::shared_ptr<GLBackend> backend;
    if (useGL45(::gl::currentContextVersion(), ::gl::disableGl45())) {
        qCDebug(gpugllogging) << "Using OpenGL 4.5 backend";
        backend = std::make_shared<gl45::GL45Backend>();
    } else {
        qCDebug(gpugllogging) << "Using OpenGL 4.1 backend";
        backend = std::make_shared<gl41::GL41Backend>();
    }
    backend->initInput();
    backend->initTransform();
    backend->initTextureManagementStage();
    if (auto* application = QCoreApplication::instance()) {
        application->setProperty("com.corvalen.gl.backend", QVariant::fromValue(static_cast<void*>(backend.get())));
    }
    return backend;
}

GLBackend::GLBackend() {
    loadProgramBinaryCache();
}

GLBackend::~GLBackend() = default;

void GLBackend::loadProgramBinaryCache() {
    const auto& info = ::gl::ContextInfo::get(true);
    _programBinaryCache.setDriver((info.vendor + '\n' + info.renderer + '\n' + info.version).toStdString());
    _programBinaryCache.load(ProgramBinaryCache::programBinaryCachePath());
}

void GLBackend::storeProgramBinaryCache() const {
    _programBinaryCache.store(ProgramBinaryCache::programBinaryCachePath());
}

void GLBackend::shutdown() {
    if (_shutdown) {
        return;
    }
    _shutdown = true;
    if (_mipGenerationFramebufferId) {
        glDeleteFramebuffers(1, &_mipGenerationFramebufferId);
        _mipGenerationFramebufferId = 0;
    }
    killInput();
    killTransform();
    killTextureManagementStage();
    storeProgramBinaryCache();
}

bool GLBackend::isTextureManagementSparseEnabled() const {
    return _sparseCapable && Texture::getEnableSparseTextures();
}

// Frame execution

void GLBackend::render(const Batch& batch) {
    DebugRange batchRange(trace_render_gpu_gl(), batch.getName());
    _stereo._skybox = batch.isSkyboxEnabled();
    _transform.skybox = batch.isSkyboxEnabled();
    const bool savedStereo = _stereo._enable;
    if (!batch.isStereoEnabled()) {
        _stereo._enable = false;
    }

    const auto& commands = batch.getCommands();
    const auto& offsets = batch.getCommandOffsets();
    {
        DebugRange transferRange(trace_render_gpu_gl_detail(), "Transfer");
        {
            ProfileRange range(trace_render_gpu_gl_detail(), QStringLiteral("syncGPUBuffer"), RANGE_COLOR);
            for (const auto& buffer : batch._buffers.items()) {
                if (buffer) {
                    syncGPUObject(*buffer);
                }
            }
        }
        {
            ProfileRange range(trace_render_gpu_gl_detail(), QStringLiteral("syncCPUTransform"), RANGE_COLOR);
            _transform.drawRecords.clear();
            _transform.cameras.clear();
            // The first draw of a batch always gets its camera: the buffer it was bound from is
            // refilled by this batch.
            _transform.invalidView = _transform.invalidProjection = _transform.invalidViewport = true;
            const FramebufferPointer startFramebuffer = _output.framebuffer;
            const uint32_t startFBO = _output.drawFBO;
            for (_commandIndex = 0; _commandIndex < commands.size(); ++_commandIndex) {
                const uint32_t id = commands[_commandIndex];
                if (isDraw(id) || id == Batch::COMMAND_copySavedViewProjectionTransformToBuffer) {
                    recordDrawTransform(batch);
                    continue;
                }
                switch (id) {
                case Batch::COMMAND_setViewTransform:
                case Batch::COMMAND_setProjectionTransform:
                case Batch::COMMAND_setProjectionJitterEnabled:
                case Batch::COMMAND_setProjectionJitterSequence:
                case Batch::COMMAND_setProjectionJitterScale:
                case Batch::COMMAND_setViewportTransform:
                case Batch::COMMAND_saveViewProjectionTransform:
                case Batch::COMMAND_setSavedViewProjectionTransform:
                case Batch::COMMAND_setFramebuffer:
                case Batch::COMMAND_setContextMirrorViewCorrection:
                case Batch::COMMAND_disableContextViewCorrection:
                case Batch::COMMAND_restoreContextViewCorrection:
                    (this->*commandCalls[id])(batch, offsets[_commandIndex]);
                    break;
                case Batch::COMMAND_disableContextStereo:
                    _stereo._contextDisable = true;
                    break;
                case Batch::COMMAND_restoreContextStereo:
                    _stereo._contextDisable = false;
                    break;
                default:
                    break;
                }
            }
            // Draws before the batch's first setFramebuffer go where the previous batch left off.
            if (_output.drawFBO != startFBO) {
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, startFBO);
                _output.drawFBO = startFBO;
            }
            _output.framebuffer = startFramebuffer;
        }
        {
            ProfileRange range(trace_render_gpu_gl_detail(), QStringLiteral("syncGPUTransform"), RANGE_COLOR);
            transferTransformState(batch);
        }
    }

    const bool clipped = _stereo._enable && !_stereo._contextDisable;
    if (clipped) {
        glEnable(GL_CLIP_DISTANCE0);
    }
    {
        DebugRange renderRange(trace_render_gpu_gl_detail(), clipped ? "Render Stereo" : "Render");
        _currentDraw = -1;
        _transform.drawCursor = 0;
        _transform.currentNamedCall.clear();
        for (_commandIndex = 0; _commandIndex < commands.size(); ++_commandIndex) {
            const uint32_t id = commands[_commandIndex];
            if (isDraw(id)) {
                ++_currentDraw;
                updateInput();
                updateTransform(batch);
                updatePipeline();
            }
            switch (id) {
            case Batch::COMMAND_setModelTransform:
            case Batch::COMMAND_setViewTransform:
            case Batch::COMMAND_setProjectionTransform:
            case Batch::COMMAND_setProjectionJitterSequence:
            case Batch::COMMAND_saveViewProjectionTransform:
            case Batch::COMMAND_setSavedViewProjectionTransform:
                continue;
            default:
                break;
            }
            (this->*commandCalls[id])(batch, offsets[_commandIndex]);
        }
    }
    if (clipped) {
        glDisable(GL_CLIP_DISTANCE0);
    }
    _stereo._enable = savedStereo;

    // Executed again without re-recording, the batch's objects haven't moved.
    if (batch.isPreviousModelUpdateNeeded()) {
        auto& mutableBatch = const_cast<Batch&>(batch);
        for (auto& object : mutableBatch.editObjects()) {
            object._previousModel = object._model;
        }
        mutableBatch.setPreviousModelUpdated();
    }
}

// Deferred deletion

void GLBackend::TrashRecord::swapLists(TrashRecord& other) {
    buffers.swap(other.buffers);
    textures.swap(other.textures);
    externalTextures.swap(other.externalTextures);
    framebuffers.swap(other.framebuffers);
    shaders.swap(other.shaders);
    programs.swap(other.programs);
    queries.swap(other.queries);
}

void GLBackend::TrashRecord::destroy() {
    if (fence) {
        auto sync = static_cast<GLsync>(fence);
        glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(sync);
        fence = nullptr;
    }
    auto names = [](const auto& list) {
        std::vector<GLuint> result;
        result.reserve(list.size());
        for (const auto& entry : list) {
            result.push_back(entry.first);
        }
        return result;
    };
    if (!buffers.empty()) {
        const auto list = names(buffers);
        glDeleteBuffers(GLsizei(list.size()), list.data());
    }
    if (!framebuffers.empty()) {
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
    }
    if (!textures.empty()) {
        const auto list = names(textures);
        glDeleteTextures(GLsizei(list.size()), list.data());
    }
    if (!externalTextures.empty()) {
        std::vector<GLsync> fences;
        fences.reserve(externalTextures.size());
        for (size_t i = 0; i < externalTextures.size(); ++i) {
            fences.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        }
        glFlush();
        for (size_t i = 0; i < externalTextures.size(); ++i) {
            externalTextures[i].second(externalTextures[i].first, fences[i]);
        }
    }
    for (const GLuint program : programs) {
        glDeleteProgram(program);
    }
    for (const GLuint shader : shaders) {
        glDeleteShader(shader);
    }
    if (!queries.empty()) {
        glDeleteQueries(GLsizei(queries.size()), queries.data());
    }
}

void GLBackend::recycle() const {
    ProfileRange range(trace_render_gpu_gl(), QStringLiteral("gpu::gl::GLBackend::recycle"), RANGE_COLOR);
    std::vector<std::function<void()>> lambdas;
    {
        std::lock_guard<std::mutex> lock(_trashMutex);
        lambdas.swap(_releasedLambdas);
    }
    for (const auto& lambda : lambdas) {
        lambda();
    }
    lambdas.clear();

    while (!_pendingTrash.empty()) {
        _pendingTrash.front().destroy();
        _pendingTrash.pop_front();
    }

    _pendingTrash.emplace_back();
    {
        std::lock_guard<std::mutex> lock(_trashMutex);
        _pendingTrash.back().swapLists(_currentTrash);
    }
    _pendingTrash.back().fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    manageTextureMemory();
}

void GLBackend::releaseBuffer(uint32_t name, Size size) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _currentTrash.buffers.emplace_back(name, size);
}

void GLBackend::releaseExternalTexture(uint32_t name, const ExternalRecycler& recycler) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _currentTrash.externalTextures.emplace_back(name, recycler);
}

void GLBackend::releaseTexture(uint32_t name, Size size) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _currentTrash.textures.emplace_back(name, size);
}

void GLBackend::releaseFramebuffer(uint32_t name) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _currentTrash.framebuffers.push_back(name);
}

void GLBackend::releaseShader(uint32_t name) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _currentTrash.shaders.push_back(name);
}

void GLBackend::releaseProgram(uint32_t name) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _currentTrash.programs.push_back(name);
}

void GLBackend::releaseQuery(uint32_t name) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _currentTrash.queries.push_back(name);
}

void GLBackend::releaseLambda(const std::function<void()>& lambda) const {
    std::lock_guard<std::mutex> lock(_trashMutex);
    _releasedLambdas.push_back(lambda);
}

// Stage caches

void GLBackend::syncCache() {
    ProfileRange range(trace_render_gpu_gl_detail(), QStringLiteral("gpu::gl::GLBackend::syncCache"), RANGE_COLOR);
    syncInputStateCache();
    syncTransformStateCache();
    syncPipelineStateCache();
    syncOutputStateCache();
}

void GLBackend::resetStages() {
    resetPipelineStage();
    resetUniformStage();
    resetResourceStage();
    resetInputStage();
    resetTransformStage();
    resetOutputStage();
}

void GLBackend::syncGPUObject(const Buffer& buffer) {
    GLBuffer::sync(*this, buffer);
}

uint32_t GLBackend::getBufferID(const Buffer& buffer) {
    const GLBuffer* object = GLBuffer::sync(*this, buffer);
    return object ? object->_id : 0;
}

uint32_t GLBackend::getBufferIDUnsynced(const Buffer& buffer) const {
    return GLBuffer::getIdUnsynced(buffer);
}

uint32_t GLBackend::getQueryID(const QueryPointer& query) {
    return query ? GLQuery::sync(*this, *query)->_id : 0;
}

uint32_t GLBackend::getProgramID(const ShaderPointer& program) {
    if (!program) {
        return 0;
    }
    const GLShader* object = GLShader::sync(*this, *program, shaderDialect());
    if (!object) {
        return 0;
    }
    return object->program(isStereo() ? shader::Variant::Stereo : shader::Variant::Mono);
}

void GLBackend::syncProgram(const ShaderPointer& program) {
    getProgramID(program);
}

int32_t GLBackend::lookupUniformLocation(int32_t location) const {
    if (!_pipeline.programShader) {
        return -1;
    }
    return _pipeline.programShader->uniformLocation(isStereo() ? shader::Variant::Stereo : shader::Variant::Mono,
                                                    location);
}

// Command handlers. Those of stages not built here yet accept their command and do nothing.

#define GL_BACKEND_EMPTY_HANDLER(name)                                                                                 \
    void GLBackend::do_##name(const Batch&, size_t) {}

GL_BACKEND_EMPTY_HANDLER(disableContextStereo)
GL_BACKEND_EMPTY_HANDLER(restoreContextStereo)
#undef GL_BACKEND_EMPTY_HANDLER

void GLBackend::do_resetStages(const Batch&, size_t) {
    resetStages();
}

void GLBackend::do_runLambda(const Batch& batch, size_t paramOffset) {
    batch._lambdas.get(size_t(batch.getParams()[paramOffset]._size()))();
}

void GLBackend::do_startNamedCall(const Batch& batch, size_t paramOffset) {
    // The name is the batch's; the backend only restarts the draw count.
    _transform.currentNamedCall = batch._names.get(size_t(batch.getParams()[paramOffset]._size()));
    _currentDraw = -1;
}

void GLBackend::do_stopNamedCall(const Batch&, size_t) {
    _transform.currentNamedCall.clear();
}

void GLBackend::do_pushProfileRange(const Batch& batch, size_t paramOffset) {
    if (trace_render_gpu_gl_detail().isDebugEnabled()) {
        _profileRangeNames.push_back(batch._profileRanges.get(size_t(batch.getParams()[paramOffset]._size())));
    }
}

void GLBackend::do_popProfileRange(const Batch&, size_t) {
    if (trace_render_gpu_gl_detail().isDebugEnabled() && !_profileRangeNames.empty()) {
        _profileRangeNames.pop_back();
    }
}

void GLBackend::do_glUniform1i(const Batch& batch, size_t paramOffset) {
    // Without a program in use there is nothing to set, and pending state stays pending.
    if (_pipeline.program) {
        updatePipeline();
        glUniform1i(lookupUniformLocation(batch.getParams()[paramOffset + 1]._int()),
                    batch.getParams()[paramOffset]._int());
    }
}

void GLBackend::do_glUniform1f(const Batch& batch, size_t paramOffset) {
    if (_pipeline.program) {
        updatePipeline();
        glUniform1f(lookupUniformLocation(batch.getParams()[paramOffset + 1]._int()),
                    batch.getParams()[paramOffset]._float());
    }
}

void GLBackend::do_glUniform2f(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniform2f(lookupUniformLocation(p[paramOffset + 2]._int()), p[paramOffset + 1]._float(),
                    p[paramOffset]._float());
    }
}

void GLBackend::do_glUniform3f(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniform3f(lookupUniformLocation(p[paramOffset + 3]._int()), p[paramOffset + 2]._float(),
                    p[paramOffset + 1]._float(), p[paramOffset]._float());
    }
}

void GLBackend::do_glUniform4f(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniform4f(lookupUniformLocation(p[paramOffset + 4]._int()), p[paramOffset + 3]._float(),
                    p[paramOffset + 2]._float(), p[paramOffset + 1]._float(), p[paramOffset]._float());
    }
}

// Array uniforms: cells are data offset, count, location; matrices have a transpose flag after the
// offset.

void GLBackend::do_glUniform3fv(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniform3fv(lookupUniformLocation(p[paramOffset + 2]._int()), p[paramOffset + 1]._int(),
                     reinterpret_cast<const GLfloat*>(batch.getData().data() + p[paramOffset]._size()));
    }
}

void GLBackend::do_glUniform4fv(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniform4fv(lookupUniformLocation(p[paramOffset + 2]._int()), p[paramOffset + 1]._int(),
                     reinterpret_cast<const GLfloat*>(batch.getData().data() + p[paramOffset]._size()));
    }
}

void GLBackend::do_glUniform4iv(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniform4iv(lookupUniformLocation(p[paramOffset + 2]._int()), p[paramOffset + 1]._int(),
                     reinterpret_cast<const GLint*>(batch.getData().data() + p[paramOffset]._size()));
    }
}

void GLBackend::do_glUniformMatrix3fv(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniformMatrix3fv(lookupUniformLocation(p[paramOffset + 3]._int()), p[paramOffset + 2]._int(),
                           p[paramOffset + 1]._uint() ? GL_TRUE : GL_FALSE,
                           reinterpret_cast<const GLfloat*>(batch.getData().data() + p[paramOffset]._size()));
    }
}

void GLBackend::do_glUniformMatrix4fv(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    if (_pipeline.program) {
        updatePipeline();
        glUniformMatrix4fv(lookupUniformLocation(p[paramOffset + 3]._int()), p[paramOffset + 2]._int(),
                           p[paramOffset + 1]._uint() ? GL_TRUE : GL_FALSE,
                           reinterpret_cast<const GLfloat*>(batch.getData().data() + p[paramOffset]._size()));
    }
}

// Pipeline and render state

namespace {

// The GL objects of a pipeline: its program's and its state's, both owned by those.
struct GLPipeline : public GPUObject {
    const GLShader* program{nullptr};
    const GLState* state{nullptr};
};

void enable(GLenum capability, bool on) {
    if (on) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

} // namespace

void GLBackend::do_setPipeline(const Batch& batch, size_t paramOffset) {
    const PipelinePointer& pipeline = batch._pipelines.get(size_t(batch.getParams()[paramOffset]._size()));
    if (pipeline == _pipeline.pipeline) {
        return;
    }
    _stats._PSNumSetPipelines++;
    if (!pipeline) {
        _pipeline.pipeline.reset();
        _pipeline.program = 0;
        _pipeline.programShader = nullptr;
        _pipeline.state = nullptr;
        _pipeline.invalidState = true;
        glUseProgram(0);
        _pipeline.invalidProgram = false;
        return;
    }
    auto* object = dynamic_cast<GLPipeline*>(pipeline->getGPUObject());
    if (!object) {
        if (!pipeline->getProgram() || !pipeline->getState() || pipeline->getProgram()->compilationHasFailed()) {
            return;
        }
        const GLShader* program = GLShader::sync(*this, *pipeline->getProgram(), shaderDialect());
        if (!program) {
            // Not compiled again each frame: the logs already say why.
            pipeline->getProgram()->setCompilationHasFailed(true);
            return;
        }
        object = new GLPipeline();
        object->program = program;
        object->state = GLState::sync(*pipeline->getState());
        pipeline->setGPUObject(object);
    }
    const uint32_t program = object->program->program(isStereo() ? shader::Variant::Stereo : shader::Variant::Mono);
    if (program != _pipeline.program) {
        _pipeline.program = program;
        _pipeline.programShader = object->program;
        _pipeline.invalidProgram = true;
    }
    if (object->state != _pipeline.state) {
        _pipeline.state = object->state;
        _pipeline.invalidState = true;
    }
    _pipeline.pipeline = pipeline;
    if (_pipeline.invalidProgram) {
        glUseProgram(_pipeline.program);
        _pipeline.invalidProgram = false;
    }
}

void GLBackend::updatePipeline() {
    if (_pipeline.invalidProgram) {
        glUseProgram(_pipeline.program);
        _pipeline.invalidProgram = false;
    }
    if (_pipeline.invalidState) {
        if (_pipeline.state) {
            resetPipelineState(_pipeline.state->_signature);
            _pipeline.stateSignature |= _pipeline.state->_signature;
            for (const auto& command : _pipeline.state->_commands) {
                command->run(*this);
            }
        } else {
            resetPipelineState(State::Signature());
        }
        _pipeline.invalidState = false;
    }
}

void GLBackend::resetPipelineState(State::Signature keep) {
    const State::Signature reset = _pipeline.stateSignature & ~keep;
    const auto& defaults = GLState::defaultStateCommands();
    for (size_t field = 0; field < State::NUM_FIELDS; ++field) {
        if (reset.test(field)) {
            defaults[field]->run(*this);
            _pipeline.stateSignature.reset(field);
        }
    }
    glLineWidth(1.0f);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_LINE_SMOOTH);
}

void GLBackend::resetPipelineStage() {
    resetPipelineState(State::Signature());
    _pipeline.state = nullptr;
    _pipeline.invalidState = false;
    _pipeline.invalidProgram = false;
    _pipeline.program = 0;
    _pipeline.programShader = nullptr;
    _pipeline.pipeline.reset();
    glUseProgram(0);
}

void GLBackend::syncPipelineStateCache() {
    State::Data state;
    glLineWidth(1.0f);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_LINE_SMOOTH);
    getCurrentGLState(state);
    _pipeline.stateCache = state;
    _pipeline.stateSignature = State::computeSignature(state);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    _pipeline.program = uint32_t(program);
}

void GLBackend::do_setStateFillMode(int32_t mode) {
    if (_pipeline.stateCache.fillMode != mode) {
        static const GLenum FILL_TO_GL[] = {GL_POINT, GL_LINE, GL_FILL};
        glPolygonMode(GL_FRONT_AND_BACK, FILL_TO_GL[mode >= 0 && mode < 3 ? mode : 2]);
        _pipeline.stateCache.fillMode = mode;
    }
}

void GLBackend::do_setStateCullMode(int32_t mode) {
    if (_pipeline.stateCache.cullMode != mode) {
        if (mode == State::CULL_NONE) {
            glDisable(GL_CULL_FACE);
            glCullFace(GL_FRONT_AND_BACK);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(mode == State::CULL_FRONT ? GL_FRONT : GL_BACK);
        }
        _pipeline.stateCache.cullMode = mode;
    }
}

void GLBackend::do_setStateFrontFaceClockwise(bool clockwise) {
    if (_pipeline.stateCache.frontFaceClockwise != clockwise) {
        glFrontFace(clockwise ? GL_CW : GL_CCW);
        _pipeline.stateCache.frontFaceClockwise = clockwise;
    }
}

#define GL_BACKEND_ENABLE_OPERATION(name, field, capability)                                                           \
    void GLBackend::do_setState##name(bool on) {                                                                       \
        if (_pipeline.stateCache.field != on) {                                                                        \
            enable(capability, on);                                                                                    \
            _pipeline.stateCache.field = on;                                                                           \
        }                                                                                                              \
    }
GL_BACKEND_ENABLE_OPERATION(DepthClampEnable, depthClipEnable, GL_DEPTH_CLAMP)
GL_BACKEND_ENABLE_OPERATION(ScissorEnable, scissorEnable, GL_SCISSOR_TEST)
GL_BACKEND_ENABLE_OPERATION(MultisampleEnable, multisampleEnable, GL_MULTISAMPLE)
GL_BACKEND_ENABLE_OPERATION(AntialiasedLineEnable, antialisedLineEnable, GL_LINE_SMOOTH)
GL_BACKEND_ENABLE_OPERATION(AlphaToCoverageEnable, alphaToCoverageEnable, GL_SAMPLE_ALPHA_TO_COVERAGE)
#undef GL_BACKEND_ENABLE_OPERATION

void GLBackend::do_setStateDepthBias(glm::vec2 bias) {
    auto& cache = _pipeline.stateCache;
    if (cache.depthBias == bias.x && cache.depthBiasSlopeScale == bias.y) {
        return;
    }
    const bool on = bias.x != 0.0f || bias.y != 0.0f;
    enable(GL_POLYGON_OFFSET_FILL, on);
    enable(GL_POLYGON_OFFSET_LINE, on);
    enable(GL_POLYGON_OFFSET_POINT, on);
    if (on) {
        glPolygonOffset(bias.x, bias.y);
    }
    cache.depthBias = bias.x;
    cache.depthBiasSlopeScale = bias.y;
}

void GLBackend::do_setStateDepthTest(State::DepthTest test) {
    auto& cache = _pipeline.stateCache.depthTest;
    if (cache == test) {
        return;
    }
    enable(GL_DEPTH_TEST, test.enabled);
    if (cache.writeMask != test.writeMask) {
        glDepthMask(test.writeMask ? GL_TRUE : GL_FALSE);
    }
    if (cache.function != test.function) {
        glDepthFunc(comparisonToGL(test.function));
    }
    cache = test;
}

void GLBackend::do_setStateStencil(State::StencilActivation activation, State::StencilTest front,
                                   State::StencilTest back) {
    auto& cache = _pipeline.stateCache;
    if (cache.stencilActivation == activation && cache.stencilTestFront == front && cache.stencilTestBack == back) {
        return;
    }
    enable(GL_STENCIL_TEST, activation.enabled);
    if (activation.frontWriteMask == activation.backWriteMask) {
        glStencilMask(activation.frontWriteMask);
    } else {
        glStencilMaskSeparate(GL_FRONT, activation.frontWriteMask);
        glStencilMaskSeparate(GL_BACK, activation.backWriteMask);
    }
    auto apply = [](GLenum face, const State::StencilTest& test) {
        glStencilOpSeparate(face, stencilOpToGL(test.failOp), stencilOpToGL(test.depthFailOp),
                            stencilOpToGL(test.passOp));
        glStencilFuncSeparate(face, comparisonToGL(test.function), test.reference, test.readMask);
    };
    if (front == back) {
        apply(GL_FRONT_AND_BACK, front);
    } else {
        apply(GL_FRONT, front);
        apply(GL_BACK, back);
    }
    cache.stencilActivation = activation;
    cache.stencilTestFront = front;
    cache.stencilTestBack = back;
}

void GLBackend::do_setStateSampleMask(uint32_t mask) {
    if (_pipeline.stateCache.sampleMask != mask) {
        if (mask == 0xFFFFFFFF) {
            glDisable(GL_SAMPLE_MASK);
        } else {
            glEnable(GL_SAMPLE_MASK);
            glSampleMaski(0, mask);
        }
        _pipeline.stateCache.sampleMask = mask;
    }
}

void GLBackend::do_setStateBlend(State::BlendFunction function) {
    auto& cache = _pipeline.stateCache.blendFunction;
    if (cache == function) {
        return;
    }
    if (function.enabled) {
        glEnable(GL_BLEND);
        glBlendEquationSeparate(blendOpToGL(function.opColor), blendOpToGL(function.opAlpha));
        glBlendFuncSeparate(blendArgToGL(function.sourceColor), blendArgToGL(function.destColor),
                            blendArgToGL(function.sourceAlpha), blendArgToGL(function.destAlpha));
    } else {
        glDisable(GL_BLEND);
    }
    cache = function;
}

void GLBackend::do_setStateColorWriteMask(uint32_t mask) {
    if (uint32_t(_pipeline.stateCache.colorWriteMask) != mask) {
        glColorMask(mask & State::WRITE_RED, mask & State::WRITE_GREEN, mask & State::WRITE_BLUE,
                    mask & State::WRITE_ALPHA);
        _pipeline.stateCache.colorWriteMask = int32_t(mask);
    }
}

void GLBackend::do_setStateBlendFactor(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    glBlendColor(p[paramOffset]._float(), p[paramOffset + 1]._float(), p[paramOffset + 2]._float(),
                 p[paramOffset + 3]._float());
}

void GLBackend::do_setStateScissorRect(const Batch& batch, size_t paramOffset) {
    int32_t rect[4];
    std::memcpy(rect, batch.getData().data() + batch.getParams()[paramOffset]._size(), sizeof(rect));
    // Each eye gets its half of the width.
    if (isStereo()) {
        rect[2] /= 2;
        if (_stereo._pass) {
            rect[0] += rect[2];
        }
    }
    glScissor(rect[0], rect[1], rect[2], rect[3]);
}

// Resources

namespace {

bool refuseSlot(const char* what, uint32_t slot, const char* limitText, uint32_t limit, uint32_t count) {
    if (slot < count) {
        return false;
    }
    qCDebug(gpugllogging).noquote().nospace() << what << slot << limitText << limit;
    return true;
}

const char* const RESOURCE_TEXTURE_REFUSAL =
    "GLBackend::do_setResourceTexture: Trying to set a resource Texture at slot #";
const char* const RESOURCE_TEXTURE_LIMIT = " which doesn't exist. MaxNumResourceTextures = ";

} // namespace

void GLBackend::do_setUniformBuffer(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t slot = p[paramOffset + 3]._uint();
    if (refuseSlot("GLBackend::do_setUniformBuffer: Trying to set a uniform Buffer at slot #", slot,
                   " which doesn't exist. MaxNumUniformBuffers = ", Batch::MAX_NUM_UNIFORM_BUFFERS,
                   Batch::MAX_NUM_UNIFORM_BUFFERS + 1)) {
        return;
    }
    const BufferPointer& buffer = batch._buffers.get(size_t(p[paramOffset + 2]._size()));
    const Offset offset = p[paramOffset + 1]._size();
    const Offset size = p[paramOffset]._size();
    auto& cached = _uniform.bindings[slot];
    if (!buffer) {
        releaseUniformBuffer(slot);
        return;
    }
    if (cached.buffer == buffer && cached.offset == offset && cached.size == size) {
        return;
    }
    const uint32_t name = getBufferIDUnsynced(*buffer);
    if (!name) {
        releaseUniformBuffer(slot);
        return;
    }
    glBindBufferRange(GL_UNIFORM_BUFFER, slot, name, GLintptr(offset), GLsizeiptr(size));
    cached.buffer = buffer;
    cached.offset = offset;
    cached.size = size;
}

void GLBackend::releaseUniformBuffer(uint32_t slot) {
    auto& cached = _uniform.bindings[slot];
    if (cached.buffer) {
        glBindBufferBase(GL_UNIFORM_BUFFER, slot, 0);
    }
    cached = UniformStageState::Slot();
}

void GLBackend::resetUniformStage() {
    for (uint32_t slot = 0; slot < UniformStageState::NUM_SLOTS; ++slot) {
        releaseUniformBuffer(slot);
    }
}

void GLBackend::do_setResourceBuffer(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t slot = p[paramOffset + 1]._uint();
    if (refuseSlot("GLBackend::do_setResourceBuffer: Trying to set a resource Buffer at slot #", slot,
                   " which doesn't exist. MaxNumResourceBuffers = ", ResourceStageState::NUM_SLOTS,
                   ResourceStageState::NUM_SLOTS)) {
        return;
    }
    const BufferPointer& buffer = batch._buffers.get(size_t(p[paramOffset]._size()));
    if (!buffer) {
        releaseResourceBuffer(slot);
        return;
    }
    if (_resource.buffers[slot] == buffer && _resource.bufferNames[slot] == getBufferIDUnsynced(*buffer)) {
        return;
    }
    _stats._RSNumResourceBufferBounded++;
    if (bindResourceBuffer(slot, buffer)) {
        _resource.buffers[slot] = buffer;
        _resource.bufferNames[slot] = getBufferIDUnsynced(*buffer);
    } else {
        releaseResourceBuffer(slot);
    }
}

bool GLBackend::bindResourceBuffer(uint32_t, const BufferPointer&) {
    return false;
}

void GLBackend::releaseResourceBuffer(uint32_t slot) {
    _resource.buffers[slot].reset();
    _resource.bufferNames[slot] = 0;
}

void GLBackend::do_setResourceTexture(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t slot = p[paramOffset + 1]._uint();
    if (refuseSlot(RESOURCE_TEXTURE_REFUSAL, slot, RESOURCE_TEXTURE_LIMIT, ResourceStageState::NUM_SLOTS,
                   ResourceStageState::NUM_SLOTS)) {
        return;
    }
    const TexturePointer& texture = batch._textures.get(size_t(p[paramOffset]._size()));
    if (!texture) {
        releaseResourceTexture(slot);
        return;
    }
    setResourceTexture(slot, texture, batch._samplers.get(size_t(p[paramOffset + 2]._size())));
}

void GLBackend::releaseResourceTexture(uint32_t slot) {
    auto& cached = _resource.textures[slot];
    if (cached.texture) {
        glActiveTexture(GL_TEXTURE0 + slot);
        glBindTexture(cached.target, 0);
        cached = ResourceStageState::TextureSlot();
    }
}

void GLBackend::resetResourceStage() {
    for (uint32_t slot = 0; slot < ResourceStageState::NUM_SLOTS; ++slot) {
        releaseResourceBuffer(slot);
    }
    for (uint32_t slot = 0; slot < ResourceStageState::NUM_SLOTS; ++slot) {
        releaseResourceTexture(slot);
    }
}

void GLBackend::do_setResourceTextureTable(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const TextureTablePointer& table = batch._textureTables.get(size_t(p[paramOffset]._size()));
    if (!table) {
        return;
    }
    const uint32_t first = p[paramOffset + 1]._uint();
    const auto textures = table->getTextures();
    for (uint32_t i = 0; i < textures.size(); ++i) {
        const uint32_t slot = first + i;
        // A table placed high would run past the slots: its tail is refused, not written.
        if (refuseSlot(RESOURCE_TEXTURE_REFUSAL, slot, RESOURCE_TEXTURE_LIMIT, ResourceStageState::NUM_SLOTS,
                       ResourceStageState::NUM_SLOTS)) {
            continue;
        }
        if (textures[i]) {
            setResourceTexture(slot, textures[i], batch._samplers.get(size_t(p[paramOffset + 2 + i]._size())));
        } else {
            releaseResourceTexture(slot);
        }
    }
}

void GLBackend::do_setResourceFramebufferSwapChainTexture(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const uint32_t slot = p[paramOffset + 1]._uint();
    if (refuseSlot("GLBackend::do_setResourceFramebufferSwapChainTexture: Trying to set a resource Texture at slot #",
                   slot, RESOURCE_TEXTURE_LIMIT, ResourceStageState::NUM_SLOTS, ResourceStageState::NUM_SLOTS)) {
        return;
    }
    const SwapChainPointer& swapChain = batch._swapChains.get(size_t(p[paramOffset]._size()));
    const FramebufferPointer framebuffer = swapChain ? swapChain->get(p[paramOffset + 2]._int()) : nullptr;
    const TexturePointer texture =
        framebuffer ? framebuffer->getRenderBufferTexture(p[paramOffset + 3]._uint()) : nullptr;
    if (!texture) {
        releaseResourceTexture(slot);
        return;
    }
    setResourceTexture(slot, texture, batch._samplers.get(size_t(p[paramOffset + 4]._size())));
}

// Queries

void GLBackend::do_beginQuery(const Batch& batch, size_t paramOffset) {
    const QueryPointer& query = batch._queries.get(size_t(batch.getParams()[paramOffset]._size()));
    if (!query) {
        return;
    }
    GLQuery* object = GLQuery::sync(*this, *query);
    ++_queryDepth;
    object->_startTime = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    glQueryCounter(object->_beginqo, GL_TIMESTAMP);
    object->_rangeQueryDepth = _queryDepth;
}

void GLBackend::do_endQuery(const Batch& batch, size_t paramOffset) {
    const QueryPointer& query = batch._queries.get(size_t(batch.getParams()[paramOffset]._size()));
    if (!query) {
        return;
    }
    GLQuery* object = GLQuery::sync(*this, *query);
    glQueryCounter(object->_endqo, GL_TIMESTAMP);
    if (_queryDepth > 0) {
        --_queryDepth;
    }
    const uint64_t now = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    object->_batchElapsedTime = now - object->_startTime;
}

void GLBackend::do_getQuery(const Batch& batch, size_t paramOffset) {
    const QueryPointer& query = batch._queries.get(size_t(batch.getParams()[paramOffset]._size()));
    if (!query) {
        return;
    }
    GLQuery* object = GLQuery::sync(*this, *query);
    if (object->_rangeQueryDepth > 10000) {
        query->triggerReturnHandler(object->_result, object->_batchElapsedTime);
        return;
    }
    GLuint64 available = 0;
    glGetQueryObjectui64v(object->_endqo, GL_QUERY_RESULT_AVAILABLE, &available);
    if (available) {
        GLuint64 begin = 0, end = 0;
        glGetQueryObjectui64v(object->_beginqo, GL_QUERY_RESULT, &begin);
        glGetQueryObjectui64v(object->_endqo, GL_QUERY_RESULT, &end);
        object->_result = end - begin;
        query->triggerReturnHandler(object->_result, object->_batchElapsedTime);
    }
}

} // namespace gl
} // namespace gpu
