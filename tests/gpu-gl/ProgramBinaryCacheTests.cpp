#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "gpu/gl/ProgramBinaryCache.h"

using namespace gpu::gl;

class ProgramBinaryCacheTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyDigestsTextUpToNul();
    void roundTripKeepsOwnDriverOnly();
    void unreadableFiles_data();
    void unreadableFiles();
};

void ProgramBinaryCacheTests::keyDigestsTextUpToNul() {
    const std::string key = ProgramBinaryCache::programCacheKey("void main() {}");
    QCOMPARE(int(key.size()), 24);
    QCOMPARE(QByteArray::fromStdString(key),
             QCryptographicHash::hash("void main() {}", QCryptographicHash::Md5).toBase64());
    QCOMPARE(ProgramBinaryCache::programCacheKey(std::string("abc\0def", 7)),
             ProgramBinaryCache::programCacheKey("abc"));
    QVERIFY(ProgramBinaryCache::programBinaryCachePath().endsWith("/shaders/cache.json"));
}

void ProgramBinaryCacheTests::roundTripKeepsOwnDriverOnly() {
    QTemporaryDir dir;
    const QString path = dir.filePath("cache.json");
    ProgramBinaryCache ours;
    ours.setDriver("Vendor\nRenderer\n4.5");
    ours.insert("k1", {7, "source text", {1, 2, 3, 0, 255}});
    ours.insert("k2", {7, "other", {9}});
    QVERIFY(ours.store(path));

    ProgramBinaryCache again;
    again.setDriver("Vendor\nRenderer\n4.5");
    again.load(path);
    QCOMPARE(again.size(), size_t(2));
    CachedProgramBinary entry;
    QVERIFY(again.find("k1", entry));
    QCOMPARE(entry.format, 7);
    QCOMPARE(entry.source, std::string("source text"));
    QCOMPARE(entry.binary, (std::vector<uint8_t>{1, 2, 3, 0, 255}));

    // After a driver update the old binaries never reach GL.
    ProgramBinaryCache updated;
    updated.setDriver("Vendor\nRenderer\n4.6");
    updated.load(path);
    QCOMPARE(updated.size(), size_t(0));
}

void ProgramBinaryCacheTests::unreadableFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not json") << QByteArray("{not json");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("no format") << QByteArray(R"({"k": {"driver": "D", "data": "AQID"}})");
    QTest::newRow("no data") << QByteArray(R"({"k": {"driver": "D", "type": 3}})");
    QTest::newRow("entry not an object") << QByteArray(R"({"k": 5})");
}

void ProgramBinaryCacheTests::unreadableFiles() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ProgramBinaryCache cache;
    cache.setDriver("D");
    cache.load(path);
    QCOMPARE(cache.size(), size_t(0));
}

ZORB_TEST_MAIN(ProgramBinaryCacheTests)
#include "ProgramBinaryCacheTests.moc"
