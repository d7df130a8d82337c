#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "cache/FileCache.h"

using namespace cache;

namespace {

const char DATA[] = "0123456789abcdef";

std::shared_ptr<FileCache> makeCache(const QString& dir) {
    auto result = std::make_shared<FileCache>(dir, "ktx");
    result->setFreeSpaceProvider([](const QString&) { return uint64_t(1) << 40; });
    result->initialize();
    return result;
}

} // namespace

class FileCacheTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void storeAndRelease();
    void refusals_data();
    void refusals();
    void evictsLeastRecentlyUsed_data();
    void evictsLeastRecentlyUsed();
    void lowDiskKeepsFilesInUse();
    void persistsAcrossCaches();
    void overwriteRetiresTheOldRecord();
    void eraseAllUnused();
    void releasesFromManyThreads();

private:
    std::unique_ptr<QTemporaryDir> _dir;
};

void FileCacheTests::init() {
    _dir = std::make_unique<QTemporaryDir>();
}

void FileCacheTests::storeAndRelease() {
    auto cache = makeCache(_dir->path());
    QSignalSpy dirty(cache.get(), &FileCache::dirty);
    auto file = cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("abc", 4));
    QVERIFY(file);
    QVERIFY(QFile::exists(_dir->path() + "/abc.ktx"));
    QCOMPARE(cache->property("numTotal").value<size_t>(), size_t(1));
    QCOMPARE(cache->property("numCached").value<size_t>(), size_t(0));
    file.reset();
    QCOMPARE(cache->getNumCachedFiles(), size_t(1));
    QCOMPARE(cache->getSizeCachedFiles(), size_t(4));
    QCOMPARE(dirty.count(), 2);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Attempted to overwrite abc"));
    auto again = cache->store(reinterpret_cast<const uint8_t*>(DATA + 4), Metadata("abc", 4));
    QVERIFY(again);
    QCOMPARE(cache->getNumCachedFiles(), size_t(0));
    QFile disk(_dir->path() + "/abc.ktx");
    QVERIFY(disk.open(QIODevice::ReadOnly));
    QCOMPARE(disk.readAll(), QByteArray("0123"));
}

void FileCacheTests::refusals_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("warning");
    QTest::newRow("empty") << QByteArray("abc") << 0 << "Cannot store empty files in the cache";
    QTest::newRow("parent directory") << QByteArray("../escape") << 4 << "Refused key ../escape";
    QTest::newRow("separator") << QByteArray("a/b") << 4 << "Refused key a/b";
    QTest::newRow("dot") << QByteArray("a.b") << 4 << "Refused key a.b";
}

void FileCacheTests::refusals() {
    QFETCH(QByteArray, key);
    QFETCH(int, length);
    QFETCH(QString, warning);
    auto unready = std::make_shared<FileCache>(_dir->path(), "ktx");
    QTest::ignoreMessage(QtWarningMsg, "File cache used before initialization");
    QVERIFY(!unready->find("abc"));
    auto cache = makeCache(_dir->path());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    QVERIFY(!cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata(key.toStdString(), size_t(length))));
    QCOMPARE(cache->getNumTotalFiles(), size_t(0));
    QCOMPARE(QDir(_dir->path()).entryList(QDir::Files).size(), 0);
    QTest::ignoreMessage(QtWarningMsg, "File cache already initialized");
    cache->initialize();
}

void FileCacheTests::evictsLeastRecentlyUsed_data() {
    QTest::addColumn<int>("excess");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("8 over: two oldest go") << 8 << QStringList{"c.ktx"};
    QTest::newRow("9 over: all three go") << 9 << QStringList{};
    QTest::newRow("within budget") << 0 << QStringList{"a.ktx", "b.ktx", "c.ktx"};
}

