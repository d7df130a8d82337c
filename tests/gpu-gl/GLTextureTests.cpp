// GL texture mirrors on a real context: texel formats, targets, samplers, uploads, streaming
// windows and sampled draws through both backends.

#include "gl/Config.h"

#include <cstring>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include "GLTestTarget.h"
#include "TestHome.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/Batch.h"
#include "gpu/Context.h"
#include "gpu/Framebuffer.h"
#include "gpu/KtxStorage.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "gpu/Texture.h"
#include "gpu/gl/GLBackend.h"
#include "gpu/gl/GLTexelFormat.h"
#include "gpu/gl/GLTexture.h"
#include "gpu/gl/GLTextureTransferEngineDefault.h"
#include "gpu/gl41/GL41Backend.h"
#include "gpu/gl45/GL45Backend.h"
#include "ktx/KTX.h"

using namespace gpu;
using GLBackend = gpu::gl::GLBackend;
Q_DECLARE_METATYPE(Sampler)

namespace {

constexpr int SIZE = 64;
// Vertex shader 5 places a unit quad with texture coordinates; pixel shader 11 samples unit 0.
constexpr uint32_t TEXTURED_QUAD_PROGRAM = (5u << 16) | 11u;

std::shared_ptr<GLBackend> makeBackend(bool gl45) {
    return makeTestBackend(gl45);
}

Element element(Dimension dimension, Type type, Semantic semantic) {
    return Element(dimension, type, semantic);
}

// A mip filled with one RGBA8 colour.
std::vector<uint8_t> solidMip(const Texture& texture, uint16_t mip, uint32_t rgba) {
    const glm::uvec3 size = texture.mipDimensions(mip);
    std::vector<uint8_t> bytes(size_t(size.x) * size.y * 4 * texture.getNumFaces());
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = uint8_t(rgba >> 24);
        bytes[i + 1] = uint8_t(rgba >> 16);
        bytes[i + 2] = uint8_t(rgba >> 8);
        bytes[i + 3] = uint8_t(rgba);
    }
    return bytes;
}

uint32_t mipColor(uint16_t mip) {
    return 0x10203040u + (uint32_t(mip) << 24);
}

// Level 0 of a GL 2D texture's first texel, as RGBA8 packed like mipColor.
uint32_t firstTexel(uint32_t target, uint32_t name, int level) {
    GLint width = 0;
    GLint height = 0;
    glActiveTexture(GL_TEXTURE0 + 40);
    glBindTexture(target, name);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(target, 0);
    return (uint32_t(pixels[0]) << 24) | (uint32_t(pixels[1]) << 16) | (uint32_t(pixels[2]) << 8) | pixels[3];
}

void runQueue(const Texture& texture, gpu::gl::TransferQueue& queue) {
    while (!queue.empty()) {
        auto job = queue.front();
        queue.pop();
        if (job->bufferingRequired()) {
            job->buffer(texture);
        }
        job->transfer(texture);
    }
}

// An engine with memory facts of the test's choosing.
class MeasuredEngine : public gpu::gl::GLTextureTransferEngineDefault {
public:
    Size allowed{0};
    bool freeQuery{false};
    Size free{0};
    Size total{0};

    using gpu::gl::GLTextureTransferEngineDefault::updateMemoryPressure;

protected:
    Size allowedMemory() const override { return allowed; }
    bool hasFreeMemoryQuery() const override { return freeQuery; }
    Size freeMemory() const override { return free; }
    Size totalMemory() const override { return total; }
};

// A backend whose engine is a MeasuredEngine.
template <typename Base>
class Measured : public MadeBackend<Base> {
public:
    Measured() { this->_textureTransferEngine = engine; }
    std::shared_ptr<MeasuredEngine> engine{std::make_shared<MeasuredEngine>()};
};

TexturePointer coloredTexture(uint16_t width, uint16_t mips, const Element& format = Element::COLOR_RGBA_32) {
    auto texture = Texture::create2D(format, width, width, mips);
    texture->setStoredMipFormat(format);
    for (uint16_t mip = 0; mip < mips; ++mip) {
        std::vector<uint8_t> bytes(texture->mipFaceBytes(mip));
        const uint32_t color = mipColor(mip);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            for (int c = 0; c < 4; ++c) {
                bytes[i + c] = uint8_t(color >> (24 - 8 * c));
            }
        }
        texture->assignStoredMip(mip, bytes.size(), bytes.data());
    }
    return texture;
}

} // namespace

class GLTextureTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void texelFormats_data();
    void texelFormats();
    void internalFormats_data();
    void internalFormats();
    void targets_data();
    void targets();
    void samplerRoundTrip_data();
    void samplerRoundTrip();
    void texturedQuad_data();
    void texturedQuad();
    void rebindOnlyOnChange();
    void swapChainRenderBufferBound();
    void transferJobLines();
    void shortUploadRefused();
    void streamingWindow_data();
    void streamingWindow();
    void compressedMipsSurvivePromotion_data();
    void compressedMipsSurvivePromotion();
    void strictMipGeneration_data();
    void strictMipGeneration();
    void cubeQueuesFacesThenCompletion();
    void newResourceTexturesPaced();
    void pacedTextureDrawsFallback_data();
    void pacedTextureDrawsFallback();
    void sparseCapableVendor_data();
    void sparseCapableVendor();
    void sparseReportedBy45Only();
    void externalTextureRecycling();
    void mirrorOutlivesBackend();
    void memoryPressure_data();
    void memoryPressure();
    void demotesLargestFirst_data();
    void demotesLargestFirst();
    void promotionsPerFrameCapped();
    void streamsToFullResolution_data();
    void streamsToFullResolution();
    void streamingFromFileClosesIt();

private:
    GLTestTarget _target;
};

