#include "gl/Config.h"

#include <atomic>
#include <thread>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include "GLTestTarget.h"
#include "TestHome.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/Batch.h"
#include "gpu/Context.h"
#include "gpu/Pipeline.h"
#include "gpu/Query.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "gpu/Texture.h"
#include "gpu/gl/GLBackend.h"
#include "gpu/gl/GLQuery.h"
#include "gpu/gl/GLShader.h"
#include "gpu/gl/GLState.h"
#include "gpu/gl41/GL41Backend.h"
#include "gpu/gl45/GL45Backend.h"

using namespace gpu;
using GLBackend = gpu::gl::GLBackend;
using BatchRecorder = std::function<void(Batch&)>;
Q_DECLARE_METATYPE(BatchRecorder)
using StateSetter = std::function<void(State&)>;
Q_DECLARE_METATYPE(StateSetter)
using GLSetup = std::function<void()>;
using DataCheck = std::function<bool(const State::Data&)>;
Q_DECLARE_METATYPE(GLSetup)
Q_DECLARE_METATYPE(DataCheck)

namespace {

constexpr int SIZE = 64;
// Vertex shader 4 places the corners of a unit quad by vertex index; pixel shader 8 paints the colour
// at uniform location 8.
constexpr uint32_t UNIT_QUAD_COLOR_PROGRAM = (4u << 16) | 8u;

// Records which handlers each pass calls and issues no GL of its own.
class ProbeBackend : public MadeBackend<gl45::GL45Backend> {
public:
    struct Call {
        uint32_t id;
        bool renderPass;
    };
#define PROBE_HANDLER(id, name)                                                                                        \
    void do_##name(const Batch&, size_t) override {                                                                    \
        calls.push_back({id, _inRenderPass});                                                                          \
    }
    GPU_BATCH_COMMANDS(PROBE_HANDLER)
#undef PROBE_HANDLER

    std::vector<Call> calls;
    int drawRecords{0};
    int prepared{0};

protected:
    void recordDrawTransform(const Batch&) override {
        ++drawRecords;
    }
    void transferTransformState(const Batch&) override {
        _inRenderPass = true;
    }
    void updatePipeline() override {
        ++prepared;
    }

private:
    bool _inRenderPass{false};
};

// Counts how often pending pipeline changes are applied.
class PipelineCountingBackend : public MadeBackend<gl45::GL45Backend> {
public:
    int pipelineUpdates{0};

protected:
    void updatePipeline() override {
        ++pipelineUpdates;
        MadeBackend<gl45::GL45Backend>::updatePipeline();
    }
};

// A stage whose text is the same in every dialect, with its own stereo text when given.
ShaderPointer stageFromText(Shader::Type type, const std::string& mono, const std::string& stereo = {}) {
    shader::Source source;
    source.name = "test stage";
    for (const auto dialect : shader::allDialects()) {
        source.dialectSources[dialect][shader::Variant::Mono].glsl = mono;
        source.dialectSources[dialect][shader::Variant::Stereo].glsl = stereo.empty() ? mono : stereo;
    }
    return type == Shader::VERTEX ? Shader::createVertex(source) : Shader::createPixel(source);
}

const std::string GOOD_VERTEX = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
const std::string BROKEN_VERTEX = "#version 410 core\nvoid main() { broken }\n";
const std::string GOOD_PIXEL = "#version 410 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";
const std::string PIXEL_WITHOUT_MAIN = "#version 410 core\nout vec4 color;\n";

// What a row expects logged, as ignored messages.
using ExpectLogs = GLSetup;

} // namespace

Q_DECLARE_METATYPE(ShaderPointer)

class GLBackendTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void backendVersion_data();
    void backendVersion();
    void createBackendForContext();
    void deviceMemoryOnThisDriver();
    void passMatrix_data();
    void passMatrix();
    void stereoPerBatch_data();
    void stereoPerBatch();
    void contextStereoDisableOutlivesBatch();
    void rerunBatchReportsNoMotion();
    void releasedNamesDeletedOneFrameLater();
    void releasesFromManyThreads();
    void renderedFrame_data();
    void renderedFrame();
    void downloadIntoWiderImage();
    void bufferMirrorFollowsUpdates();
    void mirrorsOutliveBackend();
    void queryNamesReleasedFromAnyThread();
    void stateRoundTrip_data();
    void stateRoundTrip();
    void readbackEdges_data();
    void readbackEdges();
    void stateCommandsGrouped_data();
    void stateCommandsGrouped();
    void replacedStateRestoresDefaults();
    void syncCacheSeesOutsideChanges();
    void uniformAndResourceSlots();
    void highTextureTableStaysInSlots();
    void queryReportsTimes();
    void programsFromBinaryCache();
    void stageObjectsShared();
    void failedProgram_data();
    void failedProgram();
    void uniformsNeedProgram();
    void uniformLocations_data();
    void uniformLocations();

private:
    QImage renderTriangle(GLBackend& backend, bool arrayUniform = false);

    GLTestTarget _target;
};

