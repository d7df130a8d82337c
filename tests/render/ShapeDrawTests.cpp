// Shape keys and the plumber's table, custom factories, and drawing item lists through it.

#include <QtCore/QDebug>
#include <QtTest/QtTest>

#include "LogCapture.h"
#include "TestHome.h"
#include "TestPayload.h"
#include "gpu/Batch.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "render/DrawTask.h"
#include "render/Scene.h"

using namespace render;
using zorb::test::TestPayload;

namespace {

// A program whose reflection lists the given texture and uniform-buffer bindings.
gpu::ShaderPointer makeProgram(const std::vector<int>& textures, const std::vector<int>& buffers) {
    shader::Source source;
    source.name = "test";
    auto& reflection = source.dialectSources[shader::Dialect(0)][shader::Variant(0)].reflection;
    for (const auto slot : textures) {
        reflection.textures["texture" + std::to_string(slot)] = slot;
    }
    for (const auto slot : buffers) {
        reflection.uniformBuffers["buffer" + std::to_string(slot)] = slot;
    }
    shader::Source pixel;
    pixel.name = "test pixel";
    pixel.dialectSources[shader::Dialect(0)][shader::Variant(0)];
    return gpu::Shader::createProgram(gpu::Shader::createVertex(source), gpu::Shader::createPixel(pixel));
}

QString printed(const ShapeKey& key) {
    QString text;
    QDebug(&text) << key;
    return text.trimmed();
}

struct DrawFixture {
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    RenderArgs args;
    RenderContextPointer context = std::make_shared<RenderContext>();
    gpu::Batch batch;
    std::shared_ptr<std::vector<std::string>> drawn = std::make_shared<std::vector<std::string>>();
    ShapePlumberPointer plumber = std::make_shared<ShapePlumber>();
    ItemBounds items;

    DrawFixture() {
        context->_scene = scene;
        context->args = &args;
        args._batch = &batch;
    }
    void add(const std::string& name, ShapeKey key) {
        const auto id = scene->allocateID();
        auto payload = std::make_shared<TestPayload>(1, AABox(glm::vec3(0.0f), 1.0f), key);
        payload->name = name;
        payload->drawLog = drawn;
        Transaction transaction;
        transaction.resetItem(id, payload);
        scene->enqueueTransaction(transaction);
        scene->enqueueFrame();
        scene->processTransactionQueue();
        items.emplace_back(id);
    }
    size_t pipelineBinds() const {
        size_t count = 0;
        for (const auto command : batch.getCommands()) {
            count += command == gpu::Batch::COMMAND_setPipeline ? 1 : 0;
        }
        return count;
    }
    QString order() const {
        QStringList names;
        for (const auto& name : *drawn) {
            names << QString::fromStdString(name);
        }
        return names.join(',');
    }
};

const ShapeKey K1 = ShapeKey::Builder().withMaterial().build();
const ShapeKey K2 = ShapeKey::Builder().withMaterial().withTangents().build();
const ShapeKey OWN = ShapeKey::Builder::ownPipeline();
const ShapeKey INVALID = ShapeKey::Builder::invalid();

} // namespace

class ShapeDrawTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printing_data() {
        QTest::addColumn<uint32_t>("flags");
        QTest::addColumn<QString>("text");
        const QString allFalse = "[ShapeKey: useMaterial: false hasLightmap: false hasTangents: false isUnlit: false "
                                 "isTranslucent: false isDeformed: false isDualQuatSkinned: false isDepthBiased: false "
                                 "isWireframe: false isCullFace: %1 isFaded: false isMToon: false isTriplanar: false ]";
        QTest::newRow("invalid wins") << (INVALID.getFlags() | OWN.getFlags()) << "[ShapeKey: INVALID]";
        QTest::newRow("own pipeline") << OWN.getFlags() << "[ShapeKey: OWN_PIPELINE]";
        QTest::newRow("empty") << 0u << allFalse.arg("true");
        QTest::newRow("no culling") << (1u << ShapeKey::CULL_FACE_NONE) << allFalse.arg("false");
        QTest::newRow("front culling, custom not printed")
            << ((1u << ShapeKey::CULL_FACE_FRONT) | (3u << 16)) << allFalse.arg("false");
    }
    void printing() {
        QFETCH(uint32_t, flags);
        QFETCH(QString, text);
        QCOMPARE(printed(ShapeKey(flags)), text);
    }

    void enumeratesFreeBits() {
        ShapePlumber plumber;
        const auto filter = ShapeKey::Filter::Builder().withoutDeformed().withoutFade().build();
        plumber.addPipeline(filter, makeProgram({}, {}), std::make_shared<gpu::State>());
        QCOMPARE(plumber.getPipelines().size(), size_t(4096));
        for (const auto& entry : plumber.getPipelines()) {
            QVERIFY(entry.first.isValid() && !entry.first.hasOwnPipeline());
            QVERIFY(!entry.first.isDeformed() && !entry.first.isFaded());
        }
    }

    void overlapsKeepTheFirst() {
        QLoggingCategory::setFilterRules("zorb.render.debug=true");
        zorb::test::LogCapture log;
        ShapePlumber plumber;
        const auto first = makeProgram({}, {});
        plumber.addPipeline(ShapeKey::Filter::Builder().withMaterial().build(), first, nullptr);
        plumber.addPipeline(
            ShapeKey::Filter::Builder().withMaterial().with(ShapeKey::TANGENTS).with(ShapeKey::UNLIT).build(),
            makeProgram({}, {}), nullptr);
        QCOMPARE(plumber.pickPipeline(nullptr, K2)->pipeline->getProgram(), first);
        int repeated = 0;
        for (const auto& text : log.texts()) {
            repeated += text.startsWith("Key already assigned:") ? 1 : 0;
        }
        // Every key of the second filter was already taken.
        QCOMPARE(repeated, 1 << 11);
        QLoggingCategory::setFilterRules("zorb.render.debug=false");
    }

    void locations_data() {
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<bool>("clusters");
        QTest::newRow("translucent filter") << true << true;
        QTest::newRow("opaque filter") << false << false;
    }
    void locations() {
        QFETCH(bool, translucent);
        QFETCH(bool, clusters);
        ShapePlumber plumber;
        auto builder = ShapeKey::Filter::Builder();
        translucent ? builder.withTranslucent() : builder.withOpaque();
        plumber.addPipeline(builder.build(), makeProgram({4, 10}, {0, 3, 10, 11, 12}), nullptr);
        const auto& locations = *plumber.getPipelines().begin()->second->locations;
        QVERIFY(locations.roughnessTextureUnit && locations.fadeMaskTextureUnit);
        QVERIFY(!locations.albedoTextureUnit && !locations.metallicTextureUnit);
        QVERIFY(locations.lightingModelBufferUnit && !locations.materialBufferUnit);
        QVERIFY(locations.skinClusterBufferUnit && locations.deferredFrameTransformBufferUnit);
        QCOMPARE(locations.lightClusterGridBufferUnit, clusters);
        QCOMPARE(locations.lightClusterContentBufferUnit, clusters);
        QCOMPARE(locations.lightClusterFrustumBufferUnit, clusters);
    }

    void missingKeysAreRemembered() {
        QLoggingCategory::setFilterRules("zorb.render.debug=true");
        zorb::test::LogCapture log;
        ShapePlumber plumber;
        QVERIFY(!plumber.pickPipeline(nullptr, K1));
        QCOMPARE(log.texts().filter("Couldn't find a pipeline for").size(), 1);
        QVERIFY(!plumber.pickPipeline(nullptr, ShapeKey::Builder(K1).withCustom(7).build()));
        QVERIFY(
            log.texts().contains("ShapePlumber::Couldn't find a custom pipeline factory for 7 key is: " + printed(K1)));
        QLoggingCategory::setFilterRules("zorb.render.debug=false");
    }

    void customFactories() {
        ShapePlumber::clearCustomFactories();
        int calls = 0;
        const auto program = makeProgram({}, {});
        uint8_t index = 0;
        for (int i = 0; i < 3; ++i) {
            index = ShapePlumber::registerCustomFactory([&](const ShapePlumber&, const ShapeKey&, RenderArgs*) {
                ++calls;
                return std::make_shared<ShapePipeline>(gpu::Pipeline::create(program, nullptr), nullptr);
            });
        }
        QCOMPARE(index, uint8_t(3));
        const auto empty = ShapePlumber::registerCustomFactory([&](const ShapePlumber&, const ShapeKey&, RenderArgs*) {
            ++calls;
            return ShapePipelinePointer();
        });
        QCOMPARE(empty, uint8_t(4));

        DrawFixture fixture;
        ShapePlumber plumber;
        const auto custom = ShapeKey::Builder(K1).withCustom(3).build();
        QVERIFY(plumber.pickPipeline(&fixture.args, custom));
        QVERIFY(plumber.pickPipeline(&fixture.args, custom));
        QCOMPARE(calls, 1);
        QCOMPARE(fixture.pipelineBinds(), size_t(2));
        // A factory that makes nothing leaves no entry to bind; the key then counts as missing.
        const auto none = ShapeKey::Builder(K1).withCustom(4).build();
        QVERIFY(!plumber.pickPipeline(&fixture.args, none));
        QVERIFY(!plumber.pickPipeline(&fixture.args, none));
        QCOMPARE(calls, 2);
        QVERIFY(!plumber.pickPipeline(&fixture.args, ShapeKey::Builder(K1).withCustom(7).build()));
        QCOMPARE(plumber.getPipelines().size(), size_t(1));
    }

    void factoryIndicesRunOut() {
        ShapePlumber::clearCustomFactories();
        for (int i = 1; i <= 255; ++i) {
            QCOMPARE(int(ShapePlumber::registerCustomFactory(nullptr)), i);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing custom pipeline factory 256"));
        QCOMPARE(int(ShapePlumber::registerCustomFactory(nullptr)), 0);
        ShapePlumber::clearCustomFactories();
    }

    void drawOrder_data() {
        QTest::addColumn<bool>("stateSort");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("binds");
        QTest::newRow("one by one") << false << -1 << "own,A,B,C,both" << 3;
        QTest::newRow("grouped, own pipelines last") << true << -1 << "A,C,B,own,both" << 2;
        QTest::newRow("grouped, first three") << true << 3 << "A,B,own" << 2;
        QTest::newRow("one by one, none") << false << 0 << "" << 0;
        QTest::newRow("grouped, more than the list") << true << 50 << "A,C,B,own,both" << 2;
    }
    void drawOrder() {
        QFETCH(bool, stateSort);
        QFETCH(int, maximum);
        QFETCH(QString, order);
        QFETCH(int, binds);
        DrawFixture fixture;
        fixture.plumber->addPipeline(K1, makeProgram({}, {}), nullptr);
        fixture.plumber->addPipeline(K2, makeProgram({}, {}), nullptr);
        fixture.add("own", OWN);
        fixture.add("A", K1);
        fixture.add("B", K2);
        fixture.add("invalid", INVALID);
        fixture.add("C", K1);
        // Both bits: the item draws itself.
        fixture.add("both", ShapeKey(OWN.getFlags() | INVALID.getFlags()));
        if (stateSort) {
            renderStateSortShapes(fixture.context, fixture.plumber, fixture.items, maximum);
        } else {
            renderShapes(fixture.context, fixture.plumber, fixture.items, maximum);
        }
        QCOMPARE(fixture.order(), order);
        QCOMPARE(int(fixture.pipelineBinds()), binds);
        QCOMPARE(fixture.args._itemShapeKey, 0u);
        QVERIFY(!fixture.args._shapePipeline);
    }

    void globalKeyAndItemSetter() {
        DrawFixture fixture;
        int prepared = 0;
        const auto wireframe = ShapeKey::Builder().withWireframe().build();
        fixture.plumber->addPipeline(K1, makeProgram({}, {}), nullptr);
        fixture.plumber->addPipeline(ShapeKey(K1.getFlags() | wireframe.getFlags()), makeProgram({}, {}), nullptr,
                                     nullptr, [&](const ShapePipeline&, RenderArgs* args, const Item&) {
                                         QCOMPARE(args->_itemShapeKey, K1.getFlags() | wireframe.getFlags());
                                         ++prepared;
                                     });
        fixture.add("A", K1);
        renderShapes(fixture.context, fixture.plumber, fixture.items, -1, wireframe);
        renderStateSortShapes(fixture.context, fixture.plumber, fixture.items, -1, wireframe);
        QCOMPARE(prepared, 2);
        renderItems(fixture.context, fixture.items, -1);
        QCOMPARE(fixture.order(), QString("A,A,A"));
    }
};

ZORB_TEST_MAIN(ShapeDrawTests)
#include "ShapeDrawTests.moc"
