// Joining a domain end to end against the Python fakes (domain server with mixers, STUN, ICE): the
// check-in with its signature, the domain list, pings, keep-alives, kills, resets and refusals.

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include "DataServerAccountInfo.h"
#include "FakeServer.h"
#include "MessagesClient.h"
#include "NodeList.h"
#include "PacketReceiver.h"
#include "TestHome.h"
#include "udt/Socket.h"

using zorb::test::FakeServer;

namespace {
QString field(const QString& line, const QString& key) {
    for (const QString& word : line.split(' ')) {
        if (word.startsWith(key + "=")) {
            return word.mid(key.size() + 1);
        }
    }
    return QString();
}

QUrl domainURL(quint16 port) {
    return QUrl(QString("zorb://127.0.0.1:%1").arg(port));
}

// A client node list as the application sets it up, but driven by the test instead of timers.
struct Client {
    explicit Client(quint16 stunPort) {
        qputenv("ZORB_STUN_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(stunPort));
        list.reset(new NodeList('I'));
        list->addNodeTypesOfInterest({NodeType::AudioMixer, NodeType::AvatarMixer});
        list->setDomainPortAutoDiscovery(false);
    }
    std::unique_ptr<NodeList> list;
};
} // namespace

class NodeListTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void joinsSignsPingsAndResets();
    void refusals_data();
    void refusals();
    void joinsThroughICE();
    void unansweredICEPingsAskAgain();
    void oversizedCheckIn();
    void messagesThroughMixer();

private:
    QTemporaryDir _keys;
    QByteArray _privateKey;
    QString _publicKeyPath;
};

void NodeListTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
    const QString pem = _keys.filePath("key.pem");
    _publicKeyPath = _keys.filePath("public.pem");
    QCOMPARE(QProcess::execute("openssl", {"genrsa", "-traditional", "-out", pem, "2048"}), 0);
    QCOMPARE(QProcess::execute("openssl", {"rsa", "-in", pem, "-pubout", "-out", _publicKeyPath}), 0);
    QProcess der;
    der.start("openssl", {"rsa", "-in", pem, "-outform", "DER", "-traditional"});
    QVERIFY(der.waitForFinished(10000));
    _privateKey = der.readAllStandardOutput();
    QVERIFY(!_privateKey.isEmpty());
}