void GLBackendTests::initTestCase() {
    if (!GLTestTarget::available()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
    QVERIFY(_target.open(SIZE, true));
}

void GLBackendTests::init() {
    GLTestTarget::clearErrors();
}

void GLBackendTests::cleanup() {
    // Any test that left a GL error behind failed, whatever it checked.
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

void GLBackendTests::backendVersion_data() {
    QTest::addColumn<uint>("version");
    QTest::addColumn<bool>("disable45");
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.5") << 0x405u << false << true;
    QTest::newRow("4.6") << 0x406u << false << true;
    QTest::newRow("4.5 disabled") << 0x405u << true << false;
    QTest::newRow("4.4") << 0x404u << false << false;
    QTest::newRow("no context") << 0u << false << false;
}

void GLBackendTests::backendVersion() {
    QFETCH(uint, version);
    QFETCH(bool, disable45);
    QTEST(GLBackend::useGL45(version, disable45), "gl45");
}

void GLBackendTests::createBackendForContext() {
    BackendPointer backend = GLBackend::createBackend();
    const bool gl45 = ::gl::currentContextVersion() >= 0x405 && !::gl::disableGl45();
    QCOMPARE(QByteArray(backend->getName()), QByteArray(gl45 ? "GL45" : "GL41"));
    QCOMPARE(qApp->property("com.corvalen.gl.backend").value<void*>(), static_cast<void*>(backend.get()));
    backend->shutdown();
}

void GLBackendTests::deviceMemoryOnThisDriver() {
    unsigned int mebibytes = 0;
    if (!::gl::queryCurrentRendererIntegerMESA(gpu::gl::GLX_RENDERER_VIDEO_MEMORY_MESA, &mebibytes)) {
        QSKIP("This driver has no renderer memory query");
    }
    QCOMPARE(GLBackend::gpuMemoryQueryKind(), gpu::gl::GPU_MEMORY_MESA);
    QCOMPARE(GLBackend::totalGPUMemory(), quint64(mebibytes) << 20);
    QVERIFY(!GLBackend::hasFreeGPUMemoryQuery());
    QCOMPARE(GLBackend::getFreeGPUMemory(), quint64(0));
    QVERIFY(GLBackend::uniformBufferOffsetAlignment() >= 1);
}

void GLBackendTests::passMatrix_data() {
    QTest::addColumn<BatchRecorder>("record");
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("transfer");
    QTest::addColumn<bool>("render");
    const Transform identity;
    auto row = [](const char* name, uint32_t id, bool transfer, bool render, const BatchRecorder& record) {
        QTest::newRow(name) << record << uint(id) << transfer << render;
    };
    row("view", Batch::COMMAND_setViewTransform, true, false, [=](Batch& b) { b.setViewTransform(identity); });
    row("projection", Batch::COMMAND_setProjectionTransform, true, false,
        [](Batch& b) { b.setProjectionTransform(glm::mat4(1.0f)); });
    row("jitter enabled", Batch::COMMAND_setProjectionJitterEnabled, true, true,
        [](Batch& b) { b.setProjectionJitterEnabled(true); });
    const glm::vec2 sequence[2]{};
    row("jitter sequence", Batch::COMMAND_setProjectionJitterSequence, true, false,
        [=](Batch& b) { b.setProjectionJitterSequence(sequence, 2); });
    row("jitter scale", Batch::COMMAND_setProjectionJitterScale, true, true,
        [](Batch& b) { b.setProjectionJitterScale(0.5f); });
    row("viewport", Batch::COMMAND_setViewportTransform, true, true,
        [](Batch& b) { b.setViewportTransform(glm::ivec4(0, 0, 4, 4)); });
    row("save camera", Batch::COMMAND_saveViewProjectionTransform, true, false,
        [](Batch& b) { b.saveViewProjectionTransform(3); });
    row("saved camera", Batch::COMMAND_setSavedViewProjectionTransform, true, false,
        [](Batch& b) { b.setSavedViewProjectionTransform(3); });
    row("framebuffer", Batch::COMMAND_setFramebuffer, true, true, [](Batch& b) { b.setFramebuffer(nullptr); });
    row("mirror correction", Batch::COMMAND_setContextMirrorViewCorrection, true, true,
        [](Batch& b) { b.setContextMirrorViewCorrection(true); });
    row("model", Batch::COMMAND_setModelTransform, false, false, [=](Batch& b) { b.setModelTransform(identity); });
    row("pipeline", Batch::COMMAND_setPipeline, false, true, [](Batch& b) { b.setPipeline(nullptr); });
    row("clear", Batch::COMMAND_clearFramebuffer, false, true,
        [](Batch& b) { b.clearColorFramebuffer(1, glm::vec4(0.0f)); });
    row("context stereo", Batch::COMMAND_disableContextStereo, false, true, [](Batch& b) { b.disableContextStereo(); });
    row("reset", Batch::COMMAND_resetStages, false, true, [](Batch& b) { b.resetStages(); });
    row("draw", Batch::COMMAND_draw, false, true, [](Batch& b) { b.draw(TRIANGLES, 3); });
}

void GLBackendTests::passMatrix() {
    QFETCH(BatchRecorder, record);
    QFETCH(uint, id);
    QFETCH(bool, transfer);
    QFETCH(bool, render);
    auto backend = std::make_shared<ProbeBackend>();
    Batch batch("matrix");
    record(batch);
    backend->render(batch);
    bool calledInTransfer = false, calledInRender = false;
    for (const auto& call : backend->calls) {
        QCOMPARE(uint(call.id), id);
        (call.renderPass ? calledInRender : calledInTransfer) = true;
    }
    QCOMPARE(calledInTransfer, transfer);
    QCOMPARE(calledInRender, render);
    // Draws are recorded by the transfer pass and prepared by the render pass, once each.
    const bool draw = id == Batch::COMMAND_draw;
    QCOMPARE(backend->drawRecords, draw ? 1 : 0);
    QCOMPARE(backend->prepared, draw ? 1 : 0);
    QCOMPARE(backend->currentDraw(), draw ? 0 : -1);
}

void GLBackendTests::stereoPerBatch_data() {
    QTest::addColumn<bool>("frameStereo");
    QTest::addColumn<bool>("batchStereo");
    QTest::addColumn<bool>("expected");
    QTest::newRow("stereo batch, stereo frame") << true << true << true;
    QTest::newRow("mono batch, stereo frame") << true << false << false;
    QTest::newRow("stereo batch, mono frame") << false << true << false;
}

void GLBackendTests::stereoPerBatch() {
    QFETCH(bool, frameStereo);
    QFETCH(bool, batchStereo);
    QFETCH(bool, expected);
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    StereoState stereo;
    stereo._enable = frameStereo;
    backend->setStereoState(stereo);
    Batch batch("stereo");
    batch.enableStereo(batchStereo);
    bool sawStereo = !expected;
    GLboolean clipped = !expected;
    batch.runLambda([&] {
        sawStereo = backend->isStereo();
        clipped = glIsEnabled(GL_CLIP_DISTANCE0);
    });
    backend->render(batch);
    QCOMPARE(sawStereo, expected);
    QCOMPARE(bool(clipped), expected);
    // The frame's flag comes back, and the clip plane goes.
    QCOMPARE(backend->getStereo()._enable, frameStereo);
    QVERIFY(!glIsEnabled(GL_CLIP_DISTANCE0));
    backend->shutdown();
}

void GLBackendTests::contextStereoDisableOutlivesBatch() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    StereoState stereo;
    stereo._enable = true;
    backend->setStereoState(stereo);
    Batch first("first");
    first.disableContextStereo();
    backend->render(first);
    QVERIFY(backend->getStereo()._contextDisable);

    Batch second("second");
    bool sawStereo = true;
    second.runLambda([&] { sawStereo = backend->isStereo(); });
    backend->render(second);
    QVERIFY(!sawStereo);

    Batch third("third");
    third.restoreContextStereo();
    third.runLambda([&] { sawStereo = backend->isStereo(); });
    backend->render(third);
    QVERIFY(sawStereo);
    backend->shutdown();
}

void GLBackendTests::rerunBatchReportsNoMotion() {
    auto backend = std::make_shared<ProbeBackend>();
    Batch batch("moving");
    Transform model, previous;
    model.setTranslation(glm::vec3(1.0f, 2.0f, 3.0f));
    batch.setModelTransform(model, previous);
    batch.draw(TRIANGLES, 3);
    QVERIFY(!batch.getObjects().empty());
    QVERIFY(batch.getObjects().front()._previousModel != batch.getObjects().front()._model);
    QVERIFY(batch.isPreviousModelUpdateNeeded());
    backend->render(batch);
    QVERIFY(!batch.isPreviousModelUpdateNeeded());
    for (const auto& object : batch.getObjects()) {
        QCOMPARE(object._previousModel, object._model);
    }
}

void GLBackendTests::releasedNamesDeletedOneFrameLater() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    GLuint buffer = 0, texture = 0, framebuffer = 0, query = 0, external = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenTextures(1, &external);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    _target.bind();
    glGenQueries(1, &query);
    glBeginQuery(GL_TIME_ELAPSED, query);
    glEndQuery(GL_TIME_ELAPSED);
    const GLuint program = glCreateProgram();
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);

    int lambdaRuns = 0;
    GLuint recycledName = 0;
    void* recycledFence = nullptr;
    backend->releaseBuffer(buffer, 16);
    backend->releaseTexture(texture, 64);
    backend->releaseFramebuffer(framebuffer);
    backend->releaseQuery(query);
    backend->releaseProgram(program);
    backend->releaseShader(shader);
    backend->releaseExternalTexture(external, [&](uint32_t name, void* fence) {
        recycledName = name;
        recycledFence = fence;
    });
    backend->releaseLambda([&] { ++lambdaRuns; });

    // The frame that released them may still use them.
    backend->recycle();
    QCOMPARE(lambdaRuns, 1);
    QVERIFY(glIsBuffer(buffer));
    QVERIFY(glIsTexture(texture));
    QVERIFY(glIsFramebuffer(framebuffer));
    QVERIFY(glIsQuery(query));
    QVERIFY(glIsProgram(program));
    QCOMPARE(recycledName, 0u);

    backend->recycle();
    QCOMPARE(lambdaRuns, 1);
    QVERIFY(!glIsBuffer(buffer));
    QVERIFY(!glIsTexture(texture));
    QVERIFY(!glIsFramebuffer(framebuffer));
    QVERIFY(!glIsQuery(query));
    QVERIFY(!glIsProgram(program));
    QVERIFY(!glIsShader(shader));
    // The external texture goes back to its owner with a fence, not deleted.
    QCOMPARE(recycledName, external);
    QVERIFY(recycledFence);
    QVERIFY(glIsSync(static_cast<GLsync>(recycledFence)));
    glDeleteSync(static_cast<GLsync>(recycledFence));
    glDeleteTextures(1, &external);
    backend->shutdown();
}

