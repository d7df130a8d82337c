#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <FileResourceRequest.h>
#include <HttpDate.h>
#include <ResourceManager.h>
#include <ResourceRequestObserver.h>
#include <ResourceScriptingInterface.h>
#include <StatTracker.h>

#include "LogCapture.h"
#include "ResourceTestSupport.h"
#include "TestHome.h"

using namespace zorb::test;

class ResourceManagerTests : public QObject {
    Q_OBJECT
private:
    QSharedPointer<ResourceManager> _manager;
    QTemporaryDir _dir;
    QTemporaryDir _outside;

    QString writeFile(QTemporaryDir& dir, const QString& name, int size) {
        QFile file(dir.filePath(name));
        file.open(QFile::WriteOnly);
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) {
            bytes[i] = char(i % 251);
        }
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void initTestCase() {
        DependencyManager::set<StatTracker>();
        DependencyManager::set<ResourceRequestObserver>();
        _manager = DependencyManager::set<ResourceManager>(false);
        ResourceManager::addTrustedLocalPath(_dir.path());
        writeFile(_dir, "thousand.bin", 1000);
        writeFile(_outside, "secret.bin", 10);
    }
    void cleanupTestCase() {
        _manager->cleanup();
        _manager.reset();
        DependencyManager::destroy<ResourceManager>();
    }
    void cleanup() {
        _manager->setUrlPrefixOverride("http://a.example/", "");
        _manager->setUrlPrefixOverride("http://b.example/", "");
        _manager->setUrlPrefixOverride("http://c.example/", "");
    }

