// Framebuffer mirrors and the output stage on a real driver: render to texture, clears, blits,
// swap chains.

#include "gl/Config.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include "GLTestTarget.h"
#include "TestHome.h"
#include "gpu/Batch.h"
#include "gpu/Framebuffer.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "gpu/Texture.h"
#include "gpu/gl/GLFramebuffer.h"
#include "gpu/gl41/GL41Backend.h"
#include "gpu/gl45/GL45Backend.h"

using namespace gpu;
using GLBackend = gpu::gl::GLBackend;

namespace {

constexpr int SIZE = 64;
// Vertex shader 4 places the corners of a unit quad by vertex index; pixel shader 8 paints the colour
// at uniform location 8, pixel shader 11 samples the texture at slot 0.
constexpr uint32_t UNIT_QUAD_COLOR_PROGRAM = (4u << 16) | 8u;
constexpr uint32_t TEXTURED_QUAD_PROGRAM = (5u << 16) | 11u;

std::shared_ptr<GLBackend> makeBackend(bool gl45) {
    return makeTestBackend(gl45);
}

const Sampler NEAREST(Sampler::FILTER_MIN_MAG_POINT, Sampler::WRAP_CLAMP);

TexturePointer colorTexture() {
    return Texture::createRenderBuffer(Element::COLOR_RGBA_32, SIZE, SIZE, 1, NEAREST);
}

FramebufferPointer makeFramebuffer(int colors, bool depthStencil = false) {
    auto framebuffer = Framebuffer::create("target");
    for (int i = 0; i < colors; ++i) {
        framebuffer->setRenderBuffer(uint32_t(i), colorTexture());
    }
    if (depthStencil) {
        framebuffer->setDepthStencilBuffer(
            Texture::createRenderBuffer(Element::DEPTH24_STENCIL8, SIZE, SIZE, 1, NEAREST), Element::DEPTH24_STENCIL8);
    }
    return framebuffer;
}

// The RGBA of one pixel of a colour attachment, as 0xAARRGGBB.
QRgb colorAt(GLBackend& backend, const FramebufferPointer& framebuffer, int attachment, int x, int y) {
    uint8_t rgba[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backend.getFramebufferID(framebuffer));
    glReadBuffer(GL_COLOR_ATTACHMENT0 + attachment);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
}

const QRgb OPAQUE_RED = qRgb(255, 0, 0);
const QRgb OPAQUE_GREEN = qRgb(0, 255, 0);
const QRgb OPAQUE_BLUE = qRgb(0, 0, 255);
const QRgb OPAQUE_BLACK = qRgb(0, 0, 0);

} // namespace

class GLFramebufferTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void versions_data();
    void renderThenSample_data() { versions_data(); }
    void renderThenSample();
    void mirrorFollowsStamps_data() { versions_data(); }
    void mirrorFollowsStamps();
    void clearChosenAttachments_data() { versions_data(); }
    void clearChosenAttachments();
    void clearDepthStencilPastWriteMasks_data() { versions_data(); }
    void clearDepthStencilPastWriteMasks();
    void scissoredClear_data();
    void scissoredClear();
    void blitKeepsDrawTarget_data() { versions_data(); }
    void blitKeepsDrawTarget();
    void swapChainAdvances_data() { versions_data(); }
    void swapChainAdvances();
    void commandsBeforeFirstBindKeepTarget_data() { versions_data(); }
    void commandsBeforeFirstBindKeepTarget();
    void mipsDrawnWithPipeline_data() { versions_data(); }
    void mipsDrawnWithPipeline();
    void clearReachesArrayLayer_data() { versions_data(); }
    void clearReachesArrayLayer();
    void incompleteFramebufferWarns_data() { versions_data(); }
    void incompleteFramebufferWarns();
    void downloadRefusals();
    void multisampleAttachment_data() { versions_data(); }
    void multisampleAttachment();
    void stereoClearWithoutScissor_data();
    void stereoClearWithoutScissor();
    void swapChainStandIn_data() { versions_data(); }
    void swapChainStandIn();
    void resetEnablesSRGB();

private:
    GLTestTarget _target;
};