void GLBackendTests::releasesFromManyThreads() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    constexpr int THREADS = 8, EACH = 64;
    std::vector<GLuint> names(THREADS * EACH);
    glGenBuffers(GLsizei(names.size()), names.data());
    for (const GLuint name : names) {
        glBindBuffer(GL_ARRAY_BUFFER, name);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    std::atomic<int> lambdas{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                backend->releaseBuffer(names[size_t(t * EACH + i)], 4);
                backend->releaseLambda([&] { ++lambdas; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    backend->recycle();
    backend->recycle();
    QCOMPARE(lambdas.load(), THREADS * EACH);
    for (const GLuint name : names) {
        QVERIFY(!glIsBuffer(name));
    }
    backend->shutdown();
}

QImage GLBackendTests::renderTriangle(GLBackend& backend, bool arrayUniform) {
    _target.bind();
    backend.syncCache();
    auto pipeline = Pipeline::create(Shader::createProgramById(UNIT_QUAD_COLOR_PROGRAM), std::make_shared<State>());
    Batch batch("triangle");
    batch.setViewportTransform(glm::ivec4(0, 0, SIZE, SIZE));
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    batch.setPipeline(pipeline);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    if (arrayUniform) {
        batch._glUniform4fv(8, 1, red);
    } else {
        batch._glUniform4f(8, red[0], red[1], red[2], red[3]);
    }
    batch.draw(TRIANGLES, 3);
    backend.render(batch);
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    backend.downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE, SIZE), image);
    return image.mirrored();
}

void GLBackendTests::renderedFrame_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<bool>("arrayUniform");
    QTest::newRow("4.1") << false << false;
    QTest::newRow("4.5") << true << false;
    QTest::newRow("4.1, colour as an array") << false << true;
    QTest::newRow("4.5, colour as an array") << true << true;
}

