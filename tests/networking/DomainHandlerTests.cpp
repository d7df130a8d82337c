// The domain handler's address changes, resets and silence count, the directory-service address,
// and the node list's requests and reset as the rest of the client sees them.

#include <thread>

#include <QtCore/QThread>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include "NetworkingConstants.h"
#include "NodeList.h"
#include "TestHome.h"
#include "udt/Socket.h"

class DomainHandlerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sameAddressTwice();
    void serverlessAndNamedPaths();
    void hardRefusals_data();
    void hardRefusals();
    void metaverseURL();
    void hostAndPortSettings_data();
    void hostAndPortSettings();
    void ignoreAndMute();
    void resetFromAnotherThread();
    void connectionsOnlyForDomainOrNodes();
};

void DomainHandlerTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qputenv("ZORB_STUN_SERVER", "");
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
}

void DomainHandlerTests::cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DomainHandlerTests::sameAddressTwice() {
    NodeList list('I');
    list.setDomainPortAutoDiscovery(false);
    DomainHandler& handler = list.getDomainHandler();
    // Each new address is looked up; the answer is let in before the next step.
    auto settle = [&] { QTRY_VERIFY(!handler.getIP().isNull()); };
    QSignalSpy changed(&handler, &DomainHandler::domainURLChanged);
    QSignalSpy resetting(&handler, &DomainHandler::resetting);
    handler.setURLAndID(QUrl("zorb://127.0.0.1:40200/place"), QUuid());
    settle();
    QCOMPARE(handler.getPort(), quint16(40200));
    QCOMPARE(changed.count(), 1);
    handler.setURLAndID(QUrl("zorb://127.0.0.1:40200/place"), QUuid());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(resetting.count(), 1);
    // Without a port: the default domain port.
    handler.setURLAndID(QUrl("zorb://127.0.0.1"), QUuid());
    settle();
    QCOMPARE(handler.getPort(), NetworkingConstants::defaultDomainServerPort());
    // In the error state the same address is taken again.
    handler.setRedirectErrorState(QUrl("file:///error"), "no", 1);
    QCOMPARE(handler.isInErrorState(), handler.getInterstitialModeEnabled());
    handler.setInterstitialModeEnabled(true);
    handler.setRedirectErrorState(QUrl("file:///error"), "no", 1);
    QVERIFY(handler.isInErrorState());
    handler.setURLAndID(QUrl("zorb://127.0.0.1"), QUuid());
    settle();
    QVERIFY(!handler.isInErrorState());
    QCOMPARE(resetting.count(), 3);
}

void DomainHandlerTests::serverlessAndNamedPaths() {
    NodeList list('I');
    DomainHandler& handler = list.getDomainHandler();
    QSignalSpy changed(&handler, &DomainHandler::domainURLChanged);
    handler.setURLAndID(QUrl("file:///tmp/world.json"), QUuid());
    QVERIFY(handler.isServerless());
    QVERIFY(handler.getSockAddr().getAddress().isNull());
    handler.setURLAndID(QUrl("file:///tmp/world.json"), QUuid()); // serverless: always reloaded
    QCOMPARE(changed.count(), 2);
    handler.connectToServerless({{"/lobby", "/1,2,3"}});
    QVERIFY(handler.isConnected());
    QCOMPARE(handler.viewpointForNamedPath("/lobby"), QString("/1,2,3"));
    QCOMPARE(handler.viewpointForNamedPath("/"), QString("/0, -10, 0"));
    QCOMPARE(handler.viewpointForNamedPath("/elsewhere"), QString());
}

void DomainHandlerTests::hardRefusals_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("hard");
    const bool hard[] = {false, true, false, true, true, true, false, true, false};
    for (int code = 0; code <= 8; ++code) {
        QTest::addRow("%d", code) << code << hard[code];
    }
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("255") << 255 << false;
}

void DomainHandlerTests::hardRefusals() {
    QFETCH(int, code);
    QFETCH(bool, hard);
    QCOMPARE(DomainHandler::isHardRefusal(code), hard);
}

void DomainHandlerTests::metaverseURL() {
    qputenv("ZORB_METAVERSE_URL", "https://directory.test/api");
    QCOMPARE(getMetaverseServerURL(), QUrl("https://directory.test/api"));
    QCOMPARE(getMetaverseServerURLPath(true), QString("/api/"));
    qunsetenv("ZORB_METAVERSE_URL");
    QCOMPARE(getMetaverseServerURL().scheme(), QString("https"));
    QCOMPARE(getMetaverseServerURLPath(true), QString("/server/"));
    QCOMPARE(getMetaverseServerURLPath(false), QString("/server"));
}

