#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <AssetClient.h>
#include <BaseAssetScriptingInterface.h>
#include <DependencyManager.h>
#include <Gzip.h>
#include <StatTracker.h>

#include "FakeServer.h"
#include "TcpAssetServerLink.h"
#include "TestHome.h"

using namespace zorb::test;
using Promise = MiniPromise::Promise;

namespace {
bool settled(const Promise& promise) {
    QDeadlineTimer deadline(10000);
    while (!(promise->isResolved() || promise->isRejected()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return promise->isResolved() || promise->isRejected();
}
} // namespace

class BaseAssetScriptingInterfaceTests : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _cacheDir;
    std::unique_ptr<FakeServer> _server;
    QSharedPointer<AssetClient> _client;
    std::shared_ptr<TcpAssetServerLink> _link;
    BaseAssetScriptingInterface _assets;

private slots:
    void initTestCase() {
        qApp->setProperty("com.corvalen.appLocalDataPath", _cacheDir.path());
        DependencyManager::set<StatTracker>();
        _client = DependencyManager::set<AssetClient>();
        _server = std::make_unique<FakeServer>("asset_server.py");
        QVERIFY(_server->isRunning());
        _link = std::make_shared<TcpAssetServerLink>(_client.data(), _server->port());
        _client->setServerLink(_link);
    }
    void cleanupTestCase() {
        _client->setServerLink(nullptr);
        _link.reset();
    }

    void cacheIsReadyOnTheSecondAsk() {
        QVERIFY(!_assets.initializeCache());
        QTRY_VERIFY(_assets.initializeCache());
    }

    void convertBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariant>("response");
        QTest::addColumn<bool>("hasContentType");
        QTest::newRow("text") << QByteArray("h\xc3\xa9llo") << "text"
                              << "" << QVariant(QString::fromUtf8("h\xc3\xa9llo")) << true;
        QTest::newRow("bytes") << QByteArray("\x01\x02", 2) << "arraybuffer"
                               << "" << QVariant(QByteArray("\x01\x02", 2)) << true;
        QTest::newRow("json list") << QByteArray("[1,2]") << "json"
                                   << "" << QVariant(QVariantList{1, 2}) << false;
        QTest::newRow("json object") << QByteArray("{\"a\":\"b\"}") << "json"
                                     << "" << QVariant(QVariantMap{{"a", "b"}}) << false;
        QTest::newRow("upper-case type")
            << QByteArray("x") << "TEXT"
            << "convertBytes: invalid responseType: 'TEXT' (expected: text | arraybuffer | json)" << QVariant()
            << false;
    }
    void convertBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(QString, error);
        QFETCH(QVariant, response);
        QFETCH(bool, hasContentType);
        Promise promise = _assets.convertBytes(bytes, type);
        QVERIFY(settled(promise));
        QCOMPARE(promise->getError(), error);
        const QVariantMap result = promise->getResult();
        QCOMPARE(result["_byteLength"].toInt(), bytes.size());
        QCOMPARE(result["_responseType"].toString(), type);
        if (response.isValid()) {
            QCOMPARE(result["response"], response);
        }
        QCOMPARE(result.contains("contentType"), hasContentType);
        QCOMPARE(result.contains("byteLength"), hasContentType);
    }

    void malformedJsonKeepsOnlyWhereItStopped() {
        Promise promise = _assets.convertBytes("{\"a\":", "json");
        QVERIFY(promise->getError().startsWith("JSON Parse Error: "));
        QCOMPARE(promise->getResult().keys(), (QStringList{"error", "offset"}));
    }

    void compressThenDecompress() {
        const QByteArray input = QByteArray("compress me ").repeated(200);
        Promise compressed = _assets.compressBytes(input, 9);
        QVERIFY(compressed->isResolved());
        QCOMPARE(compressed->getResult()["_compressMS"].userType(), int(QMetaType::Double));
        Promise decompressed = _assets.decompressBytes(compressed->getResult()["data"].toByteArray());
        QVERIFY(decompressed->isResolved());
        QCOMPARE(decompressed->getResult()["data"].toByteArray(), input);
        QCOMPARE(_assets.decompressBytes("not gzip")->getError(), QString("gunzip error"));
    }

    void assetInfo_data() {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("error");
        QTest::newRow("hash") << QString("ab").repeated(32) << "";
        QTest::newRow("unmapped path") << "/no/such.txt"
                                       << "Asset not found";
        QTest::newRow("neither") << "chair"
                                 << "invalid ATP file path: chair()";
    }
    void assetInfo() {
        QFETCH(QString, asset);
        QFETCH(QString, error);
        Promise promise = _assets.getAssetInfo(asset);
        QVERIFY(settled(promise));
        QCOMPARE(promise->getError(), error);
    }

    void downloadOfAMissingAsset() {
        Promise promise = _assets.downloadBytes(QString(64, 'f'));
        QVERIFY(settled(promise));
        QCOMPARE(promise->getError(), QString("NotFound"));
        QCOMPARE(promise->getResult(), (QVariantMap{{"error", 1}}));
    }

    void uploadLinkAndLoad() {
        const QByteArray text("{\"greeting\":\"hello\"}");
        QByteArray packed;
        QVERIFY(gzip(text, packed));
        Promise uploaded = _assets.uploadBytes(packed);
        QVERIFY(settled(uploaded));
        QVERIFY(uploaded->isResolved());
        const QString hash = uploaded->getResult()["hash"].toString();
        QCOMPARE(uploaded->getResult()["byteLength"].toInt(), packed.size());

        Promise linked = _assets.symlinkAsset(hash, " /data/greeting.json.gz");
        QVERIFY(settled(linked));
        QCOMPARE(linked->getResult()["path"].toString(), QString("/data/greeting.json.gz"));
        QCOMPARE(linked->getResult()["url"].toString(), QString("atp:/data/greeting.json.gz"));

        Promise info = _assets.getAssetInfo("atp:/data/greeting.json.gz");
        QVERIFY(settled(info));
        QCOMPARE(info->getResult()["hash"].toString(), hash);
        QVERIFY(!info->getResult()["wasRedirected"].toBool());

        Promise loaded = _assets.loadAsset(hash, true, "json");
        QVERIFY(settled(loaded));
        QVERIFY2(loaded->isResolved(), qPrintable(loaded->getError()));
        const QVariantMap result = loaded->getResult();
        QCOMPARE(result["response"].toMap()["greeting"].toString(), QString("hello"));
        QCOMPARE(result["_type"].toString(), QString("download"));
        QCOMPARE(result["url"].toUrl(), QUrl("atp:" + hash));
        QVERIFY(result["decompressed"].toBool());

        Promise raw = _assets.loadAsset(hash, false, "arraybuffer");
        QVERIFY(settled(raw));
        QCOMPARE(raw->getResult()["response"].toByteArray(), packed);
        QVERIFY(raw->getResult()["cached"].toBool());
    }

    void failingStepRejectsThePipeline() {
        Promise loaded = _assets.loadAsset(QString(64, 'f'), true, "text");
        QVERIFY(settled(loaded));
        QCOMPARE(loaded->getError(), QString("NotFound"));
        QCOMPARE(loaded->getResult()["_type"].toString(), QString("download"));
    }

    void scriptsReachOnlyAssetCacheEntries_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("web") << "https://host.example/page.html" << false;
        QTest::newRow("local") << "file:///etc/hosts" << false;
        QTest::newRow("asset") << "atp:/scripts/state.json" << true;
    }
    void scriptsReachOnlyAssetCacheEntries() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        Promise saved = _assets.saveToCache(QUrl(url), "[3]", {});
        QVERIFY(settled(saved));
        QCOMPARE(saved->isResolved(), allowed);
        Promise meta = _assets.queryCacheMeta(QUrl(url));
        QVERIFY(settled(meta));
        QCOMPARE(meta->isResolved(), allowed);
        Promise loaded = _assets.loadFromCache(QUrl(url), false, "json");
        QVERIFY(settled(loaded));
        QCOMPARE(loaded->isResolved(), allowed);
        if (allowed) {
            QCOMPARE(loaded->getResult()["response"].toList(), (QVariantList{3}));
            QCOMPARE(loaded->getResult()["_type"].toString(), QString("cache"));
        } else {
            QVERIFY(loaded->getError().contains("only atp: URLs"));
        }
    }
};

ZORB_TEST_MAIN(BaseAssetScriptingInterfaceTests)
#include "BaseAssetScriptingInterfaceTests.moc"