void GLBackendTests::renderedFrame() {
    QFETCH(bool, gl45);
    QFETCH(bool, arrayUniform);
    std::shared_ptr<GLBackend> backend;
    if (gl45) {
        backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    } else {
        backend = std::make_shared<MadeBackend<gl41::GL41Backend>>();
    }
    const QImage image = renderTriangle(*backend, arrayUniform);
    image.save(QDir::temp().filePath(QStringLiteral("gpu-gl-frame-%1.png").arg(backend->getName())));
    // The triangle covers the lower-left half (first corners of the unit quad), the clear the rest.
    QCOMPARE(image.pixel(4, SIZE - 5), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(SIZE - 5, 4), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(SIZE / 4, SIZE / 2 + SIZE / 4), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(SIZE / 2 + SIZE / 4, SIZE / 4), qRgb(0, 0, 255));
    static QImage first;
    if (first.isNull()) {
        first = image;
    } else {
        // Both versions and both uniform commands give the same picture.
        QCOMPARE(image, first);
    }
    backend->shutdown();
}

void GLBackendTests::downloadIntoWiderImage() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    renderTriangle(*backend);
    // A quarter of the frame into a full-size image: rows keep the image's stride, the rest is left.
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    image.fill(Qt::white);
    backend->downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE / 2, SIZE / 2), image);
    for (int y = 0; y < SIZE / 2; ++y) {
        QCOMPARE(image.pixel(2, y), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(SIZE / 2 + 2, y), qRgb(255, 255, 255));
    }
    QCOMPARE(image.pixel(2, SIZE / 2 + 2), qRgb(255, 255, 255));
    backend->shutdown();
}

namespace {

// What the render thread hands the present thread for a buffer.
void publish(Buffer& buffer) {
    buffer.getUpdate().apply();
}

QByteArray readBack(GLuint name, int size) {
    QByteArray bytes(size, 0);
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, bytes.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return bytes;
}

} // namespace

void GLBackendTests::bufferMirrorFollowsUpdates() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    const uint32_t count = Context::getBufferGPUCount();
    const Size memory = Context::getBufferGPUMemSize();
    QByteArray bytes(64, 'a');
    Buffer buffer(16);
    buffer.setData(Size(bytes.size()), reinterpret_cast<const Byte*>(bytes.constData()));
    publish(buffer);
    const GLuint first = backend->getBufferID(buffer);
    QVERIFY(first);
    QCOMPARE(readBack(first, 64), bytes);
    QCOMPARE(Context::getBufferGPUCount(), count + 1);
    QCOMPARE(Context::getBufferGPUMemSize(), memory + 64);

    // A changed page travels alone and the name stays.
    buffer.setSubData(20, 4, reinterpret_cast<const Byte*>("wxyz"));
    bytes.replace(20, 4, "wxyz");
    publish(buffer);
    QCOMPARE(backend->getBufferID(buffer), first);
    QCOMPARE(readBack(first, 64), bytes);

    // A resized copy gets a new store; the old mirror is counted out.
    bytes.append(QByteArray(64, 'b'));
    buffer.setData(Size(bytes.size()), reinterpret_cast<const Byte*>(bytes.constData()));
    publish(buffer);
    const GLuint second = backend->getBufferID(buffer);
    QVERIFY(second != first);
    QCOMPARE(backend->getBufferIDUnsynced(buffer), second);
    QCOMPARE(readBack(second, 128), bytes);
    QCOMPARE(Context::getBufferGPUCount(), count + 1);
    QCOMPARE(Context::getBufferGPUMemSize(), memory + 128);
    backend->recycle();
    backend->recycle();
    QVERIFY(!glIsBuffer(first));
    QVERIFY(glIsBuffer(second));

    // An empty buffer gets no GL store.
    Buffer empty;
    QCOMPARE(backend->getBufferID(empty), 0u);
    QCOMPARE(Context::getBufferGPUCount(), count + 1);
    backend->shutdown();
}

void GLBackendTests::mirrorsOutliveBackend() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    const uint32_t count = Context::getBufferGPUCount();
    auto buffer = std::make_shared<Buffer>(Size(8), reinterpret_cast<const Byte*>("12345678"));
    publish(*buffer);
    const GLuint name = backend->getBufferID(*buffer);
    QVERIFY(name);
    auto query = std::make_shared<Query>([](const Query&) {});
    QVERIFY(backend->getQueryID(query));
    backend->shutdown();
    backend.reset();
    // Nothing to hand the names to: they are left to the context.
    buffer.reset();
    query.reset();
    QCOMPARE(Context::getBufferGPUCount(), count);
    glDeleteBuffers(1, &name);
}

void GLBackendTests::queryNamesReleasedFromAnyThread() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    auto query = std::make_shared<Query>([](const Query&) {});
    const GLuint end = backend->getQueryID(query);
    QCOMPARE(backend->getQueryID(query), end);
    const auto* object = dynamic_cast<const gpu::gl::GLQuery*>(query->getGPUObject());
    QVERIFY(object);
    const GLuint begin = object->_beginqo;
    QVERIFY(begin && begin != end);
    glQueryCounter(begin, GL_TIMESTAMP);
    glQueryCounter(end, GL_TIMESTAMP);
    // The last reference drops on a thread without the context: no GL there.
    std::thread([&] { query.reset(); }).join();
    QVERIFY(glIsQuery(end) && glIsQuery(begin));
    backend->recycle();
    backend->recycle();
    QVERIFY(!glIsQuery(end));
    QVERIFY(!glIsQuery(begin));
    backend->shutdown();
}

