#include <QtTest/QtTest>

#include "TestHome.h"
#include "gpu/ByteSerializer.h"
#include "gpu/Texture.h"
#include "ktx/KTX.h"

using namespace gpu;

namespace {

TexturePointer makeTexture(uint16_t stored = 0x6983) {
    Sampler::Desc desc;
    desc._maxAnisotropy = 8;
    desc._wrapModeU = Sampler::WRAP_CLAMP;
    auto texture = Texture::create2D(Element::fromValue(0x6983), 4, 4, 3, Sampler(desc));
    texture->setStoredMipFormat(Element::fromValue(stored));
    texture->setUsage(5);
    for (uint16_t level = 0; level < 3; ++level) {
        const uint32_t side = 4u >> level;
        std::vector<uint8_t> bytes(side * side * 4, uint8_t(level + 1));
        texture->assignStoredMip(level, bytes.size(), bytes.data());
    }
    return texture;
}

const ktx::KeyValue* entry(const ktx::KTX& file, const std::string& key) {
    for (const auto& keyValue : file.getKeyValues()) {
        if (keyValue._key == key) {
            return &keyValue;
        }
    }
    return nullptr;
}

// A descriptor of a 2x2 RGBA8 file with the given "zorb.gpu" value (none when empty).
ktx::KTXDescriptor describe(const std::vector<uint8_t>& gpuValue) {
    ktx::KTXDescriptor descriptor;
    descriptor.header.pixelWidth = 2;
    descriptor.header.pixelHeight = 2;
    descriptor.header.glTypeSize = 1;
    if (!gpuValue.empty()) {
        descriptor.keyValues.emplace_back("zorb.gpu", uint32_t(gpuValue.size()), gpuValue.data());
    }
    return descriptor;
}

} // namespace

class TextureKTXTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void bgraStorage();
    void formatPairs_data();
    void formatPairs();
    void olderAndNewerRecords_data();
    void olderAndNewerRecords();
    void irradiance();
    void noFormNoFile();
    void serializerRoom();
};

void TextureKTXTests::roundTrip() {
    auto texture = makeTexture();
    texture->setSourceHash("0a0B-ff");
    const auto file = Texture::toKtx(*texture, 640, 480);
    QVERIFY(file);
    const ktx::KeyValue* gpuEntry = entry(*file, "zorb.gpu");
    QVERIFY(gpuEntry);
    QCOMPARE(gpuEntry->_value.size(), size_t(44));
    QCOMPARE(gpuEntry->_value.front(), uint8_t(2));
    QCOMPARE(gpuEntry->_value[42], uint8_t(0xAA));
    QCOMPARE(gpuEntry->_value[43], uint8_t(0xAA));
    QCOMPARE(entry(*file, "zorb.sourceHash")->_value, (std::vector<uint8_t>{0x0a, 0x0b, 0xff}));
    QVERIFY(!entry(*file, "zorb.irradianceSH"));
    QCOMPARE(file->getImages().size(), size_t(3));
    QCOMPARE(file->getImages()[2].faceBytes[0][0], uint8_t(3));

    const auto read = Texture::fromKtxDescriptor(file->toDescriptor());
    const TexturePointer& copy = read.first;
    QVERIFY(copy);
    QCOMPARE(read.second, std::make_pair(640, 480));
    QCOMPARE(copy->getTexelFormat().getRaw(), uint16_t(0x6983));
    QCOMPARE(copy->getStoredMipFormat().getRaw(), uint16_t(0x6983));
    QCOMPARE(copy->getWidth(), uint16_t(4));
    QCOMPARE(copy->getHeight(), uint16_t(4));
    QCOMPARE(copy->getNumMips(), uint16_t(3));
    QCOMPARE(copy->getUsage(), 5u);
    QCOMPARE(copy->getUsageType(), RESOURCE);
    QCOMPARE(copy->getSampler().getDesc()._maxAnisotropy, 8u);
    QCOMPARE(copy->getSampler().getDesc()._wrapModeU, uint8_t(Sampler::WRAP_CLAMP));
    QCOMPARE(copy->getSampler().getDesc()._maxMip, uint8_t(255));
}

void TextureKTXTests::bgraStorage() {
    const auto file = Texture::toKtx(*makeTexture(0x6984));
    QVERIFY(file);
    QCOMPARE(file->getHeader().glFormat, 0x80E1u);
    const auto copy = Texture::fromKtxDescriptor(file->toDescriptor()).first;
    QCOMPARE(copy->getStoredMipFormat().getRaw(), uint16_t(0x6984));
    QCOMPARE(copy->getTexelFormat().getRaw(), uint16_t(0x6983));
}

void TextureKTXTests::formatPairs_data() {
    QTest::addColumn<int>("texel");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("internalFormat");
    QTest::newRow("RGBA8") << 0x6983 << 0x6983 << 0x8058;
    QTest::newRow("sRGB BGRA") << 0x6991 << 0x6992 << 0x8C43;
    QTest::newRow("R8") << 0x6801 << 0x6801 << 0x8229;
    QTest::newRow("RG8") << 0x6885 << 0x6885 << 0x822B;
    QTest::newRow("R11G11B10") << 0x0026 << 0x0026 << 0x8C3A;
    QTest::newRow("RGB9E5") << 0x0027 << 0x0027 << 0x8C3D;
    QTest::newRow("DXT1 sRGB") << 0x8394 << 0x8394 << 0x8C4C;
    QTest::newRow("ETC2 RGBA") << 0x839F << 0x839F << 0x9278;
    QTest::newRow("signed RG11 EAC") << 0x83A4 << 0x83A4 << 0x9273;
    QTest::newRow("no pair: mixed compressed") << 0x8394 << 0x8395 << 0;
    QTest::newRow("no pair: float RGBA") << 0x0187 << 0x0187 << 0;
}

