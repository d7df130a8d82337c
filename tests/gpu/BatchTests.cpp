#include <QtTest/QtTest>

#include "LogCapture.h"
#include "TestHome.h"
#include "gpu/Batch.h"
#include "gpu/BufferView.h"
#include "gpu/Framebuffer.h"
#include "gpu/Pipeline.h"
#include "gpu/Query.h"
#include "gpu/Texture.h"

using gpu::Batch;
using Cells = QVector<quint64>;
using Recorder = std::function<void(Batch&)>;
Q_DECLARE_METATYPE(Recorder)

namespace {

Cells cellsOf(const Batch& batch, size_t command) {
    Cells cells;
    const auto range = batch.getParamRange(command);
    for (size_t i = range.first; i < range.second; ++i) {
        cells << batch.getParams()[i]._size();
    }
    return cells;
}

quint64 bits(float value) {
    return quint64(Batch::Param(value)._uint());
}

gpu::TexturePointer texture(gpu::Sampler::Filter filter) {
    return gpu::Texture::create2D(gpu::Element::COLOR_RGBA_32, 4, 4, 1, gpu::Sampler(filter));
}

} // namespace

class BatchTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layouts();
    void commandTable_data();
    void commandTable();
    void storedCells_data();
    void storedCells();
    void commandOffsets();
    void drawCapture();
    void drawcallUniform();
    void objectIndexWrap();
    void cachesDontDeduplicate();
    void samplersBesideTextures();
    void slotWarnings_data();
    void slotWarnings();
    void namedCalls();
    void namedBuffers();
    void finishFrameSnapshotsOnce();
    void flushCopiesNow();
    void clearKeepsCapacitiesAndJitter();
    void sizeMarks();
};

void BatchTests::layouts() {
    QCOMPARE(sizeof(Batch::Param), size_t(8));
    QCOMPARE(sizeof(Batch::DrawCallInfo), size_t(4));
    QCOMPARE(offsetof(Batch::DrawCallInfo, unused), size_t(2));
    QCOMPARE(sizeof(gpu::TransformObject), size_t(256));
    QCOMPARE(offsetof(gpu::TransformObject, _previousModelInverse), size_t(192));
    // A 32-bit cell leaves the upper bytes zero, whatever its sign.
    QCOMPARE(Batch::Param(int32_t(-1))._size(), quint64(0xFFFFFFFF));
    QCOMPARE(Batch::Param(int32_t(-1))._int(), -1);
    QCOMPARE(Batch::Param(1.5f)._float(), 1.5f);
    QCOMPARE(int(Batch::NUM_COMMANDS), 60);
}

void BatchTests::commandTable_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    const char* names[] = {"draw",
                           "drawIndexed",
                           "drawInstanced",
                           "drawIndexedInstanced",
                           "multiDrawIndirect",
                           "multiDrawIndexedIndirect",
                           "setInputFormat",
                           "setInputBuffer",
                           "setIndexBuffer",
                           "setIndirectBuffer",
                           "setModelTransform",
                           "setViewTransform",
                           "setProjectionTransform",
                           "setProjectionJitterEnabled",
                           "setProjectionJitterSequence",
                           "setProjectionJitterScale",
                           "setViewportTransform",
                           "setDepthRangeTransform",
                           "saveViewProjectionTransform",
                           "setSavedViewProjectionTransform",
                           "copySavedViewProjectionTransformToBuffer",
                           "setPipeline",
                           "setStateBlendFactor",
                           "setStateScissorRect",
                           "setUniformBuffer",
                           "setResourceBuffer",
                           "setResourceTexture",
                           "setResourceTextureTable",
                           "setResourceFramebufferSwapChainTexture",
                           "setFramebuffer",
                           "setFramebufferSwapChain",
                           "clearFramebuffer",
                           "blit",
                           "generateTextureMips",
                           "generateTextureMipsWithPipeline",
                           "advance",
                           "beginQuery",
                           "endQuery",
                           "getQuery",
                           "resetStages",
                           "disableContextViewCorrection",
                           "restoreContextViewCorrection",
                           "setContextMirrorViewCorrection",
                           "disableContextStereo",
                           "restoreContextStereo",
                           "runLambda",
                           "startNamedCall",
                           "stopNamedCall",
                           "glUniform1i",
                           "glUniform1f",
                           "glUniform2f",
                           "glUniform3f",
                           "glUniform4f",
                           "glUniform3fv",
                           "glUniform4fv",
                           "glUniform4iv",
                           "glUniformMatrix3fv",
                           "glUniformMatrix4fv",
                           "pushProfileRange",
                           "popProfileRange"};
    for (int id = 0; id < 60; ++id) {
        QTest::newRow(names[id]) << id << QString(names[id]);
    }
}