void GLTextureTests::initTestCase() {
    if (!GLTestTarget::available()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
    QVERIFY(_target.open(SIZE));
}

void GLTextureTests::init() {
    GLTestTarget::clearErrors();
}

void GLTextureTests::cleanup() {
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

void GLTextureTests::texelFormats_data() {
    QTest::addColumn<uint>("dst");
    QTest::addColumn<uint>("src");
    QTest::addColumn<bool>("sr8");
    QTest::addColumn<uint>("internalFormat");
    QTest::addColumn<uint>("format");
    QTest::addColumn<uint>("type");
    QTest::addColumn<bool>("warns");
    const auto row = [](const char* name, Element dst, Element src, uint internal, uint format, uint type,
                        bool sr8 = false, bool warns = false) {
        QTest::newRow(name) << uint(dst.getRaw()) << uint(src.getRaw()) << sr8 << internal << format << type << warns;
    };
    const Element rgba8 = Element::COLOR_RGBA_32;
    row("rgba8", rgba8, rgba8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    row("rgba8 stored as bgra8", rgba8, Element::COLOR_BGRA_32, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    row("srgba8 stored as sbgra8", Element::COLOR_SRGBA_32, Element::COLOR_SBGRA_32, GL_SRGB8_ALPHA8, GL_BGRA,
        GL_UNSIGNED_BYTE);
    const Element red8 = element(SCALAR, NORM_U8, RED);
    row("red nuint8", red8, red8, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    const Element sred8 = element(SCALAR, NORM_U8, SRGB);
    // Core profiles have no sRGB luminance: the single-channel sRGB format, else the RGB one.
    row("scalar srgb nuint8 with sR8", sred8, sred8, gpu::gl::GL_SR8, GL_RED, GL_UNSIGNED_BYTE, true);
    row("scalar srgb nuint8 without sR8", sred8, sred8, GL_SRGB8, GL_RED, GL_UNSIGNED_BYTE, false);
    // Half data is two bytes a component: declaring it FLOAT would read twice the bytes.
    const Element rgHalf = element(VEC2, F16, XY);
    row("vec2 half", rgHalf, rgHalf, GL_RG16F, GL_RG, GL_HALF_FLOAT);
    const Element rgbaI8 = element(VEC4, I8, RGBA);
    row("vec4 rgba int8", rgbaI8, rgbaI8, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE);
    // GL refuses plain formats for integer internal formats.
    const Element redU8 = element(SCALAR, U8, RED);
    row("red uint8", redU8, redU8, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    const Element rgU16 = element(VEC2, U16, XY);
    row("vec2 uint16", rgU16, rgU16, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT);
    const Element rgbaF = Element::VEC4F_COLOR_RGBA;
    row("vec4 float", rgbaF, rgbaF, GL_RGBA32F, GL_RGBA, GL_FLOAT);
    const Element rgbaN16 = element(VEC4, NORM_U16, RGBA);
    row("vec4 nuint16", rgbaN16, rgbaN16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
    row("rgba2", Element::COLOR_RGBA_2, Element::COLOR_RGBA_2, GL_RGBA2, GL_RGBA, GL_UNSIGNED_BYTE);
    const Element depth32 = element(SCALAR, F32, DEPTH);
    row("depth float", depth32, depth32, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    const Element depth16 = element(SCALAR, NORM_U16, DEPTH);
    row("depth nuint16", depth16, depth16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    row("depth stencil", Element::DEPTH24_STENCIL8, Element::DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
        GL_UNSIGNED_INT_24_8);
    row("r11g11b10", Element::COLOR_R11G11B10, Element::COLOR_R11G11B10, GL_R11F_G11F_B10F, GL_RGB,
        GL_UNSIGNED_INT_10F_11F_11F_REV);
    row("rgb9e5", Element::COLOR_RGB9E5, Element::COLOR_RGB9E5, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV);
    const Element rgb8 = element(VEC3, NORM_U8, RGB);
    row("vec3 rgb", rgb8, rgb8, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE);
    const Element bc1 = element(BLOCK_4X4, BLOCK_COMPRESSED, COMPRESSED_BC1_SRGBA);
    row("bc1 srgba", bc1, bc1, gpu::gl::GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1, GL_RGBA, GL_UNSIGNED_BYTE);
    const Element bc4 = element(BLOCK_4X4, BLOCK_COMPRESSED, COMPRESSED_BC4_RED);
    row("bc4 red", bc4, bc4, GL_COMPRESSED_RED_RGTC1, GL_RGBA, GL_UNSIGNED_BYTE);
    const Element bc7 = element(BLOCK_4X4, BLOCK_COMPRESSED, COMPRESSED_BC7_SRGBA);
    row("bc7 srgba", bc7, bc7, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_RGBA, GL_UNSIGNED_BYTE);
    const Element etc2 = element(BLOCK_4X4, BLOCK_COMPRESSED, COMPRESSED_ETC2_RGBA);
    row("etc2 rgba", etc2, etc2, GL_COMPRESSED_RGBA8_ETC2_EAC, GL_RGBA, GL_UNSIGNED_BYTE);
    const Element eac = element(BLOCK_4X4, BLOCK_COMPRESSED, COMPRESSED_EAC_XY_SIGNED);
    row("eac xy signed", eac, eac, GL_COMPRESSED_SIGNED_RG11_EAC, GL_RGBA, GL_UNSIGNED_BYTE);
    row("red stored as rgba", red8, rgba8, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    row("depth stored otherwise", depth16, depth32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    row("srgb vec4 stored as bgra", element(VEC4, NORM_U8, SRGB), Element::COLOR_BGRA_32, GL_SRGB8, GL_BGRA,
        GL_UNSIGNED_BYTE);
    // Outside the tables: a warning and the values reached so far.
    row("bgra as itself", Element::COLOR_BGRA_32, Element::COLOR_BGRA_32, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false,
        true);
    row("xyz vec3 stored otherwise", Element::VEC3F_XYZ, rgba8, GL_RGBA, GL_RGB, GL_FLOAT, false, true);
    row("mat4", element(MAT4, F32, RAW), element(MAT4, F32, RAW), GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, true);
}

void GLTextureTests::texelFormats() {
    QFETCH(uint, dst);
    QFETCH(uint, src);
    QFETCH(bool, sr8);
    QFETCH(uint, internalFormat);
    QFETCH(uint, format);
    QFETCH(uint, type);
    QFETCH(bool, warns);
    gpu::gl::setSingleChannelSRGBAvailable(sr8);
    if (warns) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unknown combination of texel format"));
    }
    const gpu::gl::GLTexelFormat texel =
        gpu::gl::toGLTexelFormat(Element::fromValue(uint16_t(dst)), Element::fromValue(uint16_t(src)));
    gpu::gl::detectSingleChannelSRGB();
    QCOMPARE(texel.internalFormat, internalFormat);
    QCOMPARE(texel.format, format);
    QCOMPARE(texel.type, type);
    QCOMPARE(gpu::gl::isCompressedGLFormat(texel), Element::fromValue(uint16_t(dst)).isCompressed() && !warns);
    if (warns ||
        (sr8 && texel.internalFormat == gpu::gl::GL_SR8 && gpu::gl::singleChannelSRGBFormat() != gpu::gl::GL_SR8)) {
        return;
    }
    // The driver takes every such triple: storage of the internal format filled with that layout.
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, texel.internalFormat, 4, 4);
    const uint64_t bytes = gpu::gl::glUploadByteCount(4, 4, texel);
    QVERIFY(bytes > 0);
    const std::vector<uint8_t> zeros(bytes);
    if (gpu::gl::isCompressedGLFormat(texel)) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, texel.internalFormat, GLsizei(bytes), zeros.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, texel.format, texel.type, zeros.data());
    }
    const GLenum error = glGetError();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &name);
    QCOMPARE(error, GLenum(GL_NO_ERROR));
}

void GLTextureTests::internalFormats_data() {
    QTest::addColumn<uint>("element");
    QTest::addColumn<uint>("internalFormat");
    QTest::addColumn<bool>("warns");
    QTest::newRow("depth stencil") << uint(Element::DEPTH24_STENCIL8.getRaw()) << uint(GL_DEPTH24_STENCIL8) << false;
    QTest::newRow("r11g11b10") << uint(Element::COLOR_R11G11B10.getRaw()) << uint(GL_R11F_G11F_B10F) << false;
    QTest::newRow("table gap keeps rgba8") << uint(element(VEC4, NORM_U8, RGBA).getRaw()) << uint(GL_RGBA8) << false;
    QTest::newRow("unknown gives rgba8") << uint(Element::COLOR_BGRA_32.getRaw()) << uint(GL_RGBA8) << true;
    QTest::newRow("etc2") << uint(element(BLOCK_4X4, BLOCK_COMPRESSED, COMPRESSED_ETC2_SRGB).getRaw())
                          << uint(GL_COMPRESSED_SRGB8_ETC2) << false;
}

void GLTextureTests::internalFormats() {
    QFETCH(uint, element);
    QFETCH(bool, warns);
    if (warns) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unknown combination of texel format"));
    }
    QTEST(gpu::gl::toGLInternalFormat(Element::fromValue(uint16_t(element))), "internalFormat");
}

void GLTextureTests::targets_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("slices");
    QTest::addColumn<uint>("target");
    QTest::addColumn<int>("faces");
    QTest::newRow("2D") << int(Texture::TYPE_2D) << 1 << 0 << uint(GL_TEXTURE_2D) << 1;
    QTest::newRow("2D array") << int(Texture::TYPE_2D) << 1 << 3 << uint(GL_TEXTURE_2D_ARRAY) << 1;
    QTest::newRow("multisample") << int(Texture::TYPE_2D) << 4 << 0 << uint(GL_TEXTURE_2D_MULTISAMPLE) << 1;
    QTest::newRow("multisample array") << int(Texture::TYPE_2D) << 4 << 2 << uint(GL_TEXTURE_2D_MULTISAMPLE_ARRAY) << 1;
    QTest::newRow("cube") << int(Texture::TYPE_CUBE) << 1 << 0 << uint(GL_TEXTURE_CUBE_MAP) << 6;
    QTest::newRow("3D has none") << int(Texture::TYPE_3D) << 1 << 0 << 0u << 1;
}

void GLTextureTests::targets() {
    QFETCH(int, type);
    QFETCH(int, samples);
    QFETCH(int, slices);
    QFETCH(uint, target);
    QFETCH(int, faces);
    const auto texture = Texture::create(ATTACHMENT, Texture::Type(type), Element::COLOR_RGBA_32, 8, 8, 1,
                                         uint16_t(samples), uint16_t(slices), 1, Sampler());
    QCOMPARE(gpu::gl::glTargetForTexture(*texture), target);
    QCOMPARE(int(gpu::gl::faceCountForTarget(target)), faces);
    const auto& faceTargets = gpu::gl::faceTargetsForTarget(target);
    QCOMPARE(int(faceTargets.size()), faces);
    if (target == GL_TEXTURE_CUBE_MAP) {
        QCOMPARE(faceTargets.front(), uint32_t(GL_TEXTURE_CUBE_MAP_POSITIVE_X));
        QCOMPARE(faceTargets.back(), uint32_t(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z));
    } else if (samples > 1) {
        QCOMPARE(faceTargets.front(), uint32_t(GL_TEXTURE_2D_MULTISAMPLE));
    }
    if (target == 0) {
        return;
    }
    // Every target gets its storage without a GL error, through both versions.
    for (const bool gl45 : {false, true}) {
        auto backend = makeBackend(gl45);
        const uint32_t name = backend->getTextureID(texture);
        QVERIFY(name != 0);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        texture->setGPUObject(nullptr);
        backend->shutdown();
    }
}

void GLTextureTests::samplerRoundTrip_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<Sampler>("sampler");
    QTest::addColumn<QVector<int>>("expected"); // min, mag, compare mode, compare func, wrap s, t, r
    QTest::addColumn<QVector<float>>("floats"); // min lod, max lod, anisotropy, border r, g, b, a
    for (const bool gl45 : {false, true}) {
        const QByteArray version = gl45 ? "4.5 " : "4.1 ";
        QTest::newRow((version + "default").constData())
            << gl45 << Sampler()
            << QVector<int>{GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_NONE, -1, GL_REPEAT, GL_REPEAT, GL_REPEAT}
            << QVector<float>{0.0f, 1000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        Sampler::Desc anisotropic;
        anisotropic._filter = Sampler::FILTER_ANISOTROPIC;
        anisotropic._maxAnisotropy = 8;
        QTest::newRow((version + "anisotropic").constData())
            << gl45 << Sampler(anisotropic)
            << QVector<int>{GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_NONE, -1, GL_REPEAT, GL_REPEAT, GL_REPEAT}
            << QVector<float>{0.0f, 1000.0f, 8.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        Sampler::Desc desc;
        desc._filter = Sampler::FILTER_MIN_POINT_MAG_LINEAR;
        desc._comparisonFunc = LESS_EQUAL;
        desc._wrapModeU = Sampler::WRAP_BORDER;
        desc._wrapModeV = Sampler::WRAP_MIRROR;
        desc._wrapModeW = Sampler::WRAP_MIRROR_ONCE;
        desc._borderColor = glm::vec4(0.25f, 0.5f, 0.75f, 0.0f);
        desc._minMip = 1;
        desc._maxMip = 3;
        desc._maxAnisotropy = 4;
        QTest::newRow((version + "shadow, border, mip range").constData())
            << gl45 << Sampler(desc)
            << QVector<int>{GL_NEAREST,         GL_LINEAR,          GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL,
                            GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_TO_EDGE}
            << QVector<float>{1.0f, 3.0f, 1.0f, 0.25f, 0.5f, 0.75f, 0.0f};
        Sampler::Desc point;
        point._filter = Sampler::FILTER_MIN_LINEAR_MAG_MIP_POINT;
        point._wrapModeU = point._wrapModeV = point._wrapModeW = Sampler::WRAP_CLAMP;
        point._comparisonFunc = NEVER;
        point._maxAnisotropy = 0;
        QTest::newRow((version + "never compare, anisotropy 0").constData())
            << gl45 << Sampler(point)
            << QVector<int>{GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST,       GL_COMPARE_REF_TO_TEXTURE, GL_NEVER,
                            GL_CLAMP_TO_EDGE,         GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}
            << QVector<float>{0.0f, 1000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    }
}

void GLTextureTests::samplerRoundTrip() {
    QFETCH(bool, gl45);
    QFETCH(Sampler, sampler);
    QFETCH(QVector<int>, expected);
    QFETCH(QVector<float>, floats);
    auto backend = makeBackend(gl45);
    // Resource and strict mirrors apply samplers in their own ways; both must land.
    for (const auto usage : {RESOURCE, STRICT_RESOURCE}) {
        auto texture = Texture::create(usage, Texture::TYPE_2D, Element::COLOR_RGBA_32, 4, 4, 1, 1, 0, 1, Sampler());
        texture->setStoredMipFormat(Element::COLOR_RGBA_32);
        const auto bytes = solidMip(*texture, 0, 0xff0000ffu);
        QVERIFY(texture->assignStoredMip(0, bytes.size(), bytes.data()));
        // Made with the default sampler, then bound with the row's: the bind applies it.
        QVERIFY(backend->syncGPUObject(texture));
        texture->setSampler(sampler);
        Batch batch("sampler");
        batch.setResourceTexture(0, texture);
        backend->render(batch);
        auto* object = backend->syncGPUObject(texture);
        GLint values[7] = {};
        const GLenum names[7] = {GL_TEXTURE_MIN_FILTER,   GL_TEXTURE_MAG_FILTER, GL_TEXTURE_COMPARE_MODE,
                                 GL_TEXTURE_COMPARE_FUNC, GL_TEXTURE_WRAP_S,     GL_TEXTURE_WRAP_T,
                                 GL_TEXTURE_WRAP_R};
        GLfloat lods[3] = {};
        GLfloat border[4] = {};
        glActiveTexture(GL_TEXTURE0 + 40);
        glBindTexture(GL_TEXTURE_2D, object->_id);
        for (int i = 0; i < 7; ++i) {
            glGetTexParameteriv(GL_TEXTURE_2D, names[i], &values[i]);
        }
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, &lods[0]);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, &lods[1]);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &lods[2]);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        glBindTexture(GL_TEXTURE_2D, 0);
        for (int i = 0; i < 7; ++i) {
            if (expected[i] >= 0) {
                QCOMPARE(values[i], expected[i]);
            }
        }
        QCOMPARE(lods[0], floats[0]);
        QCOMPARE(lods[1], floats[1]);
        QCOMPARE(lods[2], floats[2]);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(border[i], floats[3 + i]);
        }
    }
    backend->shutdown();
}

void GLTextureTests::texturedQuad_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<int>("usage");
    QTest::newRow("4.1 resource") << false << int(RESOURCE);
    QTest::newRow("4.1 strict") << false << int(STRICT_RESOURCE);
    QTest::newRow("4.5 resource") << true << int(RESOURCE);
    QTest::newRow("4.5 strict") << true << int(STRICT_RESOURCE);
}

void GLTextureTests::texturedQuad() {
    QFETCH(bool, gl45);
    QFETCH(int, usage);
    auto backend = makeBackend(gl45);
    _target.bind();
    backend->syncCache();
    // Four texels, one per quadrant, stored as BGRA: red, green / blue, white from the bottom row.
    const Sampler nearest(Sampler::FILTER_MIN_MAG_POINT, Sampler::WRAP_CLAMP);
    auto texture =
        Texture::create(TextureUsageType(usage), Texture::TYPE_2D, Element::COLOR_RGBA_32, 2, 2, 1, 1, 0, 1, nearest);
    texture->setStoredMipFormat(Element::COLOR_BGRA_32);
    const uint8_t texels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    QVERIFY(texture->assignStoredMip(0, sizeof(texels), texels));
    auto pipeline = Pipeline::create(Shader::createProgramById(TEXTURED_QUAD_PROGRAM), std::make_shared<State>());
    Batch batch("textured quad");
    batch.setViewportTransform(glm::ivec4(0, 0, SIZE, SIZE));
    batch.clearColorFramebuffer(1, glm::vec4(0.0f));
    batch.setPipeline(pipeline);
    batch.setResourceTexture(0, texture);
    batch.draw(TRIANGLE_STRIP, 4);
    backend->render(batch);
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    backend->downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE, SIZE), image);
    image = image.mirrored();
    image.save(QDir::temp().filePath(QStringLiteral("gpu-gl-textured-%1-%2.png").arg(backend->getName()).arg(usage)));
    QCOMPARE(image.pixel(SIZE / 4, SIZE - SIZE / 4), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(SIZE - SIZE / 4, SIZE - SIZE / 4), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(SIZE / 4, SIZE / 4), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(SIZE - SIZE / 4, SIZE / 4), qRgb(255, 255, 255));
    static QImage first;
    if (first.isNull()) {
        first = image;
    } else {
        QCOMPARE(image, first);
    }
    backend->shutdown();
}

