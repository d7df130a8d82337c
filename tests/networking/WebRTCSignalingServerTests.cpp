#include <QtCore/QJsonDocument>
#include <QtTest/QtTest>
#include <QtWebSockets/QWebSocket>

#include "LogCapture.h"
#include "TestHome.h"
#include "webrtc/WebRTCSignalingServer.h"

namespace {

// A web-socket client of the server, with every text it received parsed.
struct Client {
    explicit Client(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { received << QJsonDocument::fromJson(text.toUtf8()).object(); });
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
    }
    QString key() const { return "127.0.0.1:" + QString::number(socket.localPort()); }
    void send(const QJsonObject& object) {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }

    QWebSocket socket;
    QList<QJsonObject> received;
};

} // namespace

class WebRTCSignalingServerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void messagesGetTheClientAsSender();
    void echoTest_data();
    void echoTest();
    void sendsToTheNamedClient();
    void refusesWhatItCannotPass_data();
    void refusesWhatItCannotPass();

private:
    std::unique_ptr<WebRTCSignalingServer> _server;
};

void WebRTCSignalingServerTests::init() {
    _server = std::make_unique<WebRTCSignalingServer>(QHostAddress(QHostAddress::LocalHost), 0);
    QVERIFY(_server->isListening());
}

void WebRTCSignalingServerTests::cleanup() {
    _server.reset();
}

void WebRTCSignalingServerTests::messagesGetTheClientAsSender() {
    Client client(_server->serverPort());
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    QSignalSpy received(_server.get(), &WebRTCSignalingServer::messageReceived);
    client.send(QJsonObject{{"from", "forged"}, {"to", "D"}, {"data", QJsonObject{{"candidate", QJsonObject()}}}});
    client.send(QJsonObject{{"to", "D"}, {"data", QJsonObject()}});
    QTRY_COMPARE(received.count(), 2);
    const QJsonObject first = received.at(0).at(0).toJsonObject();
    QCOMPARE(first.value("from").toString(), client.key());
    QCOMPARE(received.at(1).at(0).toJsonObject().value("from").toString(), client.key());
}

void WebRTCSignalingServerTests::echoTest_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("echoed");
    QTest::newRow("to the domain server") << "D" << true;
    QTest::newRow("to an agent") << "I" << false;
}

void WebRTCSignalingServerTests::echoTest() {
    QFETCH(QString, to);
    QFETCH(bool, echoed);
    Client client(_server->serverPort());
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    QSignalSpy received(_server.get(), &WebRTCSignalingServer::messageReceived);
    client.send(QJsonObject{{"echo", 1}, {"to", to}});
    if (echoed) {
        QTRY_COMPARE(client.received.size(), 1);
        QCOMPARE(client.received[0], (QJsonObject{{"echo", 1}, {"from", "D"}}));
        QCOMPARE(received.count(), 0);
    } else {
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toJsonObject().value("from").toString(), client.key());
        QVERIFY(client.received.isEmpty());
    }
}

void WebRTCSignalingServerTests::sendsToTheNamedClient() {
    zorb::test::LogCapture log;
    Client first(_server->serverPort());
    Client second(_server->serverPort());
    QTRY_COMPARE(_server->clientCount(), 2);
    const QJsonObject answer{{"from", "D"}, {"to", second.key()}, {"data", QJsonObject{{"x", 1}}}};
    _server->sendMessage(answer);
    QTRY_COMPARE(second.received.size(), 1);
    QCOMPARE(second.received[0], answer);
    QVERIFY(first.received.isEmpty());

    const QString gone = second.key();
    second.socket.close();
    QTRY_COMPARE(_server->clientCount(), 1);
    _server->sendMessage(QJsonObject{{"to", gone}});
    QVERIFY(log.texts().contains("Failed to find WebSocket for outgoing WebRTC signaling message."));
}

void WebRTCSignalingServerTests::refusesWhatItCannotPass_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("not JSON") << "{\"to\": ";
    QTest::newRow("an array") << "[1, 2]";
    QTest::newRow("a string") << "\"offer\"";
}

void WebRTCSignalingServerTests::refusesWhatItCannotPass() {
    QFETCH(QString, text);
    zorb::test::LogCapture log;
    Client client(_server->serverPort());
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    QSignalSpy received(_server.get(), &WebRTCSignalingServer::messageReceived);
    client.socket.sendTextMessage(text);
    QTRY_VERIFY(log.texts().join('\n').contains("not a JSON object"));
    QCOMPARE(received.count(), 0);
}

ZORB_TEST_MAIN(WebRTCSignalingServerTests)
#include "WebRTCSignalingServerTests.moc"
