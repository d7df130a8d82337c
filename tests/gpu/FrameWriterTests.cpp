#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "Storage.h"
#include "TestHome.h"
#include "gpu/Batch.h"
#include "gpu/Frame.h"
#include "gpu/FrameWriter.h"
#include "gpu/Framebuffer.h"
#include "gpu/KtxStorage.h"
#include "gpu/Pipeline.h"
#include "gpu/Query.h"
#include "gpu/Stream.h"

using namespace gpu;

namespace {

TexturePointer memoryTexture(uint8_t fill, uint16_t mips = 2) {
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 4, 4, mips);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    for (uint16_t level = 0; level < mips; ++level) {
        const uint32_t side = 4u >> level;
        std::vector<uint8_t> bytes(side * side * 4, uint8_t(fill + level));
        texture->assignStoredMip(level, bytes.size(), bytes.data());
    }
    return texture;
}

// A texture reading from a KTX file in the directory.
TexturePointer fileTexture(const QString& path) {
    auto texture = memoryTexture(0x40);
    const auto bytes = Texture::toKtx(*texture)->getStorage();
    QFile file(path);
    file.open(QFile::WriteOnly);
    file.write(reinterpret_cast<const char*>(bytes->data()), qint64(bytes->size()));
    file.close();
    texture->useKtxFile(path.toStdString());
    return texture;
}

} // namespace

class FrameWriterTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { _dir = std::make_unique<QTemporaryDir>(); }
    void emptyFrame();
    void wholeFrame();
    void batchFlags_data();
    void batchFlags();
    void chunks_data();
    void chunks();
    void capturedLevels_data();
    void capturedLevels();
    void fileCannotBeMade();
    void tooLargeWritesNothing();

private:
    // Writes the frame and reads it back with the independent reader.
    QJsonObject capture(const FramePointer& frame, const TextureCapturer& capturer = TextureCapturer());
    QString base() const { return _dir->filePath("frame"); }
    std::unique_ptr<QTemporaryDir> _dir;
};