void NodeListTests::cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void NodeListTests::joinsSignsPingsAndResets() {
    FakeServer stun("stun_server.py");
    FakeServer domain("domain_server.py", {"--token", "--public-key", _publicKeyPath});
    QVERIFY(stun.isRunning() && domain.isRunning());
    Client client(stun.port());
    NodeList& list = *client.list;

    DataServerAccountInfo account;
    account.setUsername("Alice");
    account.setPrivateKey(_privateKey);
    AccountLink accountLink;
    accountLink.username = [] { return QString("Alice"); };
    accountLink.hasPrivateKey = [] { return true; };
    accountLink.usernameSignature = [&](const QUuid& token) { return account.getUsernameSignature(token); };
    DomainAccountLink domainAccount;
    domainAccount.username = [] { return QString("dom"); };
    domainAccount.accessToken = [] { return QString("access"); };
    QStringList viewpoints;
    AddressLink address;
    address.goToViewpointForPath = [&](const QString& viewpoint, const QString& path) {
        viewpoints << path + " " + viewpoint;
        return true;
    };
    list.setLinks(accountLink, domainAccount, address);

    // The public address comes from the STUN fake: our own loopback port.
    QTRY_COMPARE_WITH_TIMEOUT(list.getPublicSockAddr().getPort(), list.getNodeSocket().localPort(SocketType::UDP),
                              10000);
    QCOMPARE(list.getPublicSockAddr().getAddress(), QHostAddress(QHostAddress::LocalHost));

    QSignalSpy added(&list, &LimitedNodeList::nodeAdded);
    QSignalSpy killed(&list, &LimitedNodeList::nodeKilled);
    QSignalSpy connected(&list.getDomainHandler(), &DomainHandler::connectedToDomain);
    QSignalSpy disconnected(&list.getDomainHandler(), &DomainHandler::disconnectedFromDomain);
    QSignalSpy settings(&list.getDomainHandler(), &DomainHandler::settingsReceived);
    const QString audioLine = domain.waitForLine("mixer M");
    const QString avatarLine = domain.waitForLine("mixer W");
    const QUuid audioID(audioLine.section(' ', 3, 3));
    const QUuid avatarID(avatarLine.section(' ', 3, 3));

    list.getDomainHandler().setURLAndID(domainURL(domain.port()), QUuid());

    // First request: no token yet, so no signature; then the token brings a signed one at once.
    const QString first = domain.waitForLine("connect-request");
    QVERIFY2(!first.isEmpty(), "no connect request");
    QCOMPARE(field(first, "user_signature"), QString("none"));
    QCOMPARE(field(first, "owner"), QString("I"));
    QCOMPARE(field(first, "types"), QString("MW"));
    QCOMPARE(field(first, "sysinfo"), QString("ok"));
    QCOMPARE(field(first, "fingerprint"), QString("set"));
    QCOMPARE(field(first, "signature_len"), QString("16"));
    QCOMPARE(field(first, "place"), QString("None"));
    // The access token alone; the refresh token never travels.
    QCOMPARE(field(first, "domain_token"), QString("access"));
    QVERIFY(!domain.waitForLine("token-sent").isEmpty());
    const QString second = domain.waitForLine("connect-request");
    QCOMPARE(field(second, "username"), QString("Alice"));
    QCOMPARE(field(second, "user_signature"), QString("valid"));

    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(settings.count(), 1, 5000);
    QCOMPARE(list.getSessionLocalID(), NLPacket::LocalID(100));
    QVERIFY(list.getPermissions().can(NodePermissions::Permission::canRezAvatarEntities));
    SharedNodePointer audio = list.nodeWithUUID(audioID);
    QVERIFY(audio);
    QCOMPARE(audio->getType(), NodeType::AudioMixer);

    // Settings are asked for over the reliable transport; a path query and a user-name lookup are answered.
    QCOMPARE(domain.waitForLine("settings-request"), QString("settings-request 2"));
    domain.command("path /spot /1,2,3");
    QVERIFY(!domain.waitForLine("done path").isEmpty());
    list.handleDSPathQuery("/spot");
    QVERIFY(!domain.waitForLine("path-query /spot").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(viewpoints, QStringList{"/spot /1,2,3"}, 5000);
    QSignalSpy username(&list, &NodeList::usernameFromIDReply);
    list.requestUsernameFromSessionID(audioID);
    QTRY_COMPARE_WITH_TIMEOUT(username.count(), 1, 5000);
    QCOMPARE(username.first().at(0).toString(), audioID.toString());
    QCOMPARE(username.first().at(1).toString(), QString("someone"));
    QVERIFY(username.first().at(3).toBool());

    // Hole punching: signed pings to local and public sockets; the replies pick an active socket.
    const QString localPing = domain.waitForLine("ping M 1");
    QCOMPARE(field(localPing, "hmac"), QString("ok"));
    QCOMPARE(field(localPing, "source"), QString("100"));
    QTRY_VERIFY_WITH_TIMEOUT(audio->getActiveSocket() != nullptr, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(list.nodeWithUUID(avatarID)->getActiveSocket() != nullptr, 5000);
    QVERIFY(audio->getPingMs() >= 0);

    // Keep-alive pings go to the active sockets of the nodes of interest.
    domain.takeLines("ping");
    list.sendKeepAlivePings();
    QCOMPARE(field(domain.waitForLine("ping M 0"), "hmac"), QString("ok"));
    QVERIFY(!domain.waitForLine("ping W 0").isEmpty());

    // The connections' counters become the list's rates.
    list.sampleConnectionStats();
    QVERIFY(list.getOutboundPPS() > 0 && list.getOutboundKbps() > 0.0f);
    QVERIFY(audio->getConnectionStats().sentUnreliablePackets > 0);

    // Connected check-ins are list requests.
    list.sendDomainServerCheckIn();
    QVERIFY(!domain.waitForLine("list-request").isEmpty());

    // The domain removes a node.
    domain.command("remove W");
    QTRY_COMPARE_WITH_TIMEOUT(killed.count(), 1, 5000);
    QVERIFY(list.nodeWithUUID(avatarID).isNull());
    QVERIFY(list.nodeWithUUID(audioID));

    // A new session while connected resets the node list (the handler keeps its domain) and the
    // same list joins again as the new session.
    domain.command("new-session");
    QVERIFY(!domain.waitForLine("done new-session").isEmpty());
    killed.clear();
    list.sendDomainServerCheckIn();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 5000);
    QCOMPARE(killed.count(), 1);
    QCOMPARE(list.getSessionLocalID(), NLPacket::LocalID(101));
    QCOMPARE(list.getDomainHandler().getURL(), domainURL(domain.port()));
    QCOMPARE(list.size(), 1);
    QVERIFY(list.nodeWithUUID(audioID) != audio);

    list.getDomainHandler().disconnect("Quitting");
    QVERIFY(!domain.waitForLine("disconnect").isEmpty());
}

void NodeListTests::refusals_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("interstitial");
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<QString>("authentication");
    QTest::addColumn<bool>("askedForToken");

    QTest::newRow("unknown") << 0 << "" << true << false << "" << false;
    QTest::newRow("protocol mismatch, interstitial") << 1 << "" << true << true << "" << false;
    QTest::newRow("protocol mismatch, no interstitial") << 1 << "" << false << false << "" << false;
    QTest::newRow("directory login") << 2 << "" << true << false << "|" << true;
    QTest::newRow("too many users, interstitial") << 4 << "zorb://elsewhere" << true << true << "" << false;
    QTest::newRow("domain login with client")
        << 6 << "https://auth.example|client7" << false << false << "https://auth.example|client7" << true;
    QTest::newRow("domain login without client")
        << 7 << "https://auth.example" << true << true << "https://auth.example|" << true;
}

