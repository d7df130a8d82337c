#include <cmath>

#include <QtTest/QtTest>

#include "TestHome.h"
#include "gpu/Batch.h"
#include "gpu/Pipeline.h"
#include "gpu/Query.h"
#include "gpu/Shader.h"
#include "gpu/State.h"

using gpu::Shader;
using gpu::State;

using StateChange = std::function<void(State&)>;
Q_DECLARE_METATYPE(StateChange)

class ShaderTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void programsAreSharedWhileHeld();
    void misusedStagesGiveNoProgram();
    void programReflection();
    void signatureBits_data();
    void signatureBits();
    void signatureFollowsTheValue();
    void rangeTimer();
};

void ShaderTests::programsAreSharedWhileHeld() {
    const uint32_t id = (3u << 16) | 7u;
    auto program = Shader::createProgramById(id);
    QVERIFY(program && program->isProgram());
    QCOMPARE(program->getShaders().size(), size_t(2));
    QCOMPARE(program->getShaders()[0]->getID(), 3);
    QCOMPARE(program->getShaders()[0]->getType(), Shader::VERTEX);
    QCOMPARE(program->getShaders()[1]->getID(), 7);
    QCOMPARE(program->getShaders()[1]->getType(), Shader::PIXEL);
    QCOMPARE(Shader::createProgramById(id), program);

    std::weak_ptr<Shader> first = program;
    program.reset();
    QVERIFY(first.expired());
    auto again = Shader::createProgramById(id);
    QVERIFY(again);
    QCOMPARE(Shader::createProgramById(id), again);
    // Records made from a source are never cached and keep no id.
    auto loose = Shader::createVertex(Shader::sourceForId(3));
    QCOMPARE(loose->getID(), -1);
    QVERIFY(loose != Shader::createVertex(Shader::sourceForId(3)));
}

void ShaderTests::misusedStagesGiveNoProgram() {
    auto vertex = Shader::createVertex(11u);
    auto pixel = Shader::createPixel(12u);
    QVERIFY(!Shader::createOrReuseProgramShader(Shader::PROGRAM, pixel, nullptr, vertex));
    QVERIFY(!Shader::createOrReuseProgramShader(Shader::PROGRAM, nullptr, nullptr, pixel));
    QVERIFY(!Shader::createOrReuseProgramShader(Shader::PROGRAM, vertex, pixel, pixel));
    auto geometry = std::make_shared<Shader>(Shader::GEOMETRY, Shader::sourceForId(13));
    auto withGeometry = Shader::createOrReuseProgramShader(Shader::PROGRAM, vertex, geometry, pixel);
    QVERIFY(withGeometry);
    QCOMPARE(withGeometry->getShaders().size(), size_t(3));
    QVERIFY(withGeometry != Shader::createOrReuseProgramShader(Shader::PROGRAM, vertex, nullptr, pixel));
}

void ShaderTests::programReflection() {
    shader::Source vertexSource;
    vertexSource.dialectSources[shader::Dialect::glsl450][shader::Variant::Mono].reflection.inputs = {
        {"inPosition", 0}};
    vertexSource.dialectSources[shader::Dialect::glsl450][shader::Variant::Mono].reflection.outputs = {{"_varying", 0}};
    vertexSource.dialectSources[shader::Dialect::glsl450][shader::Variant::Mono].reflection.uniformBuffers = {
        {"cameraBuffer", 15}};
    shader::Source pixelSource;
    pixelSource.dialectSources[shader::Dialect::glsl450][shader::Variant::Mono].reflection.inputs = {{"_varying", 0}};
    pixelSource.dialectSources[shader::Dialect::glsl450][shader::Variant::Mono].reflection.outputs = {{"outColor", 0}};
    pixelSource.dialectSources[shader::Dialect::glsl450][shader::Variant::Mono].reflection.textures = {{"albedo", 0}};
    auto program = Shader::createProgram(Shader::createVertex(vertexSource), Shader::createPixel(pixelSource));
    const shader::Reflection reflection = program->getReflection();
    QCOMPARE(reflection.inputs, (shader::LocationMap{{"inPosition", 0}}));
    QCOMPARE(reflection.outputs, (shader::LocationMap{{"outColor", 0}}));
    QCOMPARE(reflection.uniformBuffers.at("cameraBuffer"), 15);
    QCOMPARE(reflection.textures.at("albedo"), 0);
}

