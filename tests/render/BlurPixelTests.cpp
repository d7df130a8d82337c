// The Gaussian blur drawn by the GL backends, pixel for pixel against a numpy version of its passes
// run on the same source: taps, border renormalisation, fractional steps, downsampling, the mix
// blend, and the depth-aware pass keeping far neighbours out.

#include "gl/Config.h"

#include <cmath>

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

#include "GLPixels.h"
#include "TestHome.h"
#include "gpu/Batch.h"
#include "gpu/Context.h"
#include "gpu/Framebuffer.h"
#include "gpu/Texture.h"
#include "render/BlurTask.h"

using namespace render;
using zorb::test::GLPixelContext;
using zorb::test::savePng;

namespace {

constexpr int WIDTH = 24;
constexpr int HEIGHT = 20;
// Two steps of 8 bits: the intermediate image is stored in 8 bits and the driver's filtering
// weights are fixed point.
constexpr float TOLERANCE = 2.5f / 255.0f;

const gpu::Sampler LINEAR_CLAMP(gpu::Sampler::FILTER_MIN_MAG_LINEAR_MIP_POINT, gpu::Sampler::WRAP_CLAMP);

// Random texels with a bright square, so both smooth and sharp neighbourhoods are blurred.
QByteArray makeSourceTexels() {
    QRandomGenerator random(17);
    QByteArray texels(WIDTH * HEIGHT * 4, Qt::Uninitialized);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const bool square = x >= 6 && x < 12 && y >= 8 && y < 14;
            for (int c = 0; c < 4; ++c) {
                texels[(y * WIDTH + x) * 4 + c] = char(square ? 250 : random.bounded(0, 160));
            }
        }
    }
    return texels;
}

// Runs the numpy passes; the result is RGBA floats, row 0 at texture coordinate v = 0.
std::vector<float> reference(const QByteArray& texels, const QStringList& options, int pixels) {
    QTemporaryFile source;
    if (!source.open()) {
        return {};
    }
    source.write(texels);
    source.flush();
    QProcess python;
    python.start("/usr/bin/python3",
                 QStringList{QString::fromLocal8Bit(qgetenv("ZORB_TEST_DATA")) + "/blur_reference.py", "--source",
                             source.fileName(), "--width", QString::number(WIDTH), "--height",
                             QString::number(HEIGHT)} +
                     options);
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    const QByteArray out = python.readAllStandardOutput();
    std::vector<float> result(size_t(out.size()) / sizeof(float));
    std::memcpy(result.data(), out.data(), result.size() * sizeof(float));
    if (int(result.size()) != pixels * 4) {
        return {};
    }
    return result;
}