void GLTextureTests::rebindOnlyOnChange() {
    auto backend = makeBackend(true);
    auto texture = Texture::createStrict(Element::COLOR_RGBA_32, 4, 4);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    const auto bytes = solidMip(*texture, 0, 0xffffffffu);
    QVERIFY(texture->assignStoredMip(0, bytes.size(), bytes.data()));
    const auto binds = [&] { return backend->getStats()._RSNumTextureBounded; };
    Batch batch("binds");
    batch.setResourceTexture(3, texture);
    batch.setResourceTexture(3, texture);
    backend->render(batch);
    QCOMPARE(binds(), 1u);
    QCOMPARE(backend->resourceTexture(3), texture);
    // A sampler differing only in its largest mip binds again.
    Sampler::Desc desc = texture->getSampler().getDesc();
    desc._maxMip = 2;
    texture->setSampler(Sampler(desc));
    Batch again("rebind");
    again.setResourceTexture(3, texture);
    backend->render(again);
    QCOMPARE(binds(), 2u);
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    QCOMPARE(GLuint(bound), GLuint(backend->getTextureID(texture)));
    backend->shutdown();
}

void GLTextureTests::swapChainRenderBufferBound() {
    auto backend = makeBackend(false);
    std::vector<FramebufferPointer> ring;
    for (int i = 0; i < 2; ++i) {
        ring.push_back(Framebuffer::createWithColorBuffer("ring", Element::COLOR_RGBA_32, 8, 8));
    }
    auto swapChain = std::make_shared<SwapChain>(ring);
    // Offset 1 from the current position picks the second framebuffer's colour buffer.
    Batch batch("swap chain");
    batch.setResourceFramebufferSwapChainTexture(2, swapChain, 1, 0);
    backend->render(batch);
    QCOMPARE(backend->resourceTexture(2), ring[1]->getRenderBufferTexture(0));
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE2);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    QCOMPARE(GLuint(bound), GLuint(backend->getTextureID(ring[1]->getRenderBufferTexture(0))));
    // A render buffer slot that holds nothing empties the texture slot.
    Batch empty("empty slot");
    empty.setResourceFramebufferSwapChainTexture(2, swapChain, 1, 5);
    backend->render(empty);
    QVERIFY(!backend->resourceTexture(2));
    backend->shutdown();
}