void TextureKTXTests::formatPairs() {
    QFETCH(int, texel);
    QFETCH(int, stored);
    QFETCH(int, internalFormat);
    ktx::Header header;
    header.glInternalFormat = 0;
    const bool known =
        Texture::ktxFormatOf(Element::fromValue(uint16_t(texel)), Element::fromValue(uint16_t(stored)), header);
    QCOMPARE(known, internalFormat != 0);
    if (!known) {
        return;
    }
    QCOMPARE(int(header.glInternalFormat), internalFormat);
    QCOMPARE(ktx::KTX::write(header) != nullptr, true);
    Element texelBack;
    Element storedBack;
    QVERIFY(Texture::formatsOfKtx(header, texelBack, storedBack));
    QCOMPARE(int(texelBack.getRaw()), texel);
    QCOMPARE(int(storedBack.getRaw()), stored);
}

void TextureKTXTests::olderAndNewerRecords_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("usage");
    QTest::addColumn<int>("sourceWidth");
    QTest::addColumn<QString>("warning");
    QTest::newRow("version 2") << 2 << 44 << 13 << 320 << "";
    QTest::newRow("version 1 has no source size") << 1 << 36 << 13 << 0 << "";
    QTest::newRow("version 3 is refused") << 3 << 44 << 5 << 0 << "KTX version 3 is newer than our own, 2";
    QTest::newRow("no record") << 0 << 0 << 5 << 0 << "Could not find GPUKTX key values.";
}

void TextureKTXTests::olderAndNewerRecords() {
    QFETCH(int, version);
    QFETCH(int, length);
    QFETCH(int, usage);
    QFETCH(int, sourceWidth);
    QFETCH(QString, warning);
    std::vector<uint8_t> value;
    if (length) {
        ByteSerializer out(64);
        out << int8_t(version) << glm::vec4(1.0f) << int32_t(4);
        for (int i = 0; i < 8; ++i) {
            out << int8_t(i == 7 ? -1 : 0);
        }
        out << int32_t(0xF0 | 13) << int8_t(RESOURCE);
        if (version > 1) {
            out << glm::ivec2(320, 200);
        }
        out.addPadding(2);
        value.assign(out.data(), out.data() + out.length());
        QCOMPARE(int(value.size()), length);
    }
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        if (version > 2) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ByteDeserializer"));
            QTest::ignoreMessage(QtWarningMsg, "Could not find GPUKTX key values.");
        }
    }
    const auto read = Texture::fromKtxDescriptor(describe(value));
    QVERIFY(read.first);
    QCOMPARE(int(read.first->getUsage()), usage);
    QCOMPARE(read.first->getUsageType(), RESOURCE);
    QCOMPARE(read.second.first, sourceWidth);
    QCOMPARE(read.first->getSampler().getDesc()._maxAnisotropy, usage == 13 ? 4u : 16u);
}

void TextureKTXTests::irradiance() {
    auto texture = makeTexture();
    auto sh = std::make_shared<SphericalHarmonics>();
    sh->L00 = glm::vec3(1.0f, 2.0f, 3.0f);
    sh->L22 = glm::vec3(7.0f, 8.0f, 9.0f);
    texture->overrideIrradiance(sh);
    const auto file = Texture::toKtx(*texture);
    QCOMPARE(entry(*file, "zorb.irradianceSH")->_value.size(), size_t(148));
    ktx::KTXDescriptor descriptor = file->toDescriptor();
    const auto copy = Texture::fromKtxDescriptor(descriptor).first;
    QVERIFY(copy->getIrradiance());
    QCOMPARE(copy->getIrradiance()->L00, sh->L00);
    QCOMPARE(copy->getIrradiance()->L22, sh->L22);

    for (auto& keyValue : descriptor.keyValues) {
        if (keyValue._key == "zorb.irradianceSH") {
            keyValue._value.pop_back();
        }
    }
    QVERIFY(!Texture::fromKtxDescriptor(descriptor).first->getIrradiance());
}

void TextureKTXTests::noFormNoFile() {
    QVERIFY(!Texture::toKtx(*Texture::create2D(Element::fromValue(0x0187), 2, 2)));
    auto missingLevel = makeTexture();
    missingLevel->getStorage()->clearMips();
    QVERIFY(!Texture::toKtx(*missingLevel));
    ktx::KTXDescriptor zeroWidth = describe({});
    zeroWidth.header.pixelWidth = 0;
    QVERIFY(!Texture::fromKtxDescriptor(zeroWidth).first);
    ktx::KTXDescriptor tooWide = describe({});
    tooWide.header.pixelWidth = 16385;
    QVERIFY(!Texture::fromKtxDescriptor(tooWide).first);
}

void TextureKTXTests::serializerRoom() {
    uint8_t fixed[44];
    ByteSerializer out(fixed, sizeof(fixed));
    out.addPadding(40);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Serializer trying to write past end of output buffer of 44 "
                                                           "bytes. Error writing 8 bytes for glm::ivec2"));
    out << glm::ivec2(1, 2);
    QVERIFY(out.isOverflow());
    QCOMPARE(out.length(), size_t(40));

    ByteSerializer growing(16);
    growing.addPadding(40);
    QCOMPARE(growing.capacity(), size_t(64));
    QCOMPARE(growing.data()[39], uint8_t(0xAA));
    QVERIFY(!growing.isOverflow());

    int32_t value = 7;
    ByteDeserializer in(growing.data(), 2);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error reading 4 bytes for int32_t"));
    in >> value;
    QCOMPARE(value, 7);
    QVERIFY(in.isOverflow());
}

ZORB_TEST_MAIN(TextureKTXTests)
#include "TextureKTXTests.moc"
