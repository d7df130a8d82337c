// The scripts' WebSocket client against an independent peer (python3-websockets): frames by
// opcode, close codes and reasons both ways, a dropped connection; and the native server's close.

#include <memory>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>
#include <QtWebSockets/QWebSocket>

#include <DependencyManager.h>
#include <ScriptEngine.h>
#include <ScriptEngines.h>
#include <WebSocketClass.h>
#include <WebSocketServerClass.h>

#include "FakeServer.h"
#include "ScriptRunner.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {

// Opens the URL, sends what the test asks on open, and prints one JSON record when closed.
const QString CLIENT = QStringLiteral(R"(
var ws = new WebSocket("%1"), events = [], messages = [];
print(JSON.stringify({state: ws.readyState, binaryType: ws.binaryType, buffered: ws.bufferedAmount,
                      protocol: ws.protocol, extensions: ws.extensions, url: ws.url}));
ws.binaryType = "blob";
ws.onopen = function () { events.push("open:" + ws.readyState); %2 };
ws.onmessage = function (e) {
    messages.push(e.data instanceof ArrayBuffer ? Array.prototype.slice.call(new Uint8Array(e.data)) : e.data);
    if (messages.length === %3) { %4 }
};
ws.onerror = function () { events.push("error:" + arguments.length); };
ws.onclose = function (e) {
    events.push("close");
    print(JSON.stringify({events: events, messages: messages, code: e.code, reason: e.reason,
                          wasClean: e.wasClean, state: ws.readyState}));
};
)");

} // namespace

class WebSocketTests : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> _peer;

    QString wsUrl(const QString& path) const { return QString("ws://127.0.0.1:%1%2").arg(_peer->port()).arg(path); }

private Q_SLOTS:
    void initTestCase() {
        _peer = std::make_unique<FakeServer>("websocket_peer.py");
        QVERIFY(_peer->isRunning());
        DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
    }
    void cleanupTestCase() {
        DependencyManager::get<ScriptEngines>()->shutdownScripting();
        DependencyManager::destroy<ScriptEngines>();
    }

    void client_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("onOpen");
        QTest::addColumn<int>("messageCount");
        QTest::addColumn<QString>("onMessages");
        QTest::addColumn<QStringList>("peerLines");
        QTest::addColumn<QString>("expected");
        QTest::newRow("frames by opcode, close with code and reason")
            << "/echo"
            << "ws.send('hi'); ws.send(42); ws.send(new Uint8Array([0, 1, 255]).buffer);" << 3
            << "ws.close(4000, 'done');" << QStringList{"text hi", "text 42", "binary 0001ff", "close 4000 done"}
            << R"({"events":["open:1","close"],"messages":["hi","42",[0,1,255]],"code":4000,"reason":"done",
                  "wasClean":true,"state":3})";
        QTest::newRow("plain close is 1000 without reason")
            << "/echo"
            << "ws.close();" << 0 << "" << QStringList{"close 1000"}
            << R"({"events":["open:1","close"],"messages":[],"code":1000,"reason":"","wasClean":true,"state":3})";
        QTest::newRow("peer closes with its code and reason")
            << "/close?code=4001&reason=bye"
            << "" << 0 << "" << QStringList()
            << R"({"events":["open:1","close"],"messages":[],"code":4001,"reason":"bye","wasClean":true,"state":3})";
        QTest::newRow("dropped connection is abnormal")
            << "/drop"
            << "" << 0 << "" << QStringList()
            << R"({"events":["open:1","error:0","close"],"messages":[],"code":1006,"reason":"","wasClean":false,
                  "state":3})";
    }
    void client() {
        QFETCH(QString, path);
        QFETCH(QString, onOpen);
        QFETCH(int, messageCount);
        QFETCH(QString, onMessages);
        QFETCH(QStringList, peerLines);
        QFETCH(QString, expected);
        ScriptRunner runner(CLIENT.arg(wsUrl(path), onOpen).arg(messageCount).arg(onMessages),
                            ScriptManager::CLIENT_CONTEXT);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(runner.log.printed().size() == 2, 10000);
        const QJsonObject initial = QJsonDocument::fromJson(runner.log.printed().at(0).toUtf8()).object();
        QCOMPARE(initial, QJsonObject({{"state", 0},
                                       {"binaryType", "arraybuffer"},
                                       {"buffered", 0},
                                       {"protocol", ""},
                                       {"extensions", ""},
                                       {"url", wsUrl(path)}}));
        QCOMPARE(QJsonDocument::fromJson(runner.log.printed().at(1).toUtf8()).object(),
                 QJsonDocument::fromJson(expected.toUtf8()).object());
        for (const QString& line : peerLines) {
            QCOMPARE(_peer->waitForLine(line.section(' ', 0, 0) + " "), line);
        }
    }

    void connectionRefusedReportsError() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ScriptRunner runner(CLIENT.arg(QString("ws://127.0.0.1:%1/").arg(port), "").arg(0).arg(""),
                            ScriptManager::CLIENT_CONTEXT);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(runner.log.printed().size() == 2, 10000);
        const QJsonObject closedEvent = QJsonDocument::fromJson(runner.log.printed().at(1).toUtf8()).object();
        QCOMPARE(closedEvent.value("events").toVariant().toStringList(), (QStringList{"error:0", "close"}));
        QCOMPARE(closedEvent.value("code").toInt(), 1006);
    }

    // Closing the server says goodbye to the clients still connected, and only to them.
    void serverClosesOpenClients() {
        ScriptEnginePointer engine = newScriptEngine();
        WebSocketServerClass server(engine.get(), "test", QHostAddress::LocalHost, 0);
        QVERIFY(server.isListening());
        QSignalSpy accepted(&server, &WebSocketServerClass::newConnection);
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        for (int i = 0; i < 3; ++i) {
            sockets.push_back(std::make_unique<QWebSocket>());
            sockets.back()->open(QUrl(QString("ws://127.0.0.1:%1/").arg(server.getPort())));
        }
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 3, 10000);
        QCOMPARE(server.clients().size(), 3);
        sockets[2]->close();
        QTRY_COMPARE_WITH_TIMEOUT(server.clients().size(), 2, 10000);
        QSignalSpy first(sockets[0].get(), &QWebSocket::disconnected);
        QSignalSpy second(sockets[1].get(), &QWebSocket::disconnected);
        server.close();
        QVERIFY(!server.isListening());
        QTRY_VERIFY_WITH_TIMEOUT(first.count() == 1 && second.count() == 1, 10000);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(sockets[i]->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
            QCOMPARE(sockets[i]->closeReason(), QString("Server closing."));
        }
        for (const QVariantList& arguments : accepted) {
            delete arguments.at(0).value<WebSocketClass*>();
        }
    }
};

ZORB_TEST_MAIN(WebSocketTests)
#include "WebSocketTests.moc"