void GLTextureTests::transferJobLines() {
    // A 64-line mip of 16384 bytes: 256 bytes a line.
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 64, 64);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    const auto bytes = solidMip(*texture, 0, 0x01020304u);
    QVERIFY(texture->assignStoredMip(0, bytes.size(), bytes.data()));
    const Size pendingBefore = Context::getTexturePendingGPUTransferMemSize();
    {
        gpu::gl::TransferJob job(*texture, 0, 0, 0, 10, 20);
        QCOMPARE(job.offset(), Size(5120));
        QCOMPARE(job.size(), Size(2560));
        QCOMPARE(Context::getTexturePendingGPUTransferMemSize(), pendingBefore + 2560);
        job.buffer(*texture);
        QVERIFY(job.buffered());
        gpu::gl::TransferJob whole(*texture, 0, 0, 0);
        QCOMPARE(whole.offset(), Size(0));
        QCOMPARE(whole.size(), Size(16384));
        gpu::gl::TransferJob function(3, [] {});
        QVERIFY(!function.bufferingRequired());
        QCOMPARE(function.mipLevel(), uint16_t(3));
    }
    QCOMPARE(Context::getTexturePendingGPUTransferMemSize(), pendingBefore);
    // A mip the storage lacks stages nothing and uploads nothing.
    auto empty = Texture::create2D(Element::COLOR_RGBA_32, 64, 64);
    gpu::gl::TransferJob missing(*empty, 0, 0, 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Buffering failed because mip could not be retrieved"));
    missing.buffer(*empty);
    QVERIFY(!missing.buffered());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Transfer failed because mip could not be retrieved"));
    missing.transfer(*empty);
}