void NodeListTests::refusals() {
    QFETCH(int, code);
    QFETCH(QString, extra);
    QFETCH(bool, interstitial);
    QFETCH(bool, redirected);
    QFETCH(QString, authentication);
    QFETCH(bool, askedForToken);

    FakeServer stun("stun_server.py");
    FakeServer domain("domain_server.py", {"--refuse", QString("%1|Go away|%2").arg(code).arg(extra)});
    Client client(stun.port());
    NodeList& list = *client.list;
    DomainHandler& handler = list.getDomainHandler();
    handler.setInterstitialModeEnabled(interstitial);
    handler.setErrorDomainURL(QUrl("file:///error"));

    QString givenAuthentication;
    bool asked = false;
    AccountLink account;
    account.checkAndSignalForAccessToken = [&] { asked = true; };
    DomainAccountLink domainAccount;
    domainAccount.setAuthentication = [&](const QString& url, const QString& clientID) {
        givenAuthentication = url + "|" + clientID;
    };
    domainAccount.checkAndSignalForAccessToken = [&] { asked = true; };
    list.setLinks(account, domainAccount, AddressLink());

    QSignalSpy refused(&handler, &DomainHandler::domainConnectionRefused);
    QSignalSpy redirect(&handler, &DomainHandler::redirectToErrorDomainURL);
    QTRY_VERIFY_WITH_TIMEOUT(!list.getPublicSockAddr().isNull(), 10000);
    handler.setURLAndID(domainURL(domain.port()), QUuid());
    QTRY_COMPARE_WITH_TIMEOUT(refused.count() + redirect.count(), 1, 5000);

    QCOMPARE(redirect.count(), redirected ? 1 : 0);
    QCOMPARE(handler.isInErrorState(), redirected);
    if (!redirected) {
        QCOMPARE(refused.first().at(0).toString(), QString("Go away"));
        QCOMPARE(refused.first().at(1).toInt(), code);
        QCOMPARE(refused.first().at(2).toString(), extra);
    }
    QCOMPARE(handler.getLastDomainConnectionError(), code);
    QCOMPARE(givenAuthentication, authentication);
    QCOMPARE(asked, askedForToken);
    QVERIFY(!handler.isConnected());

    // The same reason again is not reported twice.
    domain.takeLines("connect-request");
    list.sendDomainServerCheckIn();
    QVERIFY(!domain.waitForLine("connect-request").isEmpty());
    QTest::qWait(100);
    QCOMPARE(refused.count() + redirect.count(), 1);
}