void BatchTests::commandTable() {
    QFETCH(int, id);
    QFETCH(QString, name);
    QCOMPARE(QString(Batch::COMMAND_NAMES[id]), name);
}

void BatchTests::storedCells_data() {
    QTest::addColumn<Recorder>("record");
    QTest::addColumn<int>("id");
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<int>("dataBytes");
    auto buffer = std::make_shared<gpu::Buffer>();
    auto query = std::make_shared<gpu::Query>(gpu::Query::Handler());
    QTest::newRow("draw") << Recorder([](Batch& b) { b.draw(gpu::TRIANGLES, 36, 0); }) << 0 << Cells{0, 36, 3} << 0;
    QTest::newRow("drawIndexed") << Recorder([](Batch& b) { b.drawIndexed(gpu::LINES, 12, 6); }) << 1 << Cells{6, 12, 1}
                                 << 0;
    QTest::newRow("drawInstanced") << Recorder([](Batch& b) { b.drawInstanced(5, gpu::TRIANGLES, 9, 2, 1); }) << 2
                                   << Cells{1, 2, 9, 3, 5} << 0;
    QTest::newRow("drawIndexedInstanced") << Recorder([](Batch& b) { b.drawIndexedInstanced(5, gpu::LINES, 12, 0, 0); })
                                          << 3 << Cells{0, 0, 12, 1, 5} << 0;
    QTest::newRow("setInputFormat") << Recorder([](Batch& b) { b.setInputFormat(nullptr); }) << 6 << Cells{0} << 0;
    QTest::newRow("setInputBuffer") << Recorder([buffer](Batch& b) { b.setInputBuffer(2, buffer, 16, 12); }) << 7
                                    << Cells{12, 16, 0, 2} << 0;
    QTest::newRow("setIndexBuffer view") << Recorder([buffer](Batch& b) {
        b.setIndexBuffer(gpu::BufferView(buffer, 8, 0, gpu::Element::INDEX_UINT16));
    }) << 8 << Cells{8, 0, quint64(gpu::U16)}
                                         << 0;
    QTest::newRow("setModelTransform") << Recorder([](Batch& b) { b.setModelTransform(Transform()); }) << 10 << Cells{}
                                       << 0;
    QTest::newRow("setIdentityViewTransform")
        << Recorder([](Batch& b) { gpu::setIdentityViewTransform(b); }) << 11 << Cells{0, 0} << 0;
    QTest::newRow("setProjectionTransform")
        << Recorder([](Batch& b) { b.setProjectionTransform(glm::mat4(2.0f)); }) << 12 << Cells{0} << 64;
    QTest::newRow("setProjectionJitterEnabled")
        << Recorder([](Batch& b) { b.setProjectionJitterEnabled(true); }) << 13 << Cells{1} << 0;
    QTest::newRow("setProjectionJitterSequence null")
        << Recorder([](Batch& b) { b.setProjectionJitterSequence(nullptr, 3); }) << 14 << Cells{3, 0} << 24;
    QTest::newRow("setProjectionJitterScale")
        << Recorder([](Batch& b) { b.setProjectionJitterScale(0.5f); }) << 15 << Cells{bits(0.5f)} << 0;
    QTest::newRow("setViewportTransform")
        << Recorder([](Batch& b) { b.setViewportTransform(glm::ivec4(0, 0, 640, 480)); }) << 16 << Cells{0} << 16;
    QTest::newRow("saveViewProjectionTransform")
        << Recorder([](Batch& b) { b.saveViewProjectionTransform(5); }) << 18 << Cells{5} << 0;
    QTest::newRow("copySavedViewProjectionTransformToBuffer")
        << Recorder([buffer](Batch& b) { b.copySavedViewProjectionTransformToBuffer(4, buffer, 32); }) << 20
        << Cells{4, 0, 32} << 0;
    QTest::newRow("setPipeline") << Recorder([](Batch& b) { b.setPipeline(nullptr); }) << 21 << Cells{0} << 0;
    QTest::newRow("setStateScissorRect") << Recorder([](Batch& b) { b.setStateScissorRect(glm::ivec4(1, 2, 3, 4)); })
                                         << 23 << Cells{0} << 16;
    QTest::newRow("setUniformBuffer view")
        << Recorder([buffer](Batch& b) { b.setUniformBuffer(3, gpu::BufferView(buffer, 256, 64)); }) << 24
        << Cells{64, 256, 0, 3} << 0;
    QTest::newRow("setResourceBuffer") << Recorder([buffer](Batch& b) { b.setResourceBuffer(7, buffer); }) << 25
                                       << Cells{0, 7} << 0;
    QTest::newRow("setResourceTexture empty")
        << Recorder([](Batch& b) { b.setResourceTexture(2, gpu::TexturePointer()); }) << 26 << Cells{0, 2, 0} << 0;
    QTest::newRow("setResourceTextureTable")
        << Recorder([](Batch& b) { b.setResourceTextureTable(std::make_shared<gpu::TextureTable>(), 1); }) << 27
        << Cells{0, 1, 0, 1, 2, 3, 4, 5, 6, 7} << 0;
    QTest::newRow("setResourceTextureTable empty")
        << Recorder([](Batch& b) { b.setResourceTextureTable(nullptr, 1); }) << 27 << Cells{0, 1} << 0;
    QTest::newRow("setResourceFramebufferSwapChainTexture")
        << Recorder([](Batch& b) { b.setResourceFramebufferSwapChainTexture(4, nullptr, -1, 2); }) << 28
        << Cells{0, 4, 0xFFFFFFFF, 2, 0} << 0;
    QTest::newRow("setFramebufferSwapChain")
        << Recorder([](Batch& b) { b.setFramebufferSwapChain(nullptr, 1); }) << 30 << Cells{0, 1} << 0;
    QTest::newRow("clearDepthStencilFramebuffer")
        << Recorder([](Batch& b) { b.clearDepthStencilFramebuffer(1.0f, 2, true); }) << 31
        << Cells{1, 2, bits(1.0f), 0, 0, 0, 0, 0xC0000000} << 0;
    QTest::newRow("clearColorFramebuffer")
        << Recorder([](Batch& b) { b.clearColorFramebuffer(0x40000003, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f)); }) << 31
        << Cells{0, 0, bits(1.0f), bits(1.0f), bits(0.75f), bits(0.5f), bits(0.25f), 3} << 0;
    QTest::newRow("clearDepthFramebuffer") << Recorder([](Batch& b) { b.clearDepthFramebuffer(0.5f); }) << 31
                                           << Cells{0, 0, bits(0.5f), 0, 0, 0, 0, 0x40000000} << 0;
    QTest::newRow("blit") << Recorder([](Batch& b) {
        b.blit(nullptr, glm::ivec4(1, 2, 3, 4), nullptr, glm::ivec4(5, 6, 7, 8));
    }) << 32 << Cells{0, 1, 2, 3, 4, 1, 5, 6, 7, 8}
                          << 0;
    QTest::newRow("generateTextureMipsWithPipeline")
        << Recorder([](Batch& b) { b.generateTextureMipsWithPipeline(nullptr, -1); }) << 34 << Cells{0, 0xFFFFFFFF}
        << 0;
    QTest::newRow("advance") << Recorder([](Batch& b) { b.advance(nullptr); }) << 35 << Cells{0} << 0;
    QTest::newRow("endQuery") << Recorder([query](Batch& b) { b.endQuery(query); }) << 37 << Cells{0} << 0;
    QTest::newRow("resetStages") << Recorder([](Batch& b) { b.resetStages(); }) << 39 << Cells{} << 0;
    QTest::newRow("setContextMirrorViewCorrection")
        << Recorder([](Batch& b) { b.setContextMirrorViewCorrection(true); }) << 42 << Cells{1} << 0;
    QTest::newRow("restoreContextStereo") << Recorder([](Batch& b) { b.restoreContextStereo(); }) << 44 << Cells{} << 0;
    QTest::newRow("glUniform1f") << Recorder([](Batch& b) { b._glUniform1f(3, 2.0f); }) << 49 << Cells{bits(2.0f), 3}
                                 << 0;
    QTest::newRow("glUniform2f at -1") << Recorder([](Batch& b) { b._glUniform2f(-1, 1.0f, 2.0f); }) << 50
                                       << Cells{bits(2.0f), bits(1.0f), 0xFFFFFFFF} << 0;
    QTest::newRow("glUniform4f") << Recorder([](Batch& b) { b._glUniform4f(1, 1.0f, 2.0f, 3.0f, 4.0f); }) << 52
                                 << Cells{bits(4.0f), bits(3.0f), bits(2.0f), bits(1.0f), 1} << 0;
    QTest::newRow("glUniform3fv") << Recorder([](Batch& b) { b._glUniform3fv(2, 2, nullptr); }) << 53 << Cells{0, 2, 2}
                                  << 24;
    QTest::newRow("glUniformMatrix3fv") << Recorder([](Batch& b) { b._glUniformMatrix3fv(2, 1, true, nullptr); }) << 56
                                        << Cells{0, 1, 1, 2} << 36;
    QTest::newRow("glUniformMatrix4fv") << Recorder([](Batch& b) { b._glUniformMatrix4fv(0, 2, false, nullptr); }) << 57
                                        << Cells{0, 0, 2, 0} << 128;
    QTest::newRow("glUniform4fv negative count")
        << Recorder([](Batch& b) { b._glUniform4fv(0, -3, nullptr); }) << 54 << Cells{0, 0xFFFFFFFD, 0} << 0;
}

