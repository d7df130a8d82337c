// The debug overlay jobs: what each records against the recording backend, the records they
// upload, status icons from network values and transitions, light limits, frozen outlines and the
// spatial tree's cell counts.

#include <cstring>
#include <limits>

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "RecordingBackend.h"
#include "TestHome.h"
#include "TestPayload.h"
#include "ViewFrustum.h"
#include "gpu/Buffer.h"
#include "gpu/Context.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "render/DebugDraw.h"
#include "render/Scene.h"
#include "render/TransitionStage.h"
#include "shaders/Shaders.h"

using namespace render;
using zorb::test::TestPayload;
using B = gpu::Batch;
using Ids = std::vector<uint32_t>;

Q_DECLARE_METATYPE(shader::Dialect)
Q_DECLARE_METATYPE(shader::Variant)

namespace {

struct DebugFixture {
    std::shared_ptr<zorb::test::RecordingBackend> backend;
    gpu::ContextPointer gpuContext;
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    RenderArgs args;
    RenderContextPointer context = std::make_shared<RenderContext>();
    std::shared_ptr<std::vector<std::string>> drawn = std::make_shared<std::vector<std::string>>();

    DebugFixture() {
        gpu::Context::setBackendFactory([this] {
            backend = std::make_shared<zorb::test::RecordingBackend>();
            return backend;
        });
        gpuContext = std::make_shared<gpu::Context>();
        args = RenderArgs(gpuContext);
        args._viewport = glm::ivec4(0, 0, 640, 480);
        context->args = &args;
        context->_scene = scene;
    }
    ~DebugFixture() { gpu::Context::setBackendFactory(gpu::Context::BackendFactory()); }

    ItemID add(const AABox& bound, const std::string& name = std::string(), int32_t transition = -2) {
        const auto id = scene->allocateID();
        auto payload = std::make_shared<TestPayload>(1, bound);
        payload->name = name;
        payload->drawLog = drawn;
        Transaction transaction;
        transaction.resetItem(id, payload);
        if (transition != -2) {
            transaction.resetTransitionOnItem(id, transition);
        }
        scene->enqueueTransaction(transaction);
        scene->enqueueFrame();
        scene->processTransactionQueue();
        return id;
    }

    template <class Model, class Input>
    void run(Model& job, const Input& input) {
        job.editInput().template edit<Input>() = input;
        backend->log.clear();
        backend->transfers.clear();
        gpuContext->beginFrame();
        job.run(context);
        gpuContext->executeFrame(gpuContext->endFrame());
        // Only the job's own batches: the frame's timer batches are the context's.
        if (backend) {
            auto& log = backend->log;
            log.erase(std::remove_if(log.begin(), log.end(),
                                     [](const auto& command) { return command.batch.rfind("Context::", 0) == 0; }),
                      log.end());
        }
    }
    Ids ids() const { return backend ? backend->ids() : Ids(); }
};

template <class T, class... A>
std::shared_ptr<typename T::JobModel> makeJob(A&&... args) {
    return T::JobModel::create("job", task::Varying(typename T::Input()), std::forward<A>(args)...);
}

const AABox SKIPPED(glm::vec3(std::numeric_limits<float>::infinity(), 0.0f, 0.0f), 1.0f);

} // namespace

class DebugDrawTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawStatusCommands_data() {
        QTest::addColumn<bool>("showDisplay");
        QTest::addColumn<bool>("showNetwork");
        QTest::addColumn<Ids>("expected");
        const Ids head{B::COMMAND_setViewportTransform, B::COMMAND_setSavedViewProjectionTransform,
                       B::COMMAND_setModelTransform, B::COMMAND_setPipeline};
        const Ids display{B::COMMAND_setUniformBuffer, B::COMMAND_setResourceBuffer, B::COMMAND_draw};
        const Ids middle{B::COMMAND_setResourceBuffer, B::COMMAND_setResourceTexture, B::COMMAND_setPipeline};
        const Ids icons{B::COMMAND_setInputFormat, B::COMMAND_setInputBuffer, B::COMMAND_drawInstanced};
        const Ids tail{B::COMMAND_setResourceTexture};
        const auto join = [](std::initializer_list<Ids> parts) {
            Ids all;
            for (const auto& part : parts) {
                all.insert(all.end(), part.begin(), part.end());
            }
            return all;
        };
        QTest::newRow("nothing shown") << false << false << join({head, middle, tail});
        QTest::newRow("boxes") << true << false << join({head, display, middle, tail});
        QTest::newRow("boxes and icons") << true << true << join({head, display, middle, icons, tail});
    }
    void drawStatusCommands() {
        QFETCH(bool, showDisplay);
        QFETCH(bool, showNetwork);
        QFETCH(Ids, expected);
        DebugFixture fixture;
        const auto id = fixture.add(AABox(glm::vec3(1.0f), 2.0f));
        auto job = makeJob<DrawStatus>(3u, gpu::TexturePointer());
        auto* config = static_cast<DrawStatusConfig*>(job->getConfiguration().get());
        config->setEnabled(true);
        config->setShowDisplay(showDisplay);
        config->setShowNetwork(showNetwork);
        job->applyConfiguration();
        fixture.run(*job, ItemBounds{ItemBound(id, AABox(glm::vec3(1.0f), 2.0f))});
        QCOMPARE(fixture.ids(), expected);
        QCOMPARE(QString::fromStdString(fixture.backend->log.front().batch), QString("DrawStatus::run"));
        // The saved view-projection slot given at construction.
        QCOMPARE(fixture.backend->log[1].cells[0], uint64_t(3));
    }

    void drawStatusRecords() {
        DebugFixture fixture;
        const auto plain = fixture.add(AABox(glm::vec3(0.0f), 1.0f));
        const auto point = fixture.add(AABox(glm::vec3(5.0f), 0.0f));
        const auto skipped = fixture.add(SKIPPED);
        auto payload = std::static_pointer_cast<TestPayload>(fixture.scene->getItem(plain).getPayload());
        payload->addStatusGetter([] { return Item::Status::Value(1.0f, 120.0f, 3); });
        payload->addStatusGetter([] { return Item::Status::Value(0.0f, 0.0f, 4); });

        auto job = makeJob<DrawStatus>(0u, gpu::TexturePointer());
        auto* config = static_cast<DrawStatusConfig*>(job->getConfiguration().get());
        config->setEnabled(true);
        config->setShowNetwork(true);
        config->setShowFade(true);
        job->applyConfiguration();
        fixture.run(*job, ItemBounds{ItemBound(plain, AABox(glm::vec3(0.0f), 1.0f)), ItemBound(skipped, SKIPPED),
                                     ItemBound(point, AABox(glm::vec3(5.0f), 0.0f))});
        const auto& worker = job->get();
        QCOMPARE(int(worker.getBounds().size()), 2);
        QCOMPARE(worker.getBounds()[1].bound.getScale(), glm::vec3(0.1f));
        QCOMPARE(worker.getBounds()[1].bound.getCorner(), glm::vec3(5.0f));
        const auto& first = worker.getInstances()[0];
        QCOMPARE(first.values[0], Item::Status::Value(1.0f, 120.0f, 3).getPackedData());
        QCOMPARE(first.values[1], Item::Status::Value(0.0f, 0.0f, 4).getPackedData());
        // No transition: one value of scale 0, the rest invalid.
        Item::Status::Value faded;
        faded.setScale(0.0f);
        QCOMPARE(first.values[2], faded.getPackedData());
        for (int i = 3; i < 8; ++i) {
            QCOMPARE(first.values[i], Item::Status::Value::INVALID);
        }
        QCOMPARE(worker.getInstances()[1].values[0], faded.getPackedData());
        QCOMPARE(worker.getInstances()[1].boundDim, glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    }

    void drawStatusFadeIcons_data() {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<bool>("freed");
        QTest::addColumn<int>("icon");
        QTest::addColumn<float>("hue");
        QTest::newRow("element enter") << 0 << false << 9 << 180.0f;
        QTest::newRow("element leave") << 1 << false << 8 << 180.0f;
        QTest::newRow("user enter") << 4 << false << 11 << 180.0f;
        QTest::newRow("user leave") << 5 << false << 10 << 180.0f;
        QTest::newRow("other") << 2 << false << 7 << 180.0f;
        QTest::newRow("freed transition") << 0 << true << 9 << 0.0f;
    }
    void drawStatusFadeIcons() {
        QFETCH(int, eventType);
        QFETCH(bool, freed);
        QFETCH(int, icon);
        QFETCH(float, hue);
        DebugFixture fixture;
        auto stage = std::make_shared<TransitionStage>();
        fixture.scene->resetStage(TransitionStage::getName(), stage);
        const auto id = fixture.add(AABox(glm::vec3(0.0f), 1.0f), std::string(), eventType);
        const auto index = fixture.scene->getItem(id).getTransitionId();
        QVERIFY(index >= 0);
        if (freed) {
            stage->freeElement(index);
        }
        auto job = makeJob<DrawStatus>(0u, gpu::TexturePointer());
        auto* config = static_cast<DrawStatusConfig*>(job->getConfiguration().get());
        config->setEnabled(true);
        config->setShowFade(true);
        job->applyConfiguration();
        fixture.run(*job, ItemBounds{ItemBound(id, AABox(glm::vec3(0.0f), 1.0f))});
        QCOMPARE(job->get().getInstances()[0].values[0], Item::Status::Value(1.0f, hue, uint8_t(icon)).getPackedData());
    }

    void drawBounds() {
        DebugFixture fixture;
        auto job = makeJob<DrawBounds>(2u);
        job->getConfiguration()->setEnabled(true);
        fixture.run(*job, ItemBounds{});
        QVERIFY(fixture.ids().empty());

        const ItemBounds items{ItemBound(7, AABox(glm::vec3(1.0f, 2.0f, 3.0f), 4.0f)), ItemBound(9, AABox())};
        fixture.run(*job, items);
        QCOMPARE(fixture.ids(),
                 (Ids{B::COMMAND_setSavedViewProjectionTransform, B::COMMAND_setModelTransform, B::COMMAND_setPipeline,
                      B::COMMAND_setUniformBuffer, B::COMMAND_setResourceBuffer, B::COMMAND_draw}));
        QCOMPARE(fixture.backend->log.back().cells[1], uint64_t(48));
        QVERIFY(!fixture.args._batch);
        // The records go up unchanged, 32 bytes each, and each item gets its own wheel colour.
        const gpu::Buffer* records = nullptr;
        const gpu::Buffer* params = nullptr;
        for (const auto& transfer : fixture.backend->transfers) {
            (transfer.buffer->getSize() == 64 ? records : params) = transfer.buffer;
        }
        QVERIFY(records && params);
        QCOMPARE(std::memcmp(records->getData(), items.data(), 64), 0);
        glm::vec4 colour;
        std::memcpy(&colour, params->getData(), sizeof(colour));
        QCOMPARE(colour, glm::vec4(0.0f, 0.0f, 0.0f, -2.0f));
    }

    void drawLightLimits_data() {
        QTest::addColumn<int>("maxDrawn");
        QTest::addColumn<int>("rendered");
        QTest::newRow("no limit") << -1 << 10;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("above the count") << 20 << 10;
        QTest::newRow("refused negative keeps no limit") << -7 << 10;
    }
    void drawLightLimits() {
        QFETCH(int, maxDrawn);
        QFETCH(int, rendered);
        DebugFixture fixture;
        ItemBounds lights;
        for (int i = 0; i < 10; ++i) {
            lights.emplace_back(fixture.add(AABox(glm::vec3(float(i)), 1.0f), "light" + std::to_string(i)));
        }
        auto job = makeJob<DrawLight>();
        auto* config = static_cast<DrawLightConfig*>(job->getConfiguration().get());
        QVERIFY(config->isEnabled());
        QSignalSpy changed(config, SIGNAL(numDrawnChanged()));
        config->setProperty("maxDrawn", maxDrawn);
        job->applyConfiguration();
        fixture.run(*job, lights);
        QCOMPARE(int(fixture.drawn->size()), rendered);
        QCOMPARE(fixture.drawn->front(), std::string("light0"));
        QCOMPARE(config->property("numDrawn").toInt(), 10);
        QCOMPARE(changed.count(), 1);
    }

    void quadVolumes() {
        DebugFixture fixture;
        ViewFrustum view;
        view.setProjection(60.0f, 1.0f, 0.1f, 100.0f);
        view.calculate();
        fixture.args.pushViewFrustum(view);

        auto box = makeJob<DrawAABox>(glm::vec3(1.0f, 0.0f, 0.0f));
        box->getConfiguration()->setEnabled(true);
        fixture.run(*box, AABox(glm::vec3(1.0f), 0.0f));
        QVERIFY(fixture.ids().empty());
        fixture.run(*box, AABox(glm::vec3(0.0f), 2.0f));
        const Ids expected{
            B::COMMAND_setViewportTransform, B::COMMAND_setStateScissorRect, B::COMMAND_setProjectionTransform,
            B::COMMAND_setViewTransform,     B::COMMAND_setPipeline,         B::COMMAND_setUniformBuffer,
            B::COMMAND_setInputFormat,       B::COMMAND_setInputBuffer,      B::COMMAND_setIndexBuffer,
            B::COMMAND_drawIndexed};
        QCOMPARE(fixture.ids(), expected);
        QCOMPARE(fixture.backend->log.back().cells[1], uint64_t(24));
        const auto points = [&box] {
            std::vector<glm::vec3> result(8);
            std::memcpy(result.data(), box->get().getMeshVertices()->getData(), 96);
            return result;
        };
        const auto drawn = points();
        QCOMPARE(drawn[0], AABox(glm::vec3(0.0f), 2.0f).getVertex(BoxVertex(3)));
        QCOMPARE(drawn[7], AABox(glm::vec3(0.0f), 2.0f).getVertex(BoxVertex(4)));

        // Frozen: a new box records but keeps the old outline.
        auto* config = static_cast<DrawQuadVolumeConfig*>(box->getConfiguration().get());
        config->setProperty("isFrozen", true);
        box->applyConfiguration();
        fixture.run(*box, AABox(glm::vec3(10.0f), 1.0f));
        QCOMPARE(fixture.ids(), expected);
        QCOMPARE(points(), drawn);

        auto frustum = makeJob<DrawFrustum>(glm::vec3(0.0f, 1.0f, 0.0f));
        frustum->getConfiguration()->setEnabled(true);
        fixture.run(*frustum, std::shared_ptr<ViewFrustum>());
        QVERIFY(fixture.ids().empty());
        fixture.run(*frustum, std::make_shared<ViewFrustum>(view));
        QCOMPARE(fixture.backend->log.back().cells[1], uint64_t(32));
        QCOMPARE(DrawAABox::getIndices()._size, gpu::Size(24));
        QCOMPARE(DrawFrustum::getIndices()._size, gpu::Size(32));
    }

    // The outline's colour is bound as uniform buffer 0: the program must read it from there.
    void quadVolumeReadsColourBlock_data() {
        QTest::addColumn<shader::Dialect>("dialect");
        QTest::addColumn<shader::Variant>("variant");
        QTest::newRow("450 mono") << shader::Dialect::glsl450 << shader::Variant::Mono;
        QTest::newRow("450 stereo") << shader::Dialect::glsl450 << shader::Variant::Stereo;
        QTest::newRow("410 mono") << shader::Dialect::glsl410 << shader::Variant::Mono;
        QTest::newRow("410 stereo") << shader::Dialect::glsl410 << shader::Variant::Stereo;
    }
    void quadVolumeReadsColourBlock() {
        QFETCH(shader::Dialect, dialect);
        QFETCH(shader::Variant, variant);
        const auto& program = DrawQuadVolume::getPipeline()->getProgram();
        const auto reflection = program->getReflection(dialect, variant);
        QCOMPARE(reflection.uniformBuffersInverse.count(0), size_t(1));
        QVERIFY(reflection.uniforms.empty());
    }

    // Where each backend binds resource buffer 0: storage binding 0 on 4.5, texture unit 35 on 4.1.
    void itemBoundsResourceBuffer_data() {
        QTest::addColumn<shader::Dialect>("dialect");
        QTest::addColumn<int>("binding");
        QTest::newRow("450") << shader::Dialect::glsl450 << 0;
        QTest::newRow("410") << shader::Dialect::glsl410 << 35;
    }
    void itemBoundsResourceBuffer() {
        QFETCH(shader::Dialect, dialect);
        QFETCH(int, binding);
        const auto program = gpu::Shader::createProgramById(0x0018001F);
        const auto reflection = program->getReflection(dialect, shader::Variant::Mono);
        QCOMPARE(reflection.resourceBuffers.count("ssbo0Buffer"), size_t(1));
        QCOMPARE(int(reflection.resourceBuffers.at("ssbo0Buffer")), binding);
    }

    void itemSelection() {
        DebugFixture fixture;
        const auto a = fixture.add(AABox(glm::vec3(0.0f), 1.0f));
        const auto b = fixture.add(SKIPPED);
        const auto c = fixture.add(AABox(glm::vec3(3.0f), 1.0f));
        ItemSpatialTree::ItemSelection selection;
        selection.insideItems = {a, b};
        selection.partialItems = {c};
        selection.partialSubcellItems = {b};
        auto job = makeJob<DrawItemSelection>(1u);
        auto* config = static_cast<DrawItemSelectionConfig*>(job->getConfiguration().get());
        config->setEnabled(true);
        fixture.run(*job, selection);
        const Ids head{B::COMMAND_setViewportTransform, B::COMMAND_setSavedViewProjectionTransform,
                       B::COMMAND_setModelTransform, B::COMMAND_setPipeline};
        Ids expected = head;
        const Ids list{B::COMMAND_setUniformBuffer, B::COMMAND_setResourceBuffer, B::COMMAND_draw};
        expected.insert(expected.end(), list.begin(), list.end());
        expected.insert(expected.end(), list.begin(), list.end());
        expected.push_back(B::COMMAND_setResourceBuffer);
        QCOMPARE(fixture.ids(), expected);
        QCOMPARE(fixture.backend->log[6].cells[1], uint64_t(24));

        config->setShowPartialItems(false);
        job->applyConfiguration();
        fixture.run(*job, selection);
        expected = head;
        expected.insert(expected.end(), list.begin(), list.end());
        expected.push_back(B::COMMAND_setResourceBuffer);
        QCOMPARE(fixture.ids(), expected);
    }

    void sceneOctree() {
        DebugFixture fixture;
        fixture.add(AABox(glm::vec3(0.0f), 1.0f));
        fixture.add(AABox(glm::vec3(100.0f), 1.0f));
        auto job = makeJob<DrawSceneOctree>(0u);
        auto* config = static_cast<DrawSceneOctreeConfig*>(job->getConfiguration().get());
        config->setEnabled(true);
        ItemSpatialTree::ItemSelection selection;
        for (size_t i = 0; i < fixture.scene->getSpatialTree().getCells().size(); ++i) {
            selection.insideCells.push_back(int32_t(i));
        }
        fixture.run(*job, selection);
        QCOMPARE(config->property("numAllocatedCells").toInt(), int(fixture.scene->getSpatialTree().getCells().size()));
        QVERIFY(config->getNumAllocatedCells() > 2);
        QCOMPARE(config->property("numFreeCells").toInt(), 0);
        QCOMPARE(fixture.ids(), (Ids{B::COMMAND_setViewportTransform, B::COMMAND_setSavedViewProjectionTransform}));

        config->setShowVisibleCells(true);
        config->setShowLODReticle(true);
        job->applyConfiguration();
        fixture.run(*job, selection);
        const auto& cells = job->get().getCells();
        QCOMPARE(int(cells.size()), 2);
        QVERIFY(cells[0].w > 0 && cells[1].w > 0);
        QCOMPARE(fixture.ids(), (Ids{B::COMMAND_setViewportTransform, B::COMMAND_setSavedViewProjectionTransform,
                                     B::COMMAND_setModelTransform, B::COMMAND_setPipeline, B::COMMAND_setUniformBuffer,
                                     B::COMMAND_setInputFormat, B::COMMAND_setInputBuffer, B::COMMAND_drawInstanced,
                                     B::COMMAND_setViewTransform, B::COMMAND_setModelTransform, B::COMMAND_setPipeline,
                                     B::COMMAND_draw}));

        config->setShowVisibleCells(false);
        config->setShowEmptyCells(true);
        job->applyConfiguration();
        fixture.run(*job, selection);
        for (const auto& cell : job->get().getCells()) {
            QVERIFY(cell.w <= 0);
        }
        QCOMPARE(int(job->get().getCells().size()) + 2, int(selection.insideCells.size()));
    }
};

ZORB_TEST_MAIN(DebugDrawTests)
#include "DebugDrawTests.moc"