void GLTextureTests::shortUploadRefused() {
    for (const bool gl45 : {false, true}) {
        auto backend = makeBackend(gl45);
        auto texture = Texture::createStrict(Element::COLOR_RGBA_32, 8, 8);
        texture->setStoredMipFormat(Element::COLOR_RGBA_32);
        auto* object = backend->syncGPUObject(texture);
        QVERIFY(object);
        std::vector<uint8_t> bytes(8 * 8 * 4 - 1);
        // 4.1 mirrors upload to the texture bound on the active unit.
        glActiveTexture(GL_TEXTURE0 + 40);
        glBindTexture(GL_TEXTURE_2D, object->_id);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing upload of mip 0"));
        QCOMPARE(object->copyMipFaceLinesFromTexture(0, 0, glm::uvec3(8, 8, 1), 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
                                                     bytes.size(), bytes.data()),
                 Size(0));
        // Lines of a face fit a smaller buffer.
        QCOMPARE(object->copyMipFaceLinesFromTexture(0, 0, glm::uvec3(8, 4, 1), 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
                                                     bytes.size(), bytes.data()),
                 Size(bytes.size()));
        glActiveTexture(GL_TEXTURE0 + 40);
        glBindTexture(GL_TEXTURE_2D, 0);
        backend->shutdown();
    }
}

void GLTextureTests::streamingWindow_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLTextureTests::streamingWindow() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    // 2048² with 12 mips, every mip a colour of its own.
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 2048, 2048, 12);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    for (uint16_t mip = 0; mip < 12; ++mip) {
        const auto bytes = solidMip(*texture, mip, mipColor(mip));
        QVERIFY(texture->assignStoredMip(mip, bytes.size(), bytes.data()));
    }
    auto* object = backend->syncGPUObject(texture);
    QVERIFY(object);
    auto* window = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(object);
    QVERIFY(window);
    // Population starts at the first mip within 64², storage two mips larger.
    QCOMPARE(window->_populatedMip, uint16_t(5));
    QCOMPARE(window->_maxAllocatedMip, uint16_t(5));
    QCOMPARE(window->_allocatedMip, uint16_t(3));
    QCOMPARE(window->_minAllocatedMip, uint16_t(0));
    Size populated = 0;
    for (uint16_t mip = 5; mip < 12; ++mip) {
        populated += texture->mipFaceBytes(mip);
    }
    QCOMPARE(window->_populatedSize, populated);
    GLint base = -1;
    glActiveTexture(GL_TEXTURE0 + 40);
    glBindTexture(GL_TEXTURE_2D, object->_id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &base);
    glBindTexture(GL_TEXTURE_2D, 0);
    QCOMPARE(base, 2);
    QCOMPARE(firstTexel(GL_TEXTURE_2D, object->_id, 2), mipColor(5));

    // Mips 4 and 3 go whole, each followed by its completion.
    gpu::gl::TransferQueue queue;
    window->populateTransferQueue(queue);
    QCOMPARE(int(queue.size()), 4);
    runQueue(*texture, queue);
    QCOMPARE(window->_populatedMip, uint16_t(3));
    QCOMPARE(firstTexel(GL_TEXTURE_2D, object->_id, 0), mipColor(3));

    // Promotion keeps what was uploaded, on the GPU, under a new name.
    const uint32_t firstName = object->_id;
    const int64_t gained = window->promote();
    QVERIFY(object->_id != firstName);
    QCOMPARE(window->_allocatedMip, uint16_t(1));
    QCOMPARE(gained, int64_t(texture->mipFaceBytes(1) + texture->mipFaceBytes(2)));
    QCOMPARE(firstTexel(GL_TEXTURE_2D, object->_id, 2), mipColor(3));
    // The new name starts from GL's defaults: the sampler is applied again in full.
    GLint minFilter = 0;
    glActiveTexture(GL_TEXTURE0 + 40);
    glBindTexture(GL_TEXTURE_2D, object->_id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
    QCOMPARE(minFilter, GLint(GL_LINEAR_MIPMAP_LINEAR));
    window->populateTransferQueue(queue);
    runQueue(*texture, queue);
    QVERIFY(window->promote() > 0);
    QCOMPARE(window->_allocatedMip, uint16_t(0));
    QVERIFY(!window->canPromote());

    // The full-size mip is 16 MiB: four jobs of 512 lines, then its completion.
    window->populateTransferQueue(queue);
    QCOMPARE(int(queue.size()), 5);
    QCOMPARE(queue.front()->size(), Size(2048 * 512 * 4));
    runQueue(*texture, queue);
    QCOMPARE(window->_populatedMip, uint16_t(0));
    QCOMPARE(window->_populatedSize, texture->totalMipBytes(0));
    for (int level = 0; level < 12; ++level) {
        QCOMPARE(firstTexel(GL_TEXTURE_2D, object->_id, level), mipColor(uint16_t(level)));
    }

    // Demotion drops the largest populated mip and its bytes.
    const int64_t freed = window->demote();
    QCOMPARE(freed, int64_t(texture->mipFaceBytes(0)));
    QCOMPARE(window->_allocatedMip, uint16_t(1));
    QCOMPARE(window->_populatedMip, uint16_t(1));
    QCOMPARE(window->_populatedSize, texture->totalMipBytes(1));
    QCOMPARE(firstTexel(GL_TEXTURE_2D, object->_id, 0), mipColor(1));
    backend->shutdown();
}

