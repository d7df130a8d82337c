#include <cmath>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <glm/gtc/packing.hpp>

#include "LogCapture.h"
#include "Storage.h"
#include "TestHome.h"
#include "Transform.h"
#include "gpu/Framebuffer.h"
#include "gpu/Texture.h"
#include "gpu/TextureMetaType.h"

using gpu::Element;
using gpu::Sampler;
using gpu::Texture;
using gpu::TexturePointer;

namespace {

// A cube whose every texel holds one packed value, with optional other values in some texels.
TexturePointer uniformCube(uint16_t width, const Element& storedFormat, uint32_t texel) {
    auto cube = Texture::createCube(storedFormat, width, 1);
    cube->setStoredMipFormat(storedFormat);
    std::vector<uint32_t> face(size_t(width) * width, texel);
    for (uint8_t f = 0; f < 6; ++f) {
        cube->assignStoredMipFace(0, f, face.size() * 4, reinterpret_cast<const uint8_t*>(face.data()));
    }
    return cube;
}

} // namespace

class TextureTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void redefine_data();
    void redefine();
    void redefineZeroDimensions();
    void mipFaceBytes_data();
    void mipFaceBytes();
    void assignStoredMips();
    void shortMipBlocksRefused();
    void cubeFacesShareOneBlock();
    void textureTable();
    void metaType();
    void textureSource();
    void externalTextures();
    void samplerLayout();
    void irradianceOfUniformCube_data();
    void irradianceOfUniformCube();
    void irradianceSkipsTheUnsampledEdge();
    void irradianceFailures();
    void packedFloatsDecodeAsGlm();
    void presets();
    void samplerDescriptions_data();
    void samplerDescriptions();
    void framebufferAttachments();
    void framebufferDepthStencil();
    void framebufferSwapChain();
    void regions();
};

void TextureTests::redefine_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("mips");
    QTest::addColumn<int>("maxMip");
    QTest::addColumn<int>("storedSamples");
    QTest::addColumn<int>("storedHeight");
    QTest::addColumn<quint64>("size");
    QTest::newRow("full chain") << int(Texture::TYPE_2D) << 1000 << 600 << 1 << 0 << 9 << 1 << 600 << quint64(2400000);
    QTest::newRow("four mips") << int(Texture::TYPE_2D) << 1000 << 600 << 1 << 4 << 3 << 1 << 600 << quint64(2400000);
    QTest::newRow("one texel") << int(Texture::TYPE_2D) << 1 << 1 << 1 << 0 << 0 << 1 << 1 << quint64(4);
    QTest::newRow("samples 3") << int(Texture::TYPE_2D) << 4 << 4 << 3 << 1 << 0 << 2 << 4 << quint64(128);
    QTest::newRow("samples 6") << int(Texture::TYPE_2D) << 4 << 4 << 6 << 1 << 0 << 4 << 4 << quint64(256);
    QTest::newRow("samples 100") << int(Texture::TYPE_2D) << 4 << 4 << 100 << 1 << 0 << 8 << 4 << quint64(512);
    QTest::newRow("1D keeps samples and height")
        << int(Texture::TYPE_1D) << 8 << 5 << 4 << 1 << 0 << 1 << 1 << quint64(32);
    QTest::newRow("cube") << int(Texture::TYPE_CUBE) << 16 << 16 << 1 << 0 << 4 << 1 << 16 << quint64(6 * 16 * 64);
}

void TextureTests::redefine() {
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, samples);
    QFETCH(int, mips);
    QFETCH(int, maxMip);
    QFETCH(int, storedSamples);
    QFETCH(int, storedHeight);
    QFETCH(quint64, size);
    Texture texture(gpu::RESOURCE);
    QVERIFY(!texture.isDefined());
    QCOMPARE(texture.redefine(Texture::Type(type), Element::COLOR_RGBA_32, uint16_t(width), uint16_t(height), 1,
                              uint16_t(samples), 0, uint16_t(mips)),
             size);
    QVERIFY(texture.isDefined());
    QCOMPARE(int(texture.getMaxMip()), maxMip);
    QCOMPARE(int(texture.getNumSamples()), storedSamples);
    QCOMPARE(int(texture.getHeight()), storedHeight);
}

