#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <AssetClient.h>
#include <AssetUpload.h>
#include <AtpReply.h>
#include <DependencyManager.h>
#include <NetworkAccessManager.h>
#include <QmlNetworkAccessManager.h>
#include <ResourceManager.h>
#include <StatTracker.h>

#include "FakeServer.h"
#include "TcpAssetServerLink.h"
#include "TestHome.h"

using namespace zorb::test;

// "atp:" content read the way QML engines read network content, through the whole stack: the
// resource manager's thread, the asset client and the fake asset server.
class AtpReplyTests : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _cacheDir;
    std::unique_ptr<FakeServer> _server;
    QSharedPointer<ResourceManager> _manager;
    QSharedPointer<AssetClient> _client;
    std::shared_ptr<TcpAssetServerLink> _link;
    QString _hash;
    QByteArray _content;

private slots:
    void initTestCase() {
        qApp->setProperty("com.corvalen.appLocalDataPath", _cacheDir.path());
        DependencyManager::set<StatTracker>();
        _manager = DependencyManager::set<ResourceManager>(true);
        _client = DependencyManager::get<AssetClient>();
        QCOMPARE(_client->thread(), _manager->getThread());
        _server = std::make_unique<FakeServer>("asset_server.py");
        QVERIFY(_server->isRunning());
        QMetaObject::invokeMethod(
            _client.data(),
            [this] {
                _link = std::make_shared<TcpAssetServerLink>(_client.data(), _server->port());
                _client->setServerLink(_link);
            },
            Qt::BlockingQueuedConnection);

        _content = QByteArray("content read by a QML loader\n").repeated(100);
        AssetUpload* upload = _client->createUpload(_content);
        QSignalSpy finished(upload, &AssetUpload::finished);
        upload->start();
        QVERIFY(finished.wait(10000));
        _hash = finished.first().at(1).toString();
        upload->deleteLater();
    }
    void cleanupTestCase() {
        QMetaObject::invokeMethod(
            _client.data(),
            [this] {
                _client->setServerLink(nullptr);
                _link.reset();
            },
            Qt::BlockingQueuedConnection);
        _client.reset();
        _manager->cleanup();
        _manager.reset();
        DependencyManager::destroy<ResourceManager>();
    }

    void eachThreadHasItsOwnManager() {
        QNetworkAccessManager* mine = &NetworkAccessManager::getInstance();
        QCOMPARE(&NetworkAccessManager::getInstance(), mine);
        QNetworkAccessManager* theirs = nullptr;
        QThread worker;
        worker.start();
        QObject context;
        context.moveToThread(&worker);
        QMetaObject::invokeMethod(
            &context, [&theirs] { theirs = &NetworkAccessManager::getInstance(); }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        QVERIFY(theirs && theirs != mine);
    }

    void readsInChunks() {
        QmlNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl("atp:" + _hash)));
        QVERIFY(qobject_cast<AtpReply*>(reply));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toInt(), _content.size());
        QByteArray read;
        char chunk[700];
        qint64 count;
        while ((count = reply->read(chunk, sizeof(chunk))) > 0) {
            read.append(chunk, int(count));
        }
        QCOMPARE(read, _content);
        QCOMPARE(reply->bytesAvailable(), qint64(0));
        QCOMPARE(reply->read(chunk, sizeof(chunk)), qint64(-1));
        delete reply;
    }

    void failuresEndOpenAndEmpty() {
        QmlNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl("atp:/no/such/mapping.txt")));
        QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
        QCOMPARE(reply->errorString(), QString("Not found"));
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toInt(), 0);
        QVERIFY(reply->isOpen());
        delete reply;
    }

    void onlyGetsAreAnsweredFromAssets() {
        QmlNetworkAccessManager manager;
        QNetworkReply* reply = manager.head(QNetworkRequest(QUrl("atp:" + _hash)));
        QVERIFY(!qobject_cast<AtpReply*>(reply));
        delete reply;
    }

    void resourceExistsAsksTheServer() {
        QVERIFY(_manager->resourceExists(QUrl("atp:" + _hash)));
        QVERIFY(!_manager->resourceExists(QUrl("atp:" + QString(64, 'e'))));
    }
};

ZORB_TEST_MAIN(AtpReplyTests)
#include "AtpReplyTests.moc"