void BatchTests::storedCells() {
    QFETCH(Recorder, record);
    QFETCH(int, id);
    QFETCH(Cells, cells);
    QFETCH(int, dataBytes);
    Batch batch;
    record(batch);
    QCOMPARE(batch.getCommands().size(), size_t(1));
    QCOMPARE(int(batch.getCommands()[0]), id);
    QCOMPARE(cellsOf(batch, 0), cells);
    QCOMPARE(int(batch.getData().size()), dataBytes);
}

void BatchTests::commandOffsets() {
    Batch batch;
    QVERIFY(batch.getCommands().empty() && batch.getCommandOffsets().empty() && batch.getParams().empty());
    batch.draw(gpu::TRIANGLES, 3);
    batch.setPipeline(nullptr);
    batch.draw(gpu::TRIANGLES, 3);
    QCOMPARE(batch.getCommandOffsets(), (Batch::CommandOffsets{0, 3, 4}));
    QCOMPARE(batch.getParams().size(), size_t(7));
    // glUniform1f at a negative location records nothing at all.
    batch._glUniform1f(-1, 1.0f);
    QCOMPARE(batch.getCommands().size(), size_t(3));
    // Values in data are where the cell says.
    batch.setProjectionTransform(glm::mat4(3.0f));
    const size_t offset = size_t(batch.getParams().back()._size());
    glm::mat4 stored;
    std::memcpy(static_cast<void*>(&stored), batch.getData().data() + offset, sizeof(stored));
    QCOMPARE(stored, glm::mat4(3.0f));
}