void TextureTests::redefineZeroDimensions() {
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 8, 8);
    const gpu::Stamp stamp = texture->getStamp();
    QCOMPARE(texture->redefine(Texture::TYPE_2D, Element::VEC4F_COLOR_RGBA, 0, 8, 1, 1, 0, 1), gpu::Size(256));
    QCOMPARE(texture->redefine(Texture::TYPE_2D, Element::VEC4F_COLOR_RGBA, 8, 8, 1, 0, 0, 1), gpu::Size(256));
    QCOMPARE(texture->getStamp(), stamp + 2);
    QCOMPARE(texture->getTexelFormat(), Element::COLOR_RGBA_32);
    // A new texture given zero dimensions stays undefined.
    auto never = Texture::create2D(Element::COLOR_RGBA_32, 0, 0);
    QVERIFY(!never->isDefined());
}

void TextureTests::mipFaceBytes_data() {
    QTest::addColumn<uint>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("level");
    QTest::addColumn<quint64>("bytes");
    QTest::newRow("float rgba, width 3") << uint(Element::VEC4F_COLOR_RGBA.getRaw()) << 3 << 1 << 0 << quint64(48);
    QTest::newRow("bc3 10x10") << 0x8396u << 10 << 10 << 0 << quint64(144);
    QTest::newRow("bc1 1x1 is one block") << 0x8394u << 1 << 1 << 0 << quint64(8);
    QTest::newRow("rows align to 4") << uint(Element::COLOR_R_8.getRaw()) << 3 << 2 << 0 << quint64(8);
    QTest::newRow("level 2 of 16x8") << uint(Element::COLOR_RGBA_32.getRaw()) << 16 << 8 << 2 << quint64(32);
    QTest::newRow("level past the chain") << uint(Element::COLOR_RGBA_32.getRaw()) << 16 << 8 << 40 << quint64(4);
}

void TextureTests::mipFaceBytes() {
    QFETCH(uint, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, level);
    QFETCH(quint64, bytes);
    auto texture = Texture::create2D(Element::fromValue(uint16_t(format)), uint16_t(width), uint16_t(height), 0);
    QCOMPARE(texture->mipFaceBytes(uint16_t(level)), bytes);
}

void TextureTests::assignStoredMips() {
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 4, 4, 0);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    QCOMPARE(int(texture->getMaxMip()), 2);
    std::vector<uint8_t> bytes(64, 7);
    QVERIFY(texture->assignStoredMip(0, 64, bytes.data()));
    QVERIFY(texture->assignStoredMip(2, 4, bytes.data()));
    QVERIFY(!texture->assignStoredMip(3, 4, bytes.data())); // past max mip
    QVERIFY(!texture->isStoredMipFaceAvailable(3));
    QCOMPARE(texture->storedBytes(), gpu::Size(68));
    QCOMPARE(texture->totalMipBytes(), gpu::Size(64 + 16 + 4));
    QCOMPARE(texture->totalMipBytes(1), gpu::Size(20));
    QCOMPARE(texture->totalMipBytes(3), gpu::Size(0));
    // With generated mips only level 0 is taken.
    texture->autoGenerateMips();
    const gpu::Stamp stamp = texture->getStamp();
    texture->autoGenerateMips();
    QCOMPARE(texture->getStamp(), stamp);
    QVERIFY(!texture->assignStoredMip(1, 16, bytes.data()));
    QVERIFY(texture->assignStoredMip(0, 64, bytes.data()));
    // Longer blocks are kept whole.
    std::vector<uint8_t> longer(100, 1);
    QVERIFY(texture->assignStoredMip(0, longer.size(), longer.data()));
    QCOMPARE(texture->storedBytes(), gpu::Size(104));
}