void FileCacheTests::evictsLeastRecentlyUsed() {
    QFETCH(int, excess);
    QFETCH(QStringList, kept);
    auto cache = makeCache(_dir->path());
    for (const char* key : {"a", "b", "c"}) {
        cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata(key, 4));
    }
    // File system times have coarse steps: make c's access clearly the latest.
    QThread::msleep(20);
    auto recent = cache->find("c");
    QVERIFY(recent);
    cache->setMaxSize(size_t(12 - excess));
    recent.reset();
    QStringList files = QDir(_dir->path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, kept);
    QCOMPARE(cache->getNumTotalFiles(), size_t(kept.size()));
    QCOMPARE(cache->getSizeCachedFiles(), size_t(4 * kept.size()));
}

void FileCacheTests::lowDiskKeepsFilesInUse() {
    auto cache = makeCache(_dir->path());
    cache->setFreeSpaceProvider([](const QString&) { return uint64_t(0); });
    auto held = cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("held", 4));
    auto released = cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("released", 4));
    released.reset();
    QVERIFY(QFile::exists(_dir->path() + "/held.ktx"));
    QVERIFY(!QFile::exists(_dir->path() + "/released.ktx"));
    QCOMPARE(cache->getNumTotalFiles(), size_t(1));
}

void FileCacheTests::persistsAcrossCaches() {
    FilePointer outliving;
    {
        auto cache = makeCache(_dir->path());
        cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("one", 4));
        cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("two", 8));
        outliving = cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("three", 3));
    }
    outliving.reset();
    QFile::copy(_dir->path() + "/one.ktx", _dir->path() + "/a.b.ktx");
    auto cache = makeCache(_dir->path());
    QCOMPARE(cache->getNumTotalFiles(), size_t(4));
    QCOMPARE(cache->getNumCachedFiles(), size_t(4));
    QCOMPARE(cache->getSizeTotalFiles(), size_t(4 + 8 + 3 + 4));
    for (const char* key : {"one", "two", "three", "a"}) {
        QVERIFY2(cache->find(key), key);
    }
    QCOMPARE(cache->find("two")->getLength(), size_t(8));
}

void FileCacheTests::overwriteRetiresTheOldRecord() {
    auto cache = makeCache(_dir->path());
    auto old = cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("key", 4));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Overwriting key"));
    auto fresh = cache->store(reinterpret_cast<const uint8_t*>(DATA + 8), Metadata("key", 6), true);
    QVERIFY(fresh && fresh != old);
    QCOMPARE(cache->getNumTotalFiles(), size_t(1));
    QCOMPARE(cache->getSizeTotalFiles(), size_t(6));
    // The old record going away must neither remove the new file nor its index entry.
    old.reset();
    fresh.reset();
    QCOMPARE(cache->getNumCachedFiles(), size_t(1));
    auto found = cache->find("key");
    QVERIFY(found);
    QCOMPARE(found->getLength(), size_t(6));
    QFile disk(_dir->path() + "/key.ktx");
    QVERIFY(disk.open(QIODevice::ReadOnly));
    QCOMPARE(disk.readAll(), QByteArray("89abcd"));
}

void FileCacheTests::eraseAllUnused() {
    auto cache = makeCache(_dir->path());
    auto held = cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("held", 4));
    cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("loose", 4));
    cache->eraseAllUnused();
    QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList{"held.ktx"});
    QCOMPARE(cache->getNumTotalFiles(), size_t(1));
    QCOMPARE(cache->getNumCachedFiles(), size_t(0));
}

void FileCacheTests::releasesFromManyThreads() {
    auto cache = makeCache(_dir->path());
    std::vector<FilePointer> files;
    for (int i = 0; i < 64; ++i) {
        files.push_back(cache->store(reinterpret_cast<const uint8_t*>(DATA), Metadata("f" + std::to_string(i), 4)));
    }
    std::vector<QThread*> threads;
    for (int t = 0; t < 8; ++t) {
        std::vector<FilePointer> share(files.begin() + t * 8, files.begin() + t * 8 + 8);
        threads.push_back(QThread::create([share]() mutable { share.clear(); }));
    }
    files.clear();
    for (QThread* thread : threads) {
        thread->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    QCOMPARE(cache->getNumCachedFiles(), size_t(64));
    QCOMPARE(cache->getSizeCachedFiles(), size_t(256));
}

ZORB_TEST_MAIN(FileCacheTests)
#include "FileCacheTests.moc"