void BatchTests::drawCapture() {
    Batch batch;
    Transform model;
    model.setTranslation(glm::vec3(1.0f, 2.0f, 3.0f));
    batch.setModelTransform(model);
    batch.draw(gpu::TRIANGLES, 3);
    batch.draw(gpu::TRIANGLES, 3);
    QCOMPARE(batch.getObjects().size(), size_t(1));
    QCOMPARE(batch.getDrawCallInfos().size(), size_t(2));
    QCOMPARE(batch.getDrawCallInfos()[1].index, uint16_t(0));
    Transform previous;
    previous.setTranslation(glm::vec3(0.0f, 2.0f, 3.0f));
    batch.setModelTransform(model, previous);
    batch.drawIndexed(gpu::TRIANGLES, 6);
    QCOMPARE(batch.getObjects().size(), size_t(2));
    QCOMPARE(batch.getDrawCallInfos()[2].index, uint16_t(1));
    const gpu::TransformObject& object = batch.getObjects()[1];
    QCOMPARE(glm::vec3(object._model[3]), glm::vec3(1.0f, 2.0f, 3.0f));
    QCOMPARE(glm::vec3(object._modelInverse[3]), glm::vec3(-1.0f, -2.0f, -3.0f));
    QCOMPARE(glm::vec3(object._previousModel[3]), glm::vec3(0.0f, 2.0f, 3.0f));
    QCOMPARE(glm::vec3(object._previousModelInverse[3]), glm::vec3(0.0f, -2.0f, -3.0f));
    // A first draw without any model transform captures the identity.
    Batch fresh;
    fresh.draw(gpu::POINTS, 1);
    QCOMPARE(fresh.getObjects()[0]._model, glm::mat4(1.0f));
}

