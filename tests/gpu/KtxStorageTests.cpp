#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "Storage.h"
#include "TestHome.h"
#include "cache/FileCache.h"
#include "gpu/KtxStorage.h"

using namespace gpu;

namespace {

// An 8x8 RGBA8 file of four levels written empty: "zorb.minMip" says nothing is stored yet.
ktx::Header rgba8(uint32_t side, uint32_t levels, uint32_t faces = 1) {
    ktx::Header header;
    header.glTypeSize = 1;
    header.pixelWidth = side;
    header.pixelHeight = side;
    header.numberOfFaces = faces;
    header.numberOfMipmapLevels = levels;
    return header;
}

void writeFile(const QString& path, const storage::StoragePointer& bytes) {
    QFile file(path);
    QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
    QCOMPARE(file.write(reinterpret_cast<const char*>(bytes->data()), qint64(bytes->size())), qint64(bytes->size()));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    file.open(QFile::ReadOnly);
    return file.readAll();
}

storage::StoragePointer filled(size_t size, uint8_t value) {
    std::vector<uint8_t> bytes(size, value);
    return std::make_shared<storage::MemoryStorage>(size, bytes.data());
}

TexturePointer smallTexture() {
    auto texture = Texture::create2D(Element::COLOR_RGBA_32, 4, 4, 3);
    texture->setStoredMipFormat(Element::COLOR_RGBA_32);
    for (uint16_t level = 0; level < 3; ++level) {
        const uint32_t side = 4u >> level;
        std::vector<uint8_t> bytes(side * side * 4, uint8_t(0x10 + level));
        texture->assignStoredMip(level, bytes.size(), bytes.data());
    }
    return texture;
}

} // namespace

class KtxStorageTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void progressiveLevels();
    void completeFileRefusesLevels();
    void missingFaces_data();
    void missingFaces();
    void mapsOncePerClose();
    void markerBeyondLevels();
    void truncatedAfterOpening();
    void useKtxFile();
    void fromCacheHoldsTheFile();

private:
    QString path(const char* name) const { return _dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> _dir;
};

void KtxStorageTests::init() {
    _dir = std::make_unique<QTemporaryDir>();
}

void KtxStorageTests::cleanup() {
    Texture::KtxStorage::closeOpenFiles();
}

void KtxStorageTests::progressiveLevels() {
    const QString file = path("progressive.ktx");
    auto empty = ktx::KTX::write(rgba8(8, 4));
    QVERIFY(empty);
    writeFile(file, empty->getStorage());

    Texture::KtxStorage first(file.toStdString());
    QCOMPARE(first.minAvailableMipLevel(), uint16_t(4));
    QVERIFY(!first.isMipAvailable(3));
    QCOMPARE(first.getFormat().getRaw(), Element::COLOR_RGBA_32.getRaw());

    first.assignMipData(3, filled(4, 0x33));
    QTest::ignoreMessage(QtWarningMsg, "Invalid image size: 17, expected: 16, level: 2, filename: " + file.toUtf8());
    const QByteArray before = readFile(file);
    first.assignMipData(2, filled(17, 0x22));
    QCOMPARE(readFile(file), before);
    first.assignMipData(2, filled(16, 0x22));
    QCOMPARE(first.minAvailableMipLevel(), uint16_t(2));
    QTest::ignoreMessage(QtWarningMsg, "Invalid level to be stored, expected: 1, got: 2");
    first.assignMipData(2, filled(16, 0x22));
    QTest::ignoreMessage(QtWarningMsg, "Invalid level to be stored, expected: 1, got: 0");
    first.assignMipData(0, filled(256, 0x00));

    // The marker is in the file: a storage made later resumes where this one stopped.
    Texture::KtxStorage::closeOpenFiles();
    Texture::KtxStorage second(file.toStdString());
    QCOMPARE(second.minAvailableMipLevel(), uint16_t(2));
    QVERIFY(!second.isMipAvailable(1));
    QVERIFY(second.isMipAvailable(2) && second.isMipAvailable(3));
    const auto face = second.getMipFace(2);
    QVERIFY(face);
    QCOMPARE(face->size(), uint64_t(16));
    QCOMPARE(face->data()[15], uint8_t(0x22));
    QCOMPARE(second.getMipFace(3)->data()[0], uint8_t(0x33));
}

void KtxStorageTests::completeFileRefusesLevels() {
    const QString file = path("complete.ktx");
    writeFile(file, Texture::toKtx(*smallTexture())->getStorage());
    Texture::KtxStorage storage(file.toStdString());
    QCOMPARE(storage.minAvailableMipLevel(), uint16_t(0));
    QVERIFY(storage.isMipAvailable(0));
    QTest::ignoreMessage(QtWarningMsg, "Invalid level to be stored, expected: -1, got: 0");
    storage.assignMipData(0, filled(64, 1));
    QVERIFY_EXCEPTION_THROWN(storage.storeMipFace(0, 0, filled(64, 1)), std::runtime_error);
    QCOMPARE(storage.getMipFace(1)->data()[0], uint8_t(0x11));
}