    void normalizeURL_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http stays") << "http://host.example/a?b=1"
                                    << "http://host.example/a?b=1";
        QTest::newRow("atp stays") << "atp:/models/chair.fbx"
                                   << "atp:/models/chair.fbx";
        QTest::newRow("qrc stays") << "qrc:///x.txt"
                                   << "qrc:///x.txt";
        QTest::newRow("drive letter") << "c:/models/chair.fbx"
                                      << "file:///c:/models/chair.fbx";
        // Any other scheme is read as part of a local path, which the file request then judges.
        QTest::newRow("unknown scheme") << "gopher://host.example/x"
                                        << "file:///gopher://host.example/x";
    }
    void normalizeURL() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(_manager->normalizeURL(QUrl(input)).toString(), expected);
    }

    void prefixOverridesAccumulateInKeyOrder_data() {
        QTest::addColumn<QString>("firstPrefix");
        QTest::addColumn<QString>("secondPrefix");
        QTest::addColumn<QString>("expected");
        // a -> b then b -> c: a-URLs end at c because keys are walked in order.
        QTest::newRow("A sorts first") << "http://a.example/"
                                       << "http://b.example/"
                                       << "http://c.example/x";
        // c -> b sorts after b -> a... so a c-URL stops at b.
        QTest::newRow("B sorts first") << "http://c.example/"
                                       << "http://b.example/"
                                       << "http://b.example/x";
    }
    void prefixOverridesAccumulateInKeyOrder() {
        QFETCH(QString, firstPrefix);
        QFETCH(QString, secondPrefix);
        QFETCH(QString, expected);
        _manager->setUrlPrefixOverride(firstPrefix, "http://b.example/");
        _manager->setUrlPrefixOverride("http://b.example/",
                                       firstPrefix == "http://a.example/" ? "http://c.example/" : "http://a.example/");
        LogCapture capture;
        QCOMPARE(_manager->normalizeURL(QUrl(firstPrefix + "x")).toString(), expected);
        QVERIFY(capture.texts("zorb.networking").first().startsWith("Replacing "));
    }

    void emptyReplacementRemovesOverride() {
        ResourceScriptingInterface scripting;
        DependencyManager::set<ResourceScriptingInterface>();
        DependencyManager::get<ResourceScriptingInterface>()->overrideUrlPrefix("http://a.example/",
                                                                                "http://b.example/");
        QCOMPARE(_manager->normalizeURL(QUrl("http://a.example/x")).toString(), QString("http://b.example/x"));
        DependencyManager::get<ResourceScriptingInterface>()->restoreUrlPrefix("http://a.example/");
        QCOMPARE(_manager->normalizeURL(QUrl("http://a.example/x")).toString(), QString("http://a.example/x"));
        DependencyManager::destroy<ResourceScriptingInterface>();
    }

    void overrideNeverChangesTheScheme() {
        _manager->setUrlPrefixOverride("http://a.example/", "file:///etc/");
        LogCapture capture;
        QCOMPARE(_manager->normalizeURL(QUrl("http://a.example/passwd")).toString(),
                 QString("http://a.example/passwd"));
        QVERIFY(capture.texts("zorb.networking").join("\n").contains("would change the scheme"));
    }

    void factoryByScheme_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("log");
        QTest::newRow("file") << "file:///tmp/x"
                              << "FileResourceRequest"
                              << "";
        QTest::newRow("qrc") << "qrc:///x"
                             << "FileResourceRequest"
                             << "";
        QTest::newRow("https") << "https://host.example/x"
                               << "HTTPResourceRequest"
                               << "";
        QTest::newRow("ftp") << "ftp://host.example/x"
                             << "HTTPResourceRequest"
                             << "";
        QTest::newRow("atp without support") << "atp:/x"
                                             << ""
                                             << "ATP support not enabled, unable to create request for URL: atp:/x";
        QTest::newRow("unknown becomes a local path") << "gopher://host.example/x"
                                                      << "FileResourceRequest"
                                                      << "";
    }
    void factoryByScheme() {
        QFETCH(QString, url);
        QFETCH(QString, className);
        QFETCH(QString, log);
        LogCapture capture;
        ResourceRequest* request = _manager->createResourceRequest(nullptr, QUrl(url));
        if (className.isEmpty()) {
            QVERIFY(!request);
            QVERIFY(capture.texts("zorb.networking").contains(log));
            return;
        }
        QVERIFY(request);
        QCOMPARE(QString(request->metaObject()->className()), className);
        QCOMPARE(request->thread(), _manager->getThread());
        request->deleteLater();
    }

    void requestIsDeletedWithItsParent() {
        auto* parent = new QObject();
        QPointer<ResourceRequest> request = _manager->createResourceRequest(parent, QUrl("https://host.example/x"));
        QVERIFY(request);
        delete parent;
        QTRY_VERIFY(request.isNull());
    }

    void observerReports_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("observable");
        QTest::addColumn<QString>("extra");
        QTest::newRow("file keeps its extra") << "file:///nonexistent/x" << true << "Caller => ResourceRequest::send";
        QTest::newRow("https drops its extra") << "https://127.0.0.1:1/x" << true << " => ResourceRequest::send";
        QTest::newRow("not observable") << "file:///nonexistent/x" << false << "";
    }
    void observerReports() {
        QFETCH(QString, url);
        QFETCH(bool, observable);
        QFETCH(QString, extra);
        QSignalSpy events(DependencyManager::get<ResourceRequestObserver>().data(),
                          &ResourceRequestObserver::resourceRequestEvent);
        ResourceRequest* request = _manager->createResourceRequest(nullptr, QUrl(url), observable, 7, "Caller");
        QSignalSpy finished(request, &ResourceRequest::finished);
        // Off the request's thread, send only queues itself: with the worker held, nothing starts.
        QSemaphore held, release;
        QMetaObject::invokeMethod(request, [&] {
            held.release();
            release.acquire();
        });
        held.acquire();
        request->send();
        QCOMPARE(request->getState(), ResourceRequest::NotStarted);
        release.release();
        QVERIFY(finished.count() == 1 || finished.wait(15000));
        request->deleteLater();
        if (extra.isEmpty()) {
            QCOMPARE(events.count(), 0);
            return;
        }
        QCOMPARE(events.count(), 1);
        const QVariantMap event = events.first().first().toMap();
        QCOMPARE(event["extra"].toString(), extra);
        QCOMPARE(event["callerId"].toInt(), 7);
        QCOMPARE(event["url"].toString(), url);
    }

    void resultStrings_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << int(ResourceRequest::Success) << "Success";
        QTest::newRow("unavailable") << int(ResourceRequest::ServerUnavailable) << "Server Unavailable";
        QTest::newRow("byte range has no text") << int(ResourceRequest::InvalidByteRange) << "Unspecified Error";
        QTest::newRow("redirect") << int(ResourceRequest::RedirectFail) << "Redirect Fail";
        QTest::newRow("out of range") << 42 << "Unspecified Error";
    }
    void resultStrings() {
        QFETCH(int, result);
        QFETCH(QString, text);
        QCOMPARE(ResourceRequest::getResultString(ResourceRequest::Result(result)), text);
    }

    void httpDates_data() {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64(0) << "Thu, 01 Jan 1970 00:00:00 GMT";
        QTest::newRow("rfc example") << qint64(784111777000) << "Sun, 06 Nov 1994 08:49:37 GMT";
    }
    void httpDates() {
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        QCOMPARE(formatHttpDate(msecs), text);
        const QDateTime parsed = parseHttpDate(text);
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
        QCOMPARE(parsed.toMSecsSinceEpoch(), msecs);
    }
    void httpDateFallsBackToIsoThenInvalid() {
        QCOMPARE(parseHttpDate("1994-11-06T08:49:37.250").toMSecsSinceEpoch(), qint64(784111777250));
        LogCapture capture;
        QVERIFY(!parseHttpDate("yesterday").isValid());
        QVERIFY(capture.texts().join("\n").contains("unrecognized date format:"));
    }

    void fileRanges_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("count");
        QTest::newRow("whole") << qint64(0) << qint64(0) << int(ResourceRequest::Success) << 0 << 1000;
        QTest::newRow("last 100") << qint64(-100) << qint64(0) << int(ResourceRequest::Success) << 900 << 100;
        QTest::newRow("suffix past the start")
            << qint64(-2000) << qint64(0) << int(ResourceRequest::Success) << 0 << 1000;
        QTest::newRow("middle") << qint64(10) << qint64(20) << int(ResourceRequest::Success) << 10 << 10;
        QTest::newRow("start only counts as unset")
            << qint64(10) << qint64(0) << int(ResourceRequest::Success) << 0 << 1000;
        QTest::newRow("end past the file")
            << qint64(500) << qint64(2000) << int(ResourceRequest::InvalidByteRange) << 0 << 0;
        QTest::newRow("end before start")
            << qint64(200) << qint64(100) << int(ResourceRequest::InvalidByteRange) << 0 << 0;
        QTest::newRow("suffix with an end")
            << qint64(-100) << qint64(50) << int(ResourceRequest::InvalidByteRange) << 0 << 0;
        QTest::newRow("negative end") << qint64(0) << qint64(-1) << int(ResourceRequest::InvalidByteRange) << 0 << 0;
    }
    void fileRanges() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(int, result);
        QFETCH(int, from);
        QFETCH(int, count);
        const auto outcome =
            fetch(*_manager, QUrl::fromLocalFile(_dir.filePath("thousand.bin")), ByteRange{start, end});
        QVERIFY(outcome.finished);
        QCOMPARE(int(outcome.result), result);
        QCOMPARE(outcome.data.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(int(quint8(outcome.data[i])), (from + i) % 251);
        }
    }

    void fileResults() {
        auto missing = fetch(*_manager, QUrl::fromLocalFile(_dir.filePath("missing.bin")));
        QCOMPARE(missing.result, ResourceRequest::NotFound);
        QVERIFY(!missing.lastModified.isValid());

        auto found = fetch(*_manager, QUrl::fromLocalFile(_dir.filePath("thousand.bin")));
        QCOMPARE(found.result, ResourceRequest::Success);
        QVERIFY(found.lastModified.toString().endsWith(" GMT"));
        QTRY_VERIFY(DependencyManager::get<StatTracker>()->getStat("FILEBytesDownloaded").toLongLong() >= 1000);

        QFile::setPermissions(_dir.filePath("thousand.bin"), QFile::WriteOwner);
        auto unreadable = fetch(*_manager, QUrl::fromLocalFile(_dir.filePath("thousand.bin")));
        QFile::setPermissions(_dir.filePath("thousand.bin"), QFile::ReadOwner | QFile::WriteOwner);
        if (QFile(_dir.filePath("thousand.bin")).open(QFile::ReadOnly) && geteuid() == 0) {
            QSKIP("running as root: every file is readable");
        }
        QCOMPARE(unreadable.result, ResourceRequest::AccessDenied);
    }

    void localFilesOnlyFromTrustedPlaces_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("result");
        QTest::newRow("outside") << QUrl::fromLocalFile(_outside.filePath("secret.bin")).toString()
                                 << int(ResourceRequest::AccessDenied);
        QTest::newRow("climbing out") << QUrl::fromLocalFile(_dir.path() + "/../" +
                                                             QFileInfo(_outside.path()).fileName() + "/secret.bin")
                                             .toString()
                                      << int(ResourceRequest::AccessDenied);
        QTest::newRow("missing outside reveals nothing")
            << "file:///nonexistent/x" << int(ResourceRequest::AccessDenied);
        QTest::newRow("unknown scheme rewritten to a path")
            << "c:" + _outside.filePath("secret.bin") << int(ResourceRequest::AccessDenied);
        QTest::newRow("inside") << QUrl::fromLocalFile(_dir.filePath("thousand.bin")).toString()
                                << int(ResourceRequest::Success);
    }
    void localFilesOnlyFromTrustedPlaces() {
        QFETCH(QString, url);
        QFETCH(int, result);
        QCOMPARE(int(fetch(*_manager, QUrl(url)).result), result);
    }

    void linkOutOfTrustedFolderIsRefused() {
        QVERIFY(QFile::link(_outside.filePath("secret.bin"), _dir.filePath("link.bin")));
        QCOMPARE(fetch(*_manager, QUrl::fromLocalFile(_dir.filePath("link.bin"))).result,
                 ResourceRequest::AccessDenied);
        QVERIFY(!_manager->resourceExists(QUrl::fromLocalFile(_outside.filePath("secret.bin"))));
        QVERIFY(_manager->resourceExists(QUrl::fromLocalFile(_dir.filePath("thousand.bin"))));
    }

    void qrcReadsTheBundle() {
        Q_INIT_RESOURCE(networking_tests);
        auto outcome = fetch(*_manager, QUrl("qrc:///hello.txt"));
        QCOMPARE(outcome.result, ResourceRequest::Success);
        QCOMPARE(outcome.data, QByteArray("hello bundle\n"));
    }

    void byteRangeRules_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<bool>("isValid");
        QTest::newRow("default") << qint64(0) << qint64(0) << false << true;
        QTest::newRow("suffix") << qint64(-5) << qint64(0) << true << true;
        QTest::newRow("suffix with end") << qint64(-5) << qint64(3) << true << false;
        QTest::newRow("start only") << qint64(4) << qint64(0) << false << true;
        QTest::newRow("span") << qint64(1) << qint64(3) << true << true;
        QTest::newRow("backwards") << qint64(3) << qint64(1) << false << false;
    }
    void byteRangeRules() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, isSet);
        QFETCH(bool, isValid);
        const ByteRange range{start, end};
        QCOMPARE(range.isSet(), isSet);
        QCOMPARE(range.isValid(), isValid);
    }
};

ZORB_TEST_MAIN(ResourceManagerTests)
#include "ResourceManagerTests.moc"