void GLFramebufferTests::initTestCase() {
    if (!GLTestTarget::available()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
    QVERIFY(_target.open(SIZE));
}

void GLFramebufferTests::init() {
    GLTestTarget::clearErrors();
}

void GLFramebufferTests::cleanup() {
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GLFramebufferTests::versions_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLFramebufferTests::renderThenSample() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto framebuffer = makeFramebuffer(1);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};

    Batch first("to texture");
    first.setFramebuffer(framebuffer);
    first.setViewportTransform(glm::ivec4(0, 0, SIZE, SIZE));
    first.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    first.setPipeline(Pipeline::create(Shader::createProgramById(UNIT_QUAD_COLOR_PROGRAM), std::make_shared<State>()));
    first._glUniform4f(8, red[0], red[1], red[2], red[3]);
    first.draw(TRIANGLES, 3);
    backend->render(first);
    QImage drawn(SIZE, SIZE, QImage::Format_ARGB32);
    backend->downloadFramebuffer(framebuffer, glm::ivec4(0, 0, SIZE, SIZE), drawn);

    // The second pass draws the attachment into the context's target, texel for pixel.
    _target.bind();
    backend->syncCache();
    Batch second("sample");
    second.setViewportTransform(glm::ivec4(0, 0, SIZE, SIZE));
    second.clearColorFramebuffer(1, glm::vec4(0.0f));
    second.setPipeline(Pipeline::create(Shader::createProgramById(TEXTURED_QUAD_PROGRAM), std::make_shared<State>()));
    second.setResourceTexture(0, framebuffer->getRenderBufferTexture(0));
    second.draw(TRIANGLE_STRIP, 4);
    backend->render(second);
    QImage sampled(SIZE, SIZE, QImage::Format_ARGB32);
    backend->downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE, SIZE), sampled);
    sampled.mirrored().save(QDir::temp().filePath(QStringLiteral("gpu-gl-to-texture-%1.png").arg(backend->getName())));

    int reds = 0;
    int blues = 0;
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            reds += drawn.pixel(x, y) == OPAQUE_RED;
            blues += drawn.pixel(x, y) == OPAQUE_BLUE;
        }
    }
    QVERIFY(reds > 0);
    QVERIFY(blues > 0);
    QCOMPARE(reds + blues, SIZE * SIZE);
    QCOMPARE(sampled, drawn);
    backend->shutdown();
}

void GLFramebufferTests::mirrorFollowsStamps() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    QCOMPARE(backend->getFramebufferID(nullptr), 0u);
    QCOMPARE(backend->getFramebufferID(Framebuffer::create("empty")), 0u);

    auto framebuffer = makeFramebuffer(1);
    const uint32_t name = backend->getFramebufferID(framebuffer);
    QVERIFY(name != 0);
    auto* object = dynamic_cast<gpu::gl::GLFramebuffer*>(framebuffer->getGPUObject());
    QVERIFY(object);
    QVERIFY(object->checkStatus());
    QCOMPARE(object->_colorBuffers, std::vector<uint32_t>{GL_COLOR_ATTACHMENT0});

    auto attached = [&](GLenum attachment) {
        GLint texture = 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, name);
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &texture);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return uint32_t(texture);
    };
    QCOMPARE(attached(GL_COLOR_ATTACHMENT0), backend->getTextureID(framebuffer->getRenderBufferTexture(0)));

    // A new texture in a slot, a new slot and a depth-stencil buffer each reach GL; the mirror stays.
    framebuffer->setRenderBuffer(0, colorTexture());
    framebuffer->setRenderBuffer(2, colorTexture());
    framebuffer->setDepthStencilBuffer(Texture::createRenderBuffer(Element::DEPTH24_STENCIL8, SIZE, SIZE, 1, NEAREST),
                                       Element::DEPTH24_STENCIL8);
    QCOMPARE(backend->getFramebufferID(framebuffer), name);
    QCOMPARE(framebuffer->getGPUObject(), static_cast<GPUObject*>(object));
    QCOMPARE(attached(GL_COLOR_ATTACHMENT0), backend->getTextureID(framebuffer->getRenderBufferTexture(0)));
    QCOMPARE(attached(GL_COLOR_ATTACHMENT2), backend->getTextureID(framebuffer->getRenderBufferTexture(2)));
    QCOMPARE(attached(GL_DEPTH_STENCIL_ATTACHMENT),
             backend->getTextureID(framebuffer->getDepthStencilBuffer()._texture));
    QCOMPARE(object->_colorBuffers, (std::vector<uint32_t>{GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT2}));
    QVERIFY(object->checkStatus());

    // The name goes back to the backend and is deleted a frame later.
    framebuffer.reset();
    QVERIFY(glIsFramebuffer(name));
    backend->recycle();
    backend->recycle();
    QVERIFY(!glIsFramebuffer(name));
    backend->shutdown();
}

