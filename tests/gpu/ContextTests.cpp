#include <atomic>
#include <cstdlib>
#include <new>

#include <QtTest/QtTest>

#include <glm/gtc/matrix_transform.hpp>

#include "LogCapture.h"
#include "RecordingBackend.h"
#include "TestHome.h"
#include "gpu/Context.h"
#include "gpu/Framebuffer.h"
#include "gpu/Pipeline.h"
#include "gpu/Query.h"

using gpu::Batch;
using gpu::Context;

// Counts heap allocations while a test asks for it.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<int> allocations{0};
} // namespace

void* operator new(size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed)) {
        ++allocations;
    }
    if (void* memory = std::malloc(size ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
using zorb::test::RecordingBackend;

namespace {

// A context whose backend records, made fresh for each test.
struct Fixture {
    Fixture() {
        Context::setBackendFactory([this] {
            backend = std::make_shared<RecordingBackend>();
            return backend;
        });
        context = std::make_unique<Context>();
    }
    ~Fixture() { Context::setBackendFactory(Context::BackendFactory()); }

    std::shared_ptr<RecordingBackend> backend;
    std::unique_ptr<Context> context;
};

} // namespace

class ContextTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newFrame();
    void recordingOutsideAFrame();
    void emptyRecorderThrows();
    void secondBeginFrameDropsTheFirst();
    void endFrameCopiesStereo();
    void endFrameWithoutFrame();
    void poolReusesClearedBatches();
    void recyclingBatchesAllocatesNothing();
    void frameUpdatesReachTheBackend();
    void executeFrameCountsAndTimes();
    void executeBatchFlushes();
    void programQueue();
    void frameDestructionRecyclesFramebuffer();
    void dirtyBufferInTwoBatchesOneSnapshot();
    void monoCamera();
    void eyeCamera();
    void statistics();
};

void ContextTests::newFrame() {
    gpu::Frame frame;
    QCOMPARE(frame.view, glm::mat4(1.0f));
    QCOMPARE(frame.pose, glm::mat4(1.0f));
    QCOMPARE(frame.frameIndex, 0u);
    QVERIFY(frame.batches.empty());
    QVERIFY(frame.batches.capacity() >= 16);
    QVERIFY(!frame.stereo._enable);
    QCOMPARE(frame.stereo._eyeProjections[1], glm::mat4(1.0f));
    Fixture fixture;
    QCOMPARE(fixture.context->getFrameTimerGPUAverage(), 0.0);
    QCOMPARE(fixture.context->getFrameTimerBatchAverage(), 0.0);
    const glm::mat4 view = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f));
    fixture.context->beginFrame(view, glm::mat4(2.0f));
    const auto timer = fixture.context->getFrameTimer();
    QVERIFY(timer);
    auto recorded = fixture.context->endFrame();
    QCOMPARE(recorded->view, view);
    QCOMPARE(recorded->pose, glm::mat4(2.0f));
    fixture.context->beginFrame();
    QCOMPARE(fixture.context->getFrameTimer(), timer);
}

void ContextTests::recordingOutsideAFrame() {
    Fixture fixture;
    zorb::test::LogCapture log;
    const size_t pooled = Context::getPooledBatchCount();
    gpu::recordFrameBatch("late", *fixture.context, [](Batch& batch) { batch.draw(gpu::TRIANGLES, 3); });
    QCOMPARE(log.texts(), QStringList{"Batch executed outside of frame boundaries"});
    QCOMPARE(Context::getPooledBatchCount(), std::max<size_t>(pooled, 1));
    fixture.context->beginFrame();
    auto frame = fixture.context->endFrame();
    QVERIFY(frame->batches.empty());
}

void ContextTests::emptyRecorderThrows() {
    Fixture fixture;
    fixture.context->beginFrame();
    QVERIFY_EXCEPTION_THROWN(gpu::recordFrameBatch("none", *fixture.context, std::function<void(Batch&)>()),
                             std::bad_function_call);
    QVERIFY(fixture.context->endFrame()->batches.empty());
}

void ContextTests::secondBeginFrameDropsTheFirst() {
    Fixture fixture;
    fixture.context->beginFrame();
    gpu::recordFrameBatch("first", *fixture.context, [](Batch& batch) { batch.draw(gpu::TRIANGLES, 3); });
    const size_t pooled = Context::getPooledBatchCount();
    fixture.context->beginFrame();
    QCOMPARE(Context::getPooledBatchCount(), pooled + 1);
    gpu::recordFrameBatch("second", *fixture.context, [](Batch&) {});
    auto frame = fixture.context->endFrame();
    QCOMPARE(frame->batches.size(), size_t(1));
    QCOMPARE(frame->batches[0]->getName(), std::string("second"));
}

