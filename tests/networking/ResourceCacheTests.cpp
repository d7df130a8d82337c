#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <DomainHandler.h>
#include <NodeList.h>
#include <ResourceCache.h>
#include <ResourceCacheSharedItems.h>
#include <ResourceManager.h>
#include <ScriptableResource.h>
#include <StatTracker.h>

#include "FakeServer.h"
#include "LogCapture.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {
// Accounts for exactly the bytes it downloaded; remembers the extra it was made with.
class TestResource : public Resource {
public:
    using Resource::Resource;
    void setExtra(void* extra) override { _extraData = extra; }
    void* _extraData{nullptr};

protected:
    void downloadFinished(const QByteArray& data) override {
        setSize(data.size());
        finishedLoading(true);
    }
};

class TestCache : public ResourceCache {
public:
    std::atomic<int> destroyedResources{0};

protected:
    QSharedPointer<Resource> createResource(const QUrl& url) override { return track(new TestResource(url)); }
    QSharedPointer<Resource> createResourceCopy(const QSharedPointer<Resource>& resource) override {
        return track(new TestResource(*static_cast<TestResource*>(resource.data())));
    }

private:
    QSharedPointer<Resource> track(TestResource* resource) {
        QObject::connect(resource, &QObject::destroyed, this, [this] { ++destroyedResources; });
        return wrap(resource);
    }
};

constexpr int MIB = 1024 * 1024;
} // namespace

class ResourceCacheTests : public QObject {
    Q_OBJECT
private:
    QSharedPointer<ResourceManager> _manager;
    QSharedPointer<ResourceCacheSharedItems> _items;
    QTemporaryDir _dir;
    std::unique_ptr<FakeServer> _server;

    QUrl fileOf(const QString& name, int size) {
        const QString path = _dir.filePath(name);
        if (!QFile::exists(path)) {
            QFile file(path);
            file.open(QFile::WriteOnly);
            file.write(QByteArray(size, 'x'));
        }
        return QUrl::fromLocalFile(path);
    }
    static bool waitLoaded(const QSharedPointer<Resource>& resource) {
        QDeadlineTimer deadline(20000);
        while (!(resource->isLoaded() || resource->isFailed()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QTest::qSleep(1);
        }
        return resource->isLoaded();
    }
    static void flushDeferredDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
        DependencyManager::set<StatTracker>();
        _items = DependencyManager::set<ResourceCacheSharedItems>();
        _manager = DependencyManager::set<ResourceManager>(false);
        ResourceManager::addTrustedLocalPath(_dir.path());
        _server = std::make_unique<FakeServer>("http_resource_server.py");
        QVERIFY(_server->isRunning());
    }
    void cleanupTestCase() {
        _server.reset();
        _manager->cleanup();
        _manager.reset();
        DependencyManager::destroy<ResourceManager>();
    }
    void init() {
        _items->clear();
        _items->setRequestLimit(10);
        Resource::setRetryScheduler(nullptr);
    }

    void sameUrlSameObject() {
        TestCache cache;
        auto first = cache.getResource(fileOf("same.bin", 10));
        auto second = cache.getResource(fileOf("same.bin", 10));
        QCOMPARE(first.data(), second.data());
        QVERIFY(waitLoaded(first));
        QCOMPARE(first->getBytes(), qint64(10));
    }

    void releasedResourceIsKeptAndReused() {
        TestCache cache;
        Resource* raw = nullptr;
        {
            auto resource = cache.getResource(fileOf("one-mib.bin", MIB));
            QVERIFY(waitLoaded(resource));
            raw = resource.data();
        }
        QTRY_COMPARE(cache.getNumCachedResources(), size_t(1));
        QCOMPARE(cache.getSizeCachedResources(), size_t(MIB));
        auto again = cache.getResource(fileOf("one-mib.bin", MIB));
        QCOMPARE(again.data(), raw);
        QCOMPARE(cache.getNumCachedResources(), size_t(0));
        QCOMPARE(cache.getSizeCachedResources(), size_t(0));
    }

    void useAndReleaseCyclesKeepOneEntry() {
        TestCache cache;
        const QUrl url = fileOf("cycled.bin", 100);
        for (int i = 0; i < 5; ++i) {
            auto resource = cache.getResource(url);
            QVERIFY(waitLoaded(resource));
            resource.reset();
            QTRY_COMPARE(cache.getNumCachedResources(), size_t(1));
        }
        QCOMPARE(cache.entryCount(url), 1);
    }