namespace {

void compareStateData(const State::Data& actual, const State::Data& expected) {
    QCOMPARE(actual.depthBias, expected.depthBias);
    QCOMPARE(actual.depthBiasSlopeScale, expected.depthBiasSlopeScale);
    QVERIFY(actual.depthTest == expected.depthTest);
    QVERIFY(actual.stencilActivation == expected.stencilActivation);
    for (const auto& pair : {std::make_pair(actual.stencilTestFront, expected.stencilTestFront),
                             std::make_pair(actual.stencilTestBack, expected.stencilTestBack)}) {
        QCOMPARE(pair.first.function, pair.second.function);
        QCOMPARE(pair.first.failOp, pair.second.failOp);
        QCOMPARE(pair.first.depthFailOp, pair.second.depthFailOp);
        QCOMPARE(pair.first.passOp, pair.second.passOp);
        QCOMPARE(pair.first.reference, pair.second.reference);
        QCOMPARE(pair.first.readMask, pair.second.readMask);
    }
    QCOMPARE(actual.sampleMask, expected.sampleMask);
    // Factors of a disabled blend are whatever GL last had: they don't matter.
    QCOMPARE(actual.blendFunction.enabled, expected.blendFunction.enabled);
    if (expected.blendFunction.enabled) {
        QVERIFY(actual.blendFunction == expected.blendFunction);
    }
    QCOMPARE(actual.fillMode, expected.fillMode);
    QCOMPARE(actual.cullMode, expected.cullMode);
    QCOMPARE(actual.colorWriteMask, expected.colorWriteMask);
    QCOMPARE(actual.frontFaceClockwise, expected.frontFaceClockwise);
    QCOMPARE(actual.depthClipEnable, expected.depthClipEnable);
    QCOMPARE(actual.scissorEnable, expected.scissorEnable);
    QCOMPARE(actual.alphaToCoverageEnable, expected.alphaToCoverageEnable);
}

// Binds a pipeline of the state and lets a draw apply it.
void applyState(GLBackend& backend, const StatePointer& state) {
    auto pipeline = Pipeline::create(Shader::createProgramById(UNIT_QUAD_COLOR_PROGRAM), state);
    Batch batch("state");
    batch.setPipeline(pipeline);
    batch.draw(TRIANGLES, 0);
    backend.render(batch);
}

} // namespace

void GLBackendTests::stateRoundTrip_data() {
    QTest::addColumn<StateSetter>("set");
    auto row = [](const char* name, const StateSetter& set) { QTest::newRow(name) << set; };
    row("defaults", [](State&) {});
    row("depth bias pair", [](State& s) {
        s.setDepthBias(1.5f);
        s.setDepthBiasSlopeScale(4.0f);
    });
    row("depth test", [](State& s) { s.setDepthTest(true, false, GREATER_EQUAL); });
    row("alpha blend", [](State& s) {
        s.setBlendFunction({true, State::SRC_ALPHA, State::ONE, State::INV_SRC_ALPHA, State::ZERO, State::BLEND_OP_ADD,
                            State::BLEND_OP_MAX});
    });
    row("cull front", [](State& s) { s.setCullMode(State::CULL_FRONT); });
    row("cull back, clockwise", [](State& s) {
        s.setCullMode(State::CULL_BACK);
        s.setFrontFaceClockwise(true);
    });
    row("red and alpha", [](State& s) { s.setColorWriteMask(State::WRITE_RED | State::WRITE_ALPHA); });
    row("lines", [](State& s) { s.setFillMode(State::FILL_LINE); });
    row("sample mask", [](State& s) { s.setSampleMask(0x0F); });
    row("stencil per face", [](State& s) {
        s.setStencilActivation({0x0F, 0xF0, true});
        s.setStencilTestFront(
            {EQUAL, State::STENCIL_OP_REPLACE, State::STENCIL_OP_INCR_WRAP, State::STENCIL_OP_DECR_SAT, 3, 0x7F});
        s.setStencilTestBack(
            {NOT_EQUAL, State::STENCIL_OP_INVERT, State::STENCIL_OP_ZERO, State::STENCIL_OP_INCR_SAT, 5, 0x3F});
    });
    row("switches", [](State& s) {
        s.setDepthClipEnable(true);
        s.setScissorEnable(true);
        s.setAlphaToCoverageEnable(true);
    });
}

void GLBackendTests::stateRoundTrip() {
    QFETCH(StateSetter, set);
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    backend->syncCache();
    auto state = std::make_shared<State>();
    set(*state);
    applyState(*backend, state);
    // What GL reads back is what the state asked for, and what the mirror holds.
    State::Data readback;
    gpu::gl::getCurrentGLState(readback);
    compareStateData(readback, state->getValues());
    compareStateData(backend->stateCache(), state->getValues());
    // A resynchronised mirror holds the same, so no later state is skipped.
    backend->syncCache();
    compareStateData(backend->stateCache(), state->getValues());
    backend->resetStages();
    State::Data reset;
    gpu::gl::getCurrentGLState(reset);
    compareStateData(reset, State::Data());
    backend->shutdown();
}

void GLBackendTests::readbackEdges_data() {
    QTest::addColumn<GLSetup>("setup");
    QTest::addColumn<DataCheck>("check");
    QTest::newRow("offset off keeps the caller's bias")
        << GLSetup([] { glPolygonOffset(2.0f, 3.0f); })
        << DataCheck([](const State::Data& d) { return d.depthBias == 7.0f && d.depthBiasSlopeScale == 8.0f; });
    QTest::newRow("culling off reads none")
        << GLSetup([] { glCullFace(GL_FRONT); }) << DataCheck([](const State::Data& d) { return d.cullMode == 0; });
    QTest::newRow("front and back reads back") << GLSetup([] {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT_AND_BACK);
    }) << DataCheck([](const State::Data& d) { return d.cullMode == State::CULL_BACK; });
    QTest::newRow("mask off reads all bits") << GLSetup([] { glSampleMaski(0, 0x3); })
                                             << DataCheck([](const State::Data& d) { return d.sampleMask == ~0u; });
    QTest::newRow("red and alpha read 9") << GLSetup([] { glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE); })
                                          << DataCheck([](const State::Data& d) { return d.colorWriteMask == 9; });
}

void GLBackendTests::readbackEdges() {
    QFETCH(GLSetup, setup);
    QFETCH(DataCheck, check);
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    setup();
    State::Data data;
    data.depthBias = 7.0f;
    data.depthBiasSlopeScale = 8.0f;
    gpu::gl::getCurrentGLState(data);
    QVERIFY(check(data));
    // Leave the defaults for the next test.
    backend->syncCache();
    backend->resetStages();
    glCullFace(GL_BACK);
    glSampleMaski(0, ~0u);
    glPolygonOffset(0.0f, 0.0f);
    backend->shutdown();
}