void TextureTests::shortMipBlocksRefused() {
    zorb::test::LogCapture log;
    auto cube = Texture::createCube(Element::COLOR_RGBA_32, 8, 1);
    cube->setStoredMipFormat(Element::COLOR_RGBA_32);
    std::vector<uint8_t> bytes(6 * 256);
    QVERIFY(!cube->assignStoredMip(0, 6 * 256 - 1, bytes.data()));
    QVERIFY(!cube->assignStoredMipFace(0, 2, 255, bytes.data()));
    QVERIFY(!cube->assignStoredMipFace(0, 6, 256, bytes.data())); // face out of range
    QVERIFY(!cube->assignStoredMip(0, 0, nullptr));
    QCOMPARE(log.texts("zorb.gpu").size(), 4);
    QCOMPARE(cube->storedBytes(), gpu::Size(0));
    QVERIFY(cube->assignStoredMipFace(0, 2, 300, bytes.data()));
    QCOMPARE(cube->storedBytes(), gpu::Size(300));
}

void TextureTests::cubeFacesShareOneBlock() {
    auto cube = Texture::createCube(Element::COLOR_RGBA_32, 2, 1);
    cube->setStoredMipFormat(Element::COLOR_RGBA_32);
    std::vector<uint8_t> bytes(6 * 16);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = uint8_t(i / 16);
    }
    QVERIFY(cube->assignStoredMip(0, bytes.size(), bytes.data()));
    for (uint8_t face = 0; face < 6; ++face) {
        const auto stored = cube->getStorage()->getMipFace(0, face);
        QVERIFY(stored);
        QCOMPARE(stored->size(), uint64_t(16));
        QCOMPARE(stored->data()[0], face);
    }
    // Faces past the count read as absent rather than past the list.
    QVERIFY(!cube->getStorage()->getMipFace(0, 6));
    QVERIFY(!cube->getStorage()->getMipFace(9, 0));
}

void TextureTests::textureTable() {
    gpu::TextureTable table;
    QCOMPARE(table.getStamp(), gpu::Stamp(1));
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 2, 2);
    zorb::test::LogCapture log;
    table.setTexture(8, texture);
    QCOMPARE(table.getStamp(), gpu::Stamp(1));
    QCOMPARE(log.texts("zorb.gpu").size(), 1);
    table.setTexture(3, texture);
    table.setTexture(3, texture);
    QCOMPARE(table.getStamp(), gpu::Stamp(2));
    QCOMPARE(table.getTextures()[3], texture);
}

void TextureTests::metaType() {
    const int id = QMetaType::type("gpu::TexturePointer");
    QVERIFY(id != QMetaType::UnknownType);
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 2, 2);
    const QVariant variant = QVariant::fromValue(texture);
    QCOMPARE(variant.userType(), id);
    QCOMPARE(variant.value<TexturePointer>(), texture);
}

void TextureTests::textureSource() {
    gpu::TextureSource source;
    auto held = Texture::create2D(Element::COLOR_RGBA_32, 2, 2);
    auto produced = Texture::create2D(Element::COLOR_RGBA_32, 4, 4);
    source.setTexture(held);
    QCOMPARE(source.getGPUTexture(), held);
    QVERIFY(source.isTextureDefined());
    int calls = 0;
    TexturePointer inner;
    source.setTextureGetter([&] {
        ++calls;
        inner = source.getGPUTexture(); // re-entered: the held texture (none now), no recursion
        return produced;
    });
    QCOMPARE(source.getGPUTexture(), produced);
    QCOMPARE(calls, 1);
    QVERIFY(!inner);
    source.applySampler(Sampler(Sampler::FILTER_MIN_MAG_POINT));
    QCOMPARE(produced->getSampler().getFilter(), Sampler::FILTER_MIN_MAG_POINT);
    QCOMPARE(produced->getSamplerStamp(), gpu::Stamp(1));
}