void GLFramebufferTests::clearChosenAttachments() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto framebuffer = makeFramebuffer(3);
    Batch batch("clear");
    batch.setFramebuffer(framebuffer);
    batch.clearColorFramebuffer(0x7, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    batch.clearColorFramebuffer(0x5, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    backend->render(batch);
    QCOMPARE(colorAt(*backend, framebuffer, 0, 5, 5), OPAQUE_RED);
    QCOMPARE(colorAt(*backend, framebuffer, 1, 5, 5), OPAQUE_BLACK);
    QCOMPARE(colorAt(*backend, framebuffer, 2, 5, 5), OPAQUE_RED);
    // The framebuffer's own draw buffers are back.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backend->getFramebufferID(framebuffer));
    for (int i = 0; i < 3; ++i) {
        GLint buffer = 0;
        glGetIntegerv(GL_DRAW_BUFFER0 + i, &buffer);
        QCOMPARE(buffer, GLint(GL_COLOR_ATTACHMENT0 + i));
    }
    backend->shutdown();
}

void GLFramebufferTests::clearDepthStencilPastWriteMasks() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto framebuffer = makeFramebuffer(1, true);
    // Writes off for both: the clear must still reach the buffers and leave the masks as they were.
    backend->do_setStateDepthTest(State::DepthTest{false, true, gpu::LESS});
    backend->do_setStateStencil(State::StencilActivation{0, 0, true}, State::StencilTest(), State::StencilTest());
    Batch batch("clear");
    batch.setFramebuffer(framebuffer);
    batch.clearFramebuffer(Framebuffer::BUFFER_COLOR0 | Framebuffer::BUFFER_DEPTHSTENCIL,
                           glm::vec4(0.0f, 1.0f, 0.0f, 1.0f), 0.25f, 7);
    backend->render(batch);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, backend->getFramebufferID(framebuffer));
    float depth = 0.0f;
    uint8_t stencil = 0;
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glReadPixels(3, 3, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    QVERIFY(qAbs(depth - 0.25f) < 1e-4f);
    QCOMPARE(int(stencil), 7);
    QCOMPARE(colorAt(*backend, framebuffer, 0, 3, 3), OPAQUE_GREEN);
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    GLint stencilWrites = -1;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilWrites);
    QCOMPARE(depthWrites, GLboolean(GL_FALSE));
    QCOMPARE(stencilWrites & 0xFF, 0);
    // Set outside a pipeline, so no reset of stages would undo them.
    backend->do_setStateDepthTest(State::DepthTest());
    backend->do_setStateStencil(State::StencilActivation(), State::StencilTest(), State::StencilTest());
    backend->shutdown();
}

void GLFramebufferTests::scissoredClear_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<bool>("scissorOn");
    QTest::newRow("4.1, scissor off") << false << false;
    QTest::newRow("4.1, scissor on") << false << true;
    QTest::newRow("4.5, scissor off") << true << false;
    QTest::newRow("4.5, scissor on") << true << true;
}