void GLBackendTests::stateCommandsGrouped_data() {
    QTest::addColumn<StateSetter>("set");
    QTest::addColumn<int>("commands");
    QTest::newRow("defaults") << StateSetter([](State&) {}) << 0;
    QTest::newRow("blend only") << StateSetter([](State& s) {
        s.setBlendFunction({true, State::SRC_ALPHA, State::ONE, State::INV_SRC_ALPHA, State::ZERO, 0, 0});
    }) << 1;
    QTest::newRow("bias pair is one") << StateSetter([](State& s) {
        s.setDepthBias(1.0f);
        s.setDepthBiasSlopeScale(2.0f);
    }) << 1;
    QTest::newRow("stencil groups are one") << StateSetter([](State& s) {
        s.setStencilActivation({0x0F, 0x0F, true});
        s.setStencilTestBack({NEVER, 0, 0, 0, 1, 1});
    }) << 1;
    QTest::newRow("cull, bias and stencil") << StateSetter([](State& s) {
        s.setCullMode(State::CULL_BACK);
        s.setDepthBiasSlopeScale(2.0f);
        s.setStencilTestFront({NEVER, 0, 0, 0, 1, 1});
    }) << 3;
}

void GLBackendTests::stateCommandsGrouped() {
    QFETCH(StateSetter, set);
    State state;
    set(state);
    QTEST(int(gpu::gl::GLState::sync(state)->_commands.size()), "commands");
    QCOMPARE(gpu::gl::GLState::sync(state), gpu::gl::GLState::sync(state));
}

void GLBackendTests::replacedStateRestoresDefaults() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    backend->syncCache();
    auto blended = std::make_shared<State>();
    blended->setBlendFunction({true, State::SRC_ALPHA, State::ONE, State::INV_SRC_ALPHA, State::ZERO, 0, 0});
    blended->setCullMode(State::CULL_BACK);
    auto culled = std::make_shared<State>();
    culled->setCullMode(State::CULL_BACK);
    applyState(*backend, blended);
    QVERIFY(glIsEnabled(GL_BLEND));
    applyState(*backend, culled);
    // Only what the new state doesn't set goes back.
    QVERIFY(!glIsEnabled(GL_BLEND));
    QVERIFY(glIsEnabled(GL_CULL_FACE));
    State::Signature expected;
    expected.set(State::CULL_MODE);
    QCOMPARE(backend->stateSignature(), expected);
    backend->resetStages();
    QVERIFY(!glIsEnabled(GL_CULL_FACE));
    QVERIFY(backend->stateSignature().none());
    backend->shutdown();
}

void GLBackendTests::syncCacheSeesOutsideChanges() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    backend->syncCache();
    auto bias = std::make_shared<State>();
    bias->setDepthBias(2.0f);
    bias->setDepthBiasSlopeScale(0.5f);
    applyState(*backend, bias);
    // Code outside the backend changes GL; the backend learns of it before its next batch.
    glEnable(GL_BLEND);
    backend->syncCache();
    QVERIFY(backend->stateSignature().test(State::BLEND_FUNCTION));
    QCOMPARE(backend->stateCache().depthBias, 2.0f);
    QCOMPARE(backend->stateCache().depthBiasSlopeScale, 0.5f);
    applyState(*backend, std::make_shared<State>());
    QVERIFY(!glIsEnabled(GL_BLEND));
    QVERIFY(!glIsEnabled(GL_POLYGON_OFFSET_FILL));
    backend->shutdown();
}

void GLBackendTests::uniformAndResourceSlots() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    auto buffer = std::make_shared<Buffer>(Size(256), nullptr);
    publish(*buffer);
    const GLuint name = backend->getBufferID(*buffer);
    Batch batch("slots");
    batch.setUniformBuffer(14, buffer, 0, 256);
    batch.setResourceBuffer(3, buffer);
    backend->render(batch);
    GLint bound = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 14, &bound);
    QCOMPARE(GLuint(bound), name);
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 3, &bound);
    QCOMPARE(GLuint(bound), name);

    QTest::ignoreMessage(QtDebugMsg, "GLBackend::do_setUniformBuffer: Trying to set a uniform Buffer at slot #15 "
                                     "which doesn't exist. MaxNumUniformBuffers = 14");
    QTest::ignoreMessage(QtDebugMsg, "GLBackend::do_setResourceBuffer: Trying to set a resource Buffer at slot #16 "
                                     "which doesn't exist. MaxNumResourceBuffers = 16");
    QTest::ignoreMessage(QtDebugMsg, "GLBackend::do_setResourceTexture: Trying to set a resource Texture at slot #16 "
                                     "which doesn't exist. MaxNumResourceTextures = 16");
    Batch refused("refused");
    refused.setUniformBuffer(15, buffer, 0, 256);
    refused.setResourceBuffer(16, buffer);
    refused.setResourceTexture(16, nullptr);
    backend->render(refused);

    // Reset unbinds what the stages bound.
    backend->resetStages();
    QVERIFY(!backend->uniformBuffer(14));
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 14, &bound);
    QCOMPARE(bound, 0);
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 3, &bound);
    QCOMPARE(bound, 0);
    backend->shutdown();
}

void GLBackendTests::highTextureTableStaysInSlots() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    auto table = std::make_shared<TextureTable>();
    for (int slot = 16; slot < 20; ++slot) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("GLBackend::do_setResourceTexture: Trying to set a "
                                                                   "resource Texture at slot #%1 which doesn't exist. "
                                                                   "MaxNumResourceTextures = 16")
                                                        .arg(slot)));
    }
    Batch batch("table");
    batch.setResourceTextureTable(table, 12);
    backend->render(batch);
    backend->shutdown();
}

void GLBackendTests::queryReportsTimes() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    int reports = 0;
    uint64_t batchTime = 0;
    auto query = std::make_shared<Query>([&](const Query& q) {
        ++reports;
        batchTime = q.getBatchElapsedTime();
    });
    Batch timed("timed");
    timed.beginQuery(query);
    timed.clearColorFramebuffer(1, glm::vec4(1.0f));
    timed.endQuery(query);
    backend->render(timed);
    glFinish();
    Batch read("read");
    read.getQuery(query);
    backend->render(read);
    QCOMPARE(reports, 1);
    QVERIFY(batchTime > 0);
    backend->shutdown();
}

