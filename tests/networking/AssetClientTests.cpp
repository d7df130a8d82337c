#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <AssetClient.h>
#include <AssetRequest.h>
#include <AssetResourceRequest.h>
#include <AssetUpload.h>
#include <AssetUtils.h>
#include <DependencyManager.h>
#include <MappingRequest.h>
#include <NetworkAccessManager.h>
#include <StatTracker.h>

#include "FakeServer.h"
#include "LogCapture.h"
#include "TcpAssetServerLink.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {
QByteArray patterned(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 7 + seed) % 256);
    }
    return bytes;
}

template <typename Request>
bool finish(Request* request) {
    QSignalSpy finished(request, &Request::finished);
    request->start();
    return finished.count() == 1 || finished.wait(10000);
}
} // namespace

class AssetClientTests : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _cacheDir;
    std::unique_ptr<FakeServer> _server;
    QSharedPointer<AssetClient> _client;
    std::shared_ptr<TcpAssetServerLink> _link;

    struct Download {
        AssetRequest::Error error{AssetRequest::UnknownError};
        QByteArray data;
        bool fromCache{false};
        QList<qint64> progress;
    };

    Download download(const QString& hash, ByteRange range = ByteRange()) {
        Download result;
        AssetRequest* request = _client->createRequest(hash, range);
        connect(request, &AssetRequest::progress, this,
                [&result](qint64 received, qint64) { result.progress << received; });
        if (finish(request)) {
            result.error = request->getError();
            result.data = request->getData();
            result.fromCache = request->loadedFromCache();
        }
        delete request;
        return result;
    }

    QString upload(const QByteArray& data, AssetUpload::Error* error = nullptr) {
        AssetUpload* request = _client->createUpload(data);
        QString hash;
        connect(request, &AssetUpload::finished, this, [&hash](AssetUpload*, const QString& h) { hash = h; });
        finish(request);
        if (error) {
            *error = request->getError();
        }
        delete request;
        return hash;
    }

    MappingRequest::Error setMapping(const QString& path, const QString& hash) {
        SetMappingRequest* request = _client->createSetMappingRequest(path, hash);
        finish(request);
        const auto error = request->getError();
        delete request;
        return error;
    }

    void connectLink(FakeServer& server) {
        _link = std::make_shared<TcpAssetServerLink>(_client.data(), server.port());
        _client->setServerLink(_link);
    }

