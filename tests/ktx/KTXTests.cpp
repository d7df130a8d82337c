#include <cstring>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "Storage.h"
#include "TestHome.h"
#include "ktx/KTX.h"

using namespace ktx;

// Fixtures and read-backs come from a small independent KTX writer and reader in Python.
class KTXTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readFixtures_data();
    void readFixtures();
    void keyValuesAndLayout();
    void cubeMapFaces();
    void compressedLevels();
    void faceSizes_data();
    void faceSizes();
    void unknownFormats();
    void keyValueEntries_data();
    void keyValueEntries();
    void writeEmptyLevels();
    void assembleRoundTrip();
    void partialFileDescriptors();

private:
    storage::StoragePointer load(const QString& name) const;
    QJsonObject readBack(const QByteArray& bytes) const;
    QTemporaryDir _dir;
    QString _tool;
};

void KTXTests::initTestCase() {
    _tool = qEnvironmentVariable("ZORB_TEST_DATA") + "/ktx_tool.py";
    QVERIFY(QFile::exists(_tool));
    QCOMPARE(QProcess::execute("/usr/bin/python3", {_tool, "fixtures", _dir.path()}), 0);
}

storage::StoragePointer KTXTests::load(const QString& name) const {
    return std::make_shared<storage::FileStorage>(_dir.path() + "/" + name + ".ktx");
}

QJsonObject KTXTests::readBack(const QByteArray& bytes) const {
    const QString path = _dir.path() + "/written.ktx";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    QProcess process;
    process.start("/usr/bin/python3", {_tool, "read", path});
    process.waitForFinished(30000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

void KTXTests::readFixtures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("warning");
    QTest::newRow("three levels") << "rgba_3_levels" << true << "";
    QTest::newRow("reversed endianness") << "reversed_endianness" << true << "";
    QTest::newRow("cube") << "cube" << true << "";
    QTest::newRow("compressed") << "dxt5_6x6" << true << "";
    QTest::newRow("missing level") << "missing_level" << false << "";
    QTest::newRow("63 bytes") << "short_header" << false << "length is too short for header";
    QTest::newRow("identifier") << "bad_identifier" << false << "identifier field invalid";
    QTest::newRow("endianness") << "bad_endianness" << false << "endianness field has invalid value";
    QTest::newRow("metadata") << "metadata_too_long" << false << "length is too short for metadata";
    QTest::newRow("metadata length wraps") << "wrapping_metadata_length" << false << "length is too short for metadata";
    QTest::newRow("cube image size wraps") << "wrapping_cube_image_size" << false << "";
    QTest::newRow("side above 16384") << "too_wide" << false << "dimensions too large";
    QTest::newRow("levels above log2 + 1") << "too_many_levels" << false << "too many mip levels";
    QTest::newRow("three faces") << "three_faces" << false << "invalid number of faces";
    QTest::newRow("cube map array") << "cube_array" << false << "cube map arrays are not supported";
    QTest::newRow("unknown compressed format") << "unknown_compressed" << false << "";
}

void KTXTests::readFixtures() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(QString, warning);
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable("KTX deserialization error: " + warning));
    }
    const auto storage = load(name);
    QVERIFY(storage->isValid());
    QCOMPARE(bool(KTX::create(storage)), accepted);
    QCOMPARE(KTX::isValidStorage(storage), accepted);
}

void KTXTests::keyValuesAndLayout() {
    const auto storage = load("rgba_3_levels");
    const auto ktx = KTX::create(storage);
    QVERIFY(ktx);
    QCOMPARE(ktx->getKeyValues().size(), size_t(2));
    QCOMPARE(ktx->getKeyValues().front()._key, std::string("zorb.sourceHash"));
    QCOMPARE(ktx->getKeyValues().back()._value, (std::vector<Byte>{'x', 'y'}));
    QCOMPARE(ktx->getImages().size(), size_t(3));
    const uint64_t sizes[] = {64, 16, 4};
    for (int level = 0; level < 3; ++level) {
        QCOMPARE(ktx->getImages()[level].imageSize, sizes[level]);
    }
    // Texels are not copied: images point into the mapped file.
    QCOMPARE(ktx->getImages()[0].faceBytes[0], storage->data() + 64 + 36 + 4);

    const KTXDescriptor descriptor = ktx->toDescriptor();
    QCOMPARE(descriptor.faceOffset(0, 0), uint64_t(64 + 36 + 4));
    QCOMPARE(descriptor.faceOffset(1, 0), uint64_t(64 + 36 + 4 + 64 + 4));
    QCOMPARE(descriptor.faceOffset(3, 0), uint64_t(0));
    QCOMPARE(descriptor.faceOffset(0, 1), uint64_t(0));
    QCOMPARE(descriptor.faceSize(2, 0), uint64_t(4));
    QCOMPARE(descriptor.valueOffset("zorb.sourceHash"), uint64_t(4 + 16));
    QCOMPARE(descriptor.valueOffset("odd"), uint64_t(24 + 4 + 4));
    QCOMPARE(descriptor.valueOffset("absent"), uint64_t(0));
}