void KtxStorageTests::missingFaces_data() {
    QTest::addColumn<uint32_t>("faces");
    QTest::addColumn<uint16_t>("level");
    QTest::addColumn<uint8_t>("face");
    QTest::addColumn<uint64_t>("size");
    QTest::newRow("cube face 5") << 6u << uint16_t(0) << uint8_t(5) << uint64_t(64);
    QTest::newRow("cube face 6") << 6u << uint16_t(0) << uint8_t(6) << uint64_t(0);
    QTest::newRow("level past the file") << 1u << uint16_t(3) << uint8_t(0) << uint64_t(0);
    QTest::newRow("face 1 of a flat texture") << 1u << uint16_t(0) << uint8_t(1) << uint64_t(0);
}

void KtxStorageTests::missingFaces() {
    QFETCH(uint32_t, faces);
    QFETCH(uint16_t, level);
    QFETCH(uint8_t, face);
    QFETCH(uint64_t, size);
    const QString file = path("faces.ktx");
    writeFile(file, ktx::KTX::write(rgba8(4, 2, faces))->getStorage());
    Texture::KtxStorage storage(file.toStdString());
    QCOMPARE(storage.getMipFaceSize(level, face), size);
    if (size == 0) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to get a valid storageView for faceSize=0"));
        QVERIFY(!storage.getMipFace(level, face));
    } else {
        QCOMPARE(storage.getMipFace(level, face)->size(), size);
    }
}

void KtxStorageTests::mapsOncePerClose() {
    const QString file = path("mapped.ktx");
    writeFile(file, Texture::toKtx(*smallTexture())->getStorage());
    Texture::KtxStorage storage(file.toStdString());
    QCOMPARE(Texture::KtxStorage::getOpenFileCount(), size_t(0));
    const auto kept = storage.getMipFace(0);
    storage.getMipFace(1);
    QCOMPARE(Texture::KtxStorage::getOpenFileCount(), size_t(1));
    Texture::KtxStorage::closeOpenFiles();
    QCOMPARE(Texture::KtxStorage::getOpenFileCount(), size_t(0));
    QCOMPARE(kept->data()[63], uint8_t(0x10));
    storage.getMipFace(2);
    QCOMPARE(Texture::KtxStorage::getOpenFileCount(), size_t(1));
}

void KtxStorageTests::markerBeyondLevels() {
    const QString file = path("marker.ktx");
    auto empty = ktx::KTX::write(rgba8(8, 4));
    auto bytes = empty->getStorage()->copyToMemory();
    ktx::KTXDescriptor descriptor = empty->toDescriptor();
    bytes->mutableData()[sizeof(ktx::Header) + descriptor.valueOffset("zorb.minMip")] = 200;
    writeFile(file, bytes);
    Texture::KtxStorage storage(file.toStdString());
    QCOMPARE(storage.minAvailableMipLevel(), uint16_t(4));
    storage.assignMipData(3, filled(4, 7));
    QCOMPARE(storage.minAvailableMipLevel(), uint16_t(3));
}

void KtxStorageTests::truncatedAfterOpening() {
    const QString file = path("shrunk.ktx");
    writeFile(file, ktx::KTX::write(rgba8(8, 4))->getStorage());
    Texture::KtxStorage storage(file.toStdString());
    QVERIFY(QFile::resize(file, 100));
    QTest::ignoreMessage(QtWarningMsg, "Failed to get mutable data for " + file.toUtf8());
    storage.assignMipData(3, filled(4, 7));
    QCOMPARE(storage.minAvailableMipLevel(), uint16_t(4));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to get a valid storageView for faceSize=256"));
    QVERIFY(!storage.getMipFace(0));
}

void KtxStorageTests::useKtxFile() {
    const QString junk = path("junk.ktx");
    writeFile(junk, filled(128, 0xAB));
    auto texture = smallTexture();
    Texture::Storage* before = texture->getStorage();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("identifier"));
    QVERIFY(!texture->useKtxFile(junk.toStdString()));
    QCOMPARE(texture->getStorage(), before);

    const QString file = path("good.ktx");
    writeFile(file, Texture::toKtx(*texture)->getStorage());
    QVERIFY(texture->useKtxFile(file.toStdString()));
    QVERIFY(dynamic_cast<Texture::KtxStorage*>(texture->getStorage()));
    QCOMPARE(texture->getStorage()->getMipFace(2)->data()[0], uint8_t(0x12));
}

void KtxStorageTests::fromCacheHoldsTheFile() {
    auto cache = std::make_shared<cache::FileCache>(path("ktx_cache"), "ktx");
    cache->setFreeSpaceProvider([](const QString&) { return uint64_t(1) << 40; });
    cache->initialize();
    const auto bytes = Texture::toKtx(*smallTexture(), 640, 480)->getStorage();
    auto entry = cache->store(bytes->data(), cache::Metadata("abc", bytes->size()));
    QVERIFY(entry);

    auto result = Texture::fromKtxCacheFile(entry, "atp:/abc.png");
    entry.reset();
    QVERIFY(result.first);
    QCOMPARE(result.second, std::make_pair(640, 480));
    QCOMPARE(QString::fromStdString(result.first->source()), QString("atp:/abc.png"));
    auto* storage = dynamic_cast<Texture::KtxStorage*>(result.first->getStorage());
    QVERIFY(storage);
    QCOMPARE(storage->getMipFace(1)->data()[0], uint8_t(0x11));
    // The texture keeps the file in use: it can't be evicted under it.
    QCOMPARE(cache->getNumCachedFiles(), size_t(0));
    result.first.reset();
    QCOMPARE(cache->getNumCachedFiles(), size_t(1));
}

ZORB_TEST_MAIN(KtxStorageTests)

#include "KtxStorageTests.moc"
