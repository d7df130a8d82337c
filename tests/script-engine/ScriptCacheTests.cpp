// The script cache: inline texts, one download shared by concurrent requests, retries, stale texts
// after a failed reload, and local files that changed.

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <HTTPResourceRequest.h>
#include <ResourceManager.h>
#include <ScriptCache.h>

#include "FakeServer.h"
#include "TestHome.h"

namespace {

struct Delivery {
    QString url;
    QString contents;
    bool isURL{false};
    bool success{false};
    QString status;
};

// Collects what the cache delivers, in order.
class Deliveries {
public:
    contentAvailableCallback callback(const QString& tag = QString()) {
        return
            [this, tag](const QString& url, const QString& contents, bool isURL, bool success, const QString& status) {
                list.append(Delivery{url, contents, isURL, success, status});
                tags.append(tag);
            };
    }
    QList<Delivery> list;
    QStringList tags;
};

// The fake's statistics: "requests" served, "maxInFlight" at once.
int serverStat(const zorb::test::FakeServer& server, const QString& key) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(server.url("/stats"))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const int value = QJsonDocument::fromJson(reply->readAll()).object().value(key).toInt();
    reply->deleteLater();
    return value;
}

int requestCount(const zorb::test::FakeServer& server) {
    return serverStat(server, "requests");
}