void KTXTests::cubeMapFaces() {
    const auto storage = load("cube");
    const auto ktx = KTX::create(storage);
    QVERIFY(ktx);
    const Image& level0 = ktx->getImages()[0];
    QCOMPARE(level0.numFaces, 6u);
    QCOMPARE(level0.faceSize, uint64_t(16));
    QCOMPARE(level0.imageSize, uint64_t(96));
    QCOMPARE(level0.faceBytes[5] - level0.faceBytes[0], 5 * 16);
    QCOMPARE(ktx->getImages()[1].imageOffset, uint64_t(4 + 96));
}

void KTXTests::compressedLevels() {
    const auto ktx = KTX::create(load("dxt5_6x6"));
    QVERIFY(ktx);
    QCOMPARE(ktx->getImages()[0].imageSize, uint64_t(64));
    QCOMPARE(ktx->getImages()[1].imageSize, uint64_t(16));
}

void KTXTests::faceSizes_data() {
    QTest::addColumn<uint32_t>("glFormat");
    QTest::addColumn<uint32_t>("internalFormat");
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::addColumn<uint32_t>("level");
    QTest::addColumn<uint64_t>("faceSize");
    QTest::newRow("3x1 RGB8 pads rows") << 0x1907u << 0x8051u << 3u << 1u << 0u << uint64_t(12);
    QTest::newRow("1x1 R8") << 0x1903u << 0x8229u << 1u << 1u << 0u << uint64_t(4);
    QTest::newRow("2x2 RG16") << 0x8227u << 0x822Cu << 2u << 2u << 0u << uint64_t(16);
    QTest::newRow("height 0 counts as 1") << 0x1908u << 0x8058u << 8u << 0u << 0u << uint64_t(32);
    QTest::newRow("6x6 DXT5 level 0") << 0u << 0x8C4Fu << 6u << 6u << 0u << uint64_t(64);
    QTest::newRow("6x6 DXT5 level 2") << 0u << 0x8C4Fu << 6u << 6u << 2u << uint64_t(16);
    QTest::newRow("5x5 ETC2 RGB") << 0u << 0x9274u << 5u << 5u << 0u << uint64_t(32);
    QTest::newRow("1x1 stencil1") << 0x1901u << 0x8D46u << 1u << 1u << 0u << uint64_t(4);
    QTest::newRow("16384 RGBA32F row") << 0x1908u << 0x8814u << 16384u << 1u << 0u << uint64_t(16384 * 16);
}

void KTXTests::faceSizes() {
    QFETCH(uint32_t, glFormat);
    QFETCH(uint32_t, internalFormat);
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(uint32_t, level);
    QFETCH(uint64_t, faceSize);
    Header header;
    header.glFormat = glFormat;
    header.glInternalFormat = internalFormat;
    header.pixelWidth = width;
    header.pixelHeight = height;
    QCOMPARE(header.faceSize(level), faceSize);
    QCOMPARE(header.imageSize(level), faceSize);
}

void KTXTests::unknownFormats() {
    Header header;
    header.glInternalFormat = 0x1234;
    QTest::ignoreMessage(QtWarningMsg, "Unknown ktx format: 6408 6408 4660");
    QCOMPARE(header.faceSize(0), uint64_t(0));
    header.glFormat = 0;
    QVERIFY_EXCEPTION_THROWN(header.blockCount(0, 4), std::runtime_error);
    QVERIFY_EXCEPTION_THROWN(header.imageDescriptors(), std::runtime_error);
    QTest::ignoreMessage(QtWarningMsg, "KTX serialization error: Unknown format");
    QVERIFY(!KTX::write(header));
    header.identifier[0] = 0;
    QVERIFY_EXCEPTION_THROWN(header.checkIdentifier(), ReaderException);
}

void KTXTests::keyValueEntries_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("warning");
    const QByteArray ab("\x05\0\0\0ab\0vw\0\0\0", 12);
    const QByteArray next("\x03\0\0\0c\0z\0", 8);
    QTest::newRow("two-byte value, next 12 bytes on") << ab + next << QStringList{"ab", "c"} << "";
    QTest::newRow("unterminated key keeps earlier")
        << ab + QByteArray("\x04\0\0\0wxyz", 8) << QStringList{"ab"} << "invalid key-value wxyz";
    QTest::newRow("size past the end") << ab + QByteArray("\x09\0\0\0c\0z\0", 8) << QStringList{"ab"}
                                       << "invalid key-value size";
    QTest::newRow("size wraps 32 bits") << ab + QByteArray("\xff\xff\xff\xff"
                                                           "c\0z\0",
                                                           8)
                                        << QStringList{"ab"} << "invalid key-value size";
    QTest::newRow("empty key") << QByteArray("\x01\0\0\0\0\0\0\0", 8) << QStringList{} << "invalid key-value \0";
}