void TextureTests::externalTextures() {
    std::vector<std::pair<uint32_t, void*>> recycled;
    int fence = 0;
    {
        auto texture = Texture::createExternal([&](uint32_t name, void* f) { recycled.emplace_back(name, f); });
        QVERIFY(!texture->isDefined());
        QCOMPARE(texture->getTexelFormat(), Element::COLOR_RGBA_32);
        texture->setExternalTexture(1, &fence);
        QVERIFY(texture->isDefined());
        QCOMPARE(texture->takeExternalUpdates().size(), size_t(1));
        QVERIFY(texture->takeExternalUpdates().empty());
        texture->setExternalTexture(2, nullptr);
        texture->setExternalTexture(3, &fence);
    }
    // Pending names go back to their producer, oldest first.
    QCOMPARE(recycled.size(), size_t(2));
    QCOMPARE(recycled[0].first, 2u);
    QCOMPARE(recycled[1].first, 3u);
    QCOMPARE(recycled[1].second, static_cast<void*>(&fence));
}

void TextureTests::samplerLayout() {
    const Sampler sampler;
    QCOMPARE(sizeof(Sampler), size_t(28));
    QCOMPARE(sampler.getFilter(), Sampler::FILTER_MIN_MAG_MIP_LINEAR);
    QCOMPARE(sampler.getMaxAnisotropy(), 16u);
    QCOMPARE(sampler.getComparisonFunction(), gpu::ALWAYS);
    QCOMPARE(sampler.getMaxMip(), uint8_t(255));
    QCOMPARE(sampler.getBorderColor(), glm::vec4(1.0f));
    QCOMPARE(offsetof(Sampler::Desc, _maxAnisotropy), size_t(16));
    QCOMPARE(offsetof(Sampler::Desc, _filter), size_t(20));
    QCOMPARE(offsetof(Sampler::Desc, _wrapModeU), size_t(22));
    QCOMPARE(offsetof(Sampler::Desc, _maxMip), size_t(27));
}

void TextureTests::irradianceOfUniformCube_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("target");
    QTest::addColumn<uint>("texel");
    QTest::addColumn<float>("linear");
    const float half = 0.5f;
    QTest::newRow("16, stride 1, R11G11B10")
        << 16 << int(gpu::BackendTarget::GL45) << uint(glm::packF2x11_1x10(glm::vec3(half))) << half;
    QTest::newRow("64, stride 2, R11G11B10")
        << 64 << int(gpu::BackendTarget::GL45) << uint(glm::packF2x11_1x10(glm::vec3(half))) << half;
    QTest::newRow("96, stride 3, RGB9E5")
        << 96 << int(gpu::BackendTarget::GL41) << uint(glm::packF3x9_E1x5(glm::vec3(2.0f))) << 2.0f;
    QTest::newRow("32, BGRA8") << 32 << int(gpu::BackendTarget::GLES32) << 0xFF808080u
                               << std::pow(128.0f / 255.0f, 2.2f);
}

void TextureTests::irradianceOfUniformCube() {
    QFETCH(int, width);
    QFETCH(int, target);
    QFETCH(uint, texel);
    QFETCH(float, linear);
    const Element format = target == int(gpu::BackendTarget::GLES32) ? Element::COLOR_BGRA_32
                           : target == int(gpu::BackendTarget::GL41) ? Element::COLOR_RGB9E5
                                                                     : Element::COLOR_R11G11B10;
    auto cube = uniformCube(uint16_t(width), format, texel);
    QVERIFY(cube->generateIrradiance(gpu::BackendTarget(target)));
    const gpu::SphericalHarmonics& sh = *cube->getIrradiance();
    const float expected = 12.566371f * 0.282095f * linear;
    for (int channel = 0; channel < 3; ++channel) {
        QVERIFY2(std::abs(sh.L00[channel] - expected) < 1e-4f * std::max(1.0f, expected),
                 qPrintable(QString::number(sh.L00[channel])));
    }
    // An even stride samples a grid one texel off centre, which leaves a bias well under 1 %.
    for (int i = 1; i < 9; ++i) {
        QVERIFY2(glm::length(sh.coefficient(i)) < 0.01f * expected,
                 qPrintable(QString("coefficient %1: %2").arg(i).arg(glm::length(sh.coefficient(i)))));
    }
    QCOMPARE(sh.spare0, 0.0f);
}