void GLTextureTests::compressedMipsSurvivePromotion_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLTextureTests::compressedMipsSurvivePromotion() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    // Red-channel blocks of 8 bytes, each mip a byte pattern of its own.
    const Element bc4 = element(BLOCK_4X4, BLOCK_COMPRESSED, COMPRESSED_BC4_RED);
    auto texture = Texture::create2D(bc4, 512, 512, 10);
    texture->setStoredMipFormat(bc4);
    std::vector<std::vector<uint8_t>> mips;
    for (uint16_t mip = 0; mip < 10; ++mip) {
        std::vector<uint8_t> bytes(texture->mipFaceBytes(mip));
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = uint8_t(i * 7 + mip * 31);
        }
        QVERIFY(texture->assignStoredMip(mip, bytes.size(), bytes.data()));
        mips.push_back(bytes);
    }
    auto* object = backend->syncGPUObject(texture);
    auto* window = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(object);
    QVERIFY(window);
    QCOMPARE(window->_allocatedMip, uint16_t(1));
    gpu::gl::TransferQueue queue;
    window->populateTransferQueue(queue);
    runQueue(*texture, queue);
    QVERIFY(window->promote() > 0);
    QCOMPARE(window->_allocatedMip, uint16_t(0));
    // Every populated mip came across on the GPU byte for byte.
    glActiveTexture(GL_TEXTURE0 + 40);
    glBindTexture(GL_TEXTURE_2D, object->_id);
    for (uint16_t mip = 1; mip < 10; ++mip) {
        std::vector<uint8_t> read(mips[mip].size());
        glGetCompressedTexImage(GL_TEXTURE_2D, mip, read.data());
        QVERIFY2(read == mips[mip], qPrintable(QStringLiteral("mip %1").arg(mip)));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    backend->shutdown();
}

void GLTextureTests::strictMipGeneration_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLTextureTests::strictMipGeneration() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    auto texture = Texture::createStrict(Element::COLOR_RGBA_32, 4, 4, 3);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    texture->autoGenerateMips();
    const auto bytes = solidMip(*texture, 0, mipColor(0));
    QVERIFY(texture->assignStoredMip(0, bytes.size(), bytes.data()));
    const uint32_t name = backend->getTextureID(texture);
    QVERIFY(name);
    // Levels the texture never stored are made from the first one.
    QCOMPARE(firstTexel(GL_TEXTURE_2D, name, 2), mipColor(0));
    backend->shutdown();
}

void GLTextureTests::cubeQueuesFacesThenCompletion() {
    for (const bool gl45 : {false, true}) {
        auto backend = makeBackend(gl45);
        // 128² faces: population starts at 64², so only the full-size mip is queued.
        auto texture = Texture::createCube(Element::COLOR_RGBA_32, 128, 8);
        texture->setStoredMipFormat(Element::COLOR_RGBA_32);
        for (uint16_t mip = 0; mip < 8; ++mip) {
            const auto bytes = solidMip(*texture, mip, mipColor(mip));
            QVERIFY(texture->assignStoredMip(mip, bytes.size(), bytes.data()));
        }
        auto* window = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(backend->syncGPUObject(texture));
        QVERIFY(window);
        QCOMPARE(window->_populatedMip, uint16_t(1));
        QCOMPARE(window->_allocatedMip, uint16_t(0));
        gpu::gl::TransferQueue queue;
        window->populateTransferQueue(queue);
        QCOMPARE(int(queue.size()), 7);
        for (int i = 0; i < 6; ++i) {
            QVERIFY(queue.front()->bufferingRequired());
            queue.front()->buffer(*texture);
            queue.front()->transfer(*texture);
            queue.pop();
        }
        QVERIFY(!queue.front()->bufferingRequired());
        QCOMPARE(queue.front()->mipLevel(), uint16_t(0));
        queue.front()->transfer(*texture);
        QCOMPARE(window->_populatedMip, uint16_t(0));
        backend->shutdown();
    }
}

void GLTextureTests::newResourceTexturesPaced() {
    auto backend = makeBackend(true);
    std::vector<TexturePointer> textures;
    for (int i = 0; i < 3; ++i) {
        textures.push_back(Texture::create2D(Element::COLOR_RGBA_32, 4, 4));
        textures.back()->setStoredMipFormat(Element::COLOR_RGBA_32);
    }
    QVERIFY(backend->syncGPUObject(textures[0]));
    QVERIFY(backend->syncGPUObject(textures[1]));
    // The third waits for the next memory pass; strict textures are not paced.
    QVERIFY(!backend->syncGPUObject(textures[2]));
    auto strict = Texture::createStrict(Element::COLOR_RGBA_32, 4, 4);
    QVERIFY(backend->syncGPUObject(strict));
    backend->recycle();
    QVERIFY(backend->syncGPUObject(textures[2]));
    QCOMPARE(backend->textureTransferEngine()->getAllTextures().size(), size_t(3));
    textures.clear();
    QCOMPARE(backend->textureTransferEngine()->getAllTextures().size(), size_t(0));
    backend->shutdown();
}

void GLTextureTests::pacedTextureDrawsFallback_data() {
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<bool>("drawsFallback");
    QTest::newRow("none") << "none" << false;
    QTest::newRow("strict texture") << "strict" << true;
    QTest::newRow("fallback released") << "released" << false;
    QTest::newRow("fallback paced too") << "paced" << false;
    QTest::newRow("fallbacks in a loop") << "loop" << false;
}

void GLTextureTests::pacedTextureDrawsFallback() {
    QFETCH(QString, fallback);
    QFETCH(bool, drawsFallback);
    auto backend = makeBackend(true);
    const auto streamed = [] {
        auto texture = Texture::create2D(Element::COLOR_RGBA_32, 4, 4);
        texture->setStoredMipFormat(Element::COLOR_RGBA_32);
        return texture;
    };
    // Two new streamed textures use up the pass.
    const TexturePointer first = streamed(), second = streamed();
    QVERIFY(backend->syncGPUObject(first) && backend->syncGPUObject(second));
    const TexturePointer paced = streamed();
    TexturePointer strict = Texture::createStrict(Element::COLOR_RGBA_32, 4, 4);
    const TexturePointer other = streamed();
    if (fallback == "strict" || fallback == "released") {
        paced->setFallbackTexture(strict);
    } else if (fallback == "paced" || fallback == "loop") {
        paced->setFallbackTexture(other);
    }
    if (fallback == "released") {
        strict.reset();
    } else if (fallback == "loop") {
        other->setFallbackTexture(paced);
    }
    const GLuint expected = drawsFallback ? backend->getTextureID(strict) : 0;
    const auto bound = [] {
        GLint name = 0;
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return GLuint(name);
    };
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    Batch batch("paced");
    batch.setResourceTexture(0, paced);
    backend->render(batch);
    QCOMPARE(bound(), expected);
    QVERIFY(!paced->getGPUObject());
    // The next pass gives it its own mirror, which replaces the fallback at the same slot.
    backend->recycle();
    backend->render(batch);
    QVERIFY(paced->getGPUObject());
    QCOMPARE(bound(), backend->getTextureID(paced));
    QVERIFY(bound() != expected);
    backend->shutdown();
}