void DomainHandlerTests::hostAndPortSettings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("host only") << "stun.example"
                               << "stun.example" << 19302;
    QTest::newRow("host and port") << "127.0.0.1:3478"
                                   << "127.0.0.1" << 3478;
    QTest::newRow("bad port") << "stun.example:x"
                              << "stun.example" << 19302;
    QTest::newRow("port out of range") << "stun.example:70000"
                                       << "stun.example" << 19302;
    QTest::newRow("empty: none") << ""
                                 << "" << 0;
}

void DomainHandlerTests::hostAndPortSettings() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto parsed = NetworkingConstants::parseHostAndPort(text, 19302);
    QCOMPARE(parsed.host, host);
    QCOMPARE(int(parsed.port), port);
}

void DomainHandlerTests::ignoreAndMute() {
    NodeList list('I');
    const QUuid someone = QUuid::createUuid();
    QSignalSpy ignored(&list, &NodeList::ignoredNode);
    list.ignoreNodeBySessionID(QUuid(), true); // refused: invalid ID
    QCOMPARE(ignored.count(), 0);
    list.ignoreNodeBySessionID(someone, true);
    QVERIFY(list.isIgnoringNode(someone) && list.isPersonalMutingNode(someone));
    list.ignoreNodeBySessionID(someone, false);
    QVERIFY(!list.isIgnoringNode(someone) && !list.isPersonalMutingNode(someone));
    QCOMPARE(ignored.count(), 2);

    // No kick right: no reliable packet (which would open with a handshake) goes to the domain.
    QUdpSocket domain;
    QVERIFY(domain.bind(QHostAddress(QHostAddress::LocalHost), 0));
    list.setDomainPortAutoDiscovery(false);
    list.getDomainHandler().setURLAndID(QUrl(QString("zorb://127.0.0.1:%1").arg(domain.localPort())), QUuid());
    QTRY_VERIFY(!list.getDomainHandler().getIP().isNull());
    list.kickNodeBySessionID(someone, 0);
    QTest::qWait(100);
    while (domain.hasPendingDatagrams()) {
        const QByteArray datagram = domain.receiveDatagram().data();
        QVERIFY(datagram.size() >= 4 && (quint8(datagram.at(3)) & 0x80) == 0);
    }

    QCOMPARE(list.getAvatarGain(someone), 0.0f);
    list.setAvatarGain(QUuid(), 3.0f); // the primary gain is kept even without an audio mixer
    QCOMPARE(list.getAvatarGain(QUuid()), 3.0f);

    // A reset forgets ignored and muted people but keeps the primary gain.
    list.ignoreNodeBySessionID(someone, true);
    list.reset("test");
    QVERIFY(!list.isIgnoringNode(someone));
    QCOMPARE(list.getAvatarGain(QUuid()), 3.0f);
}

void DomainHandlerTests::resetFromAnotherThread() {
    NodeList list('I');
    list.setSessionUUID(QUuid::createUuid());
    QSignalSpy changed(&list, &LimitedNodeList::uuidChanged);
    // Called from another thread, the reset returns at once and runs later on the list's thread.
    std::thread other([&] { list.reset("Logged out"); });
    other.join();
    QCOMPARE(changed.count(), 0);
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(list.getSessionUUID().isNull());
}

void DomainHandlerTests::connectionsOnlyForDomainOrNodes() {
    NodeList list('I');
    list.setDomainPortAutoDiscovery(false);
    const SockAddr domain(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 40400);
    list.getDomainHandler().setURLAndID(QUrl("zorb://127.0.0.1:40400"), QUuid());
    QTRY_VERIFY(!list.getDomainHandler().getIP().isNull());
    QVERIFY(list.isDomainOrNodeAddress(domain));
    QVERIFY(!list.isDomainOrNodeAddress(SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 40401)));
    list.insertOrUpdateNode(QUuid::createUuid(), NodeType::AudioMixer,
                            SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 40402), SockAddr());
    QVERIFY(list.isDomainOrNodeAddress(SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 40402)));
}

ZORB_TEST_MAIN(DomainHandlerTests)
#include "DomainHandlerTests.moc"