void TextureTests::irradianceSkipsTheUnsampledEdge() {
    // 64 wide: samples at 1, 3 ... 61 each sum a 2x2 block from one texel up and left, so texel
    // rows and columns 62 and 63 are never read.
    const uint32_t one = glm::packF2x11_1x10(glm::vec3(1.0f));
    const uint32_t bright = glm::packF2x11_1x10(glm::vec3(1000.0f));
    auto cube = Texture::createCube(Element::COLOR_R11G11B10, 64, 1);
    cube->setStoredMipFormat(Element::COLOR_R11G11B10);
    std::vector<uint32_t> face(64 * 64, one);
    for (int i = 0; i < 64; ++i) {
        face[size_t(62 * 64 + i)] = face[size_t(63 * 64 + i)] = bright;
        face[size_t(i * 64 + 62)] = face[size_t(i * 64 + 63)] = bright;
    }
    for (uint8_t f = 0; f < 6; ++f) {
        QVERIFY(cube->assignStoredMipFace(0, f, face.size() * 4, reinterpret_cast<const uint8_t*>(face.data())));
    }
    std::vector<glm::vec3> coefficients;
    QVERIFY(gpu::sphericalHarmonicsFromTexture(*cube, coefficients, 3, gpu::BackendTarget::GL45));
    QVERIFY(std::abs(coefficients[0].r - 12.566371f * 0.282095f) < 1e-4f);
}

void TextureTests::irradianceFailures() {
    auto flat = Texture::create2D(Element::COLOR_R11G11B10, 16, 16);
    QVERIFY(!flat->generateIrradiance(gpu::BackendTarget::GL45));
    QVERIFY(!flat->getIrradiance());

    // Faces that aren't square: no coefficients, the record keeps what it had.
    auto cube = uniformCube(16, Element::COLOR_R11G11B10, glm::packF2x11_1x10(glm::vec3(1.0f)));
    cube->getIrradiance();
    cube->setDimensions(16, 8);
    auto previous = std::make_shared<gpu::SphericalHarmonics>();
    previous->assignPreset(3);
    cube->overrideIrradiance(previous);
    QVERIFY(cube->generateIrradiance(gpu::BackendTarget::GL45));
    QCOMPARE(cube->getIrradiance()->L00, glm::vec3(0.36f, 0.26f, 0.23f));
    std::vector<glm::vec3> coefficients{glm::vec3(1.0f)};
    QVERIFY(!gpu::sphericalHarmonicsFromTexture(*cube, coefficients, 3, gpu::BackendTarget::GL45));
    QVERIFY(coefficients.empty());

    // A stored format the projection can't decode fails before writing anything.
    zorb::test::LogCapture log;
    auto rgba = uniformCube(16, Element::COLOR_RGBA_32, 0xFFFFFFFF);
    QVERIFY(!gpu::sphericalHarmonicsFromTexture(*rgba, coefficients, 3, gpu::BackendTarget::GL45));
    QVERIFY(coefficients.empty());
    QCOMPARE(log.texts("zorb.gpu").size(), 1);

    // Missing faces contribute nothing and weigh nothing.
    auto partial = Texture::createCube(Element::COLOR_R11G11B10, 16, 1);
    partial->setStoredMipFormat(Element::COLOR_R11G11B10);
    std::vector<uint32_t> face(256, glm::packF2x11_1x10(glm::vec3(1.0f)));
    partial->assignStoredMipFace(0, 4, 1024, reinterpret_cast<const uint8_t*>(face.data()));
    QVERIFY(gpu::sphericalHarmonicsFromTexture(*partial, coefficients, 3, gpu::BackendTarget::GL45));
    QVERIFY(std::abs(coefficients[0].r - 12.566371f * 0.282095f) < 1e-4f);
}

