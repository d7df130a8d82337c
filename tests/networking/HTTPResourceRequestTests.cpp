#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <HTTPResourceRequest.h>
#include <ResourceManager.h>
#include <StatTracker.h>

#include "FakeServer.h"
#include "LogCapture.h"
#include "ResourceTestSupport.h"
#include "TestHome.h"

using namespace zorb::test;

class HTTPResourceRequestTests : public QObject {
    Q_OBJECT
private:
    QSharedPointer<ResourceManager> _manager;
    std::unique_ptr<FakeServer> _server;

    QUrl url(const QString& path) const { return QUrl(_server->url(path)); }

private slots:
    void initTestCase() {
        DependencyManager::set<StatTracker>();
        _manager = DependencyManager::set<ResourceManager>(false);
        _server = std::make_unique<FakeServer>("http_resource_server.py");
        QVERIFY(_server->isRunning());
    }
    void cleanupTestCase() {
        _server.reset();
        _manager->cleanup();
        _manager.reset();
        DependencyManager::destroy<ResourceManager>();
    }
    void cleanup() { HTTPResourceRequest::setInactivityTimeout(10000); }

    void ranges_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("rangeSuccessful");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("warns");
        QTest::newRow("whole") << "/bytes/1000" << qint64(0) << qint64(0) << 0 << 1000 << false << qint64(0) << false;
        QTest::newRow("suffix") << "/bytes/1000" << qint64(-100) << qint64(0) << 900 << 100 << true << qint64(1000)
                                << false;
        QTest::newRow("first hundred") << "/bytes/1000" << qint64(0) << qint64(100) << 0 << 100 << true << qint64(1000)
                                       << false;
        QTest::newRow("start only sends no range")
            << "/bytes/1000" << qint64(10) << qint64(0) << 0 << 1000 << false << qint64(0) << false;
        QTest::newRow("range ignored by the server")
            << "/bytes/1000?norange=1" << qint64(0) << qint64(100) << 0 << 1000 << false << qint64(1000) << false;
        QTest::newRow("unknown total") << "/bytes/1000?star=1" << qint64(0) << qint64(100) << 0 << 100 << true
                                       << qint64(0) << false;
        QTest::newRow("malformed content-range")
            << "/bytes/1000?badrange=1" << qint64(0) << qint64(100) << 0 << 100 << true << qint64(0) << true;
    }
    void ranges() {
        QFETCH(QString, path);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(int, from);
        QFETCH(int, count);
        QFETCH(bool, rangeSuccessful);
        QFETCH(qint64, total);
        QFETCH(bool, warns);
        LogCapture capture;
        const auto outcome = fetch(*_manager, url(path), ByteRange{start, end});
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.result, ResourceRequest::Success);
        QCOMPARE(outcome.data.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(int(quint8(outcome.data[i])), (from + i) % 251);
        }
        QCOMPARE(outcome.rangeSuccessful, rangeSuccessful);
        QCOMPARE(outcome.totalSize, total);
        QCOMPARE(capture.texts("zorb.networking").join("\n").contains("Error parsing content-range header: "), warns);
    }

    void contentRangeParsing_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("total");
        QTest::newRow("sized") << QByteArray("bytes 0-99/1234") << true << qint64(1234);
        QTest::newRow("unknown size") << QByteArray("bytes 0-99/*") << true << qint64(0);
        QTest::newRow("no slash") << QByteArray("bytes 0-99") << false << qint64(0);
        QTest::newRow("no unit") << QByteArray("0-99/10") << false << qint64(0);
        QTest::newRow("two slashes") << QByteArray("bytes 0/9/10") << false << qint64(0);
        QTest::newRow("not a number") << QByteArray("bytes 0-99/ten") << false << qint64(0);
    }
    void contentRangeParsing() {
        QFETCH(QByteArray, header);
        QFETCH(bool, ok);
        QFETCH(qint64, total);
        qint64 parsed = -1;
        QCOMPARE(HTTPResourceRequest::parseContentRangeTotal(header, parsed), ok);
        if (ok) {
            QCOMPARE(parsed, total);
        }
    }

    void results_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::newRow("not found") << "/status/404" << int(ResourceRequest::NotFound);
        QTest::newRow("server error") << "/status/500" << int(ResourceRequest::Error);
        QTest::newRow("unavailable") << "/status/503" << int(ResourceRequest::ServerUnavailable);
        QTest::newRow("method not allowed") << "/status/405" << int(ResourceRequest::AccessDenied);
        QTest::newRow("forbidden is not in the access list") << "/status/403" << int(ResourceRequest::Error);
        QTest::newRow("redirect followed") << "/redirect?to=/bytes/10" << int(ResourceRequest::Success);
    }
    void results() {
        QFETCH(QString, path);
        QFETCH(int, result);
        const auto outcome = fetch(*_manager, url(path));
        QVERIFY(outcome.finished);
        QCOMPARE(int(outcome.result), result);
        if (result != ResourceRequest::Success) {
            QVERIFY(outcome.data.isEmpty());
        }
    }

    void refusedConnectionIsUnavailable() {
        QUrl closed;
        {
            FakeServer gone("http_resource_server.py");
            closed = QUrl(gone.url("/bytes/10"));
        }
        QCOMPARE(fetch(*_manager, closed).result, ResourceRequest::ServerUnavailable);
    }

    void mediaTypeDropsParameters() {
        const auto outcome = fetch(*_manager, url("/bytes/4?type=text/plain;%20charset=utf-8"));
        QCOMPARE(outcome.mediaType, QString("text/plain"));
    }

    void slowBodyDoesNotTimeOutWhileProgressArrives() {
        HTTPResourceRequest::setInactivityTimeout(1000);
        const auto outcome = fetch(*_manager, url("/slow/4000?chunks=10&gap=150"));
        QCOMPARE(outcome.result, ResourceRequest::Success);
        QCOMPARE(outcome.data.size(), 4000);
    }

    void stalledBodyTimesOut() {
        HTTPResourceRequest::setInactivityTimeout(300);
        const qint64 failedBefore = DependencyManager::get<StatTracker>()->getStat("FailedHTTPRequest").toLongLong();
        const auto outcome = fetch(*_manager, url("/stall/10000"));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.result, ResourceRequest::Timeout);
        QTRY_COMPARE(DependencyManager::get<StatTracker>()->getStat("FailedHTTPRequest").toLongLong(),
                     failedBefore + 1);
    }

    void resourceExists_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::newRow("ok") << "/bytes/3" << true;
        QTest::newRow("no content") << "/status/204" << false;
        QTest::newRow("not modified") << "/status/304" << false;
        QTest::newRow("missing") << "/status/404" << false;
    }
    void resourceExists() {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        QCOMPARE(_manager->resourceExists(url(path)), exists);
    }
};

ZORB_TEST_MAIN(HTTPResourceRequestTests)
#include "HTTPResourceRequestTests.moc"