void GLTextureTests::sparseCapableVendor_data() {
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<bool>("capable");
    QTest::newRow("AMD") << "Advanced Micro Devices, Inc. (AMD)" << false;
    QTest::newRow("ATI") << "ATI Technologies Inc." << false;
    QTest::newRow("INTEL") << "INTEL CORPORATION" << false;
    QTest::newRow("NVIDIA") << "NVIDIA Corporation" << true;
    QTest::newRow("Intel in mixed case") << "Intel Open Source Technology Center" << true;
    QTest::newRow("empty") << "" << true;
}

void GLTextureTests::sparseCapableVendor() {
    QFETCH(QString, vendor);
    QFETCH(bool, capable);
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable((capable ? QStringLiteral("GPU is sparse capable, vendor = ")
                                             : QStringLiteral("GPU is sparse capable but force it off, vendor = ")) +
                                    vendor));
    QCOMPARE(gl45::GL45Backend::sparseCapableVendor(vendor.toStdString()), capable);
}

void GLTextureTests::sparseReportedBy45Only() {
    // The backends report it only with sparse textures switched on, and 4.1 never does.
    const bool wasEnabled = Texture::getEnableSparseTextures();
    const auto live = QString::fromLatin1(reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    const bool liveCapable = !live.contains("AMD") && !live.contains("ATI") && !live.contains("INTEL");
    for (const bool gl45 : {false, true}) {
        auto backend = makeBackend(gl45);
        Texture::setEnableSparseTextures(true);
        QCOMPARE(backend->isTextureManagementSparseEnabled(), gl45 && liveCapable);
        Texture::setEnableSparseTextures(false);
        QVERIFY(!backend->isTextureManagementSparseEnabled());
        backend->shutdown();
    }
    Texture::setEnableSparseTextures(wasEnabled);
}

void GLTextureTests::externalTextureRecycling() {
    auto backend = makeBackend(false);
    std::vector<uint32_t> recycled;
    GLuint names[2] = {};
    glGenTextures(2, names);
    for (const GLuint name : names) {
        glBindTexture(GL_TEXTURE_2D, name);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint32_t externalBefore = Context::getTextureExternalGPUCount();
    auto texture = Texture::createExternal([&](uint32_t name, void* fence) {
        recycled.push_back(name);
        if (fence) {
            glDeleteSync(static_cast<GLsync>(fence));
        }
    });
    texture->setExternalTexture(names[0], nullptr);
    texture->setExternalTexture(names[1], glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    // Only the newest frame is kept; the older one goes straight back.
    QCOMPARE(backend->getTextureID(texture), names[1]);
    QCOMPARE(recycled, std::vector<uint32_t>{names[0]});
    QCOMPARE(Context::getTextureExternalGPUCount(), externalBefore + 1);
    texture.reset();
    QCOMPARE(Context::getTextureExternalGPUCount(), externalBefore);
    // The mirror's name goes back a frame after its release, on this thread.
    backend->recycle();
    QCOMPARE(recycled.size(), size_t(1));
    backend->recycle();
    QCOMPARE(recycled, (std::vector<uint32_t>{names[0], names[1]}));
    // Without a recycler the name is reported, not deleted.
    auto orphan = Texture::createExternal(Texture::ExternalRecycler());
    orphan->setExternalTexture(names[0], nullptr);
    QCOMPARE(backend->getTextureID(orphan), names[0]);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No recycler available for texture \\d+ possible leak"));
    orphan.reset();
    backend->recycle();
    backend->recycle();
    QVERIFY(glIsTexture(names[0]));
    glDeleteTextures(2, names);
    backend->shutdown();
}

void GLTextureTests::mirrorOutlivesBackend() {
    auto backend = makeBackend(true);
    auto texture = Texture::createStrict(Element::COLOR_RGBA_32, 4, 4);
    const uint32_t name = backend->getTextureID(texture);
    QVERIFY(name);
    backend->shutdown();
    backend.reset();
    // Nothing is left to queue the name to: it is neither released nor touched.
    texture.reset();
    QVERIFY(glIsTexture(name));
    glDeleteTextures(1, &name);
}

void GLTextureTests::memoryPressure_data() {
    QTest::addColumn<qulonglong>("allowed");
    QTest::addColumn<bool>("freeQuery");
    QTest::addColumn<qulonglong>("free");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<double>("pressure");
    constexpr qulonglong MiB = 1 << 20;
    const double allocated = double(64 * 64 * 4 + 32 * 32 * 4 + 16 * 16 * 4 + 8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4 + 4);
    // The driver's free memory less a 64 MiB reserve: (8192 - 436) / 8192.
    QTest::newRow("free memory") << 0ull << true << 500 * MiB << 8192 * MiB << (8192.0 - 436.0) / 8192.0;
    QTest::newRow("reserve above free") << 0ull << true << 10 * MiB << 1024 * MiB << 1.0;
    QTest::newRow("budget") << qulonglong(allocated * 2) << true << 0ull << 0ull << 0.5;
    QTest::newRow("no query, 0.8 of total")
        << 0ull << false << 0ull << 1000 * MiB << allocated / double(qulonglong(0.8f * float(1000 * MiB)));
    QTest::newRow("no query, no total: 2 GiB") << 0ull << false << 0ull << 0ull << allocated / double(2048 * MiB);
}

void GLTextureTests::memoryPressure() {
    QFETCH(qulonglong, allowed);
    QFETCH(bool, freeQuery);
    QFETCH(qulonglong, free);
    QFETCH(qulonglong, total);
    QFETCH(double, pressure);
    auto backend = std::make_shared<Measured<gl45::GL45Backend>>();
    auto& engine = *backend->engine;
    engine.allowed = allowed;
    engine.freeQuery = freeQuery;
    engine.free = free;
    engine.total = total;
    auto texture = coloredTexture(64, 7);
    auto* window = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(backend->syncGPUObject(texture));
    QVERIFY(window);
    engine.updateMemoryPressure();
    QVERIFY(qAbs(engine.lastPressure() - pressure) < 1e-4);
    // Below the demotion threshold nothing is demoted.
    QCOMPARE(window->_allocatedMip, uint16_t(0));
    backend->shutdown();
}

void GLTextureTests::demotesLargestFirst_data() {
    QTest::addColumn<bool>("keepLarge");
    QTest::addColumn<bool>("keepSmall");
    QTest::addColumn<int>("largeMip");
    QTest::addColumn<int>("smallMip");
    QTest::newRow("largest") << false << false << 1 << 0;
    // Textures kept at full resolution are passed over, even the largest.
    QTest::newRow("largest kept") << true << false << 0 << 1;
    QTest::newRow("both kept") << true << true << 0 << 0;
}

void GLTextureTests::demotesLargestFirst() {
    QFETCH(bool, keepLarge);
    QFETCH(bool, keepSmall);
    QFETCH(int, largeMip);
    QFETCH(int, smallMip);
    auto backend = std::make_shared<Measured<gl41::GL41Backend>>();
    auto& engine = *backend->engine;
    // Both start allocated from mip 0 and may drop a mip.
    auto large = coloredTexture(256, 9);
    auto small = coloredTexture(128, 8);
    large->setKeepFullResolution(keepLarge);
    small->setKeepFullResolution(keepSmall);
    auto* largeWindow = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(backend->syncGPUObject(large));
    auto* smallWindow = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(backend->syncGPUObject(small));
    QVERIFY(largeWindow && smallWindow);
    // The large one fully populated; the excess asks for one demotion only.
    gpu::gl::TransferQueue queue;
    largeWindow->populateTransferQueue(queue);
    runQueue(*large, queue);
    QVERIFY(largeWindow->canDemote() && smallWindow->canDemote());
    const Size allocated = largeWindow->_size + smallWindow->_size;
    engine.allowed = Size(double(allocated) / 0.96);
    engine.updateMemoryPressure();
    QCOMPARE(largeWindow->_allocatedMip, uint16_t(largeMip));
    QCOMPARE(smallWindow->_allocatedMip, uint16_t(smallMip));
    QCOMPARE(firstTexel(GL_TEXTURE_2D, dynamic_cast<gpu::gl::GLTexture*>(large->getGPUObject())->_id, 0),
             mipColor(uint16_t(largeMip)));
    backend->shutdown();
}

void GLTextureTests::promotionsPerFrameCapped() {
    auto backend = std::make_shared<Measured<gl45::GL45Backend>>();
    backend->engine->allowed = Size(1) << 30;
    // 512×8 with 4 mips: population starts at 64×1 (mip 3), storage at mip 1, one promotion left.
    std::vector<TexturePointer> textures;
    for (int i = 0; i < 10; ++i) {
        auto texture = Texture::create2D(Element::COLOR_RGBA_32, 512, 8, 4);
        texture->setStoredMipFormat(Element::COLOR_RGBA_32);
        for (uint16_t mip = 0; mip < 4; ++mip) {
            const std::vector<uint8_t> bytes(texture->mipFaceBytes(mip), uint8_t(mip));
            QVERIFY(texture->assignStoredMip(mip, bytes.size(), bytes.data()));
        }
        // The pacing of new textures is not under test here: only its count is reset.
        backend->engine->gpu::gl::GLTextureTransferEngine::manageMemory();
        QVERIFY(backend->syncGPUObject(texture));
        textures.push_back(texture);
    }
    const auto promoted = [&] {
        return std::count_if(textures.begin(), textures.end(), [](const TexturePointer& texture) {
            return dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(texture->getGPUObject())->_allocatedMip == 0;
        });
    };
    QCOMPARE(promoted(), 0);
    backend->engine->manageMemory();
    QCOMPARE(promoted(), 8);
    QCOMPARE(QByteArray(gpu::gl::GLTextureTransferEngineDefault::getMemoryPressureStateName()),
             QByteArray("Undersubscribed"));
    backend->engine->manageMemory();
    QCOMPARE(promoted(), 10);
    QCOMPARE(QByteArray(gpu::gl::GLTextureTransferEngineDefault::getMemoryPressureStateName()), QByteArray("Idle"));
    backend->shutdown();
}

void GLTextureTests::streamsToFullResolution_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLTextureTests::streamsToFullResolution() {
    QFETCH(bool, gl45);
    std::shared_ptr<GLBackend> backend;
    std::shared_ptr<MeasuredEngine> engine;
    if (gl45) {
        auto measured = std::make_shared<Measured<gl45::GL45Backend>>();
        engine = measured->engine;
        backend = measured;
    } else {
        auto measured = std::make_shared<Measured<gl41::GL41Backend>>();
        engine = measured->engine;
        backend = measured;
    }
    engine->allowed = Size(1) << 30;
    // Four floats a texel: the 1024² mip is one 16 MiB job, four times the staging cap. It goes
    // alone once nothing else is in flight instead of holding everything up.
    auto texture = coloredTexture(1024, 11, Element::VEC4F_COLOR_RGBA);
    auto* object = backend->syncGPUObject(texture);
    auto* window = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(object);
    QVERIFY(window);
    QCOMPARE(window->_populatedMip, uint16_t(4));
    QTest::ignoreMessage(QtWarningMsg, "Transfer size of 16777216 exceeds theoretical maximum transfer size");
    QTRY_VERIFY_WITH_TIMEOUT((backend->recycle(), window->_populatedMip == 0 && window->_allocatedMip == 0), 60000);
    QCOMPARE(window->_populatedSize, texture->totalMipBytes(0));
    // Every level holds its own mip's data; a float texel reads back as its bytes.
    GLfloat texel[4] = {};
    glActiveTexture(GL_TEXTURE0 + 40);
    glBindTexture(GL_TEXTURE_2D, object->_id);
    std::vector<GLfloat> pixels(1024 * 1024 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::copy(pixels.begin(), pixels.begin() + 4, texel);
    const std::vector<uint8_t> expected = [&] {
        std::vector<uint8_t> bytes(16);
        for (size_t i = 0; i < 16; i += 4) {
            for (int c = 0; c < 4; ++c) {
                bytes[i + c] = uint8_t(mipColor(0) >> (24 - 8 * c));
            }
        }
        return bytes;
    }();
    QCOMPARE(std::memcmp(texel, expected.data(), 16), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        (backend->recycle(), QByteArray(gpu::gl::GLTextureTransferEngineDefault::getMemoryPressureStateName())),
        QByteArray("Idle"), 5000);
    backend->shutdown();
}

void GLTextureTests::streamingFromFileClosesIt() {
    auto measured = std::make_shared<Measured<gl45::GL45Backend>>();
    measured->engine->allowed = Size(1) << 30;
    std::shared_ptr<GLBackend> backend = measured;
    auto texture = coloredTexture(256, 9);
    const auto bytes = Texture::toKtx(*texture)->getStorage();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("streamed.ktx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(reinterpret_cast<const char*>(bytes->data()), qint64(bytes->size())), qint64(bytes->size()));
    file.close();
    QVERIFY(texture->useKtxFile(path.toStdString()));
    auto* object = backend->syncGPUObject(texture);
    auto* window = dynamic_cast<gpu::gl::GLVariableAllocationSupport*>(object);
    QVERIFY(window);
    QVERIFY(window->_populatedMip > 0);
    // The worker reads the larger mips from the file and lets the mapping go after each batch.
    QTRY_VERIFY_WITH_TIMEOUT((backend->recycle(), window->_populatedMip == 0), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Texture::KtxStorage::getOpenFileCount(), size_t(0), 5000);
    QCOMPARE(firstTexel(GL_TEXTURE_2D, object->_id, 0), mipColor(0));
    backend->shutdown();
}

ZORB_TEST_GUI_MAIN(GLTextureTests)

#include "GLTextureTests.moc"
