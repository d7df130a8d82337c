#include <QtTest/QtTest>

#include <AssetClient.h>
#include <AssetUtils.h>
#include <DependencyManager.h>
#include <DomainHandler.h>
#include <NodeList.h>
#include <NodeListAssetServerLink.h>
#include <NodeType.h>
#include <StatTracker.h>

#include "FakeServer.h"
#include "TestHome.h"

using zorb::test::FakeServer;

// The asset client over the real node list, against the fake domain's asset server: requests go
// out as verified node-layer packets and the replies come back through the packet receiver.
class AssetServerLinkTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void throughTheDomainsAssetServer();

private:
    QTemporaryDir _cacheDir;
};

void AssetServerLinkTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
    qApp->setProperty("com.corvalen.appLocalDataPath", _cacheDir.path());
    DependencyManager::set<StatTracker>();
}

void AssetServerLinkTests::throughTheDomainsAssetServer() {
    FakeServer stun("stun_server.py");
    FakeServer domain("domain_server.py", {"--mixers", "A"});
    QVERIFY(stun.isRunning() && domain.isRunning());
    qputenv("ZORB_STUN_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(stun.port()));
    NodeList list('I');
    list.addNodeTypesOfInterest({NodeType::AssetServer});
    list.setDomainPortAutoDiscovery(false);
    AssetClient client;
    client.initCaching();
    const auto link = NodeListAssetServerLink::install(&list, &client);

    // No asset server yet: nothing is sent and the caller hears at once.
    bool answered = true;
    QCOMPARE(client.sendUpload(
                 "early", [&](bool received, AssetUtils::AssetServerError, const QString&) { answered = received; }),
             0u);
    QVERIFY(!answered);

    QTRY_VERIFY_WITH_TIMEOUT(!list.getPublicSockAddr().isNull(), 10000);
    list.getDomainHandler().setURLAndID(QUrl(QString("zorb://127.0.0.1:%1").arg(domain.port())), QUuid());
    QTRY_VERIFY_WITH_TIMEOUT(link->soloAssetServer() && list.soloNodeOfType(NodeType::AssetServer)->getActiveSocket(),
                             10000);
    QVERIFY(link->isAssetServer(link->soloAssetServer()));

    const QByteArray content("an asset small enough for one packet");
    QString hash;
    AssetUtils::AssetServerError error = AssetUtils::NoError;
    client.sendUpload(content, [&](bool received, AssetUtils::AssetServerError serverError, const QString& result) {
        QVERIFY(received);
        error = serverError;
        hash = result;
    });
    QVERIFY(domain.waitForLine("asset AssetUpload").endsWith("hmac=ok"));
    QTRY_COMPARE_WITH_TIMEOUT(hash, AssetUtils::hashDataHex(content), 5000);
    QCOMPARE(error, AssetUtils::NoError);

    bool mapped = false;
    client.storeMapping("/a.txt", hash,
                        [&](bool received, AssetUtils::AssetServerError serverError, AssetMessagePointer) {
                            mapped = received && serverError == AssetUtils::NoError;
                        });
    QTRY_VERIFY_WITH_TIMEOUT(mapped, 5000);

    AssetUtils::removeFromCache(AssetUtils::getATPUrl(hash));
    QByteArray downloaded;
    client.fetchAsset(
        hash, 0, 0,
        [&](bool received, AssetUtils::AssetServerError serverError, const QByteArray& data) {
            if (received && serverError == AssetUtils::NoError) {
                downloaded = data;
            }
        },
        nullptr);
    QVERIFY(domain.waitForLine("asset AssetGet ").endsWith("hmac=ok"));
    QTRY_COMPARE_WITH_TIMEOUT(downloaded, content, 5000);

    // An asset longer than one packet comes back as a message in parts, with progress on the way.
    QByteArray large(60000, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i) {
        large[i] = char(i * 31 + i / 256);
    }
    QString largeHash;
    client.sendUpload(large, [&](bool, AssetUtils::AssetServerError, const QString& result) { largeHash = result; });
    QTRY_COMPARE_WITH_TIMEOUT(largeHash, AssetUtils::hashDataHex(large), 5000);
    AssetUtils::removeFromCache(AssetUtils::getATPUrl(largeHash));
    downloaded.clear();
    qint64 announced = 0;
    client.fetchAsset(
        largeHash, 0, 0,
        [&](bool received, AssetUtils::AssetServerError serverError, const QByteArray& data) {
            if (received && serverError == AssetUtils::NoError) {
                downloaded = data;
            }
        },
        [&](qint64, qint64 total) { announced = total; });
    QVERIFY(!domain.waitForLine("asset-reply AssetGetReply").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(downloaded.size(), large.size(), 5000);
    QCOMPARE(downloaded, large);
    // Reported while the parts streamed in (every 50 packets), against the announced length.
    QCOMPARE(announced, qint64(large.size()));

    // The asset server leaves the domain: the link has none, and the client keeps nothing for it.
    domain.command("remove A");
    QTRY_VERIFY_WITH_TIMEOUT(!link->soloAssetServer(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(client.trackedNodeCount(), 0, 5000);
    client.setServerLink(nullptr);
}

ZORB_TEST_MAIN(AssetServerLinkTests)
#include "AssetServerLinkTests.moc"