void GLFramebufferTests::scissoredClear() {
    QFETCH(bool, gl45);
    QFETCH(bool, scissorOn);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    backend->do_setStateScissorEnable(scissorOn);
    auto framebuffer = makeFramebuffer(1);
    Batch batch("clear");
    batch.setFramebuffer(framebuffer);
    batch.setStateScissorRect(glm::ivec4(0, 0, SIZE, SIZE));
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    batch.setStateScissorRect(glm::ivec4(0, 0, 16, 16));
    batch.clearColorFramebuffer(1, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), true);
    backend->render(batch);
    QCOMPARE(colorAt(*backend, framebuffer, 0, 8, 8), OPAQUE_RED);
    QCOMPARE(colorAt(*backend, framebuffer, 0, 40, 40), OPAQUE_BLACK);
    QCOMPARE(bool(glIsEnabled(GL_SCISSOR_TEST)), scissorOn);
    backend->do_setStateScissorEnable(false);
    backend->shutdown();
}

void GLFramebufferTests::blitKeepsDrawTarget() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto source = makeFramebuffer(1);
    auto destination = makeFramebuffer(1);
    auto current = makeFramebuffer(1);
    Batch batch("blit");
    batch.setFramebuffer(source);
    batch.clearColorFramebuffer(1, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    batch.setFramebuffer(destination);
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    batch.setFramebuffer(current);
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    batch.blit(source, glm::ivec4(0, 0, SIZE / 2, SIZE / 2), destination, glm::ivec4(SIZE / 2, SIZE / 2, SIZE, SIZE));
    // Still drawing into the framebuffer set before the blit.
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    backend->render(batch);
    QCOMPARE(colorAt(*backend, destination, 0, 48, 48), OPAQUE_RED);
    QCOMPARE(colorAt(*backend, destination, 0, 8, 8), OPAQUE_BLUE);
    QCOMPARE(colorAt(*backend, destination, 0, 48, 8), OPAQUE_BLUE);
    QCOMPARE(colorAt(*backend, current, 0, 8, 8), OPAQUE_GREEN);
    QCOMPARE(colorAt(*backend, source, 0, 8, 8), OPAQUE_RED);
    backend->shutdown();
}

void GLFramebufferTests::swapChainAdvances() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    const std::vector<FramebufferPointer> ring{makeFramebuffer(1), makeFramebuffer(1), makeFramebuffer(1)};
    auto chain = std::make_shared<SwapChain>(ring);
    const glm::vec4 colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    Batch batch("ring");
    // The fourth clear lands on the first framebuffer again; an offset of 1 looks one ahead.
    for (const auto& color : colors) {
        batch.setFramebufferSwapChain(chain, 0);
        batch.clearColorFramebuffer(1, color);
        batch.advance(chain);
    }
    batch.setFramebufferSwapChain(chain, 1);
    batch.clearColorFramebuffer(1, glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
    backend->render(batch);
    QCOMPARE(int(chain->getCurrentIndex()), 1);
    QCOMPARE(colorAt(*backend, ring[0], 0, 1, 1), OPAQUE_BLACK);
    QCOMPARE(colorAt(*backend, ring[1], 0, 1, 1), OPAQUE_GREEN);
    QCOMPARE(colorAt(*backend, ring[2], 0, 1, 1), qRgb(255, 255, 255));
    backend->shutdown();
}

void GLFramebufferTests::commandsBeforeFirstBindKeepTarget() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto framebuffer = makeFramebuffer(1);
    // The transfer pass sees the batch's framebuffer first; the clear before it still goes to the
    // target bound when the batch started.
    Batch batch("late bind");
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    batch.setFramebuffer(framebuffer);
    batch.clearColorFramebuffer(1, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    backend->render(batch);
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    backend->downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE, SIZE), image);
    QCOMPARE(image.pixel(4, 4), OPAQUE_GREEN);
    QCOMPARE(colorAt(*backend, framebuffer, 0, 4, 4), OPAQUE_RED);
    backend->shutdown();
}