void GLBackendTests::programsFromBinaryCache() {
    const QString path = gpu::gl::ProgramBinaryCache::programBinaryCachePath();
    QFile::remove(path);
    auto first = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    renderTriangle(*first);
    QCOMPARE(first->programBinaryCache().size(), size_t(2));
    first->shutdown();
    // The backend lets go of the last pipeline, and the program of its GL objects, when it goes.
    first.reset();
    QVERIFY(QFile::exists(path));

    // The next run links from the stored binaries and draws the same.
    auto second = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    QCOMPARE(second->programBinaryCache().size(), size_t(2));
    QCOMPARE(renderTriangle(*second).pixel(4, SIZE - 5), qRgb(255, 0, 0));
    second->shutdown();
    second.reset();

    // A binary the driver refuses is dropped and the program built from source again.
    auto third = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    const std::string text =
        Shader::createVertex(4)->getSource().getSource(shader::Dialect::glsl450, shader::Variant::Mono) +
        Shader::createPixel(8)->getSource().getSource(shader::Dialect::glsl450, shader::Variant::Mono);
    const std::string key = gpu::gl::ProgramBinaryCache::programCacheKey(text);
    gpu::gl::CachedProgramBinary stored;
    QVERIFY(third->programBinaryCache().find(key, stored));
    third->programBinaryCache().insert(key, {stored.format, text, {1, 2, 3, 4}});
    QCOMPARE(renderTriangle(*third).pixel(4, SIZE - 5), qRgb(255, 0, 0));
    gpu::gl::CachedProgramBinary rebuilt;
    QVERIFY(third->programBinaryCache().find(key, rebuilt));
    QVERIFY(rebuilt.binary.size() > 4);
    third->shutdown();
}

void GLBackendTests::stageObjectsShared() {
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    const auto vertex = stageFromText(Shader::VERTEX, GOOD_VERTEX);
    const auto first = Shader::createProgram(vertex, stageFromText(Shader::PIXEL, GOOD_PIXEL));
    const auto second = Shader::createProgram(vertex, stageFromText(Shader::PIXEL, GOOD_PIXEL + "// other\n"));
    QVERIFY(backend->getProgramID(first));
    QVERIFY(backend->getProgramID(second));
    // The vertex stage is compiled once, one shader object per variant, and kept for later programs.
    QCOMPARE(vertex->getNumCompilationAttempts(), 1);
    const auto* stage = dynamic_cast<gpu::gl::GLShader*>(vertex->getGPUObject());
    QVERIFY(stage);
    const GLuint mono = stage->shader(shader::Variant::Mono);
    const GLuint stereo = stage->shader(shader::Variant::Stereo);
    QVERIFY(glIsShader(mono) && glIsShader(stereo) && mono != stereo);
    QCOMPARE(stage->program(shader::Variant::Mono), 0u);
    QCOMPARE(vertex->getCompilationLogs().size(), size_t(2));
    QVERIFY(vertex->getCompilationLogs()[1].compiled);
    // A type GL doesn't compile gets nothing and isn't counted.
    const auto other = std::make_shared<Shader>(Shader::NUM_DOMAINS, vertex->getSource());
    QVERIFY(!gpu::gl::GLShader::sync(*backend, *other, shader::Dialect::glsl450));
    QCOMPARE(other->getNumCompilationAttempts(), 0);
    // The shader objects go back with the stage, deleted a recycle later (GL keeps one a program
    // still holds, marked for deletion).
    vertex->setGPUObject(nullptr);
    backend->recycle();
    backend->recycle();
    for (const GLuint name : {mono, stereo}) {
        GLint deleted = GL_TRUE;
        if (glIsShader(name)) {
            glGetShaderiv(name, GL_DELETE_STATUS, &deleted);
        }
        QCOMPARE(deleted, GLint(GL_TRUE));
    }
    backend->shutdown();
}

void GLBackendTests::failedProgram_data() {
    QTest::addColumn<ShaderPointer>("vertex");
    QTest::addColumn<ShaderPointer>("pixel");
    QTest::addColumn<ExpectLogs>("expectLogs");
    QTest::addColumn<int>("failingVariant");
    QTest::addColumn<QString>("programMessage");
    QTest::addColumn<QVector<bool>>("vertexCompiled");

    const ExpectLogs compileDump = [] {
        QTest::ignoreMessage(QtCriticalMsg, "GLShader::compileShader - failed to compile the gl shader object:");
        QTest::ignoreMessage(QtCriticalMsg, "00000: #version 410 core");
        QTest::ignoreMessage(QtCriticalMsg, "00001: void main() { broken }");
        QTest::ignoreMessage(QtCriticalMsg, "00002: ");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^GLShader::compileShader - errors: .+"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^GLBackend::compileBackendProgram - Shader didn't compile:\n.+"));
        QTest::ignoreMessage(QtWarningMsg,
                             "GLBackend::compileBackendProgram - One of the shaders of the program is not compiled?");
    };
    const QString notCompiled = "Failed to compile, one of the shaders of the program is not compiled ?";
    QTest::newRow("stage doesn't compile")
        << stageFromText(Shader::VERTEX, BROKEN_VERTEX) << stageFromText(Shader::PIXEL, GOOD_PIXEL) << compileDump << 0
        << notCompiled << QVector<bool>{false, false};
    QTest::newRow("stereo text doesn't compile")
        << stageFromText(Shader::VERTEX, GOOD_VERTEX, BROKEN_VERTEX) << stageFromText(Shader::PIXEL, GOOD_PIXEL)
        << compileDump << 0 << notCompiled << QVector<bool>{true, false};
    const ExpectLogs linkFailure = [] {
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^GLShader::compileProgram -  failed to LINK the gl program object : .+"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^GLBackend::compileBackendProgram - Program didn't link:\n.+"));
    };
    QTest::newRow("program doesn't link")
        << stageFromText(Shader::VERTEX, GOOD_VERTEX) << stageFromText(Shader::PIXEL, PIXEL_WITHOUT_MAIN) << linkFailure
        << 0 << QString() << QVector<bool>{true, true};
    QTest::newRow("stereo program doesn't link after mono linked")
        << stageFromText(Shader::VERTEX, GOOD_VERTEX) << stageFromText(Shader::PIXEL, GOOD_PIXEL, PIXEL_WITHOUT_MAIN)
        << linkFailure << 1 << QString() << QVector<bool>{true, true};
}