void writeFile(const QString& path, const QByteArray& text, const QDateTime& time) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.flush();
    file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class ScriptCacheTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        DependencyManager::set<ResourceManager>();
        ResourceManager::addTrustedLocalPath(_dir.path());
    }
    void init() {
        _cache = DependencyManager::set<ScriptCache>();
        _cache->setRetryScheduler([this](int delay, std::function<void()> action) {
            _delays.append(delay);
            QTimer::singleShot(0, _cache.data(), std::move(action));
        });
        _delays.clear();
    }
    void cleanup() {
        _cache.clear();
        DependencyManager::destroy<ScriptCache>();
    }
    void cleanupTestCase() {
        DependencyManager::get<ResourceManager>()->cleanup();
        DependencyManager::destroy<ResourceManager>();
    }

    void inlineTexts_data() {
        QTest::addColumn<QString>("scriptOrURL");
        QTest::addColumn<QString>("contents");
        QTest::newRow("anonymous function") << "(function() { print(1); })"
                                            << "(function() { print(1); })";
        QTest::newRow("named arguments") << "(function (a, b) {\n return a; })"
                                         << "(function (a, b) {\n return a; })";
        QTest::newRow("javascript url") << "javascript:print(2)"
                                        << "print(2)";
    }
    void inlineTexts() {
        QFETCH(QString, scriptOrURL);
        QFETCH(QString, contents);
        Deliveries deliveries;
        _cache->getScriptContents(scriptOrURL, deliveries.callback(), false, 0);
        // Delivered before the call returns.
        QCOMPARE(deliveries.list.size(), 1);
        QCOMPARE(deliveries.list[0].contents, contents);
        QCOMPARE(deliveries.list[0].status, QStringLiteral("Inline"));
        QVERIFY(!deliveries.list[0].isURL);
        QVERIFY(deliveries.list[0].success);
    }

    // Two callers during one download: one request, both served in order with the same text.
    void concurrentRequestsShareOneDownload() {
        zorb::test::FakeServer server("http_resource_server.py");
        QVERIFY(server.isRunning());
        const QString url = server.url("/flaky/shared?fail=0");
        Deliveries deliveries;
        _cache->getScriptContents(url, deliveries.callback("first"), false, 0);
        _cache->getScriptContents(url, deliveries.callback("second"), false, 0);
        QTRY_COMPARE_WITH_TIMEOUT(deliveries.list.size(), 2, 10000);
        QCOMPARE(deliveries.list[0].status, QStringLiteral("Success"));
        QCOMPARE(deliveries.tags, (QStringList{"first", "second"}));
        QCOMPARE(deliveries.list[0].contents, deliveries.list[1].contents);
        QCOMPARE(deliveries.list[0].contents, QStringLiteral("ok"));
        QCOMPARE(deliveries.list[1].status, QStringLiteral("Success"));
        QCOMPARE(requestCount(server), 1);
        // The third is served from the cache without the server.
        _cache->getScriptContents(url, deliveries.callback("third"), false, 0);
        QCOMPARE(deliveries.list.size(), 3);
        QCOMPARE(deliveries.list[2].status, QStringLiteral("Cached"));
        QCOMPARE(requestCount(server), 1);
    }

    // Different scripts are fetched side by side, not one after another.
    void differentScriptsFetchedTogether() {
        zorb::test::FakeServer server("http_resource_server.py");
        QVERIFY(server.isRunning());
        Deliveries deliveries;
        for (int i = 0; i < 4; ++i) {
            _cache->getScriptContents(server.url(QString("/script/s%1.js?delay=300").arg(i)), deliveries.callback(),
                                      false, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(deliveries.list.size(), 4, 10000);
        for (const Delivery& delivery : deliveries.list) {
            QVERIFY(delivery.success);
            QVERIFY(delivery.contents.startsWith("print(\"s"));
        }
        QCOMPARE(serverStat(server, "maxInFlight"), 4);
    }

    void retries_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxRetries");
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<QString>("status");
        QTest::newRow("timeout retried twice") << "/stall/100" << 2 << QList<int>{543, 1477} << "Timeout";
        QTest::newRow("unavailable without retries") << "/status/503" << 0 << QList<int>{} << "ServerUnavailable";
        QTest::newRow("not found at once") << "/status/404" << 5 << QList<int>{} << "NotFound";
    }
    void retries() {
        QFETCH(QString, path);
        QFETCH(int, maxRetries);
        QFETCH(QList<int>, delays);
        QFETCH(QString, status);
        zorb::test::FakeServer server("http_resource_server.py");
        QVERIFY(server.isRunning());
        const int oldTimeout = HTTPResourceRequest::getInactivityTimeout();
        HTTPResourceRequest::setInactivityTimeout(300);
        Deliveries deliveries;
        _cache->getScriptContents(server.url(path), deliveries.callback(), false, maxRetries);
        QTRY_COMPARE_WITH_TIMEOUT(deliveries.list.size(), 1, 15000);
        HTTPResourceRequest::setInactivityTimeout(oldTimeout);
        QCOMPARE(deliveries.list[0].status, status);
        QVERIFY(!deliveries.list[0].success);
        QCOMPARE(_delays, delays);
        QCOMPARE(requestCount(server), 1 + delays.size());
    }

    // A forced reload that fails hands back the text that was cached, marked as a failure.
    void failedReloadKeepsOldText() {
        const QString path = _dir.filePath("gone.js");
        writeFile(path, "print('old');", QDateTime::currentDateTime());
        const QString url = QUrl::fromLocalFile(path).toString();
        Deliveries deliveries;
        _cache->getScriptContents(url, deliveries.callback(), false, 0);
        QTRY_COMPARE(deliveries.list.size(), 1);
        QVERIFY(deliveries.list[0].success);
        QVERIFY(QFile::remove(path));
        _cache->getScriptContents(url, deliveries.callback(), true, 0);
        QTRY_COMPARE(deliveries.list.size(), 2);
        QVERIFY(!deliveries.list[1].success);
        QCOMPARE(deliveries.list[1].contents, QStringLiteral("print('old');"));
    }

    // A local file that changed on disk is read again although it is cached.
    void touchedLocalFileIsReread() {
        const QString path = _dir.filePath("touched.js");
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        writeFile(path, "print(1);", before);
        const QString url = QUrl::fromLocalFile(path).toString();
        Deliveries deliveries;
        _cache->getScriptContents(url, deliveries.callback(), false, 0);
        QTRY_COMPARE(deliveries.list.size(), 1);
        _cache->getScriptContents(url, deliveries.callback(), false, 0);
        QCOMPARE(deliveries.list.size(), 2);
        QCOMPARE(deliveries.list[1].status, QStringLiteral("Cached"));
        writeFile(path, "print(2);", before.addSecs(30));
        _cache->getScriptContents(url, deliveries.callback(), false, 0);
        QTRY_COMPARE(deliveries.list.size(), 3);
        QCOMPARE(deliveries.list[2].status, QStringLiteral("Success"));
        QCOMPARE(deliveries.list[2].contents, QStringLiteral("print(2);"));
    }

    void clearingAtpKeepsOthers() {
        const QString path = _dir.filePath("kept.js");
        writeFile(path, "print(3);", QDateTime::currentDateTime().addSecs(-10));
        const QString url = QUrl::fromLocalFile(path).toString();
        Deliveries deliveries;
        _cache->getScriptContents(url, deliveries.callback(), false, 0);
        QTRY_COMPARE(deliveries.list.size(), 1);
        _cache->clearATPScriptsFromCache();
        _cache->getScriptContents(url, deliveries.callback(), false, 0);
        QCOMPARE(deliveries.list.size(), 2);
        QCOMPARE(deliveries.list[1].status, QStringLiteral("Cached"));
        _cache->deleteScript(QUrl(url));
        _cache->getScriptContents(url, deliveries.callback(), false, 0);
        QTRY_COMPARE(deliveries.list.size(), 3);
        QCOMPARE(deliveries.list[2].status, QStringLiteral("Success"));
    }

private:
    QTemporaryDir _dir;
    QSharedPointer<ScriptCache> _cache;
    QList<int> _delays;
};

ZORB_TEST_MAIN(ScriptCacheTests)
#include "ScriptCacheTests.moc"