void ContextTests::endFrameCopiesStereo() {
    Fixture fixture;
    const glm::mat4 eyes[2] = {glm::mat4(2.0f), glm::mat4(3.0f)};
    fixture.context->beginFrame();
    fixture.context->enableStereo(true);
    fixture.context->setStereoViews(eyes);
    fixture.context->setStereoProjections(eyes);
    auto frame = fixture.context->endFrame();
    fixture.context->enableStereo(false);
    QVERIFY(frame->stereo._enable);
    QCOMPARE(frame->stereo._eyeViews[1], glm::mat4(3.0f));
    QCOMPARE(frame->stereo._eyeProjections[0], glm::mat4(2.0f));
    QVERIFY(!fixture.context->isFrameActive());
}

void ContextTests::endFrameWithoutFrame() {
    Fixture fixture;
    zorb::test::LogCapture log;
    QVERIFY(!fixture.context->endFrame());
    QCOMPARE(log.texts("zorb.gpu").size(), 1);
}

void ContextTests::poolReusesClearedBatches() {
    Fixture fixture;
    Batch* address = nullptr;
    {
        auto batch = Context::obtainBatch("one");
        batch->draw(gpu::TRIANGLES, 3);
        address = batch.get();
    }
    // Everything idle before this batch comes out first; drain to reach it.
    std::vector<gpu::BatchPointer> taken;
    gpu::BatchPointer again;
    while (!again || again.get() != address) {
        again = Context::obtainBatch("two");
        taken.push_back(again);
    }
    QCOMPARE(again->getName(), std::string("two"));
    QVERIFY(again->getCommands().empty());
    QVERIFY(again->getCommands().capacity() >= 1);
    taken.clear();
    auto unnamed = Context::obtainBatch();
    QVERIFY(unnamed->getName().empty());
}

void ContextTests::recyclingBatchesAllocatesNothing() {
    Fixture fixture;
    auto pipeline = std::make_shared<gpu::Pipeline>();
    auto texture = gpu::Texture::create2D(gpu::Element::COLOR_RGBA_32, 4, 4);
    auto buffer = std::make_shared<gpu::Buffer>();
    const Transform model;
    const auto record = [&](Batch& batch) {
        for (int i = 0; i < 200; ++i) {
            batch.setPipeline(pipeline);
            batch.setResourceTexture(0, texture);
            batch.setUniformBuffer(1, buffer, 0, 64);
            batch.setModelTransform(model);
            batch.draw(gpu::TRIANGLES, 36);
        }
    };
    // Warm the pool: a batch grows once, then keeps its capacities.
    for (int frame = 0; frame < 2; ++frame) {
        fixture.context->beginFrame();
        gpu::recordFrameBatch("warm", *fixture.context, record);
        fixture.context->endFrame();
    }
    auto batch = Context::obtainBatch("steady");
    allocations = 0;
    countingAllocations = true;
    record(*batch);
    countingAllocations = false;
    QCOMPARE(allocations.load(), 0);
}

void ContextTests::frameUpdatesReachTheBackend() {
    Fixture fixture;
    auto buffer = std::make_shared<gpu::Buffer>(16);
    std::vector<uint8_t> bytes(64, 1);
    buffer->setData(64, bytes.data());
    fixture.context->beginFrame();
    gpu::recordFrameBatch("uses", *fixture.context, [&](Batch& batch) { batch.setResourceBuffer(0, buffer); });
    auto frame = fixture.context->endFrame();
    QCOMPARE(frame->bufferUpdates.size(), size_t(1));
    // The recording side may write the next frame at once; this frame carries its own snapshot.
    buffer->setSubData(0, 1, bytes.data());
    fixture.context->consumeFrameUpdates(frame);
    QVERIFY(frame->bufferUpdates.empty());
    frame->preRender();
    QCOMPARE(buffer->getUpdatesApplied(), gpu::Size(1));
    fixture.context->executeFrame(frame);
    QCOMPARE(fixture.backend->transfers.size(), size_t(1));
    QCOMPARE(fixture.backend->transfers[0].offset, gpu::Size(0));
    QCOMPARE(fixture.backend->transfers[0].size, gpu::Size(64));
}