private slots:
    void initTestCase() {
        qApp->setProperty("com.corvalen.appLocalDataPath", _cacheDir.path());
        DependencyManager::set<StatTracker>();
        _client = DependencyManager::set<AssetClient>();
        _client->initCaching();
        _server = std::make_unique<FakeServer>(
            "asset_server.py", QStringList{"--packet", "200", "--redirect", "/old/chair.fbx=/models/chair.fbx"});
        QVERIFY(_server->isRunning());
        connectLink(*_server);
    }
    void cleanupTestCase() {
        _client->setServerLink(nullptr);
        _link.reset();
        _server.reset();
    }

    void cachingIsSetUpOnce() {
        QCOMPARE(_client->getCacheFolder(), _cacheDir.path());
        LogCapture capture;
        _client->initCaching();
        const QString text = capture.texts().join("\n");
        QVERIFY(text.contains("ResourceManager disk cache already setup at"));
        QVERIFY(text.contains("(size: 10 GB)"));
    }

    void mappingHashDataCacheAndRange() {
        const QByteArray content = patterned(5000, 1);
        const QString hash = upload(content);
        QCOMPARE(hash, AssetUtils::hashDataHex(content));
        QCOMPARE(setMapping("/models/chair.fbx", hash), MappingRequest::NoError);

        GetMappingRequest* mapping = _client->createGetMappingRequest("  /models/chair.fbx ");
        QVERIFY(finish(mapping));
        QCOMPARE(mapping->getError(), MappingRequest::NoError);
        QCOMPARE(mapping->getHash(), hash);
        QVERIFY(!mapping->wasRedirected());
        delete mapping;

        // The upload put it into the cache already; drop it there to fetch it from the server.
        AssetUtils::removeFromCache(AssetUtils::getATPUrl(hash));
        const int sentBefore = _link->packetsSent();
        const Download fetched = download(hash);
        QCOMPARE(fetched.error, AssetRequest::NoError);
        QCOMPARE(fetched.data, content);
        QVERIFY(!fetched.fromCache);
        QVERIFY(fetched.progress.size() >= 1);
        QCOMPARE(_link->packetsSent(), sentBefore + 1);

        const Download cached = download(hash);
        QCOMPARE(cached.error, AssetRequest::NoError);
        QCOMPARE(cached.data, content);
        QVERIFY(cached.fromCache);
        QCOMPARE(_link->packetsSent(), sentBefore + 1);

        // A range answered from the cache is cut to the range.
        const Download ranged = download(hash, {-100, 0});
        QCOMPARE(ranged.error, AssetRequest::NoError);
        QVERIFY(ranged.fromCache);
        QCOMPARE(ranged.data, content.right(100));
        QCOMPARE(download(hash, {10, 20}).data, content.mid(10, 10));
        QCOMPARE(download(hash, {10, 6000}).error, AssetRequest::InvalidByteRange);
        QCOMPARE(_client->trackedNodeCount(), 0);
    }

    void rangesFromTheServerAreNotCached() {
        const QByteArray content = patterned(3000, 2);
        const QString hash = upload(content);
        AssetUtils::removeFromCache(AssetUtils::getATPUrl(hash));
        const Download ranged = download(hash, {100, 200});
        QCOMPARE(ranged.error, AssetRequest::NoError);
        QCOMPARE(ranged.data, content.mid(100, 100));
        QVERIFY(AssetUtils::loadFromCache(AssetUtils::getATPUrl(hash)).isNull());
        QCOMPARE(download(hash, {2000, 4000}).error, AssetRequest::InvalidByteRange);
    }

    void upperCaseHashesWork() {
        const QByteArray content = patterned(300, 3);
        const QString hash = upload(content);
        AssetUtils::removeFromCache(AssetUtils::getATPUrl(hash));
        const Download fetched = download(hash.toUpper());
        QCOMPARE(fetched.error, AssetRequest::NoError);
        QCOMPARE(fetched.data, content);
        // Cached under the lower-case key, so the lower-case name finds it.
        QVERIFY(download(hash).fromCache);
    }

    void damagedCacheEntryIsFetchedAgain() {
        const QByteArray content = patterned(400, 4);
        const QString hash = upload(content);
        const QUrl key = AssetUtils::getATPUrl(hash);
        AssetUtils::removeFromCache(key);
        QVERIFY(AssetUtils::saveToCache(key, "not the asset"));
        LogCapture capture;
        const Download fetched = download(hash);
        QCOMPARE(fetched.error, AssetRequest::NoError);
        QCOMPARE(fetched.data, content);
        QVERIFY(!fetched.fromCache);
        QVERIFY(capture.texts("zorb.networking.asset_client").join("\n").contains("failed verification"));
    }

    void saveToCacheNeverOverwrites() {
        const QUrl key("atp:/never-overwritten");
        AssetUtils::removeFromCache(key);
        QVERIFY(AssetUtils::saveToCache(key, "first"));
        QVERIFY(!AssetUtils::saveToCache(key, "second"));
        QCOMPARE(AssetUtils::loadFromCache(key), QByteArray("first"));
    }

    void errors_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<int>("error");
        QTest::newRow("not found") << QString(64, 'a') << int(AssetRequest::NotFound);
        QTest::newRow("too short") << QString(63, 'a') << int(AssetRequest::InvalidHash);
        QTest::newRow("not hex") << QString(64, 'g') << int(AssetRequest::InvalidHash);
    }
    void errors() {
        QFETCH(QString, hash);
        QFETCH(int, error);
        QCOMPARE(int(download(hash).error), error);
        QCOMPARE(_client->trackedNodeCount(), 0);
    }

    void secondStartOnlyWarns() {
        AssetRequest* request = _client->createRequest(QString(64, 'b'));
        QVERIFY(finish(request));
        LogCapture capture;
        request->start();
        QVERIFY(capture.texts("zorb.networking.asset_client").contains("AssetRequest already started."));
        delete request;
    }

    void withoutAServerEverythingFailsAtOnce() {
        _link->setWithoutServer(true);
        const int sentBefore = _link->packetsSent();
        QCOMPARE(download(QString(64, 'c')).error, AssetRequest::NetworkError);
        AssetUpload::Error uploadError = AssetUpload::NoError;
        upload("x", &uploadError);
        QCOMPARE(uploadError, AssetUpload::NetworkError);
        QCOMPARE(setMapping("/a.txt", QString(64, 'c')), MappingRequest::NetworkError);
        QCOMPARE(_link->packetsSent(), sentBefore);
        bool called = false;
        QCOMPARE(_client->fetchAsset(
                     QString(65, 'c'), 0, 0,
                     [&](bool, AssetUtils::AssetServerError, const QByteArray&) { called = true; }, nullptr),
                 0u);
        QVERIFY(!called);
        _link->setWithoutServer(false);
    }

    void failedSendUsesUpAnIdentifier() {
        _link->setSendsFail(true);
        bool responded = true;
        QCOMPARE(_client->queryAllMappings(
                     [&](bool received, AssetUtils::AssetServerError, AssetMessagePointer) { responded = received; }),
                 0u);
        QVERIFY(!responded);
        _link->setSendsFail(false);
        const MessageID first =
            _client->queryAllMappings([](bool, AssetUtils::AssetServerError, AssetMessagePointer) {});
        const MessageID second =
            _client->queryAllMappings([](bool, AssetUtils::AssetServerError, AssetMessagePointer) {});
        QCOMPARE(second, first + 1);
        QVERIFY(_client->abandonMappingOp(first));
        QVERIFY(_client->abandonMappingOp(second));
        QVERIFY(!_client->abandonMappingOp(second));
        QCOMPARE(_client->trackedNodeCount(), 0);
    }

    void abandonedDownloadGetsNoCallback() {
        const QByteArray content = patterned(2000, 5);
        const QString hash = upload(content);
        AssetUtils::removeFromCache(AssetUtils::getATPUrl(hash));
        int calls = 0;
        const MessageID id = _client->fetchAsset(
            hash, 0, 0, [&](bool, AssetUtils::AssetServerError, const QByteArray&) { ++calls; }, nullptr);
        QVERIFY(id);
        QVERIFY(_client->abandonFetch(id));
        // A later request on the same connection proves the abandoned reply has come and gone.
        QCOMPARE(download(hash).error, AssetRequest::NoError);
        QCOMPARE(calls, 0);
        QCOMPARE(_client->trackedNodeCount(), 0);
    }

    void mappingOperations() {
        const QString hash = upload(patterned(50, 6));
        QCOMPARE(setMapping("/docs/a.txt", hash), MappingRequest::NoError);
        QCOMPARE(setMapping("/docs/b.err", hash), MappingRequest::NoError);

        RenameMappingRequest* rename = _client->createRenameMappingRequest("/docs/a.txt", "/docs/c.txt");
        QVERIFY(finish(rename));
        QCOMPARE(rename->getError(), MappingRequest::NoError);
        delete rename;

        GetAllMappingsRequest* all = _client->createGetAllMappingsRequest();
        QVERIFY(finish(all));
        QCOMPARE(all->getError(), MappingRequest::NoError);
        const auto mappings = all->getMappings();
        QVERIFY(mappings.contains("/docs/c.txt"));
        QVERIFY(!mappings.contains("/docs/a.txt"));
        QCOMPARE(mappings["/docs/c.txt"].hash, hash);
        QCOMPARE(mappings["/docs/c.txt"].status, AssetUtils::Baked);
        QCOMPARE(mappings["/docs/b.err"].status, AssetUtils::Error);
        QCOMPARE(mappings["/docs/b.err"].bakingErrors, QString("bake failed"));
        delete all;

        SetBakingEnabledRequest* baking = _client->createSetBakingEnabledRequest({"/docs/", "/docs/c.txt"}, true);
        QVERIFY(finish(baking));
        QCOMPARE(baking->getError(), MappingRequest::NoError);
        delete baking;

        DeleteMappingsRequest* remove = _client->createDeleteMappingsRequest({"/docs/c.txt", "/docs/b.err"});
        QVERIFY(finish(remove));
        QCOMPARE(remove->getError(), MappingRequest::NoError);
        delete remove;

        GetMappingRequest* gone = _client->createGetMappingRequest("/docs/c.txt");
        QVERIFY(finish(gone));
        QCOMPARE(gone->getError(), MappingRequest::NotFound);
        QCOMPARE(gone->getErrorString(), QString("Asset not found"));
        delete gone;

        RenameMappingRequest* missing = _client->createRenameMappingRequest("/docs/none.txt", "/docs/x.txt");
        QVERIFY(finish(missing));
        QCOMPARE(missing->getError(), MappingRequest::UnknownError);
        delete missing;
    }

    void invalidInputSendsNothing_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("get a folder") << 0 << int(MappingRequest::InvalidPath);
        QTest::newRow("set with bad path and hash") << 1 << int(MappingRequest::InvalidPath);
        QTest::newRow("set with bad hash") << 2 << int(MappingRequest::InvalidHash);
        QTest::newRow("delete a relative path") << 3 << int(MappingRequest::InvalidPath);
        QTest::newRow("rename to a folder") << 4 << int(MappingRequest::InvalidPath);
    }
    void invalidInputSendsNothing() {
        QFETCH(int, kind);
        QFETCH(int, error);
        const int sentBefore = _link->packetsSent();
        MappingRequest* request = nullptr;
        switch (kind) {
        case 0:
            request = _client->createGetMappingRequest("/models/");
            break;
        case 1:
            request = _client->createSetMappingRequest("models", "nothex");
            break;
        case 2:
            request = _client->createSetMappingRequest("/models/a.fbx", "nothex");
            break;
        case 3:
            request = _client->createDeleteMappingsRequest({"/ok/", "relative"});
            break;
        default:
            request = _client->createRenameMappingRequest("/a.fbx", "/b/");
            break;
        }
        request->start();
        QCOMPARE(int(request->getError()), error);
        QCOMPARE(_link->packetsSent(), sentBefore);
        delete request;
    }

    void assetUrlsThroughTheResourceRequest_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("failOnRedirect");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("finalUrl");
        QTest::newRow("by hash with extension") << "atp:HASH.fbx" << false << int(ResourceRequest::Success) << "";
        QTest::newRow("by path") << "atp:/models/chair.fbx" << false << int(ResourceRequest::Success) << "";
        QTest::newRow("redirected") << "atp:/old/chair.fbx" << false << int(ResourceRequest::Success)
                                    << "atp:/models/chair.fbx";
        QTest::newRow("redirect refused")
            << "atp:/old/chair.fbx" << true << int(ResourceRequest::RedirectFail) << "atp:/models/chair.fbx";
        QTest::newRow("unmapped path") << "atp:/models/none.fbx" << false << int(ResourceRequest::NotFound) << "";
        QTest::newRow("query goes to the mapping")
            << "atp:/models/chair.fbx?v=2" << false << int(ResourceRequest::NotFound) << "";
    }
    void assetUrlsThroughTheResourceRequest() {
        QFETCH(QString, url);
        QFETCH(bool, failOnRedirect);
        QFETCH(int, result);
        QFETCH(QString, finalUrl);
        const QByteArray content = patterned(700, 7);
        const QString hash = upload(content);
        QCOMPARE(setMapping("/models/chair.fbx", hash), MappingRequest::NoError);
        AssetResourceRequest request(QUrl(url.replace("HASH", hash)), false);
        request.setFailOnRedirect(failOnRedirect);
        QSignalSpy finished(&request, &ResourceRequest::finished);
        request.send();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(int(request.getResult()), result);
        if (result == ResourceRequest::Success) {
            QCOMPARE(request.getData(), content);
        }
        if (!finalUrl.isEmpty()) {
            QCOMPARE(request.getUrl().toString(), finalUrl);
            QCOMPARE(request.getRelativePathUrl().toString(), finalUrl);
        }
    }

    void nodeKilledMidDownloadFailsOnce() {
        FakeServer server("asset_server.py", {"--packet", "100"});
        auto link = std::make_shared<TcpAssetServerLink>(_client.data(), server.port());
        _client->setServerLink(link);
        const QByteArray content = patterned(5000, 8);
        const QString hash = upload(content);
        AssetUtils::removeFromCache(AssetUtils::getATPUrl(hash));

        int downloadCalls = 0;
        bool downloadResponded = true;
        int uploadCalls = 0;
        int mappingCalls = 0;
        link->killDuringNextDownload();
        _client->fetchAsset(
            hash, 0, 0,
            [&](bool received, AssetUtils::AssetServerError, const QByteArray&) {
                ++downloadCalls;
                downloadResponded = received;
            },
            nullptr);
        // Sent after the download, so they are still waiting when the connection goes.
        _client->sendUpload(patterned(10, 9), [&](bool received, AssetUtils::AssetServerError, const QString&) {
            uploadCalls += received ? 100 : 1;
        });
        _client->queryAllMappings([&](bool received, AssetUtils::AssetServerError, AssetMessagePointer) {
            mappingCalls += received ? 100 : 1;
        });
        QTRY_COMPARE(downloadCalls, 1);
        QVERIFY(!downloadResponded);
        QCOMPARE(uploadCalls, 1);
        QCOMPARE(mappingCalls, 1);
        QCOMPARE(_client->trackedNodeCount(), 0);
        QTest::qWait(100);
        QCOMPARE(downloadCalls, 1);
        _client->setServerLink(_link);
    }

    void uploadErrors() {
        FakeServer server("asset_server.py", {"--max-upload", "10", "--read-only"});
        auto link = std::make_shared<TcpAssetServerLink>(_client.data(), server.port());
        _client->setServerLink(link);
        AssetUpload::Error error = AssetUpload::NoError;
        upload(patterned(20, 1), &error);
        QCOMPARE(error, AssetUpload::TooLarge);
        QCOMPARE(setMapping("/a.txt", QString(64, 'd')), MappingRequest::PermissionDenied);
        _client->setServerLink(_link);

        FakeServer lying("asset_server.py", {"--wrong-upload-hash"});
        link = std::make_shared<TcpAssetServerLink>(_client.data(), lying.port());
        _client->setServerLink(link);
        const QByteArray content = patterned(30, 11);
        AssetUtils::removeFromCache(AssetUtils::getATPUrl(AssetUtils::hashDataHex(content)));
        upload(content, &error);
        QCOMPARE(error, AssetUpload::HashMismatch);
        QVERIFY(AssetUtils::loadFromCache(AssetUtils::getATPUrl(AssetUtils::hashDataHex(content))).isNull());
        _client->setServerLink(_link);
    }

    void uploadOfAMissingFile() {
        AssetUpload* request = _client->createUpload(QString("/nonexistent/file.bin"));
        QString hash = "unset";
        connect(request, &AssetUpload::finished, this, [&hash](AssetUpload*, const QString& h) { hash = h; });
        request->start();
        QCOMPARE(request->getError(), AssetUpload::FileOpenError);
        QVERIFY(hash.isEmpty());
        QCOMPARE(request->getErrorString(),
                 QString("The file could not be opened. Please check your permissions and try again."));
        delete request;
    }
};

ZORB_TEST_MAIN(AssetClientTests)
#include "AssetClientTests.moc"