QJsonObject FrameWriterTests::capture(const FramePointer& frame, const TextureCapturer& capturer) {
    writeFrame(base().toStdString(), frame, capturer);
    QProcess reader;
    reader.start("/usr/bin/python3", {qEnvironmentVariable("ZORB_TEST_DATA") + "/zbb_reader.py", base() + ".zbb"});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0) {
        qWarning().noquote() << reader.readAllStandardError();
        return QJsonObject();
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

void FrameWriterTests::emptyFrame() {
    const QJsonObject read = capture(std::make_shared<Frame>());
    QVERIFY(!read.isEmpty());
    const QJsonObject doc = read["json"].toObject();
    QCOMPARE(doc["batches"].toArray().size(), 0);
    QCOMPARE(doc["framebuffer"].toInt(), 0);
    QCOMPARE(doc["framebuffers"].toArray(), QJsonArray({QJsonValue()}));
    QCOMPARE(doc["textures"].toArray().size(), 0);
    QCOMPARE(doc["stereo"].toObject(), QJsonObject());
    QVERIFY(doc["view"].isNull() && doc["pose"].isNull());
    QCOMPARE(read["bin"].toString(), QString());
    QCOMPARE(read["ktx"].toArray().size(), 0);
    for (const char* key :
         {"swapchains", "textureTables", "pipelines", "programs", "shaders", "queries", "formats", "buffers"}) {
        QVERIFY2(doc[key].isArray() && doc[key].toArray().isEmpty(), key);
    }
}

void FrameWriterTests::wholeFrame() {
    auto frame = std::make_shared<Frame>();
    frame->frameIndex = 42;
    frame->pose[3][0] = 2.0f;
    frame->stereo._enable = true;

    auto shared = memoryTexture(0x10);
    auto depth = Texture::createRenderBuffer(Element::fromValue(0x0106), 4, 4);
    auto target = Framebuffer::create("target");
    target->setRenderBuffer(0, Texture::createRenderBuffer(Element::COLOR_RGBA_32, 4, 4));
    target->setRenderBuffer(2, Texture::createRenderBuffer(Element::COLOR_RGBA_32, 4, 4));
    frame->framebuffer = target;

    std::vector<FramebufferPointer> ring{Framebuffer::create("a"), Framebuffer::create("b"), Framebuffer::create("c")};
    auto swapChain = std::make_shared<SwapChain>(ring);
    swapChain->advance();

    auto state = std::make_shared<State>();
    state->setCullMode(State::CULL_BACK);
    auto pipeline = Pipeline::create(
        Shader::createProgram(Shader::createVertex(shader::Source()), Shader::createPixel(shader::Source())), state);
    const uint8_t bytes[6]{1, 2, 3, 4, 5, 6};
    auto first = std::make_shared<Buffer>(Size(4), bytes);
    auto second = std::make_shared<Buffer>(Size(2), bytes + 4);
    auto format = std::make_shared<Stream::Format>();
    format->setAttribute(Stream::NORMAL, 1, Element::fromValue(0x0106), 12);

    auto one = std::make_shared<Batch>("one");
    one->setFramebuffer(target);
    one->setFramebufferSwapChain(swapChain, 0);
    one->setResourceTexture(0, shared);
    one->setPipeline(pipeline);
    one->setUniformBuffer(0, first, 0, 4);
    one->setInputFormat(format);
    one->_samplers.cache(Sampler());
    one->draw(TRIANGLES, 3, 5);
    auto two = std::make_shared<Batch>("two");
    two->setResourceTexture(0, shared);
    two->setUniformBuffer(1, second, 0, 2);
    frame->batches = {one, two};
    (void)depth;

    const QJsonObject read = capture(frame);
    QVERIFY(!read.isEmpty());
    const QJsonObject doc = read["json"].toObject();
    QCOMPARE(doc["frameIndex"].toInt(), 42);
    QCOMPARE(doc["pose"].toArray().size(), 16);
    QCOMPARE(doc["pose"].toArray()[12].toDouble(), 2.0);
    QCOMPARE(doc["stereo"].toObject(), QJsonObject({{"enable", true}}));

    const QJsonArray batches = doc["batches"].toArray();
    QCOMPARE(batches.size(), 2);
    const QJsonObject b1 = batches[0].toObject();
    const QJsonObject b2 = batches[1].toObject();
    QCOMPARE(b1["textures"], b2["textures"]);
    QCOMPARE(b1["buffers"].toArray(), QJsonArray({0}));
    QCOMPARE(b2["buffers"].toArray(), QJsonArray({1}));
    QCOMPARE(read["bin"].toString(), QString("010203040506"));
    QCOMPARE(doc["buffers"].toArray(), QJsonArray({4, 2}));
    const QJsonArray commands = b1["commands"].toArray();
    // The cells as recorded: start vertex, count, primitive.
    QCOMPARE(commands.last().toArray(), QJsonArray({"draw", 5, 3, int(TRIANGLES)}));
    QCOMPARE(b1["samplers"].toArray()[0].toObject().size(), 10);
    QVERIFY(b1["samplers"].toArray()[0].toObject().contains("comparisonFunc"));

    // The frame's framebuffer: slots 0 and 2 give three attachments, the middle one empty.
    const QJsonArray framebuffers = doc["framebuffers"].toArray();
    const QJsonObject output = framebuffers[doc["framebuffer"].toInt()].toObject();
    QCOMPARE(output["name"].toString(), QString("target"));
    const QJsonArray colors = output["colorAttachments"].toArray();
    QCOMPARE(colors.size(), 3);
    QCOMPARE(colors[1].toObject(), QJsonObject());
    QVERIFY(colors[2].toObject().contains("texture"));

    // A ring of three at position 1 lists 1, 2, 0.
    const QJsonObject chain = doc["swapchains"].toArray()[0].toObject();
    QCOMPARE(chain["size"].toInt(), 3);
    QStringList names;
    for (const auto index : chain["framebuffers"].toArray()) {
        names << framebuffers[index.toInt()].toObject()["name"].toString();
    }
    QCOMPARE(names, QStringList({"b", "c", "a"}));

    const QJsonObject pipe = doc["pipelines"].toArray()[0].toObject();
    QCOMPARE(pipe["state"].toObject(), QJsonObject({{"cullMode", int(State::CULL_BACK)}}));
    QCOMPARE(doc["programs"].toArray()[pipe["program"].toInt()].toArray(), QJsonArray({0, 1}));
    QCOMPARE(doc["shaders"].toArray()[1].toObject()["type"].toInt(), 1);
    QCOMPARE(doc["formats"].toArray()[0].toObject()["attributes"].toArray()[0].toObject(),
             QJsonObject({{"slot", 1}, {"channel", 1}, {"offset", 12}}));

    const QJsonObject texture = doc["textures"].toArray()[b1["textures"].toArray()[0].toInt()].toObject();
    QCOMPARE(texture["usageType"].toInt(), 1);
    QCOMPARE(texture["mips"].toInt(), 2);
    QCOMPARE(texture["texelFormat"].toInt(), int(Element::COLOR_RGBA_32.getRaw()));
    QVERIFY(!texture.contains("sampler"));
    QVERIFY(!texture.contains("chunk"));
}

void FrameWriterTests::batchFlags_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("as new") << 0 << QStringList({"commands", "name"});
    QTest::newRow("stereo off") << 1 << QStringList({"commands", "name", "stereo"});
    QTest::newRow("skybox") << 2 << QStringList({"commands", "name", "skybox"});
    QTest::newRow("draw-call uniforms") << 4 << QStringList({"commands", "drawcallUniform", "name"});
}

void FrameWriterTests::batchFlags() {
    QFETCH(int, flags);
    QFETCH(QStringList, keys);
    auto batch = std::make_shared<Batch>("flags");
    batch->enableStereo(!(flags & 1));
    batch->enableSkybox(flags & 2);
    batch->setDrawcallUniform(flags & 4 ? 7 : 0);
    auto frame = std::make_shared<Frame>();
    frame->batches = {batch};
    const QJsonObject read = capture(frame);
    QCOMPARE(read["json"].toObject()["batches"].toArray()[0].toObject().keys(), keys);
}