void GLBackendTests::failedProgram() {
    QFETCH(ShaderPointer, vertex);
    QFETCH(ShaderPointer, pixel);
    QFETCH(ExpectLogs, expectLogs);
    QFETCH(int, failingVariant);
    QFETCH(QString, programMessage);
    QFETCH(QVector<bool>, vertexCompiled);
    // Nothing linked earlier comes from the binary cache.
    QFile::remove(gpu::gl::ProgramBinaryCache::programBinaryCachePath());
    auto backend = std::make_shared<MadeBackend<gl45::GL45Backend>>();
    _target.bind();
    backend->syncCache();
    const auto program = Shader::createProgram(vertex, pixel);
    const auto good = Pipeline::create(Shader::createProgramById(UNIT_QUAD_COLOR_PROGRAM), std::make_shared<State>());
    const auto failing = Pipeline::create(program, std::make_shared<State>());
    Batch first("good");
    first.setPipeline(good);
    backend->render(first);
    GLint inUse = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
    QVERIFY(inUse);

    expectLogs();
    // Failed once, it is not tried again, and the program in use stays.
    for (int frame = 0; frame < 3; ++frame) {
        Batch batch("failing");
        batch.setPipeline(failing);
        backend->render(batch);
    }
    QVERIFY(program->compilationHasFailed());
    QCOMPARE(program->getNumCompilationAttempts(), 1);
    QVERIFY(!program->getGPUObject());
    GLint stillInUse = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &stillInUse);
    QCOMPARE(stillInUse, inUse);

    const auto& logs = program->getCompilationLogs();
    QCOMPARE(logs.size(), size_t(2));
    // A variant that linked before the failure says so; the program still yields nothing.
    for (int variant = 0; variant < failingVariant; ++variant) {
        QVERIFY(logs[size_t(variant)].compiled);
    }
    const auto& failure = logs[size_t(failingVariant)];
    QVERIFY(!failure.compiled);
    if (programMessage.isEmpty()) {
        QVERIFY(!failure.message.empty());
    } else {
        QCOMPARE(QString::fromStdString(failure.message), programMessage);
    }
    const auto& stageLogs = vertex->getCompilationLogs();
    QCOMPARE(stageLogs.size(), size_t(2));
    for (int variant = 0; variant < 2; ++variant) {
        QCOMPARE(stageLogs[size_t(variant)].compiled, vertexCompiled[variant]);
    }
    QCOMPARE(bool(vertex->getGPUObject()), vertexCompiled[1]);
    backend->shutdown();
}

void GLBackendTests::uniformsNeedProgram() {
    auto backend = std::make_shared<PipelineCountingBackend>();
    _target.bind();
    backend->syncCache();
    auto culling = std::make_shared<State>();
    culling->setCullMode(State::CULL_BACK);
    const auto pipeline = Pipeline::create(Shader::createProgramById(UNIT_QUAD_COLOR_PROGRAM), culling);
    const float values[16] = {};

    // The pipeline is dropped before its state was applied: the uniforms find no program and leave
    // the state pending.
    Batch none("no program");
    none.setPipeline(pipeline);
    none.setPipeline(nullptr);
    none._glUniform1f(8, 1.0f);
    none._glUniform4f(8, 1.0f, 0.0f, 0.0f, 1.0f);
    none._glUniform4fv(8, 1, values);
    none._glUniformMatrix4fv(8, 1, false, values);
    backend->render(none);
    QCOMPARE(backend->pipelineUpdates, 0);

    // With a program in use, the first uniform applies the pending state.
    Batch some("program");
    some.setPipeline(pipeline);
    some._glUniform4f(8, 1.0f, 0.0f, 0.0f, 1.0f);
    backend->render(some);
    QCOMPARE(backend->pipelineUpdates, 1);
    QCOMPARE(backend->stateCache().cullMode, int32_t(State::CULL_BACK));
    backend->resetStages();
    backend->shutdown();
}

void GLBackendTests::uniformLocations_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLBackendTests::uniformLocations() {
    QFETCH(bool, gl45);
    auto backend = makeTestBackend(gl45);
    _target.bind();
    backend->syncCache();
    // The reflection places "color" at 5 and "unused" at 3; the text leaves the locations to GL,
    // whose compiler drops the unused one.
    shader::Source source;
    source.name = "located";
    for (const auto dialect : shader::allDialects()) {
        for (const auto variant : shader::allVariants()) {
            auto& text = source.dialectSources[dialect][variant];
            text.glsl = "#version 410 core\nuniform float unused;\nuniform vec4 color;\nout vec4 fragColor;\n"
                        "void main() { fragColor = color; }\n";
            text.reflection.uniforms = {{"color", 5}, {"unused", 3}};
        }
    }
    const auto program = Shader::createProgram(stageFromText(Shader::VERTEX, GOOD_VERTEX), Shader::createPixel(source));
    Batch batch("located");
    batch.setPipeline(Pipeline::create(program, std::make_shared<State>()));
    backend->render(batch);
    const GLuint name = backend->getProgramID(program);
    QVERIFY(name);
    QCOMPARE(backend->lookupUniformLocation(5), glGetUniformLocation(name, "color"));
    const QString unexpected = "Unexpected location requested for shader: #9";
    QCOMPARE(countMessages(unexpected, [&] { QCOMPARE(backend->lookupUniformLocation(3), -1); }), 0);
    QCOMPARE(countMessages(unexpected, [&] { QCOMPARE(backend->lookupUniformLocation(9), -1); }), 1);
    backend->resetStages();
    backend->shutdown();
}

ZORB_TEST_GUI_MAIN(GLBackendTests)
#include "GLBackendTests.moc"
