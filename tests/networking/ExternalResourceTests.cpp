#include <QtTest/QtTest>

#include <ExternalResource.h>

#include "LogCapture.h"
#include "TestHome.h"

using zorb::test::LogCapture;
using Bucket = ExternalResource::Bucket;

class ExternalResourceTests : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(ExternalResource::getInstance()->setBase(Bucket::Assets, "http://a/b/c/d;p?q")); }

    // Reference resolution against the RFC 3986 base, through the bucket's path filtering.
    void resolvesLikeRfc3986_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("g") << "g"
                           << "http://a/b/c/g";
        QTest::newRow("./g") << "./g"
                             << "http://a/b/c/g";
        QTest::newRow("g/") << "g/"
                            << "http://a/b/c/g/";
        QTest::newRow("leading slash dropped") << "/g"
                                               << "http://a/b/c/g";
        QTest::newRow("g?y") << "g?y"
                             << "http://a/b/c/g?y";
        QTest::newRow("..") << "../g"
                            << "http://a/b/g";
        QTest::newRow("../..") << "../../g"
                               << "http://a/g";
        QTest::newRow("not above the host") << "../../../../g"
                                            << "http://a/g";
        QTest::newRow("g;x=1/../y") << "g;x=1/../y"
                                    << "http://a/b/c/y";
        QTest::newRow("white space, slashes and a double slash") << "  //x//y.png "
                                                                 << "http://a/b/c/x/y.png";
    }
    void resolvesLikeRfc3986() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ExternalResource::getInstance()->getQUrl(Bucket::Assets, path).toString(), expected);
    }

    void absolutePathIsReturnedAsIs() {
        LogCapture capture;
        const QUrl url = ExternalResource::getInstance()->getQUrl(Bucket::Assets, "https://host.example/x//y");
        QCOMPARE(url.toString(), QString("https://host.example/x/y"));
        QVERIFY(
            capture.texts("vantre.networking.external_resource").join("\n").contains("without using a relative path"));
    }

    void badBases_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("empty") << "";
        QTest::newRow("relative") << "some/folder/";
    }
    void badBases() {
        QFETCH(QString, base);
        LogCapture capture;
        QVERIFY(!ExternalResource::getInstance()->setBase(Bucket::Assets, base));
        QVERIFY(
            capture.texts("vantre.networking.external_resource").first().startsWith("Attempted to set bucket Assets"));
        QCOMPARE(ExternalResource::getInstance()->getBase(Bucket::Assets), QString("http://a/b/c/d;p?q"));
    }

    void emptyBaseGivesThePathItself() {
        QCOMPARE(ExternalResource::getInstance()->getBase(Bucket::ZB_Public), QString());
        QCOMPARE(ExternalResource::getInstance()->getQUrl(Bucket::ZB_Public, "/a/b.txt").toString(),
                 QString("a/b.txt"));
    }
};

ZORB_TEST_MAIN(ExternalResourceTests)
#include "ExternalResourceTests.moc"
