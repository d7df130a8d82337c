#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "LogCapture.h"
#include "NetworkNamespace.h"
#include "TestHome.h"
#include "webrtc/WebRTCDataChannels.h"
#include "webrtc/WebRTCSignalingServer.h"
#include "webrtc/WebRTCSocket.h"

namespace {

// ICE gathers candidates on every interface and aiortc never offers loopback ones, so the peers
// meet in a namespace of the test's own: a veth pair with two private addresses, and nothing else.
const zorb::test::NetworkNamespace
    VETH_PAIR("ZORB_WEBRTC_CHILD",
              "ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.77.0.1/24 dev v0 && "
              "ip addr add 10.77.0.2/24 dev v1 && ip link set v0 up && ip link set v1 up");

QJsonObject offer(const QString& from, const QString& sdp) {
    return QJsonObject{{"from", from},
                       {"to", "D"},
                       {"data", QJsonObject{{"description", QJsonObject{{"type", "offer"}, {"sdp", sdp}}}}}};
}

} // namespace

class WebRTCDataChannelsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void malformedSignaling_data();
    void malformedSignaling();
    void datagramsWithAnIndependentPeer();
};

void WebRTCDataChannelsTests::malformedSignaling_data() {
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<QString>("warning");
    QTest::newRow("offer that is no SDP")
        << offer("10.0.0.1:5000", "not a session description") << "Error creating WebRTC remote description:";
    QTest::newRow("offer without media") << offer("10.0.0.1:5000", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n")
                                         << "Error creating WebRTC remote description:";
    QTest::newRow("candidate before any offer")
        << QJsonObject{{"from", "10.0.0.1:5000"},
                       {"to", "D"},
                       {"data",
                        QJsonObject{{"candidate", QJsonObject{{"candidate", "candidate:1 1 UDP 1 10.0.0.1 9 typ host"},
                                                              {"sdpMid", "0"},
                                                              {"sdpMLineIndex", 0}}}}}}
        << "Error adding WebRTC ICE candidate:";
    QTest::newRow("candidate that is no candidate")
        << QJsonObject{{"from", "10.0.0.1:5000"},
                       {"to", "D"},
                       {"data", QJsonObject{{"candidate", QJsonObject{{"candidate", "rm -rf"}, {"sdpMLineIndex", 0}}}}}}
        << "Error adding WebRTC ICE candidate:";
}

void WebRTCDataChannelsTests::malformedSignaling() {
    QFETCH(QJsonObject, message);
    QFETCH(QString, warning);
    zorb::test::LogCapture log;
    WebRTCDataChannels channels(nullptr);
    channels.onSignalingMessage(message);
    QVERIFY2(log.texts().join('\n').contains(warning), qPrintable(log.texts().join('\n')));
    QCOMPARE(channels.getBufferedAmount(SockAddr(SocketType::WebRTC, QHostAddress("10.0.0.1"), 5000)), qint64(0));
}

// An aiortc client offers a data channel through the signaling server, sends a datagram that the
// socket reads and answers, and an "echo:" message that the data channels send straight back.
void WebRTCDataChannelsTests::datagramsWithAnIndependentPeer() {
    if (!VETH_PAIR.isChild()) {
        QString reason;
        if (!VETH_PAIR.available(&reason)) {
            QSKIP(qPrintable("no network namespace with a veth pair here: " + reason));
        }
        QCOMPARE(VETH_PAIR.runChild("datagramsWithAnIndependentPeer", 90000), 0);
        return;
    }

    WebRTCSignalingServer server(QHostAddress::LocalHost, 0);
    QVERIFY(server.isListening());
    WebRTCSocket socket(nullptr);
    QVERIFY(socket.bind(QHostAddress::AnyIPv4, 0));
    connect(&server, &WebRTCSignalingServer::messageReceived, &socket, &WebRTCSocket::onSignalingMessage);
    connect(&socket, &WebRTCSocket::sendSignalingMessage, &server, &WebRTCSignalingServer::sendMessage);

    const QByteArray hello("hello from aiortc");
    const QByteArray echo("echo:ping");
    const QByteArray welcome("welcome", 8);
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString script = QDir(qEnvironmentVariable("ZORB_TEST_DATA")).absoluteFilePath("../../fakes/webrtc_peer.py");
    peer.start("/usr/bin/python3", {script, QString("ws://127.0.0.1:%1").arg(server.serverPort()), "D",
                                    QString(hello.toHex()), QString(echo.toHex())});
    QVERIFY(peer.waitForStarted(5000));

    QTRY_VERIFY_WITH_TIMEOUT(socket.hasPendingDatagrams(), 45000);
    char buffer[64];
    QHostAddress address;
    quint16 port = 0;
    const qint64 size = socket.readDatagram(buffer, sizeof(buffer), &address, &port);
    QCOMPARE(QByteArray(buffer, int(size)), hello);
    QCOMPARE(address, QHostAddress::LocalHost);
    const SockAddr from(SocketType::WebRTC, address, port);
    QCOMPARE(socket.writeDatagram(welcome, from), qint64(welcome.size()));
    QVERIFY(socket.bytesToWrite(from) >= 0);

    // The event loop keeps running: the signaling server answers the peer's closing handshake.
    QTRY_VERIFY_WITH_TIMEOUT(peer.state() == QProcess::NotRunning, 45000);
    const QByteArray output = peer.readAllStandardOutput();
    QVERIFY2(peer.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("received " + welcome.toHex()), output.constData());
    QVERIFY2(output.contains("received " + echo.toHex()), output.constData());
    // The echo never reaches the socket's readers.
    QVERIFY(!socket.hasPendingDatagrams());
}

ZORB_TEST_MAIN(WebRTCDataChannelsTests)
#include "WebRTCDataChannelsTests.moc"