void ShaderTests::signatureBits_data() {
    QTest::addColumn<int>("bit");
    QTest::addColumn<StateChange>("change");
    using F = StateChange;
    QTest::newRow("fill") << 0 << F([](State& s) { s.setFillMode(State::FILL_LINE); });
    QTest::newRow("cull") << 1 << F([](State& s) { s.setCullMode(State::CULL_BACK); });
    QTest::newRow("front face") << 2 << F([](State& s) { s.setFrontFaceClockwise(true); });
    QTest::newRow("depth clip") << 3 << F([](State& s) { s.setDepthClipEnable(true); });
    QTest::newRow("scissor") << 4 << F([](State& s) { s.setScissorEnable(true); });
    QTest::newRow("multisample") << 5 << F([](State& s) { s.setMultisampleEnable(false); });
    QTest::newRow("antialiased lines") << 6 << F([](State& s) { s.setAntialiasedLineEnable(false); });
    QTest::newRow("offset factor") << 7 << F([](State& s) { s.setDepthBias(1.0f); });
    QTest::newRow("offset units NaN") << 8 << F([](State& s) { s.setDepthBiasSlopeScale(std::nanf("")); });
    QTest::newRow("depth test") << 9 << F([](State& s) { s.setDepthTest(true, true, gpu::LESS_EQUAL); });
    QTest::newRow("stencil activation") << 10 << F([](State& s) { s.setStencilActivation({0xFF, 0x0F, false}); });
    QTest::newRow("stencil front") << 11 << F([](State& s) {
        State::StencilTest test;
        test.reference = 1;
        s.setStencilTestFront(test);
    });
    QTest::newRow("stencil back") << 12 << F([](State& s) {
        State::StencilTest test;
        test.passOp = State::STENCIL_OP_REPLACE;
        s.setStencilTestBack(test);
    });
    QTest::newRow("sample mask") << 13 << F([](State& s) { s.setSampleMask(1); });
    QTest::newRow("alpha to coverage") << 14 << F([](State& s) { s.setAlphaToCoverageEnable(true); });
    QTest::newRow("blend") << 15 << F([](State& s) {
        State::BlendFunction blend;
        blend.enabled = true;
        s.setBlendFunction(blend);
    });
    QTest::newRow("colour mask") << 16 << F([](State& s) { s.setColorWriteMask(State::WRITE_RED); });
}

void ShaderTests::signatureBits() {
    QFETCH(int, bit);
    QFETCH(StateChange, change);
    State state;
    QVERIFY(state.getSignature().none());
    change(state);
    QCOMPARE(state.getSignature().to_ulong(), 1ul << bit);
    QCOMPARE(state.getStamp(), gpu::Stamp(1));
    QCOMPARE(State::computeSignature(state.getValues()), state.getSignature());
}

void ShaderTests::signatureFollowsTheValue() {
    State state;
    state.setCullMode(State::CULL_BACK);
    QVERIFY(state.getSignature().test(State::CULL_MODE));
    state.setCullMode(State::CULL_NONE);
    QVERIFY(!state.getSignature().test(State::CULL_MODE));
    QCOMPARE(state.getStamp(), gpu::Stamp(2));
    QVERIFY(State::computeSignature(State::Data()).none());
}

void ShaderTests::rangeTimer() {
    gpu::RangeTimer timer("frame");
    gpu::Batch batch;
    timer.end(batch); // before any begin: nothing
    QVERIFY(batch.getCommands().empty());

    timer.begin(batch);
    timer.end(batch);
    QCOMPARE(timer.getHeadIndex(), 0);
    QCOMPARE(timer.getTailIndex(), 0);
    QCOMPARE(batch.getCommands(), (gpu::Batch::Commands{gpu::Batch::COMMAND_beginQuery, gpu::Batch::COMMAND_endQuery}));

    // From the second frame on the oldest outstanding query is read back.
    timer.begin(batch);
    timer.end(batch);
    QCOMPARE(batch.getCommands().back(), uint32_t(gpu::Batch::COMMAND_getQuery));
    QCOMPARE(batch._queries.items().back(), timer.getQuery(0));

    QCOMPARE(timer.getGPUAverage(), 0.0);
    timer.getQuery(0)->triggerReturnHandler(2000000, 500000);
    QCOMPARE(timer.getGPUAverage(), 2.0);
    QCOMPARE(timer.getBatchAverage(), 0.5);
    QCOMPARE(timer.getTailIndex(), 1);
    timer.getQuery(1)->triggerReturnHandler(4000000, 500000);
    QCOMPARE(timer.getGPUAverage(), 2.25);
}

ZORB_TEST_MAIN(ShaderTests)
#include "ShaderTests.moc"