void BatchTests::drawcallUniform() {
    Batch batch;
    batch.setDrawcallUniform(7);
    batch.draw(gpu::TRIANGLES, 3);
    batch.draw(gpu::TRIANGLES, 3);
    QCOMPARE(batch.getDrawCallInfos()[0].unused, uint16_t(7));
    QCOMPARE(batch.getDrawCallInfos()[1].unused, uint16_t(0));
}

void BatchTests::objectIndexWrap() {
    zorb::test::LogCapture log;
    Batch batch("crowd");
    for (int i = 0; i < 0x10000 + 2; ++i) {
        batch.setModelTransform(Transform());
        batch.draw(gpu::TRIANGLES, 3);
    }
    // The 16-bit field the shaders read wraps; the batch says so once.
    QCOMPARE(batch.getDrawCallInfos()[0xFFFF].index, uint16_t(0xFFFF));
    QCOMPARE(batch.getDrawCallInfos()[0x10000].index, uint16_t(0));
    QCOMPARE(batch.getDrawCallInfos()[0x10001].index, uint16_t(1));
    const QStringList warnings = log.texts("zorb.gpu");
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings[0].contains("crowd"));
    batch.clear();
    batch.setModelTransform(Transform());
    batch.draw(gpu::TRIANGLES, 3);
    QCOMPARE(log.texts("zorb.gpu").size(), 1);
}

void BatchTests::cachesDontDeduplicate() {
    Batch batch;
    auto shared = texture(gpu::Sampler::FILTER_MIN_MAG_POINT);
    batch.setResourceTexture(0, shared);
    batch.setResourceTexture(1, shared);
    QCOMPARE(batch._textures.size(), size_t(2));
    QCOMPARE(batch._samplers.size(), size_t(2));
    QCOMPARE(cellsOf(batch, 1), (Cells{1, 1, 1}));
}

void BatchTests::samplersBesideTextures() {
    Batch batch;
    auto table = std::make_shared<gpu::TextureTable>();
    table->setTexture(2, texture(gpu::Sampler::FILTER_MIN_MAG_POINT));
    batch.setResourceTexture(0, texture(gpu::Sampler::FILTER_MIN_MAG_LINEAR));
    batch.setResourceTextureTable(table);
    QCOMPARE(batch._samplers.size(), size_t(9));
    QCOMPARE(batch._samplers.get(0).getFilter(), gpu::Sampler::FILTER_MIN_MAG_LINEAR);
    QCOMPARE(batch._samplers.get(3).getFilter(), gpu::Sampler::FILTER_MIN_MAG_POINT);
    QCOMPARE(batch._samplers.get(2), gpu::Sampler());
    // A swap chain texture takes the sampler of the colour buffer it will read.
    auto point = gpu::Framebuffer::createWithColorBuffer("a", gpu::Element::COLOR_RGBA_32, 4, 4);
    auto other = gpu::Framebuffer::create("b");
    other->setRenderBuffer(0, texture(gpu::Sampler::FILTER_ANISOTROPIC));
    auto chain = std::make_shared<gpu::SwapChain>(std::vector<gpu::FramebufferPointer>{point, other});
    batch.setResourceFramebufferSwapChainTexture(0, chain, 1, 0);
    QCOMPARE(batch._samplers.items().back().getFilter(), gpu::Sampler::FILTER_ANISOTROPIC);
    batch.setResourceFramebufferSwapChainTexture(0, chain, 2, 0);
    QCOMPARE(batch._samplers.items().back().getFilter(), gpu::Sampler::FILTER_MIN_MAG_POINT);
    batch.setResourceFramebufferSwapChainTexture(0, chain, 0, 5); // no colour buffer there
    QCOMPARE(batch._samplers.items().back(), gpu::Sampler());
}