void NodeListTests::joinsThroughICE() {
    const QUuid domainID = QUuid::createUuid();
    FakeServer stun("stun_server.py");
    FakeServer domain("domain_server.py", {"--domain-id", domainID.toString(QUuid::WithoutBraces)});
    const QString domainAddress = QString("127.0.0.1:%1").arg(domain.port());
    FakeServer ice("ice_server.py", {"--domain-id", domainID.toString(QUuid::WithoutBraces), "--public", domainAddress,
                                     "--local", domainAddress});
    qputenv("ZORB_ICE_SERVER_PORT", QByteArray::number(ice.port()));
    Client client(stun.port());
    NodeList& list = *client.list;
    DomainHandler& handler = list.getDomainHandler();
    QTRY_VERIFY_WITH_TIMEOUT(!list.getPublicSockAddr().isNull(), 10000);

    QSignalSpy connected(&handler, &DomainHandler::connectedToDomain);
    handler.setIceServerHostnameAndID("127.0.0.1", domainID);
    const QString query = ice.waitForLine("query");
    QCOMPARE(QUuid(query.section(' ', 1, 1)), handler.getICEClientID());
    QCOMPARE(QUuid(query.section(' ', 2, 2)), domainID);
    QVERIFY(!domain.waitForLine("ice-ping").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(handler.getSockAddr().getPort(), domain.port(), 5000);
    QCOMPARE(handler.getURL().host(), QString("127.0.0.1"));

    // The connect request names the client by its ICE ID.
    const QString request = domain.waitForLine("connect-request");
    QCOMPARE(QUuid(field(request, "connect_uuid")), handler.getICEClientID());
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    QCOMPARE(handler.getUUID(), domainID);
    qunsetenv("ZORB_ICE_SERVER_PORT");
}

void NodeListTests::unansweredICEPingsAskAgain() {
    quint16 silentPort = 0;
    {
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QHostAddress::LocalHost), 0));
        silentPort = silent.localPort();
    }
    const QUuid domainID = QUuid::createUuid();
    const QString nowhere = QString("127.0.0.1:%1").arg(silentPort);
    FakeServer stun("stun_server.py");
    FakeServer ice("ice_server.py",
                   {"--domain-id", domainID.toString(QUuid::WithoutBraces), "--public", nowhere, "--local", nowhere});
    qputenv("ZORB_ICE_SERVER_PORT", QByteArray::number(ice.port()));
    Client client(stun.port());
    NodeList& list = *client.list;
    DomainHandler& handler = list.getDomainHandler();
    QTRY_VERIFY_WITH_TIMEOUT(!list.getPublicSockAddr().isNull(), 10000);
    QSignalSpy peerReceived(&handler, &DomainHandler::icePeerSocketsReceived);
    handler.setIceServerHostnameAndID("127.0.0.1", domainID);
    QVERIFY(!ice.waitForLine("query").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(peerReceived.count(), 1, 5000);
    // The first pair went out with the peer information; seven more ticks, then the eighth asks again.
    for (int tick = 0; tick < 8 && handler.getICEPeer().getConnectionAttempts() < 8; ++tick) {
        list.pingPunchForDomainServer();
    }
    list.pingPunchForDomainServer();
    QVERIFY(!ice.waitForLine("query").isEmpty());
    QVERIFY(handler.getSockAddr().getAddress().isNull());
    qunsetenv("ZORB_ICE_SERVER_PORT");
}

