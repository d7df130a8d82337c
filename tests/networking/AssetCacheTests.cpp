#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <AssetClient.h>
#include <AssetUtils.h>
#include <MiniPromise.h>

#include "LogCapture.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {
// Waits for a promise made on this thread to settle; handlers run here, so this spins the loop.
bool settled(const MiniPromise::Promise& promise) {
    QDeadlineTimer deadline(10000);
    while (!(promise->isResolved() || promise->isRejected()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Handlers queued to this thread have run once the loop has turned again.
    QCoreApplication::processEvents();
    return promise->isResolved() || promise->isRejected();
}
} // namespace

// The cache operations run on the asset client's thread, as they do on "Resource Manager Thread".
class AssetCacheTests : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    QThread _thread;
    AssetClient* _client{nullptr};

private slots:
    void initTestCase() {
        qApp->setProperty("com.corvalen.appLocalDataPath", _dir.path());
        _client = new AssetClient();
        _client->moveToThread(&_thread);
        _thread.start();
    }
    void cleanupTestCase() {
        QMetaObject::invokeMethod(_client, "deleteLater");
        _thread.quit();
        _thread.wait();
    }

    // Runs first: the client's thread has no cache until it is set up.
    void withoutACacheEverythingIsRefused() {
        auto info = _client->cacheInfoRequestAsync();
        QCOMPARE(info->objectName(), QString("AssetClient::cacheInfoRequestAsync"));
        QVERIFY(settled(info));
        QVERIFY(info->isRejected());
        QCOMPARE(info->getError(), QString("AssetClient::Error: AssetClient::cacheInfoRequestAsync cache unavailable"));
        QVERIFY(info->getResult().isEmpty());

        auto save = _client->saveToCacheAsync(QUrl("atp:/x"), "x");
        QVERIFY(settled(save));
        QCOMPARE(save->getError(), QString("AssetClient::Error: AssetClient::saveToCacheAsync unavailable"));

        LogCapture capture;
        _client->clearCache();
        QTRY_VERIFY(capture.texts("zorb.networking.asset_client").contains("No disk cache to clear."));
    }

    void setUpThenQuery() {
        QMetaObject::invokeMethod(_client, "initCaching", Qt::BlockingQueuedConnection);
        auto info = _client->cacheInfoRequestAsync();
        QVERIFY(settled(info));
        QVERIFY(info->isResolved());
        QCOMPARE(QDir::cleanPath(info->getResult()["cacheDirectory"].toString()), _dir.path());
        QCOMPARE(info->getResult()["maximumCacheSize"].toLongLong(), 10737418240LL);
    }

    void saveWithHttpDateThenLoad() {
        const QUrl url("atp:/dated.txt");
        auto save = _client->saveToCacheAsync(url, "dated bytes", {{"last-modified", "Sun, 06 Nov 1994 08:49:37 GMT"}});
        QVERIFY(settled(save));
        QVERIFY(save->isResolved());
        const QVariantMap saved = save->getResult();
        QCOMPARE(saved["byteLength"].toInt(), 11);
        QCOMPARE(saved["lastModified"].toDateTime(), QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC));
        QVERIFY(saved["expirationDate"].toDateTime().isNull());

        auto meta = _client->queryCacheMetaAsync(url);
        QCOMPARE(meta->objectName(), QString("AssetClient::queryCacheMetaAsync"));
        QVERIFY(settled(meta));
        QVERIFY(meta->getResult()["isValid"].toBool());
        QCOMPARE(meta->getResult()["_url"].toUrl(), url);

        auto load = _client->loadFromCacheAsync(url);
        QVERIFY(settled(load));
        QVERIFY(load->isResolved());
        QCOMPARE(load->getResult()["data"].toByteArray(), QByteArray("dated bytes"));
        QCOMPARE(load->getResult()["metadata"].toMap()["isValid"].toBool(), true);
    }

    void saveWithoutMetadataStampsNow() {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        auto save = _client->saveToCacheAsync(QUrl("atp:/now.txt"), "now");
        QVERIFY(settled(save));
        QVERIFY(save->getResult()["lastModified"].toDateTime() >= before);
        QVERIFY(save->getResult()["expirationDate"].toDateTime().isNull());
    }

    void loadOfAnUncachedUrl() {
        auto load = _client->loadFromCacheAsync(QUrl("atp:/never-saved"));
        QVERIFY(settled(load));
        QVERIFY(load->isRejected());
        QCOMPARE(load->getError(), QString("invalid cache entry"));
        const QVariantMap metadata = load->getResult()["metadata"].toMap();
        QCOMPARE(metadata["isValid"].toBool(), false);
        QVERIFY(metadata.contains("_url"));
        QVERIFY(metadata.contains("metaDataURL"));
        QVERIFY(load->getResult()["data"].toByteArray().isEmpty());
    }

    void givenPromiseIsTheOneSettled() {
        auto mine = makePromise("mine");
        QCOMPARE(_client->queryCacheMetaAsync(QUrl("atp:/never-saved"), mine).get(), mine.get());
        QVERIFY(settled(mine));
        QVERIFY(mine->isRejected());
    }

    void cacheInfoToASlot() {
        QSignalSpy reported(this, &AssetCacheTests::cacheInfo);
        _client->cacheInfoRequest(this, "cacheInfo");
        QVERIFY(reported.wait(5000));
        QCOMPARE(QDir::cleanPath(reported.first().first().toString()), _dir.path());
    }

    void clearEmptiesIt() {
        LogCapture capture;
        _client->clearCache();
        QTRY_VERIFY(capture.texts().contains("AssetClient::clearCache(): Clearing disk cache."));
        auto load = _client->loadFromCacheAsync(QUrl("atp:/dated.txt"));
        QVERIFY(settled(load));
        QVERIFY(load->isRejected());
    }

Q_SIGNALS:
    void cacheInfo(QString directory, qint64 size, qint64 maximum);
};

ZORB_TEST_MAIN(AssetCacheTests)
#include "AssetCacheTests.moc"