void TextureTests::packedFloatsDecodeAsGlm() {
    // One-texel faces read exactly one texel each, so the projection shows the decoded value.
    const glm::vec3 values[] = {glm::vec3(0.0f), glm::vec3(1e-5f, 0.25f, 3.0f), glm::vec3(65000.0f, 7.5f, 0.125f)};
    for (const glm::vec3& value : values) {
        for (bool shared : {false, true}) {
            const uint32_t packed = shared ? glm::packF3x9_E1x5(value) : glm::packF2x11_1x10(value);
            const glm::vec3 reference = shared ? glm::unpackF3x9_E1x5(packed) : glm::unpackF2x11_1x10(packed);
            auto cube = uniformCube(1, shared ? Element::COLOR_RGB9E5 : Element::COLOR_R11G11B10, packed);
            std::vector<glm::vec3> coefficients;
            QVERIFY(gpu::sphericalHarmonicsFromTexture(*cube, coefficients, 3, gpu::BackendTarget::GL45));
            const glm::vec3 decoded = coefficients[0] / (12.566371f * 0.282095f);
            for (int c = 0; c < 3; ++c) {
                QVERIFY2(std::abs(decoded[c] - reference[c]) <= 1e-5f * std::max(1.0f, reference[c]),
                         qPrintable(QString("%1 vs %2").arg(decoded[c]).arg(reference[c])));
            }
        }
    }
}

void TextureTests::presets() {
    gpu::SphericalHarmonics sh;
    sh.assignPreset(0);
    QCOMPARE(sh.L00, glm::vec3(0.871297f, 0.875222f, 0.864470f));
    QCOMPARE(sh.L22, glm::vec3(-0.161784f, -0.191783f, -0.219152f));
    sh.assignPreset(3);
    QVERIFY(std::signbit(sh.L11.b) && sh.L11.b == 0.0f); // -0.00 stays negative zero
    const gpu::SphericalHarmonics before = sh;
    sh.assignPreset(10);
    sh.assignPreset(-1);
    QCOMPARE(std::memcmp(&sh, &before, sizeof(sh)), 0);
    QCOMPARE(sizeof(gpu::SphericalHarmonics), size_t(144));
}

void TextureTests::samplerDescriptions_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("wrapU");
    QTest::addColumn<int>("wrapV");
    QTest::addColumn<QVector<float>>("border");
    const QVector<float> white{1, 1, 1, 1};
    QTest::newRow("filter linear") << QByteArray(R"({"filter": "linear"})") << 3 << 0 << 0 << white;
    QTest::newRow("filter point") << QByteArray(R"({"filter": "point"})") << 0 << 0 << 0 << white;
    QTest::newRow("filter other") << QByteArray(R"({"filter": "cubic"})") << 11 << 0 << 0 << white;
    QTest::newRow("linear mag, linearMipmapLinear min")
        << QByteArray(R"({"minFilter": "linearMipmapLinear", "magFilter": "linear"})") << 11 << 0 << 0 << white;
    QTest::newRow("point mag, linearMipmapLinear min")
        << QByteArray(R"({"minFilter": "linearMipmapLinear", "magFilter": "point"})") << 9 << 0 << 0 << white;
    QTest::newRow("linear mag, mipmapPoint min")
        << QByteArray(R"({"minFilter": "mipmapPoint", "magFilter": "linear"})") << 6 << 0 << 0 << white;
    QTest::newRow("min alone") << QByteArray(R"({"minFilter": "mipmapLinear"})") << 11 << 0 << 0 << white;
    QTest::newRow("filter of the wrong type falls to min and mag")
        << QByteArray(R"({"filter": 3, "minFilter": "point", "magFilter": "point"})") << 0 << 0 << 0 << white;
    QTest::newRow("wrap mirrorOnce") << QByteArray(R"({"wrap": "mirrorOnce"})") << 11 << 4 << 4 << white;
    QTest::newRow("wrapT clamp") << QByteArray(R"({"wrapT": "clamp"})") << 11 << 0 << 2 << white;
    QTest::newRow("wrapS border, wrapT number")
        << QByteArray(R"({"wrapS": "border", "wrapT": 2})") << 11 << 3 << 0 << white;
    QTest::newRow("wrap unknown") << QByteArray(R"({"wrap": "tile"})") << 11 << 0 << 0 << white;
    QTest::newRow("border number") << QByteArray(R"({"borderColor": 0.5})") << 11 << 0 << 0
                                   << QVector<float>{0.5f, 0.5f, 0.5f, 0.5f};
    QTest::newRow("border object") << QByteArray(R"({"borderColor": {"x": 1, "y": 0, "z": 0.25, "w": 1}})") << 11 << 0
                                   << 0 << QVector<float>{1, 0, 0.25f, 1};
    QTest::newRow("border null") << QByteArray(R"({"borderColor": null})") << 11 << 0 << 0
                                 << QVector<float>{0, 0, 0, 0};
}