void FrameWriterTests::chunks_data() {
    QTest::addColumn<bool>("withCapturer");
    QTest::addColumn<bool>("capturerAnswers");
    QTest::newRow("no capturer") << false << false;
    QTest::newRow("capturer") << true << true;
    QTest::newRow("capturer gives nothing") << true << false;
}

void FrameWriterTests::chunks() {
    QFETCH(bool, withCapturer);
    QFETCH(bool, capturerAnswers);
    auto fromFile = fileTexture(_dir->filePath("stored.ktx"));
    auto inMemory = memoryTexture(0x20, 3);
    auto attachment = Texture::createRenderBuffer(Element::COLOR_RGBA_32, 4, 4);
    auto batch = std::make_shared<Batch>("textures");
    batch->setResourceTexture(0, fromFile);
    batch->setResourceTexture(1, inMemory);
    batch->setResourceTexture(2, attachment);
    auto frame = std::make_shared<Frame>();
    frame->batches = {batch};
    int calls = 0;
    TextureCapturer capturer;
    if (withCapturer) {
        capturer = [&](const TexturePointer& texture) {
            ++calls;
            return capturerAnswers ? captureTextureAsKtx(texture) : storage::StoragePointer();
        };
    }
    const QJsonObject read = capture(frame, capturer);
    QVERIFY(!read.isEmpty());
    const QJsonArray textures = read["json"].toObject()["textures"].toArray();
    QCOMPARE(textures[0].toObject()["chunk"].toInt(), 2);
    QCOMPARE(textures[1].toObject().contains("chunk"), withCapturer);
    QVERIFY(!textures[2].toObject().contains("chunk"));
    QCOMPARE(calls, withCapturer ? 1 : 0);

    const QJsonArray ktx = read["ktx"].toArray();
    QCOMPARE(ktx.size(), withCapturer ? 2 : 1);
    QCOMPARE(ktx[0].toObject()["length"].toInt(), int(QFileInfo(_dir->filePath("stored.ktx")).size()));
    if (withCapturer) {
        const QJsonObject captured = ktx[1].toObject();
        if (capturerAnswers) {
            QCOMPARE(captured["width"].toInt(), 4);
            QCOMPARE(captured["levels"].toInt(), 3);
            QCOMPARE(captured["minMip"].toInt(), 0);
        } else {
            QCOMPARE(captured, QJsonObject({{"length", 0}}));
        }
    }
}

void FrameWriterTests::capturedLevels_data() {
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<int>("minMip");
    QTest::newRow("all") << QList<int>{0, 1, 2} << 0;
    QTest::newRow("base missing") << QList<int>{1, 2} << 1;
    QTest::newRow("middle missing") << QList<int>{0, 2} << 2;
    QTest::newRow("none") << QList<int>{} << 3;
}

void FrameWriterTests::capturedLevels() {
    QFETCH(QList<int>, stored);
    QFETCH(int, minMip);
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 4, 4, 3);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    for (int level : stored) {
        const uint32_t side = 4u >> level;
        std::vector<uint8_t> bytes(side * side * 4, uint8_t(0x70 + level));
        texture->assignStoredMip(uint16_t(level), bytes.size(), bytes.data());
    }
    const auto file = ktx::KTX::create(captureTextureAsKtx(texture));
    QVERIFY(file);
    const auto descriptor = file->toDescriptor();
    QCOMPARE(int(file->getStorage()->data()[sizeof(ktx::Header) + descriptor.valueOffset("zorb.minMip")]), minMip);
    for (int level = 0; level < 3; ++level) {
        const uint8_t expected = stored.contains(level) ? uint8_t(0x70 + level) : 0;
        QCOMPARE(file->getImages()[size_t(level)].faceBytes[0][0], expected);
    }
}

void FrameWriterTests::fileCannotBeMade() {
    QVERIFY_EXCEPTION_THROWN(writeFrame(_dir->filePath("missing/frame").toStdString(), std::make_shared<Frame>()),
                             std::runtime_error);
}

void FrameWriterTests::tooLargeWritesNothing() {
    // A KTX-backed texture whose file has grown past what 32-bit lengths can hold (sparse: no disk).
    const QString big = _dir->filePath("big.ktx");
    auto texture = fileTexture(big);
    QVERIFY(QFile::resize(big, (qint64(1) << 32) + 16));
    auto batch = std::make_shared<Batch>("big");
    batch->setResourceTexture(0, texture);
    auto frame = std::make_shared<Frame>();
    frame->batches = {batch};
    try {
        writeFrame(base().toStdString(), frame);
        QFAIL("a capture above 4 GiB was written");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString(error.what()), QString("capture too large"));
    }
    QVERIFY(!QFile::exists(base() + ".zbb"));
}

ZORB_TEST_MAIN(FrameWriterTests)

#include "FrameWriterTests.moc"