void GLFramebufferTests::mipsDrawnWithPipeline() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto texture = Texture::createRenderBuffer(Element::COLOR_RGBA_32, SIZE, SIZE, 3, NEAREST);
    auto framebuffer = Framebuffer::create("mip 0");
    framebuffer->setRenderBuffer(0, texture);
    const GLuint name = backend->getTextureID(texture);
    auto mipTexels = [&](int mip) {
        std::vector<uint32_t> texels(size_t((SIZE >> mip) * (SIZE >> mip)));
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexImage(GL_TEXTURE_2D, mip, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    };
    const auto lastMipBefore = mipTexels(2);

    // Two of the three mips asked for: mip 1 is drawn from mip 0, mip 2 is left alone.
    Batch batch("mips");
    batch.setViewportTransform(glm::ivec4(0, 0, SIZE, SIZE));
    batch.setFramebuffer(framebuffer);
    batch.clearColorFramebuffer(1, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    batch.setFramebuffer(nullptr);
    batch.setPipeline(Pipeline::create(Shader::createProgramById(TEXTURED_QUAD_PROGRAM), std::make_shared<State>()));
    batch.setResourceTexture(0, texture);
    batch.generateTextureMipsWithPipeline(texture, 2);
    backend->render(batch);

    for (const uint32_t texel : mipTexels(1)) {
        QCOMPARE(texel, uint32_t(OPAQUE_RED));
    }
    QCOMPARE(mipTexels(2), lastMipBefore);
    GLint maxLevel = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    QCOMPARE(maxLevel, 1);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    QCOMPARE(viewport[2], SIZE);
    glBindTexture(GL_TEXTURE_2D, 0);
    backend->shutdown();
}

void GLFramebufferTests::clearReachesArrayLayer() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto array = Texture::createRenderBufferArray(Element::COLOR_RGBA_32, 4, 4, 2, 1, NEAREST);
    auto framebuffer = Framebuffer::create("layer");
    QCOMPARE(framebuffer->setRenderBuffer(0, array, 1), 0);
    const GLuint name = backend->getTextureID(array);
    std::vector<uint32_t> zeros(4 * 4 * 2, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE, zeros.data());
    Batch batch("layer");
    batch.setFramebuffer(framebuffer);
    batch.clearColorFramebuffer(1, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    backend->render(batch);
    std::vector<uint32_t> texels(4 * 4 * 2, 1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    QCOMPARE(texels.front(), 0u);
    QCOMPARE(texels.back(), uint32_t(OPAQUE_RED));
    backend->shutdown();
}

void GLFramebufferTests::incompleteFramebufferWarns() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    // A depth texture can't be a colour attachment: the mirror stays, its status says why.
    auto framebuffer = Framebuffer::create("wrong");
    QCOMPARE(
        framebuffer->setRenderBuffer(0, Texture::createRenderBuffer(Element::DEPTH24_STENCIL8, SIZE, SIZE, 1, NEAREST)),
        0);
    QTest::ignoreMessage(QtWarningMsg,
                         "GLFramebuffer::syncGPUObject : Framebuffer not valid, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT.");
    QVERIFY(backend->getFramebufferID(framebuffer) != 0);
    auto* object = dynamic_cast<gpu::gl::GLFramebuffer*>(framebuffer->getGPUObject());
    QVERIFY(object);
    QCOMPARE(object->_status, uint32_t(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));

    // Mended by a new attachment on the next use.
    framebuffer->setRenderBuffer(0, colorTexture());
    backend->getFramebufferID(framebuffer);
    QVERIFY(object->checkStatus());
    backend->shutdown();
}

void GLFramebufferTests::downloadRefusals() {
    auto backend = makeBackend(false);
    auto framebuffer = makeFramebuffer(1);
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    const QImage before = image;
    QTest::ignoreMessage(QtWarningMsg, "GLBackend::downloadFramebuffer : srcFramebuffer is too small to provide the "
                                       "region queried");
    backend->downloadFramebuffer(framebuffer, glm::ivec4(1, 0, SIZE, SIZE), image);
    QTest::ignoreMessage(QtWarningMsg, "GLBackend::downloadFramebuffer : destImage is too small to receive the region "
                                       "of the framebuffer");
    backend->downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE, SIZE + 1), image);
    QImage rgb32(SIZE, SIZE, QImage::Format_RGB32);
    QTest::ignoreMessage(QtWarningMsg, "GLBackend::downloadFramebuffer : destImage format must be FORMAT_ARGB32 to "
                                       "receive the region of the framebuffer");
    backend->downloadFramebuffer(framebuffer, glm::ivec4(0, 0, SIZE, SIZE), rgb32);
    QCOMPARE(image, before);
    backend->shutdown();
}