void NodeListTests::oversizedCheckIn() {
    FakeServer stun("stun_server.py");
    FakeServer domain("domain_server.py", {"--refuse", "0|no"});
    Client client(stun.port());
    NodeList& list = *client.list;
    QString place(300, QChar('p'));
    AddressLink address;
    address.placeName = [&] { return place; };
    list.setLinks(AccountLink(), DomainAccountLink(), address);
    // Random text compresses poorly: close to the 1000-byte cap.
    list.setSystemInfoSource([] {
        QRandomGenerator random(7);
        QByteArray noise(1300, '\0');
        for (char& c : noise) {
            c = char('a' + random.bounded(26));
        }
        return QJsonObject{{"computer", QString::fromLatin1(noise)}};
    });
    QTRY_VERIFY_WITH_TIMEOUT(!list.getPublicSockAddr().isNull(), 10000);
    const int systemInfoSize = list.compressedSystemInfo().size();
    QVERIFY2(systemInfoSize > 600 && systemInfoSize <= NodeList::MAX_SYSTEM_INFO_SIZE,
             qPrintable(QString::number(systemInfoSize)));

    // Place name and system information together don't fit: the request goes without the information.
    list.getDomainHandler().setURLAndID(domainURL(domain.port()), QUuid());
    const QString request = domain.waitForLine("connect-request");
    QCOMPARE(field(request, "sysinfo"), QString("null"));
    QCOMPARE(field(request, "place").size(), 300);

    // A request that can't fit at all is not sent, never cut short.
    place = QString(800, QChar('q'));
    list.sendDomainServerCheckIn();
    QTest::qWait(200);
    QVERIFY(domain.takeLines("connect-request").isEmpty());
    QVERIFY(domain.takeLines("malformed").isEmpty());
}

void NodeListTests::messagesThroughMixer() {
    FakeServer stun("stun_server.py");
    FakeServer domain("domain_server.py", {"--mixers", "M,m"});
    Client client(stun.port());
    NodeList& list = *client.list;
    list.addNodeTypesOfInterest({NodeType::MessagesMixer});
    MessagesClient messages(&list);
    QSignalSpy received(&messages, &MessagesClient::messageReceived);
    QSignalSpy receivedData(&messages, &MessagesClient::dataReceived);

    // Without a mixer: kept, and messages stay inside the client.
    messages.subscribe("chat");
    messages.sendMessage("chat", "alone");
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.takeFirst().at(3).toBool(), true);

    QTRY_VERIFY_WITH_TIMEOUT(!list.getPublicSockAddr().isNull(), 10000);
    list.getDomainHandler().setURLAndID(domainURL(domain.port()), QUuid());
    // The subscription reaches the mixer once it answers pings.
    QCOMPARE(field(domain.waitForLine("subscribe chat"), "hmac"), QString("ok"));
    const QString session = list.getSessionUUID().toString(QUuid::WithoutBraces);

    messages.sendMessage("chat", "hi");
    const QString relayed = domain.waitForLine("message chat 1 hi 2");
    QCOMPARE(field(relayed, "sender"), session);
    QCOMPARE(field(relayed, "hmac"), QString("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(1).toString(), QString("hi"));
    QCOMPARE(received.first().at(2).toUuid(), list.getSessionUUID());
    QCOMPARE(received.first().at(3).toBool(), false);

    // A message longer than one packet arrives whole.
    const QByteArray big(3000, 'z');
    messages.sendData("chat", big);
    QVERIFY(!domain.waitForLine("message chat 0 zzz").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(receivedData.count(), 1, 5000);
    QCOMPARE(receivedData.first().at(1).toByteArray(), big);

    messages.unsubscribe("chat");
    QVERIFY(!domain.waitForLine("unsubscribe chat").isEmpty());
}

ZORB_TEST_MAIN(NodeListTests)
#include "NodeListTests.moc"