void BatchTests::slotWarnings_data() {
    QTest::addColumn<Recorder>("record");
    QTest::addColumn<QString>("warning");
    QTest::newRow("texture 15") << Recorder([](Batch& b) { b.setResourceTexture(15, nullptr); }) << QString();
    QTest::newRow("texture 16") << Recorder([](Batch& b) { b.setResourceTexture(16, nullptr); })
                                << "Slot 16 exceeds max texture count of 16";
    QTest::newRow("uniform 13") << Recorder([](Batch& b) { b.setUniformBuffer(13, nullptr, 0, 0); }) << QString();
    QTest::newRow("uniform 14") << Recorder([](Batch& b) { b.setUniformBuffer(14, nullptr, 0, 0); })
                                << "Slot 14 exceeds max uniform buffer count of 14";
    QTest::newRow("resource buffer 16") << Recorder([](Batch& b) { b.setResourceBuffer(16, nullptr); })
                                        << "Slot 16 exceeds max resources buffer count of 16";
    QTest::newRow("save slot 159") << Recorder([](Batch& b) { b.saveViewProjectionTransform(159); }) << QString();
    QTest::newRow("save slot 160") << Recorder([](Batch& b) { b.setSavedViewProjectionTransform(160); })
                                   << "Transform save slot 160 exceeds max save slot count of 160";
    QTest::newRow("copy save slot") << Recorder([](Batch& b) {
        b.copySavedViewProjectionTransformToBuffer(1000, nullptr, 0);
    }) << "Transform save slot 1000 exceeds max save slot count of 160";
}

void BatchTests::slotWarnings() {
    QFETCH(Recorder, record);
    QFETCH(QString, warning);
    zorb::test::LogCapture log;
    Batch batch;
    record(batch);
    QCOMPARE(batch.getCommands().size(), size_t(1));
    QCOMPARE(log.texts("zorb.gpu"), warning.isEmpty() ? QStringList() : QStringList{warning});
}

void BatchTests::namedCalls() {
    Batch batch;
    int firstCalls = 0;
    int secondCalls = 0;
    batch.setupNamedCalls("beta", [&](Batch& b, Batch::NamedBatchData& data) {
        ++firstCalls;
        QCOMPARE(data.drawCallInfos.size(), size_t(2));
        b.drawInstanced(2, gpu::TRIANGLES, 3);
    });
    batch.setupNamedCalls("beta", [&](Batch&, Batch::NamedBatchData&) { ++secondCalls; });
    batch.setupNamedCalls("alpha", Batch::NamedBatchFunction());
    QVERIFY(batch.getDrawCallInfos().empty());
    QCOMPARE(batch.getNamedData().at("beta").drawCallInfos.size(), size_t(2));

    gpu::Buffer::Updates updates;
    batch.finishFrame(updates);
    QCOMPARE(firstCalls, 1);
    QCOMPARE(secondCalls, 0);
    using C = Batch::Commands;
    QCOMPARE(batch.getCommands(),
             (C{Batch::COMMAND_startNamedCall, Batch::COMMAND_stopNamedCall, Batch::COMMAND_startNamedCall,
                Batch::COMMAND_drawInstanced, Batch::COMMAND_stopNamedCall}));
    QCOMPARE(batch._names.items(), (std::vector<std::string>{"alpha", "beta"}));
    // The instanced draw inside the named call captured nothing of its own.
    QVERIFY(batch.getDrawCallInfos().empty());
    QVERIFY(batch.getCurrentNamedCall().empty());
    QVERIFY(batch.getDrawCallInfoBuffer().empty());
}

