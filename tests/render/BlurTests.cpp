// The Gaussian blur: its tap table and parameter block as the shaders read it, the batch it records
// against the recording backend, framebuffer reuse, bad tap counts and factors, and the mix setting.

#include <cstring>

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "RecordingBackend.h"
#include "TestHome.h"
#include "gpu/Context.h"
#include "gpu/Framebuffer.h"
#include "gpu/Pipeline.h"
#include "gpu/State.h"
#include "gpu/Texture.h"
#include "render/BlurTask.h"

using namespace render;
using B = gpu::Batch;

namespace {

// What the shaders read: taps as (offset, weight) pairs from byte 96 of the block.
glm::vec2 tapInBuffer(const BlurParams& params, int index) {
    glm::vec2 tap;
    std::memcpy(&tap, params.getBuffer()._buffer->getData() + 96 + 8 * index, sizeof(tap));
    return tap;
}

glm::vec4 quadrupleInBuffer(const BlurParams& params, size_t offset) {
    glm::vec4 value;
    std::memcpy(&value, params.getBuffer()._buffer->getData() + offset, sizeof(value));
    return value;
}

struct BlurFixture {
    std::shared_ptr<zorb::test::RecordingBackend> backend;
    gpu::ContextPointer gpuContext;
    RenderArgs args;
    RenderContextPointer context = std::make_shared<RenderContext>();
    std::shared_ptr<BlurGaussian::JobModel> job =
        BlurGaussian::JobModel::create("blur", task::Varying(BlurGaussian::Input()));

    BlurFixture() {
        gpu::Context::setBackendFactory([this] {
            backend = std::make_shared<zorb::test::RecordingBackend>();
            return backend;
        });
        gpuContext = std::make_shared<gpu::Context>();
        args = RenderArgs(gpuContext);
        context->args = &args;
    }
    ~BlurFixture() { gpu::Context::setBackendFactory(gpu::Context::BackendFactory()); }

    gpu::FramebufferPointer run(const gpu::FramebufferPointer& source, bool output, unsigned factor, int halfTaps = 3) {
        job->editInput().edit<BlurGaussian::Input>() = BlurGaussian::Input(source, output, factor, halfTaps, 1.47f);
        gpuContext->beginFrame();
        job->run(context);
        gpuContext->executeFrame(gpuContext->endFrame());
        // Only the job's own batches: the frame's timer batches are the context's.
        if (backend) {
            auto& log = backend->log;
            log.erase(std::remove_if(log.begin(), log.end(),
                                     [](const auto& command) { return command.batch.rfind("Context::", 0) == 0; }),
                      log.end());
        }
        auto out = job->getOutput();
        return out.edit<gpu::FramebufferPointer>();
    }
    BlurGaussian& blur() { return job->edit(); }
};

gpu::FramebufferPointer makeSource(uint16_t width, uint16_t height) {
    return gpu::Framebuffer::createWithColorBuffer("source", gpu::Element::COLOR_RGBA_32, width, height);
}

} // namespace

class BlurTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gaussianTaps_data() {
        QTest::addColumn<int>("halfTaps");
        QTest::addColumn<float>("sigma");
        QTest::addColumn<int>("numTaps");
        QTest::addColumn<QList<float>>("weights");
        QTest::newRow("default") << 3 << 1.47f << 7 << QList<float>{1.0f, 0.7934f, 0.3962f, 0.1246f};
        QTest::newRow("no half taps") << 0 << 1.47f << 1 << QList<float>{1.0f};
        QTest::newRow("negative") << -5 << 1.47f << 1 << QList<float>{1.0f};
        QTest::newRow("too many: clamped to the table") << 40 << 2.0f << 33 << QList<float>{1.0f, 0.8825f};
    }
    void gaussianTaps() {
        QFETCH(int, halfTaps);
        QFETCH(float, sigma);
        QFETCH(int, numTaps);
        QFETCH(QList<float>, weights);
        BlurParams params;
        QCOMPARE(params.setFilterGaussianTaps(halfTaps, sigma), numTaps);
        QCOMPARE(params.get().filterInfo.y, float(numTaps));
        QCOMPARE(quadrupleInBuffer(params, 32).y, float(numTaps));
        const int half = (numTaps - 1) / 2;
        QCOMPARE(tapInBuffer(params, 0), glm::vec2(0.0f, 1.0f));
        for (int i = 1; i < weights.size(); ++i) {
            const auto right = tapInBuffer(params, i);
            const auto left = tapInBuffer(params, half + i);
            QCOMPARE(right.x, float(i));
            QCOMPARE(left.x, -float(i));
            QVERIFY2(std::abs(right.y - weights[i]) < 1e-3f, qPrintable(QString::number(right.y)));
            QCOMPARE(left.y, right.y);
        }
        // The pair after the last tap stays zero, up to the padded end of the block.
        if (numTaps < BlurParams::MAX_NUM_TAPS) {
            QCOMPARE(tapInBuffer(params, numTaps), glm::vec2(0.0f));
        }
    }

    void parameterBlock() {
        BlurParams params;
        // std140 can't stride a vec2 array tightly: the shaders read the pairs as 17 quadruples.
        QCOMPARE(int(params.getBuffer()._buffer->getSize()), 368);
        QCOMPARE(int(params.getBuffer()._size), 368);
        QCOMPARE(quadrupleInBuffer(params, 16), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
        QCOMPARE(quadrupleInBuffer(params, 32), glm::vec4(1.0f, 7.0f, 0.0f, 0.0f));
        QCOMPARE(quadrupleInBuffer(params, 48), glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));

        params.setWidthHeight(200, 100, false);
        params.setOutputAlpha(0.25f);
        params.setDepthPerspective(3.0f);
        params.setDepthThreshold(2.0f);
        params.setLinearDepthPosFar(500.0f);
        params.setFilterRadiusScale(0.5f);
        params.setTexcoordTransform({0.1f, 0.2f, 0.3f, 0.4f});
        QCOMPARE(quadrupleInBuffer(params, 0), glm::vec4(200.0f, 100.0f, 0.005f, 0.01f));
        QCOMPARE(quadrupleInBuffer(params, 16), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
        QCOMPARE(quadrupleInBuffer(params, 32), glm::vec4(0.5f, 7.0f, 0.25f, 0.0f));
        QCOMPARE(quadrupleInBuffer(params, 48), glm::vec4(2.0f, 0.0f, 0.0f, 3.0f));
        QCOMPARE(quadrupleInBuffer(params, 64), glm::vec4(200.0f, 100.0f, 0.005f, 0.01f));
        QCOMPARE(quadrupleInBuffer(params, 80), glm::vec4(500.0f, 0.0f, 0.0f, 0.0f));
    }

    void stereoInfoFollowsSize() {
        BlurParams params;
        params.setWidthHeight(64, 32, false);
        QCOMPARE(quadrupleInBuffer(params, 64), glm::vec4(64.0f, 32.0f, 1.0f / 64.0f, 1.0f / 32.0f));
        params.setWidthHeight(128, 32, true);
        QCOMPARE(quadrupleInBuffer(params, 0).x, 128.0f);
        QCOMPARE(quadrupleInBuffer(params, 64).x, 128.0f);
    }

    void recordedPasses_data() {
        QTest::addColumn<bool>("generateOutput");
        QTest::addColumn<unsigned>("factor");
        QTest::addColumn<int>("blurWidth");
        QTest::newRow("in place") << false << 1u << 64;
        QTest::newRow("into an output, half size") << true << 2u << 32;
        QTest::newRow("factor 0 read as 1") << false << 0u << 64;
    }
    void recordedPasses() {
        QFETCH(bool, generateOutput);
        QFETCH(unsigned, factor);
        QFETCH(int, blurWidth);
        BlurFixture fixture;
        const auto source = makeSource(64, 48);
        const auto result = fixture.run(source, generateOutput, factor);

        std::vector<uint32_t> expected{B::COMMAND_setViewportTransform,
                                       B::COMMAND_setUniformBuffer,
                                       B::COMMAND_setFramebuffer,
                                       B::COMMAND_clearFramebuffer,
                                       B::COMMAND_setPipeline,
                                       B::COMMAND_setResourceTexture,
                                       B::COMMAND_draw,
                                       B::COMMAND_setFramebuffer};
        if (generateOutput) {
            expected.push_back(B::COMMAND_clearFramebuffer);
        }
        expected.insert(expected.end(), {B::COMMAND_setPipeline, B::COMMAND_setResourceTexture, B::COMMAND_draw,
                                         B::COMMAND_setResourceTexture, B::COMMAND_setUniformBuffer});
        QCOMPARE(fixture.backend->ids(), expected);
        for (const auto& command : fixture.backend->log) {
            QCOMPARE(QString::fromStdString(command.batch), QString("BlurGaussian::run"));
        }

        const auto& blurring = fixture.blur().getBlurringFramebuffer();
        QCOMPARE(QString::fromStdString(blurring->getName()), QString("blur"));
        QCOMPARE(int(blurring->getWidth()), blurWidth);
        const auto sampler = blurring->getRenderBufferTexture(0)->getSampler();
        QCOMPARE(sampler.getWrapModeU(), gpu::Sampler::WRAP_CLAMP);
        QCOMPARE(sampler.getFilter(), gpu::Sampler::FILTER_MIN_MAG_LINEAR_MIP_POINT);
        if (generateOutput) {
            QVERIFY(result != source);
            QCOMPARE(QString::fromStdString(result->getName()), QString("blurOutput"));
            QCOMPARE(int(result->getWidth()), blurWidth);
        } else {
            QCOMPARE(result, source);
        }
        const auto& info = fixture.blur().getParameters()->get().resolutionInfo;
        QCOMPARE(info.x, float(result->getWidth()));
    }

    void noSourceRecordsNothing() {
        BlurFixture fixture;
        QVERIFY(!fixture.run(nullptr, true, 1));
        QVERIFY(fixture.backend->log.empty());
        QVERIFY(!fixture.blur().getBlurringFramebuffer());
        // The taps still follow the input.
        QCOMPARE(fixture.blur().getParameters()->get().filterInfo.y, 7.0f);
    }

    void sizeChangeRecreatesFramebuffers() {
        BlurFixture fixture;
        const auto first = fixture.run(makeSource(64, 64), true, 1);
        const auto blurring = fixture.blur().getBlurringFramebuffer();
        QCOMPARE(fixture.run(makeSource(64, 64), true, 1), first);
        QCOMPARE(fixture.blur().getBlurringFramebuffer(), blurring);
        const auto second = fixture.run(makeSource(32, 16), true, 1);
        QVERIFY(second != first);
        QVERIFY(fixture.blur().getBlurringFramebuffer() != blurring);
        QCOMPARE(int(second->getHeight()), 16);
        QCOMPARE(int(fixture.blur().getBlurringFramebuffer()->getWidth()), 32);
    }

    void mixBlendsTheHorizontalPass() {
        BlurFixture fixture;
        auto* config = static_cast<BlurGaussianConfig*>(fixture.job->getConfiguration().get());
        QSignalSpy dirty(config, SIGNAL(dirty()));
        const auto program = BlurGaussian::getBlurHPipeline()->getProgram();
        config->setProperty("mix", 0.5f);
        config->setProperty("mix", 0.5f);
        config->setProperty("filterScale", 0.2f);
        QCOMPARE(dirty.count(), 1);
        fixture.job->applyConfiguration();
        fixture.run(makeSource(8, 8), false, 1);
        const auto blend = BlurGaussian::getBlurHPipeline()->getState()->getValues().blendFunction;
        QVERIFY(blend.enabled);
        // The same pass, blended: only the state differs.
        QCOMPARE(BlurGaussian::getBlurHPipeline()->getProgram(), program);
        QCOMPARE(blend.sourceColor, int32_t(gpu::State::SRC_ALPHA));
        QCOMPARE(blend.destAlpha, int32_t(gpu::State::INV_SRC_ALPHA));
        QVERIFY(!BlurGaussian::getBlurVPipeline()->getState()->getValues().blendFunction.enabled);
        QCOMPARE(fixture.blur().getParameters()->get().filterInfo.z, 0.5f);

        config->setProperty("mix", 3.0f);
        fixture.job->applyConfiguration();
        fixture.run(makeSource(8, 8), false, 1);
        QVERIFY(!BlurGaussian::getBlurHPipeline()->getState()->getValues().blendFunction.enabled);
        QCOMPARE(fixture.blur().getParameters()->get().filterInfo.z, 1.0f);
    }

    void depthAwareSharesParameters() {
        auto params = std::make_shared<BlurParams>();
        BlurGaussianDepthAware shared(true, params);
        QCOMPARE(shared.getParameters(), params);
        QVERIFY(shared.generatesOutput());
        BlurGaussianDepthAware own;
        QVERIFY(own.getParameters() && own.getParameters() != params);
        QVERIFY(BlurGaussianDepthAware::getBlurHPipeline() != BlurGaussian::getBlurHPipeline());
    }
};

ZORB_TEST_MAIN(BlurTests)
#include "BlurTests.moc"