void KTXTests::keyValueEntries() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, keys);
    QFETCH(QString, warning);
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^KTX deserialization error: invalid key-value"));
    }
    const KeyValues read = KTX::readKeyValues(bytes.size(), reinterpret_cast<const Byte*>(bytes.constData()));
    QStringList readKeys;
    for (const auto& keyValue : read) {
        readKeys << QString::fromStdString(keyValue._key);
    }
    QCOMPARE(readKeys, keys);
    if (!read.empty()) {
        QCOMPARE(read.front()._value, (std::vector<Byte>{'v', 'w'}));
        QCOMPARE(read.front().serializedSize(), uint64_t(12));
    }
}

void KTXTests::writeEmptyLevels() {
    Header header;
    header.pixelWidth = 8;
    header.pixelHeight = 8;
    header.numberOfMipmapLevels = 4;
    const auto ktx = KTX::write(header, {KeyValue("zorb.sourceHash", "0123")});
    QVERIFY(ktx);
    const QJsonObject read =
        readBack(QByteArray(reinterpret_cast<const char*>(ktx->getStorage()->data()), int(ktx->getStorage()->size())));
    QCOMPARE(read["keyValues"].toObject()["zorb.minMip"].toString(), QString("04"));
    QCOMPARE(read["keyValues"].toObject()["zorb.sourceHash"].toString(), QString("30313233"));
    const QJsonArray levels = read["levels"].toArray();
    QCOMPARE(levels.size(), 4);
    const int sizes[] = {256, 64, 16, 4};
    for (int level = 0; level < 4; ++level) {
        QCOMPARE(levels[level].toObject()["imageSize"].toInt(), sizes[level]);
        QVERIFY(levels[level].toObject()["allZero"].toBool());
    }
    QCOMPARE(read["trailing"].toInt(), 0);
}

void KTXTests::assembleRoundTrip() {
    Header header;
    header.pixelWidth = 2;
    header.pixelHeight = 2;
    header.numberOfFaces = 6;
    std::vector<std::vector<Byte>> faces(6, std::vector<Byte>(16));
    Image::FaceBytes pointers;
    for (size_t face = 0; face < faces.size(); ++face) {
        memset(faces[face].data(), int(face + 1), 16);
        pointers.push_back(faces[face].data());
    }
    const auto ktx = KTX::assemble(header, {Image(16, 0, pointers)}, {KeyValue("key", "value")});
    QVERIFY(ktx);
    QCOMPARE(ktx->getImages()[0].faceBytes[4][0], Byte(5));
    QCOMPARE(ktx->getHeader().bytesOfKeyValueData, 16u);
    const QJsonObject read =
        readBack(QByteArray(reinterpret_cast<const char*>(ktx->getStorage()->data()), int(ktx->getStorage()->size())));
    QCOMPARE(read["levels"].toArray()[0].toObject()["imageSize"].toInt(), 16);
    QCOMPARE(read["keyValues"].toObject()["key"].toString(), QString("76616c7565"));
    QCOMPARE(read["trailing"].toInt(), 0);

    // Images that don't fill the header's levels give no container.
    header.numberOfMipmapLevels = 2;
    QVERIFY(!KTX::assemble(header, {Image(16, 0, pointers)}));
}

void KTXTests::partialFileDescriptors() {
    // A loader that has only the start of a file still learns the whole level layout.
    QFile file(_dir.path() + "/rgba_3_levels.ktx");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray start = file.read(100);
    Header header;
    memcpy(&header, start.constData(), sizeof(Header));
    QVERIFY(header.checkIdentifier());
    const KeyValues keyValues =
        KTX::readKeyValues(header.bytesOfKeyValueData, reinterpret_cast<const Byte*>(start.constData()) + 64);
    QCOMPARE(keyValues.size(), size_t(2));
    const ImageDescriptors descriptors = header.imageDescriptors();
    QCOMPARE(descriptors.size(), size_t(3));
    QCOMPARE(descriptors[2].imageOffset, uint64_t(64 + 4 + 16 + 4));
    header.pixelWidth = 20000;
    QVERIFY(header.imageDescriptors().empty());
}

ZORB_TEST_MAIN(KTXTests)
#include "KTXTests.moc"