void upload(gpu::gl::GLBackend& backend, const gpu::TexturePointer& texture, GLenum format, GLenum type,
            const void* texels) {
    glBindTexture(GL_TEXTURE_2D, backend.getTextureID(texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->getWidth(), texture->getHeight(), format, type, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Compares every texel; a discarded pixel (NaN in the reference) must keep the cleared colour.
bool matches(const QByteArray& drawn, int width, const std::vector<float>& expected, const QByteArray& kept) {
    for (int i = 0; i < drawn.size(); ++i) {
        const float value = uint8_t(drawn[i]) / 255.0f;
        const float wanted = std::isnan(expected[size_t(i)]) ? uint8_t(kept[i % 4]) / 255.0f : expected[size_t(i)];
        if (std::abs(value - wanted) > TOLERANCE) {
            qWarning("channel %d of pixel (%d, %d): drawn %f, expected %f", i % 4, (i / 4) % width, i / 4 / width,
                     double(value), double(wanted));
            return false;
        }
    }
    return true;
}

uint8_t channel(const QByteArray& texels, int x, int y, int c) {
    return uint8_t(texels[(y * WIDTH + x) * 4 + c]);
}

} // namespace

class BlurPixelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!GLTestTarget::available()) {
            QSKIP("No OpenGL 4.1 context can be made here");
        }
        QVERIFY(_target.open(8));
    }
    void init() { GLTestTarget::clearErrors(); }
    void cleanup() { QCOMPARE(glGetError(), GLenum(GL_NO_ERROR)); }

    void gaussianAgainstReference_data() {
        QTest::addColumn<int>("halfTaps");
        QTest::addColumn<float>("sigma");
        QTest::addColumn<float>("filterScale");
        QTest::addColumn<float>("mix");
        QTest::addColumn<bool>("generateOutput");
        QTest::addColumn<unsigned>("factor");
        struct Case {
            const char* name;
            int halfTaps;
            float sigma;
            float filterScale;
            float mix;
            bool generateOutput;
            unsigned factor;
        };
        const Case cases[] = {
            {"default taps in place", 3, 1.47f, 1.0f, 1.0f, false, 1},
            {"steps between texels", 3, 1.47f, 0.35f, 1.0f, false, 1},
            {"sixteen half taps, mostly past the borders", 16, 5.0f, 1.0f, 1.0f, true, 1},
            {"no half taps pass the image through", 0, 1.47f, 1.0f, 1.0f, true, 1},
            {"half mix over the source", 3, 1.47f, 1.0f, 0.5f, false, 1},
            {"half-size output", 4, 2.0f, 1.0f, 1.0f, true, 2},
        };
        for (const auto& c : cases) {
            QTest::newRow(c.name) << c.halfTaps << c.sigma << c.filterScale << c.mix << c.generateOutput << c.factor;
        }
    }
    void gaussianAgainstReference() {
        QFETCH(int, halfTaps);
        QFETCH(float, sigma);
        QFETCH(float, filterScale);
        QFETCH(float, mix);
        QFETCH(bool, generateOutput);
        QFETCH(unsigned, factor);
        GLPixelContext gpu;
        RenderArgs args(gpu.context);
        auto renderContext = std::make_shared<RenderContext>();
        renderContext->args = &args;

        const QByteArray texels = makeSourceTexels();
        auto source = gpu::Framebuffer::create("source");
        source->setRenderBuffer(
            0, gpu::Texture::createRenderBuffer(gpu::Element::COLOR_RGBA_32, WIDTH, HEIGHT, 1, LINEAR_CLAMP));
        upload(*gpu.backend, source->getRenderBufferTexture(0), GL_RGBA, GL_UNSIGNED_BYTE, texels.constData());

        auto job = BlurGaussian::JobModel::create(
            "blur", task::Varying(BlurGaussian::Input(source, generateOutput, factor, halfTaps, sigma)));
        auto* config = job->getConfiguration().get();
        config->setProperty("filterScale", filterScale);
        config->setProperty("mix", mix);
        job->applyConfiguration();
        gpu.context->beginFrame();
        job->run(renderContext);
        gpu.context->executeFrame(gpu.context->endFrame());

        auto output = job->getOutput();
        const auto result = output.edit<gpu::FramebufferPointer>();
        QVERIFY(result);
        const int width = result->getWidth();
        const int height = result->getHeight();
        QCOMPARE(width, WIDTH / int(factor));
        const QByteArray drawn = gpu.read(result);
        savePng(drawn, width, height, QString("render-blur-%1.png").arg(QTest::currentDataTag()), 8);

        const auto expected =
            reference(texels,
                      {"--half-taps", QString::number(halfTaps), "--sigma", QString::number(sigma), "--filter-scale",
                       QString::number(filterScale), "--mix", QString::number(mix), "--generate-output",
                       QString::number(generateOutput), "--factor", QString::number(factor)},
                      width * height);
        QVERIFY2(!expected.empty(), "the numpy reference did not run");
        QVERIFY(matches(drawn, width, expected, QByteArray(4, 0)));
        // Mix the wrong way round, or no blur at all, would still be near most texels: the square's
        // corner must have moved away from the source.
        if (halfTaps > 0 && factor == 1) {
            QVERIFY(std::abs(int(channel(drawn, 6, 8, 0)) - int(channel(texels, 6, 8, 0))) > 20);
        }
    }

    // One horizontal depth-aware pass: a neighbour at the same depth blurs in, one far behind
    // contributes the centre's colour, and pixels at or past the far depth are left alone.
    void depthAwareAgainstReference() {
        GLPixelContext gpu;
        // A near left part, a far right part, and a band beyond the far limit; rows 8-15 are plain
        // red on the near side and plain blue on the far side.
        QByteArray texels = makeSourceTexels();
        std::vector<float> depths(WIDTH * HEIGHT);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                depths[size_t(y * WIDTH + x)] = y >= 16 ? 100.0f : (x < 12 ? 2.0f : 40.0f);
                if (y >= 8 && y < 16) {
                    texels.replace((y * WIDTH + x) * 4, 4,
                                   x < 12 ? QByteArray("\xc8\x28\x28\xff", 4) : QByteArray("\x28\x28\xc8\xff", 4));
                }
            }
        }
        const auto sourceTexture =
            gpu::Texture::createRenderBuffer(gpu::Element::COLOR_RGBA_32, WIDTH, HEIGHT, 1, LINEAR_CLAMP);
        upload(*gpu.backend, sourceTexture, GL_RGBA, GL_UNSIGNED_BYTE, texels.constData());
        const auto depthTexture = gpu::Texture::createRenderBuffer(gpu::Element(gpu::SCALAR, gpu::F32, gpu::RED), WIDTH,
                                                                   HEIGHT, 1, LINEAR_CLAMP);
        upload(*gpu.backend, depthTexture, GL_RED, GL_FLOAT, depths.data());
        auto target = gpu::Framebuffer::create("target");
        target->setRenderBuffer(
            0, gpu::Texture::createRenderBuffer(gpu::Element::COLOR_RGBA_32, WIDTH, HEIGHT, 1, LINEAR_CLAMP));

        // Near steps of 1.2 texels: no tap lands exactly on the border, where rounding would decide.
        const float filterScale = 1.2f;
        const float perspective = 2.0f;
        const float threshold = 1.0f;
        const float far = 50.0f;
        BlurGaussianDepthAware blur;
        auto& params = *blur.getParameters();
        params.setWidthHeight(WIDTH, HEIGHT, false);
        params.setFilterGaussianTaps(4, 2.0f);
        params.setFilterRadiusScale(filterScale);
        params.setDepthPerspective(perspective);
        params.setDepthThreshold(threshold);
        params.setLinearDepthPosFar(far);
        const glm::vec4 cleared(0.0f, 1.0f, 0.0f, 1.0f);

        gpu.context->beginFrame();
        gpu::recordFrameBatch("depth aware", *gpu.context, [&](gpu::Batch& batch) {
            batch.enableStereo(false);
            batch.setFramebuffer(target);
            batch.setViewportTransform(glm::ivec4(0, 0, WIDTH, HEIGHT));
            batch.clearColorFramebuffer(gpu::Framebuffer::BUFFER_COLOR0, cleared);
            batch.setUniformBuffer(0, params.getBuffer());
            batch.setPipeline(BlurGaussianDepthAware::getBlurHPipeline());
            batch.setResourceTexture(0, sourceTexture);
            batch.setResourceTexture(1, depthTexture);
            batch.draw(gpu::TRIANGLE_STRIP, 4);
        });
        gpu.context->executeFrame(gpu.context->endFrame());
        const QByteArray drawn = gpu.read(target);
        savePng(drawn, WIDTH, HEIGHT, "render-blur-depth-aware.png", 8);

        QTemporaryFile depthFile;
        QVERIFY(depthFile.open());
        depthFile.write(reinterpret_cast<const char*>(depths.data()), qint64(depths.size() * sizeof(float)));
        depthFile.flush();
        const auto expected =
            reference(texels,
                      {"--depth", depthFile.fileName(), "--half-taps", "4", "--sigma", "2", "--filter-scale",
                       QString::number(filterScale), "--perspective", QString::number(perspective), "--depth-threshold",
                       QString::number(threshold), "--far", QString::number(far)},
                      WIDTH * HEIGHT);
        QVERIFY2(!expected.empty(), "the numpy reference did not run");
        const QByteArray green("\x00\xff\x00\xff", 4);
        QVERIFY(matches(drawn, WIDTH, expected, green));
        // Beside the depth edge the other side's texels bring nothing of their own colour.
        QCOMPARE(drawn.mid((10 * WIDTH + 11) * 4, 4), QByteArray("\xc8\x28\x28\xff", 4));
        QCOMPARE(drawn.mid((10 * WIDTH + 12) * 4, 4), QByteArray("\x28\x28\xc8\xff", 4));
        QCOMPARE(drawn.mid((17 * WIDTH + 3) * 4, 4), green);
    }

private:
    GLTestTarget _target;
};

ZORB_TEST_GUI_MAIN(BlurPixelTests)
#include "BlurPixelTests.moc"