    void releaseOnAWorkerThreadLandsOnTheMainThread() {
        TestCache cache;
        auto resource = cache.getResource(fileOf("worker.bin", 64));
        QVERIFY(waitLoaded(resource));
        Resource* raw = resource.data();
        QThread worker;
        worker.start();
        QObject context;
        context.moveToThread(&worker);
        QMetaObject::invokeMethod(
            &context, [&resource] { resource.reset(); }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        QTRY_COMPARE(cache.getNumCachedResources(), size_t(1));
        QCOMPARE(cache.getResource(fileOf("worker.bin", 64)).data(), raw);
    }

    void releaseAfterTheCacheIsGoneDeletes() {
        QPointer<Resource> watched;
        QSharedPointer<Resource> resource;
        {
            TestCache cache;
            resource = cache.getResource(fileOf("orphan.bin", 8));
            QVERIFY(waitLoaded(resource));
            watched = resource.data();
        }
        resource.reset();
        flushDeferredDeletes();
        QTRY_VERIFY(watched.isNull());
    }

    void leastRecentlyUsedIsEvicted() {
        TestCache cache;
        cache.setUnusedResourceCacheSize(3 * MIB);
        QList<QPointer<Resource>> released;
        for (const QString name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
            auto resource = cache.getResource(fileOf(name, MIB));
            QVERIFY(waitLoaded(resource));
            released << resource.data();
            resource.reset();
            QTRY_VERIFY(cache.getNumCachedResources() == size_t(qMin(released.size(), 3)));
        }
        QCOMPARE(cache.getSizeCachedResources(), size_t(3 * MIB));
        flushDeferredDeletes();
        QTRY_VERIFY(released[0].isNull());
        QVERIFY(!released[1].isNull() && !released[2].isNull() && !released[3].isNull());
        QCOMPARE(cache.entryCount(fileOf("a.bin", MIB)), 0);
    }

    void budgetIsClamped_data() {
        QTest::addColumn<qint64>("requested");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("negative") << qint64(-5) << qint64(0);
        QTest::newRow("above ten GiB") << qint64(20) * 1024 * MIB << qint64(10737418240LL);
    }
    void budgetIsClamped() {
        QFETCH(qint64, requested);
        QFETCH(qint64, budget);
        TestCache cache;
        {
            auto resource = cache.getResource(fileOf("budget.bin", 1000));
            QVERIFY(waitLoaded(resource));
        }
        QTRY_COMPARE(cache.getNumCachedResources(), size_t(1));
        cache.setUnusedResourceCacheSize(requested);
        QCOMPARE(cache.getUnusedResourceCacheSize(), budget);
        QCOMPARE(cache.getNumCachedResources(), size_t(budget ? 1 : 0));
    }

    void emptyResourceIsDroppedOnRelease() {
        TestCache cache;
        const QUrl url = fileOf("empty.bin", 0);
        {
            auto resource = cache.getResource(url);
            QVERIFY(waitLoaded(resource));
        }
        flushDeferredDeletes();
        QTRY_COMPARE(cache.destroyedResources.load(), 1);
        QCOMPARE(cache.entryCount(url), 0);
        QCOMPARE(cache.getNumCachedResources(), size_t(0));
    }

    void fallbackForAnEmptyUrl() {
        TestCache cache;
        const QUrl fallback = fileOf("fallback.bin", 5);
        auto resource = cache.getResource(QUrl(), fallback);
        QCOMPARE(resource->getURL(), fallback);
        QCOMPARE(cache.entryCount(fallback), 1);
    }

    void variantsAreCopies() {
        TestCache cache;
        const QUrl url = fileOf("variant.bin", 5);
        int one = 1, two = 2;
        auto first = cache.getResource(url, QUrl(), &one, 1);
        QVERIFY(waitLoaded(first));
        auto second = cache.getResource(url, QUrl(), &two, 2);
        QVERIFY(first.data() != second.data());
        QCOMPARE(static_cast<TestResource*>(second.data())->_extraData, static_cast<void*>(&two));
        QCOMPARE(second->getExtraHash(), size_t(2));
        QCOMPARE(cache.getResource(url, QUrl(), &one, 1).data(), first.data());
    }

    void emptyAndInvalidUrls() {
        TestResource empty{QUrl()};
        QVERIFY(empty.isLoaded());
        QVERIFY(empty.isStartedLoading());
        TestResource invalid{QUrl("http://[::1")};
        QVERIFY(invalid.isFailed());
        QVERIFY(!invalid.isLoaded());
    }

    void shareLinksAskForTheFile_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("active");
        QTest::newRow("preview") << "https://www.dropbox.com/s/k/f.fbx?a=1&dl=0&b=2"
                                 << "https://www.dropbox.com/s/k/f.fbx?a=1&b=2&dl=1";
        QTest::newRow("already the file") << "https://www.dropbox.com/s/k/f.fbx?dl=1"
                                          << "https://www.dropbox.com/s/k/f.fbx?dl=1";
        QTest::newRow("other host") << "https://host.example/f.fbx?dl=0"
                                    << "https://host.example/f.fbx?dl=0";
    }
    void shareLinksAskForTheFile() {
        QFETCH(QString, url);
        QFETCH(QString, active);
        TestResource resource{QUrl(url)};
        QCOMPARE(resource.getActiveURL().toString(), active);
        QCOMPARE(resource.getURL().toString(), url);
    }