void ContextTests::executeFrameCountsAndTimes() {
    Fixture fixture;
    fixture.context->beginFrame();
    auto frame = fixture.context->endFrame();
    fixture.context->executeFrame(frame);
    // Only the timer's own batches ran.
    std::vector<std::string> names;
    for (const auto& command : fixture.backend->log) {
        names.push_back(command.batch);
    }
    QCOMPARE(names, (std::vector<std::string>{"Context::executeFrame::begin", "Context::executeFrame::end"}));
    QCOMPARE(fixture.backend->ids(), (std::vector<uint32_t>{Batch::COMMAND_beginQuery, Batch::COMMAND_endQuery}));
    gpu::ContextStats stats;
    fixture.context->getFrameStats(stats);
    QCOMPARE(stats._DSNumDrawcalls, 0u);

    // A second frame with draws: the earlier query is read back and the counts are this frame's.
    fixture.context->beginFrame();
    gpu::recordFrameBatch("draws", *fixture.context, [](Batch& batch) {
        batch.setPipeline(nullptr);
        batch.draw(gpu::TRIANGLES, 6);
        batch.drawInstanced(4, gpu::TRIANGLES, 3);
    });
    fixture.context->executeFrame(fixture.context->endFrame());
    fixture.context->getFrameStats(stats);
    QCOMPARE(stats._DSNumDrawcalls, 5u);
    QCOMPARE(stats._DSNumAPIDrawcalls, 2u);
    QCOMPARE(stats._DSNumTriangles, 6u);
    QCOMPARE(stats._PSNumSetPipelines, 1u);
    QCOMPARE(fixture.context->getFrameTimerGPUAverage(), 2.0);
    QCOMPARE(fixture.context->getFrameTimerBatchAverage(), 1.0);
}

void ContextTests::executeBatchFlushes() {
    Fixture fixture;
    auto buffer = std::make_shared<gpu::Buffer>(16);
    const uint32_t value = 9;
    buffer->append(value);
    fixture.context->executeBatch("now", [&](Batch& batch) {
        batch.setResourceBuffer(0, buffer);
        batch.setupNamedCalls("named", Batch::NamedBatchFunction());
    });
    QVERIFY(!buffer->isDirty());
    QCOMPARE(fixture.backend->transfers.size(), size_t(1));
    QCOMPARE(fixture.backend->ids(),
             (std::vector<uint32_t>{Batch::COMMAND_setResourceBuffer, Batch::COMMAND_startNamedCall,
                                    Batch::COMMAND_stopNamedCall}));
    QVERIFY_EXCEPTION_THROWN(fixture.context->executeBatch("none", Context::BatchLambda()), std::bad_function_call);
}

void ContextTests::programQueue() {
    Fixture fixture;
    int completions = 0;
    fixture.context->queueProgramSync(
        {(1u << 16) | 2u, (1u << 16) | 3u, (4u << 16) | 2u}, [&] { ++completions; }, 1);
    fixture.context->processProgramSyncQueue();
    fixture.context->processProgramSyncQueue();
    QCOMPARE(fixture.backend->syncedPrograms.size(), size_t(2));
    QCOMPARE(completions, 0);
    fixture.context->processProgramSyncQueue();
    QCOMPARE(completions, 1);
    fixture.context->processProgramSyncQueue();
    QCOMPARE(fixture.backend->syncedPrograms.size(), size_t(3));
    QCOMPARE(fixture.context->getSyncedProgramCount(), size_t(3));
    QCOMPARE(fixture.backend->syncedPrograms[2]->getShaders()[0]->getID(), 4);
    // Zero per step means all at once; queued requests run one after the other.
    fixture.context->queueProgramSync(
        shader::allProgramIds(), [&] { ++completions; }, 0);
    fixture.context->queueProgramSync(
        {(9u << 16) | 9u}, [&] { completions += 10; }, 1);
    fixture.context->processProgramSyncQueue();
    QCOMPARE(completions, 2);
    fixture.context->processProgramSyncQueue();
    QCOMPARE(completions, 12);
}

void ContextTests::frameDestructionRecyclesFramebuffer() {
    std::vector<gpu::FramebufferPointer> recycled;
    auto framebuffer = gpu::Framebuffer::create("out");
    {
        auto frame = std::make_shared<gpu::Frame>();
        frame->framebuffer = framebuffer;
        frame->framebufferRecycler = [&](const gpu::FramebufferPointer& returned) { recycled.push_back(returned); };
    }
    QCOMPARE(recycled.size(), size_t(1));
    QCOMPARE(recycled[0], framebuffer);
    recycled.clear();
    {
        gpu::Frame frame;
        frame.framebuffer = framebuffer;
    }
    // Without a recycler the frame just lets go.
    QVERIFY(recycled.empty());
    QCOMPARE(framebuffer.use_count(), 1l);
}