void TextureTests::samplerDescriptions() {
    QFETCH(QByteArray, json);
    QFETCH(int, filter);
    QFETCH(int, wrapU);
    QFETCH(int, wrapV);
    QFETCH(QVector<float>, border);
    const Sampler sampler = gpu::parseSamplerDescription(QJsonDocument::fromJson(json).object());
    QCOMPARE(int(sampler.getFilter()), filter);
    QCOMPARE(int(sampler.getWrapModeU()), wrapU);
    QCOMPARE(int(sampler.getWrapModeV()), wrapV);
    QCOMPARE(int(sampler.getWrapModeW()), 0);
    QCOMPARE(sampler.getBorderColor(), glm::vec4(border[0], border[1], border[2], border[3]));
    QCOMPARE(sampler.getMaxAnisotropy(), 16u);
}

void TextureTests::framebufferAttachments() {
    auto framebuffer = gpu::Framebuffer::create("fb");
    auto big = Texture::createRenderBuffer(Element::COLOR_RGBA_32, 512, 512);
    auto small = Texture::createRenderBuffer(Element::COLOR_RGBA_32, 256, 256);
    QCOMPARE(framebuffer->setRenderBuffer(0, big), 0);
    QCOMPARE(framebuffer->getWidth(), uint16_t(512));
    QCOMPARE(framebuffer->setRenderBuffer(1, small), -1);
    QCOMPARE(framebuffer->setRenderBuffer(8, big), -1);
    QVERIFY(!framebuffer->getRenderBuffer(8).isValid());
    QCOMPARE(big->source(), std::string("fb::color::0"));
    auto unnamed = Texture::createRenderBuffer(Element::COLOR_RGBA_32, 512, 512);
    QCOMPARE(framebuffer->setRenderBuffer(3, unnamed), 3);
    QCOMPARE(unnamed->source(), std::string("fb::color::3"));
    QCOMPARE(framebuffer->getBufferMask(), 0x9u);
    QCOMPARE(framebuffer->getColorStamp(3), gpu::Stamp(1));
    // 1D textures never attach.
    auto lineTexture =
        Texture::create(gpu::ATTACHMENT, Texture::TYPE_1D, Element::COLOR_RGBA_32, 512, 1, 1, 1, 0, 1, Sampler());
    QCOMPARE(framebuffer->setRenderBuffer(2, lineTexture), -1);
    // Detaching everything keeps the size until the next attachment sets it anew.
    framebuffer->setRenderBuffer(0, TexturePointer());
    framebuffer->setRenderBuffer(3, TexturePointer());
    QCOMPARE(framebuffer->getBufferMask(), 0u);
    QCOMPARE(framebuffer->getWidth(), uint16_t(512));
    QCOMPARE(framebuffer->setRenderBuffer(1, small), 1);
    QCOMPARE(framebuffer->getWidth(), uint16_t(256));
    framebuffer->removeRenderBuffers();
    QCOMPARE(framebuffer->getWidth(), uint16_t(0));
    // Created colour textures keep their own name.
    auto made = gpu::Framebuffer::createWithColorBuffer("made", Element::COLOR_RGBA_32, 64, 32);
    QCOMPARE(made->getRenderBufferTexture(0)->source(), std::string("Framebuffer::colorTexture"));
    QCOMPARE(made->getRenderBufferTexture(0)->getSampler().getFilter(), Sampler::FILTER_MIN_MAG_POINT);
}

