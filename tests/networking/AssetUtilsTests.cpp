#include <QtTest/QtTest>

#include <AssetUtils.h>

#include "TestHome.h"

namespace {
const QString HASH = QString("0123456789abcdef").repeated(4);
}

class AssetUtilsTests : public QObject {
    Q_OBJECT
private slots:
    void patterns_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("hash");
        QTest::addColumn<bool>("path");
        QTest::addColumn<bool>("filePath");
        QTest::newRow("hash") << HASH << true << false << false;
        QTest::newRow("upper-case hash") << HASH.toUpper() << true << false << false;
        QTest::newRow("63 digits") << HASH.left(63) << false << false << false;
        QTest::newRow("65 digits") << HASH + "0" << false << false << false;
        QTest::newRow("file") << "/models/chair.fbx" << false << true << true;
        QTest::newRow("folder") << "/models/" << false << true << false;
        QTest::newRow("double slash") << "/models//chair.fbx" << false << false << false;
        QTest::newRow("relative") << "models/chair.fbx" << false << false << false;
        QTest::newRow("root") << "/" << false << false << false;
    }
    void patterns() {
        QFETCH(QString, input);
        QFETCH(bool, hash);
        QFETCH(bool, path);
        QFETCH(bool, filePath);
        QCOMPARE(AssetUtils::isValidHash(input), hash);
        QCOMPARE(AssetUtils::isValidPath(input), path);
        QCOMPARE(AssetUtils::isValidFilePath(input), filePath);
    }

    void atpUrls_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("hash");
        QTest::newRow("bare hash") << HASH << "atp:" + HASH << HASH;
        QTest::newRow("hash url with extension") << "atp:" + HASH + ".fbx"
                                                 << "atp:" + HASH + ".fbx" << HASH;
        QTest::newRow("path") << "/models/chair.fbx"
                              << "atp:/models/chair.fbx"
                              << "";
        QTest::newRow("atp path") << "atp:/models/chair.fbx"
                                  << "atp:/models/chair.fbx"
                                  << "";
        QTest::newRow("folder loses its slash") << "atp:/models/"
                                                << "atp:/models"
                                                << "";
        QTest::newRow("path ending in a hash") << "/x/" + HASH + ".png"
                                               << "atp:/x/" + HASH + ".png" << HASH;
        QTest::newRow("other scheme") << "https://host.example/" + HASH << ""
                                      << "";
        QTest::newRow("nonsense") << "chair"
                                  << ""
                                  << "";
    }
    void atpUrls() {
        QFETCH(QString, input);
        QFETCH(QString, url);
        QFETCH(QString, hash);
        QCOMPARE(AssetUtils::getATPUrl(input).toString(), url);
        QCOMPARE(AssetUtils::extractAssetHash(input), hash);
    }

    void hashing() {
        QCOMPARE(AssetUtils::hashDataHex("abc"),
                 QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(AssetUtils::hashData("abc").size(), 32);
    }

    void bakingStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("irrelevant") << 0 << "--";
        QTest::newRow("not baked") << 1 << "Not Baked";
        QTest::newRow("pending") << 2 << "Pending";
        QTest::newRow("baking") << 3 << "Baking";
        QTest::newRow("baked") << 4 << "Baked";
        QTest::newRow("error") << 5 << "Error";
        QTest::newRow("unknown") << 9 << "--";
    }
    void bakingStatus() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(AssetUtils::stringForBakingStatus(AssetUtils::BakingStatus(status)), text);
    }
};

ZORB_TEST_MAIN(AssetUtilsTests)
#include "AssetUtilsTests.moc"