void ContextTests::dirtyBufferInTwoBatchesOneSnapshot() {
    Fixture fixture;
    auto buffer = std::make_shared<gpu::Buffer>();
    buffer->append(uint32_t(1));
    fixture.context->beginFrame();
    gpu::recordFrameBatch("a", *fixture.context, [&](Batch& batch) { batch.setResourceBuffer(0, buffer); });
    gpu::recordFrameBatch("b", *fixture.context, [&](Batch& batch) { batch.setResourceBuffer(0, buffer); });
    auto frame = fixture.context->endFrame();
    QCOMPARE(frame->bufferUpdates.size(), size_t(1));
    gpu::Frame clean;
    clean.finish();
    QVERIFY(clean.bufferUpdates.empty());
}

void ContextTests::monoCamera() {
    gpu::TransformCamera camera;
    camera._projection = glm::perspective(1.0f, 1.5f, 0.1f, 100.0f);
    camera._viewport = glm::vec4(0.0f, 0.0f, 640.0f, 480.0f);
    Transform view;
    view.setTranslation(glm::vec3(0.0f, 1.0f, 5.0f));
    Transform previousView;
    previousView.setTranslation(glm::vec3(0.0f, 1.0f, 4.0f));
    const glm::mat4 previousProjection = camera._projection;
    const auto result = camera.getMonoCamera(false, view, previousView, previousProjection, glm::vec2(0.5f, 0.25f));
    QCOMPARE(result._projection[2][0], camera._projection[2][0] + 0.5f);
    QCOMPARE(result._projection[2][1], camera._projection[2][1] + 0.25f);
    QCOMPARE(result._viewInverse, view.getMatrix());
    QCOMPARE(glm::vec3(result._view[3]), glm::vec3(0.0f, -1.0f, -5.0f));
    QCOMPARE(result._projectionViewUntranslated[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    QCOMPARE(result._stereoInfo, glm::vec4(0.0f, 0.0f, 1.0f / 640.0f, 1.0f / 480.0f));
    QCOMPARE(glm::vec3(result._previousView[3]), glm::vec3(0.0f, -1.0f, -4.0f));
    // The skybox ignores where the previous view stood.
    const auto skybox = camera.getMonoCamera(true, view, previousView, previousProjection, glm::vec2(0.0f));
    QCOMPARE(glm::vec3(skybox._previousView[3]), glm::vec3(0.0f));
    QCOMPARE(skybox._projection, camera._projection);
}

void ContextTests::eyeCamera() {
    gpu::TransformCamera camera;
    camera._viewport = glm::vec4(0.0f, 0.0f, 200.0f, 100.0f);
    gpu::StereoState stereo;
    stereo._enable = true;
    stereo._eyeViews[1] = glm::translate(glm::mat4(1.0f), glm::vec3(0.032f, 0.0f, 0.0f));
    stereo._eyeProjections[1] = glm::mat4(2.0f);
    Transform view;
    view.setTranslation(glm::vec3(1.0f, 0.0f, 0.0f));
    const auto right = camera.getEyeCamera(1, stereo, gpu::StereoState(), view, view, glm::vec2(0.0f));
    QCOMPARE(right._stereoInfo, glm::vec4(1.0f, 1.0f, 1.0f / 200.0f, 1.0f / 100.0f));
    QCOMPARE(right._projection, glm::mat4(2.0f));
    QVERIFY(std::abs(right._viewInverse[3].x - 1.032f) < 1e-6f);
    QVERIFY(std::abs(right._previousViewInverse[3].x - 1.0f) < 1e-6f);
    stereo._skybox = true;
    const auto sky = camera.getEyeCamera(1, stereo, stereo, view, view, glm::vec2(0.0f));
    QVERIFY(std::abs(sky._viewInverse[3].x - 1.0f) < 1e-6f);
}

void ContextTests::statistics() {
    Context::incrementTextureGPUCount(Context::RESIDENT);
    Context::updateTextureGPUMemSize(Context::RESIDENT, 0, 100);
    Context::incrementTextureGPUCount(Context::EXTERNAL_KIND);
    Context::updateTextureGPUMemSize(Context::EXTERNAL_KIND, 0, 1000);
    Context::incrementBufferGPUCount();
    Context::updateBufferGPUMemSize(0, 10);
    QCOMPARE(Context::getTextureGPUCount(), 1u);
    QCOMPARE(Context::getTextureGPUMemSize(), gpu::Size(100));
    QCOMPARE(Context::getUsedGPUMemSize(), gpu::Size(110));
    Context::updateTextureGPUMemSize(Context::RESIDENT, 100, 40);
    QCOMPARE(Context::getTextureResidentGPUMemSize(), gpu::Size(40));
}

ZORB_TEST_MAIN(ContextTests)
#include "ContextTests.moc"
