#include <QtTest/QtTest>

#include "TestHome.h"
#include "gpu/TextureMeta.h"

class TextureMetaTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deserialize_data();
    void deserialize();
};

void TextureMetaTests::deserialize_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("rg11");
    QTest::addColumn<int>("formats");
    QTest::addColumn<int>("version");
    // The record starts with original "keep.png", one BC7 variant and version 7.
    QTest::newRow("empty object changes nothing") << QByteArray("{}") << true << "keep.png"
                                                  << "" << 1 << 7;
    QTest::newRow("array") << QByteArray("[1]") << false << "keep.png"
                           << "" << 1 << 7;
    QTest::newRow("syntax") << QByteArray("{") << false << "keep.png"
                            << "" << 1 << 7;
    QTest::newRow("full") << QByteArray(R"({"original":"a.png","uncompressed":"u.ktx","version":3,
        "compressed":{"COMPRESSED_RG11_EAC":"a.ktx","COMPRESSED_XYZ":"x.ktx",
        "COMPRESSED_SRGB_ALPHA_BPTC_UNORM":"b.ktx"}})")
                          << true << "a.png"
                          << "a.ktx" << 2 << 3;
    QTest::newRow("version as text") << QByteArray(R"({"version":"2"})") << true << "keep.png"
                                     << "" << 1 << 0;
}

void TextureMetaTests::deserialize() {
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, original);
    QFETCH(QString, rg11);
    QFETCH(int, formats);
    QFETCH(int, version);
    TextureMeta meta;
    meta.original = QUrl("keep.png");
    meta.availableTextureTypes[0x8E8D] = QUrl("old.ktx");
    meta.version = 7;
    QCOMPARE(TextureMeta::deserialize(json, &meta), ok);
    QCOMPARE(meta.original.toString(), original);
    QCOMPARE(meta.availableTextureTypes.count(0x9272) ? meta.availableTextureTypes[0x9272].toString() : QString(),
             rg11);
    QCOMPARE(int(meta.availableTextureTypes.size()), formats);
    QCOMPARE(meta.version, version);
}

ZORB_TEST_MAIN(TextureMetaTests)
#include "TextureMetaTests.moc"