void GLFramebufferTests::multisampleAttachment() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    auto texture = Texture::createRenderBufferMultisample(Element::COLOR_RGBA_32, SIZE, SIZE, 4, NEAREST);
    auto multisample = Framebuffer::create("multisample");
    multisample->setRenderBuffer(0, texture);
    auto resolved = makeFramebuffer(1);
    Batch batch("resolve");
    batch.setFramebuffer(multisample);
    batch.clearColorFramebuffer(1, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    batch.blit(multisample, glm::ivec4(0, 0, SIZE, SIZE), resolved, glm::ivec4(0, 0, SIZE, SIZE));
    backend->render(batch);
    QCOMPARE(colorAt(*backend, resolved, 0, 8, 8), OPAQUE_RED);

    // The multisample texture itself is the attachment.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backend->getFramebufferID(multisample));
    GLint attached = 0, samples = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    glGetIntegerv(GL_SAMPLES, &samples);
    QCOMPARE(GLuint(attached), backend->getTextureID(texture));
    QVERIFY(samples > 1);
    QCOMPARE(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    backend->shutdown();
}

void GLFramebufferTests::stereoClearWithoutScissor_data() {
    QTest::addColumn<bool>("stereo");
    QTest::addColumn<bool>("batchStereo");
    QTest::addColumn<bool>("contextDisable");
    QTest::addColumn<bool>("scissor");
    QTest::addColumn<int>("warnings");
    QTest::newRow("stereo, scissor off") << true << true << false << false << 1;
    QTest::newRow("stereo, scissor on") << true << true << false << true << 0;
    QTest::newRow("stereo disabled for the context") << true << true << true << false << 0;
    QTest::newRow("batch not stereo") << true << false << false << false << 0;
    QTest::newRow("mono") << false << true << false << false << 0;
}

void GLFramebufferTests::stereoClearWithoutScissor() {
    QFETCH(bool, stereo);
    QFETCH(bool, batchStereo);
    QFETCH(bool, contextDisable);
    QFETCH(bool, scissor);
    QFETCH(int, warnings);
    auto backend = makeBackend(true);
    _target.bind();
    backend->syncCache();
    StereoState state;
    state._enable = stereo;
    backend->setStereoState(state);
    backend->do_setStateScissorEnable(scissor);
    Batch batch("stereo clear");
    batch.enableStereo(batchStereo);
    if (contextDisable) {
        batch.disableContextStereo();
    }
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    QCOMPARE(countMessages("Clear without scissor in stereo mode", [&] { backend->render(batch); }), warnings);
    backend->do_setStateScissorEnable(false);
    backend->shutdown();
}

void GLFramebufferTests::swapChainStandIn() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint contextDrawBuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER0, &contextDrawBuffer);
    _target.bind();
    backend->syncCache();
    // It stands for the context's own buffers: no GL object, name 0.
    auto standIn = Framebuffer::create("display", std::make_shared<SwapChain>());
    QCOMPARE(backend->getFramebufferID(standIn), 0u);
    QVERIFY(!standIn->getGPUObject());
    Batch batch("display");
    batch.setFramebuffer(standIn);
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    backend->render(batch);
    GLint bound = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    QCOMPARE(bound, 0);
    uint8_t rgba[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    QCOMPARE(qRgba(rgba[0], rgba[1], rgba[2], rgba[3]), OPAQUE_GREEN);
    GLint drawBuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER0, &drawBuffer);
    QCOMPARE(drawBuffer, contextDrawBuffer);
    backend->shutdown();
}

void GLFramebufferTests::resetEnablesSRGB() {
    auto backend = makeBackend(true);
    _target.bind();
    backend->syncCache();
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Also with no framebuffer of the backend's current.
    backend->resetStages();
    QVERIFY(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    backend->shutdown();
}

ZORB_TEST_GUI_MAIN(GLFramebufferTests)
#include "GLFramebufferTests.moc"