    void prefetchOfAFailedResourceIsFailedAtOnce() {
        TestCache cache;
        const QUrl missing = QUrl::fromLocalFile(_dir.filePath("missing.bin"));
        auto resource = cache.getResource(missing);
        QTRY_VERIFY(resource->isFailed());
        std::unique_ptr<ScriptableResource> handle(cache.prefetch(missing));
        QCOMPARE(handle->getState(), int(ScriptableResource::FAILED));
    }

    void prefetchFollowsTheLoad() {
        TestCache cache;
        std::unique_ptr<ScriptableResource> handle(cache.prefetch(fileOf("prefetch.bin", 10)));
        QSignalSpy states(handle.get(), &ScriptableResource::stateChanged);
        QTRY_COMPARE(handle->getState(), int(ScriptableResource::FINISHED));
        handle->release();
        QVERIFY(!handle->getResource());
    }

    void downloadChoiceFollowsKindAndPriority_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QList<float>>("priorities");
        QTest::addColumn<int>("startsFirst");
        QTest::newRow("earlier file beats later higher http")
            << QStringList{"file:///w/a", "https://h.example/b"} << QList<float>{1, 5} << 0;
        QTest::newRow("earlier higher http beats later file")
            << QStringList{"https://h.example/a", "file:///w/b"} << QList<float>{5, 1} << 0;
        QTest::newRow("ties go to the later")
            << QStringList{"https://h.example/a", "https://h.example/b"} << QList<float>{2, 2} << 1;
        QTest::newRow("higher priority") << QStringList{"https://h.example/a", "https://h.example/b"}
                                         << QList<float>{3, 1} << 0;
    }
    void downloadChoiceFollowsKindAndPriority() {
        QFETCH(QStringList, urls);
        QFETCH(QList<float>, priorities);
        QFETCH(int, startsFirst);
        _items->setRequestLimit(0);
        QObject owner;
        QList<QSharedPointer<Resource>> resources;
        for (int i = 0; i < urls.size(); ++i) {
            auto resource = QSharedPointer<Resource>(new TestResource(QUrl(urls[i])), &QObject::deleteLater);
            resource->setSelf(resource);
            const float priority = priorities[i];
            resource->setLoadPriorityOperator(&owner, [priority] { return priority; });
            QVERIFY(!ResourceCache::attemptRequest(resource));
            resources << resource;
        }
        const auto chosen = _items->getHighestPendingRequest();
        QCOMPARE(chosen.first.data(), resources[startsFirst].data());
        _items->clear();
    }

    void raisingTheLimitStartsWaitingDownloads() {
        TestCache cache;
        _items->setRequestLimit(10);
        QList<QSharedPointer<Resource>> held;
        // Ten slow downloads hold every slot; eight more wait.
        for (int i = 0; i < 18; ++i) {
            held << cache.getResource(QUrl(_server->url(QString("/bytes/10?delay=2000&n=%1").arg(i))));
        }
        QCOMPARE(ResourceCache::getLoadingRequestCount(), 10u);
        QCOMPARE(ResourceCache::getPendingRequestCount(), 8u);
        ResourceCache::setRequestLimit(16);
        QCOMPARE(ResourceCache::getLoadingRequestCount(), 16u);
        QCOMPARE(ResourceCache::getPendingRequestCount(), 2u);
        for (const auto& resource : held) {
            QVERIFY(waitLoaded(resource));
        }
        QCOMPARE(ResourceCache::getLoadingRequestCount(), 0u);
    }

    void hundredDownloadsThroughTheSlots() {
        TestCache cache;
        _items->setRequestLimit(10);
        QVERIFY(QNetworkAccessManager().get(QNetworkRequest(QUrl(_server->url("/reset")))));
        QList<QSharedPointer<Resource>> resources;
        QList<int> startOrder;
        uint32_t mostLoading = 0;
        QObject owner;
        for (int i = 0; i < 100; ++i) {
            auto resource = cache.getResource(QUrl(_server->url(QString("/bytes/100?delay=20&n=%1").arg(i))));
            resource->setLoadPriorityOperator(&owner, [i] { return float(i); });
            connect(resource.data(), &Resource::loading, this, [&startOrder, &mostLoading, i] {
                startOrder << i;
                mostLoading = qMax(mostLoading, ResourceCache::getLoadingRequestCount());
            });
            resources << resource;
        }
        for (const auto& resource : resources) {
            QVERIFY(waitLoaded(resource));
        }
        QVERIFY(mostLoading <= 10u);
        // The first ten took the free slots as they came; the rest start by priority, highest first.
        QCOMPARE(startOrder.size(), 90);
        for (int i = 1; i < startOrder.size(); ++i) {
            QVERIFY2(startOrder[i] < startOrder[i - 1], qPrintable(QString::number(i)));
        }
        QNetworkAccessManager stats;
        QNetworkReply* reply = stats.get(QNetworkRequest(QUrl(_server->url("/stats"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        const QVariantMap counts = QJsonDocument::fromJson(reply->readAll()).toVariant().toMap();
        QVERIFY(counts["maxInFlight"].toInt() <= 10);
        QVERIFY(counts["requests"].toInt() >= 100);
        delete reply;
    }

    void retriesBackOffOnTheInjectedClock_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("loads");
        QTest::newRow("seven failures then success") << 7 << true;
        QTest::newRow("eight failures") << 8 << false;
    }
    void retriesBackOffOnTheInjectedClock() {
        QFETCH(int, failures);
        QFETCH(bool, loads);
        QList<int> waits;
        Resource::setRetryScheduler([&waits](Resource* resource, int delayMs) {
            waits << delayMs;
            QMetaObject::invokeMethod(resource, "attemptRequest", Qt::QueuedConnection);
        });
        TestCache cache;
        static int key = 0;
        auto resource = cache.getResource(QUrl(_server->url(QString("/flaky/k%1?fail=%2").arg(++key).arg(failures))));
        QSignalSpy failed(resource.data(), &Resource::failed);
        QCOMPARE(waitLoaded(resource), loads);
        QCOMPARE(waits, (QList<int>{2000, 4000, 8000, 16000, 32000, 64000, 128000}));
        if (!loads) {
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.first().first().value<QNetworkReply::NetworkError>(), QNetworkReply::UnknownNetworkError);
            QCOMPARE(resource->getDownloadAttemptsRemaining(), 0u);
        }
    }

    void notFoundFailsAtOnce() {
        TestCache cache;
        QList<int> waits;
        Resource::setRetryScheduler([&waits](Resource*, int delayMs) { waits << delayMs; });
        auto resource = cache.getResource(QUrl(_server->url("/status/404")));
        QVERIFY(!waitLoaded(resource));
        QVERIFY(waits.isEmpty());
    }

    void refreshDuringALoadDoesNothing() {
        TestCache cache;
        auto resource = cache.getResource(QUrl(_server->url("/bytes/10?delay=500&refresh=1")));
        QSignalSpy refreshed(resource.data(), &Resource::onRefresh);
        resource->refresh();
        QCOMPARE(refreshed.count(), 0);
        QVERIFY(waitLoaded(resource));
        resource->refresh();
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(waitLoaded(resource));
    }

    void atpAssetsGoWhenTheDomainDisconnects() {
        // Loopback only, and no STUN host to look up.
        LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
        qputenv("ZORB_STUN_SERVER", "");
        auto nodeList = DependencyManager::set<NodeList>('I');
        TestCache cache;
        auto atp = cache.getResource(QUrl("atp:/models/chair.fbx"));
        auto local = cache.getResource(fileOf("stays.bin", 4));
        QVERIFY(waitLoaded(local));
        Q_EMIT nodeList->getDomainHandler().disconnectedFromDomain();
        DependencyManager::destroy<NodeList>();
        const QVariantList urls = cache.getResourceList();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.first().toUrl(), local->getURL());
        QVERIFY(cache.getResource(QUrl("atp:/models/chair.fbx")).data() != atp.data());
    }
};

ZORB_TEST_MAIN(ResourceCacheTests)
#include "ResourceCacheTests.moc"