void BatchTests::namedBuffers() {
    Batch batch;
    gpu::BufferPointer& fourth = batch.getNamedBuffer("instances", 3);
    QVERIFY(fourth);
    const auto& buffers = batch.getNamedData().at("instances").buffers;
    QCOMPARE(buffers.size(), size_t(4));
    QVERIFY(!buffers[0] && !buffers[1] && !buffers[2]);
    QCOMPARE(fourth->getPages().getPageSize(), gpu::Size(4096));
    QCOMPARE(batch.getNamedBuffer("instances", 3), fourth);
}

void BatchTests::finishFrameSnapshotsOnce() {
    Batch empty;
    gpu::Buffer::Updates updates;
    empty.finishFrame(updates);
    QVERIFY(updates.empty());

    auto buffer = std::make_shared<gpu::Buffer>();
    auto clean = std::make_shared<gpu::Buffer>();
    const uint32_t value = 5;
    buffer->append(value);
    Batch batch;
    batch.setUniformBuffer(0, buffer, 0, 4);
    batch.setResourceBuffer(0, buffer);
    batch.setResourceBuffer(1, clean);
    batch.getNamedBuffer("named")->append(value);
    batch.finishFrame(updates);
    QCOMPARE(updates.size(), size_t(2));
    QCOMPARE(updates[0].buffer, batch.getNamedData().at("named").buffers[0].get());
    QCOMPARE(updates[1].buffer, buffer.get());
}

void BatchTests::flushCopiesNow() {
    auto buffer = std::make_shared<gpu::Buffer>();
    const uint32_t value = 0xABCD;
    buffer->append(value);
    Batch batch;
    batch.setResourceBuffer(0, buffer);
    batch.flush();
    QVERIFY(!buffer->isDirty());
    uint32_t rendered;
    std::memcpy(&rendered, buffer->getRenderSysmem().readData(), 4);
    QCOMPARE(rendered, value);
}

void BatchTests::clearKeepsCapacitiesAndJitter() {
    Batch batch("named");
    batch.setProjectionJitterEnabled(true);
    batch.enableStereo(false);
    batch.enableSkybox(true);
    batch.setDrawcallUniformReset(4);
    for (int i = 0; i < 100; ++i) {
        batch.draw(gpu::TRIANGLES, 3);
    }
    const size_t capacity = batch.getCommands().capacity();
    batch.clear();
    QVERIFY(batch.getCommands().empty() && batch.getParams().empty() && batch.getObjects().empty());
    QCOMPARE(batch.getCommands().capacity(), capacity);
    QVERIFY(batch.getName().empty());
    QVERIFY(batch.isJitterOnProjectionEnabled());
    QVERIFY(batch.isStereoEnabled());
    QVERIFY(!batch.isSkyboxEnabled());
    QVERIFY(batch.isPreviousModelUpdateNeeded());
    batch.draw(gpu::TRIANGLES, 3);
    batch.draw(gpu::TRIANGLES, 3);
    QCOMPARE(batch.getDrawCallInfos()[1].unused, uint16_t(0)); // the reset went back to 0
    batch.restoreProjectionJitter();
    QCOMPARE(cellsOf(batch, 2), (Cells{1}));
}

void BatchTests::sizeMarks() {
    {
        Batch big;
        for (int i = 0; i < 500; ++i) {
            big.resetStages();
        }
        big.setResourceTexture(0, nullptr);
    }
    QVERIFY(Batch::getSizeMark(Batch::MARK_COMMANDS) >= 501);
    QVERIFY(Batch::getSizeMark(Batch::MARK_TEXTURES) >= 1);
    Batch next;
    QVERIFY(next.getCommands().capacity() >= 501);
    QVERIFY(next._textures.capacity() >= 1);
    // Marks only grow.
    { Batch small; }
    QVERIFY(Batch::getSizeMark(Batch::MARK_COMMANDS) >= 501);
}

ZORB_TEST_MAIN(BatchTests)
#include "BatchTests.moc"
