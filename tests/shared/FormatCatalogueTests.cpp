#include <QtCore/QUrl>

#include "FormatCatalogue.h"
#include "TestHome.h"

class FormatCatalogueTests : public QObject {
    Q_OBJECT

    // fbx (binary and ASCII signatures), then a rival claiming "fbx" too, then a format listing
    // the empty extension and an empty web type.
    static FormatCatalogue catalogue() {
        FormatCatalogue formats;
        formats.addFormat(
            {"FBX", {"fbx"}, {"application/octet-stream"}, {{"Kaydara FBX Binary", 0}, {"FBXHeaderExtension", 3}}});
        formats.addFormat({"Rival", {"fbx", "tar.gz"}, {"model/rival"}, {{"RIV", 0}}});
        formats.addFormat({"Dotless", {"", "gz"}, {""}, {}});
        formats.addFormat({"Negative", {"neg"}, {}, {{"X", -1}}});
        return formats;
    }

private Q_SLOTS:
    void emptyCatalogueAndIds() {
        FormatCatalogue formats;
        QCOMPARE(formats.formatForData("anything"), 0u);
        QCOMPARE(formats.formatForData({}), 0u);
        QCOMPARE(formats.formatForUrl(QUrl("http://h/a.fbx")), 0u);
        QCOMPARE(formats.formatForWebType("model/gltf+json"), 0u);
        QCOMPARE(formats.addFormat({}), 1u);
        QCOMPARE(formats.addFormat({}), 2u);
    }

    void byData_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint>("expected");
        QTest::newRow("binary fbx") << QByteArray("Kaydara FBX Binary  \0", 21) << 1u;
        QTest::newRow("signature at an offset") << QByteArray(";; FBXHeaderExtension:") << 1u;
        QTest::newRow("rival") << QByteArray("RIVAL") << 2u;
        QTest::newRow("content shorter than the signature") << QByteArray("Kaydara") << 0u;
        QTest::newRow("offset beyond the end") << QByteArray("; ") << 0u;
        QTest::newRow("empty content") << QByteArray() << 0u;
    }
    void byData() {
        QFETCH(QByteArray, data);
        QFETCH(uint, expected);
        QCOMPARE(catalogue().formatForData(data), FormatCatalogue::ID(expected));
    }

    void emptySignatureMatchesEverythingButNegativeOffsetsNothing() {
        FormatCatalogue formats;
        formats.addFormat({"negative", {}, {}, {{"", -4}, {"K", -1}}});
        formats.addFormat({"any", {}, {}, {{"", 0}}});
        QCOMPARE(formats.formatForData({}), 2u);
        QCOMPARE(formats.formatForData("Kaydara"), 2u);
    }

    void byUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<uint>("expected");
        QTest::newRow("first registered wins") << "http://host/models/a.fbx?x=1.obj#f.glb" << 1u;
        QTest::newRow("case matters") << "http://host/a.FBX" << 0u;
        QTest::newRow("only the last extension") << "file:///tmp/a.tar.gz" << 3u;
        QTest::newRow("no dot") << "http://host/model" << 0u;
        QTest::newRow("empty path") << "http://host" << 0u;
        QTest::newRow("trailing dot gives the empty extension") << "http://host/a." << 3u;
        QTest::newRow("dot in a folder name") << "http://host/v1.fbx/model" << 0u;
        QTest::newRow("percent-encoded dot") << "http://host/a%2Efbx" << 1u;
    }
    void byUrl() {
        QFETCH(QString, url);
        QFETCH(uint, expected);
        QCOMPARE(catalogue().formatForUrl(QUrl(url)), FormatCatalogue::ID(expected));
    }

    void byWebType_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<uint>("expected");
        QTest::newRow("exact") << QByteArray("model/rival") << 2u;
        QTest::newRow("case matters") << QByteArray("Model/Rival") << 0u;
        QTest::newRow("empty never matches") << QByteArray() << 0u;
        QTest::newRow("unknown") << QByteArray("text/plain") << 0u;
    }
    void byWebType() {
        QFETCH(QByteArray, type);
        QFETCH(uint, expected);
        QCOMPARE(catalogue().formatForWebType(type), FormatCatalogue::ID(expected));
    }
};

ZORB_TEST_MAIN(FormatCatalogueTests)
#include "FormatCatalogueTests.moc"