void TextureTests::framebufferDepthStencil() {
    auto framebuffer = gpu::Framebuffer::create("depth");
    auto depthStencil = Texture::createRenderBuffer(Element::DEPTH24_STENCIL8, 64, 64);
    QVERIFY(framebuffer->setDepthStencilBuffer(depthStencil, Element::DEPTH24_STENCIL8));
    QCOMPARE(framebuffer->getBufferMask(), 0xC0000000u);
    QCOMPARE(depthStencil->source(), std::string("depth::depthStencil"));
    // A colour format refused by setDepthBuffer leaves the texture attached with both bits clear.
    QVERIFY(!framebuffer->setDepthBuffer(depthStencil, Element::COLOR_RGBA_32));
    QCOMPARE(framebuffer->getBufferMask(), 0u);
    QVERIFY(framebuffer->getDepthStencilBuffer().isValid());
    QVERIFY(framebuffer->setStencilBuffer(depthStencil, Element::DEPTH24_STENCIL8));
    QCOMPARE(framebuffer->getBufferMask(), 0x80000000u);
    // Colour buffers come and go without touching the depth and stencil bits.
    framebuffer->setRenderBuffer(0, Texture::createRenderBuffer(Element::COLOR_RGBA_32, 64, 64));
    framebuffer->removeRenderBuffers();
    QCOMPARE(framebuffer->getBufferMask(), 0x80000000u);
    QCOMPARE(framebuffer->getWidth(), uint16_t(64));
    auto both = gpu::Framebuffer::createWithColorAndDepthBuffers("both", Element::COLOR_RGBA_32,
                                                                 Element::DEPTH24_STENCIL8, 32, 16);
    QCOMPARE(both->getBufferMask(), 0xC0000001u);
    QCOMPARE(both->getRenderBufferTexture(0)->source(), std::string("both::color::0"));
}

void TextureTests::framebufferSwapChain() {
    auto first = gpu::Framebuffer::createWithColorBuffer("a", Element::COLOR_RGBA_32, 40, 30);
    auto second = gpu::Framebuffer::createWithColorBuffer("b", Element::COLOR_RGBA_32, 40, 30);
    auto chain = std::make_shared<gpu::SwapChain>(std::vector<gpu::FramebufferPointer>{first, second});
    auto framebuffer = gpu::Framebuffer::create("chain", chain);
    QCOMPARE(framebuffer->getWidth(), uint16_t(40));
    QCOMPARE(framebuffer->setRenderBuffer(0, Texture::createRenderBuffer(Element::COLOR_RGBA_32, 40, 30)), -1);
    QVERIFY(!framebuffer->setDepthStencilBuffer(TexturePointer(), Element::DEPTH24_STENCIL8));
    QVERIFY(!framebuffer->getRenderBuffer(0).isValid());
    QCOMPARE(framebuffer->getDepthStencilBufferSubresource(), 0u);
    QCOMPARE(chain->get(1), second);
    chain->advance();
    QCOMPARE(chain->get(1), first);
    QCOMPARE(chain->get(-1), first);
}

void TextureTests::regions() {
    QCOMPARE(gpu::normalizedRegion(glm::ivec2(1920, 1080), glm::ivec4(960, 540, 480, 270)),
             glm::vec4(0.5f, 0.5f, 0.25f, 0.25f));
    const Transform transform = gpu::subregionTexcoordTransform(glm::ivec2(100, 50), glm::ivec4(10, 5, 50, 25));
    QCOMPARE(transform.getTranslation(), glm::vec3(0.1f, 0.1f, 0.0f));
    QCOMPARE(transform.getScale(), glm::vec3(0.5f, 0.5f, 1.0f));
    zorb::test::LogCapture log;
    const Transform flat = gpu::subregionTexcoordTransform(glm::ivec2(100, 50), glm::ivec4(10, 5, 0, 25));
    QCOMPARE(flat.getScale(), glm::vec3(1.0f));
    QVERIFY(log.texts().contains("Scale is equal to 0"));
}

ZORB_TEST_MAIN(TextureTests)
#include "TextureTests.moc"
