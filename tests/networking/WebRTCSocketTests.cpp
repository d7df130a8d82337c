#include <QtCore/QJsonDocument>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include "LogCapture.h"
#include "NetworkSocket.h"
#include "TestHome.h"
#include "webrtc/WebRTCDataChannels.h"
#include "webrtc/WebRTCSocket.h"

namespace {

const SockAddr PEER(SocketType::WebRTC, QHostAddress("10.0.0.1"), 5000);

QJsonObject signaling(const QString& from, const QString& to, const QJsonObject& data) {
    return QJsonObject{{"from", from}, {"to", to}, {"data", data}};
}

QJsonObject candidateData() {
    return QJsonObject{{"candidate", QJsonObject{{"candidate", "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host"},
                                                 {"sdpMid", "0"},
                                                 {"sdpMLineIndex", 0}}}};
}

} // namespace

class WebRTCSocketTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bindOnce();
    void readsFromTheQueue();
    void writesNeedAnOpenChannel();
    void options();
    void fairReadBetweenSockets();
    void unknownSocketType();
    void signalingValidation_data();
    void signalingValidation();
    void answersAreRefused();
    void connectionTableIsCapped();
    void channelMessagesBecomeDatagrams();
    void dataChannelIDs_data();
    void dataChannelIDs();
};

void WebRTCSocketTests::bindOnce() {
    WebRTCSocket socket(nullptr);
    QSignalSpy stateChanged(&socket, &WebRTCSocket::stateChanged);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(socket.bind(QHostAddress::AnyIPv4, 0));
    QVERIFY(socket.bind(QHostAddress::AnyIPv4, 0));
    QCOMPARE(stateChanged.count(), 1);
    QCOMPARE(socket.state(), QAbstractSocket::BoundState);
}

void WebRTCSocketTests::readsFromTheQueue() {
    WebRTCSocket socket(nullptr);
    char buffer[1464];
    QCOMPARE(socket.pendingDatagramSize(), qint64(-1));
    QCOMPARE(socket.readDatagram(buffer, sizeof(buffer)), qint64(-1));
    QCOMPARE(socket.errorString(), QString("Failed to read datagram"));
    QCOMPARE(socket.error(), QAbstractSocket::UnknownSocketError);

    socket.onDataChannelReceivedMessage(PEER, QByteArray(2000, 'm'));
    socket.onDataChannelReceivedMessage(PEER, QByteArray(10, 'n'));
    QCOMPARE(socket.pendingDatagramSize(), qint64(2000));
    QHostAddress address;
    quint16 port = 0;
    QCOMPARE(socket.readDatagram(buffer, sizeof(buffer), &address, &port), qint64(1464));
    QCOMPARE(address, QHostAddress("10.0.0.1"));
    QCOMPARE(port, quint16(5000));
    QCOMPARE(int(socket.error()), 0);
    QVERIFY(socket.errorString().isEmpty());
    // The rest of a longer message is gone; the next read is the next message.
    QCOMPARE(socket.pendingDatagramSize(), qint64(10));
    QCOMPARE(socket.readDatagram(nullptr, 0), qint64(0));
    QVERIFY(!socket.hasPendingDatagrams());
}

void WebRTCSocketTests::writesNeedAnOpenChannel() {
    zorb::test::LogCapture log;
    WebRTCSocket socket(nullptr);
    QCOMPARE(socket.writeDatagram("x", PEER), qint64(-1));
    QCOMPARE(socket.errorString(), QString("Failed to write datagram"));
    QVERIFY(log.texts().contains("Could not find WebRTC data channel to send message on!"));
    QCOMPARE(socket.bytesToWrite(PEER), qint64(0));

    // A peer known from signaling whose channel is not open yet: refused without the warning.
    Q_EMIT socket.onSignalingMessage(signaling(PEER.toString(), "D", candidateData()));
    log.clear();
    QCOMPARE(socket.writeDatagram("x", PEER), qint64(-1));
    QVERIFY(!log.texts().contains("Could not find WebRTC data channel to send message on!"));
}

void WebRTCSocketTests::options() {
    zorb::test::LogCapture log;
    WebRTCSocket socket(nullptr);
    QCOMPARE(socket.getSocketOption(QAbstractSocket::SendBufferSizeSocketOption).toInt(), 1048576);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QCOMPARE(int(socket.error()), 10);
    QCOMPARE(socket.errorString(), QString("Failed to set socket option"));
    QVERIFY(
        log.texts().join('\n').contains("WebRTCSocket::setSocketOption() not implemented for option: LowDelayOption"));
    QVERIFY(!socket.getSocketOption(QAbstractSocket::KeepAliveOption).isValid());
    QCOMPARE(socket.errorString(), QString("Failed to get socket option"));
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 5);
    QCOMPARE(int(socket.error()), 0);
}

void WebRTCSocketTests::fairReadBetweenSockets() {
    NetworkSocket socket(nullptr);
    socket.bind(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 0);
    QUdpSocket sender;
    sender.writeDatagram("udp-1", QHostAddress::LocalHost, socket.localPort(SocketType::UDP));
    sender.writeDatagram("udp-2", QHostAddress::LocalHost, socket.localPort(SocketType::UDP));
    QTRY_VERIFY(socket.hasPendingDatagrams());
    socket.getWebRTCSocket()->onDataChannelReceivedMessage(PEER, "rtc-1");

    QStringList order;
    char buffer[64];
    while (socket.hasPendingDatagrams()) {
        const qint64 size = socket.pendingDatagramSize();
        SockAddr from;
        const qint64 read = socket.readDatagram(buffer, sizeof(buffer), &from);
        QCOMPARE(read, size);
        order << socketTypeToString(from.getType()) + "=" + QString::fromLatin1(buffer, int(read));
        if (order.size() == 2) {
            // Give the second UDP datagram time to be pending.
            QTRY_VERIFY(socket.hasPendingDatagrams());
        }
    }
    QCOMPARE(order, QStringList({"UDP=udp-1", "WebRTC=rtc-1", "UDP=udp-2"}));
    QCOMPARE(socket.localPort(SocketType::WebRTC), quint16(0));
    QCOMPARE(socket.socketDescriptor(SocketType::WebRTC), qintptr(-1));
}

void WebRTCSocketTests::unknownSocketType() {
    zorb::test::LogCapture log;
    NetworkSocket socket(nullptr);
    QCOMPARE(socket.localPort(SocketType::Unknown), quint16(0));
    QCOMPARE(socket.writeDatagram(QByteArray("x"), SockAddr()), qint64(0));
    const QString text = log.texts().join('\n');
    QVERIFY(text.contains("Socket type \"Unknown\" not recognized in localPort()"));
    QVERIFY(text.contains("not recognized in writeDatagram() address"));
}

void WebRTCSocketTests::signalingValidation_data() {
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("candidate for the domain server") << signaling("10.0.0.1:5000", "D", candidateData()) << true;
    QTest::newRow("leading zero") << signaling("010.0.0.1:5000", "D", candidateData()) << false;
    QTest::newRow("no port") << signaling("10.0.0.1", "D", candidateData()) << false;
    QTest::newRow("host name") << signaling("peer.example:5000", "D", candidateData()) << false;
    QTest::newRow("unknown node letter") << signaling("10.0.0.1:5000", "x", candidateData()) << false;
    QTest::newRow("empty to") << signaling("10.0.0.1:5000", "", candidateData()) << false;
    QTest::newRow("no description or candidate") << signaling("10.0.0.1:5000", "D", QJsonObject{{"x", 1}}) << false;
    QTest::newRow("data not an object") << QJsonObject{{"from", "10.0.0.1:5000"}, {"to", "D"}, {"data", "candidate"}}
                                        << false;
    QTest::newRow("empty message") << QJsonObject() << false;
}

void WebRTCSocketTests::signalingValidation() {
    QFETCH(QJsonObject, message);
    QFETCH(bool, accepted);
    zorb::test::LogCapture log;
    WebRTCDataChannels channels(nullptr);
    channels.onSignalingMessage(message);
    QCOMPARE(channels.connectionCount(), accepted ? 1 : 0);
    QCOMPARE(log.texts().join('\n').contains("Invalid or unexpected signaling message:"), !accepted);
    if (accepted) {
        QCOMPARE(channels.getNodeType(), uint8_t('D'));
    }
}

void WebRTCSocketTests::answersAreRefused() {
    zorb::test::LogCapture log;
    WebRTCDataChannels channels(nullptr);
    QSignalSpy outgoing(&channels, &WebRTCDataChannels::signalingMessage);
    const QJsonObject answer{{"description", QJsonObject{{"type", "answer"}, {"sdp", "v=0"}}}};
    channels.onSignalingMessage(signaling("10.0.0.1:5000", "D", answer));
    QVERIFY(log.texts().join('\n').contains("Unexpected signaling description:"));
    QCOMPARE(outgoing.count(), 0);
}

void WebRTCSocketTests::connectionTableIsCapped() {
    zorb::test::LogCapture log;
    WebRTCDataChannels channels(nullptr);
    for (int i = 0; i <= WebRTCDataChannels::MAX_CONNECTIONS; ++i) {
        channels.onSignalingMessage(
            signaling(QString("10.0.%1.%2:5000").arg(i / 256 + 1).arg(i % 256), "D", candidateData()));
    }
    QCOMPARE(channels.connectionCount(), WebRTCDataChannels::MAX_CONNECTIONS);
    QVERIFY(log.texts().join('\n').contains("Refusing WebRTC peer"));
    channels.reset();
    QCOMPARE(channels.connectionCount(), 0);
}

void WebRTCSocketTests::channelMessagesBecomeDatagrams() {
    zorb::test::LogCapture log;
    WebRTCSocket socket(nullptr);
    WDCConnection connection(&socket.dataChannels(), PEER.toString());
    connection.onDataChannelMessage("ping");
    QTRY_VERIFY(socket.hasPendingDatagrams());
    QHostAddress address;
    quint16 port = 0;
    char buffer[16];
    QCOMPARE(socket.readDatagram(buffer, sizeof(buffer), &address, &port), qint64(4));
    QCOMPARE(QByteArray(buffer, 4), QByteArray("ping"));
    QCOMPARE(SockAddr(SocketType::WebRTC, address, port), PEER);

    // An echo test goes back to the peer (which has no open channel here), never to the socket.
    connection.onDataChannelMessage("echo:ping");
    QCoreApplication::processEvents();
    QVERIFY(!socket.hasPendingDatagrams());
    QVERIFY(log.texts().contains("Could not find WebRTC data channel to send message on!"));

    WDCConnection badID(&socket.dataChannels(), "not-an-id");
    badID.onDataChannelMessage("ping");
    QVERIFY(log.texts().join('\n').contains("Invalid dataChannelID:"));
}

void WebRTCSocketTests::dataChannelIDs_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("address and port") << "10.0.0.1:5000" << true;
    QTest::newRow("two colons") << "10.0.0.1:5000:1" << false;
    QTest::newRow("port out of range") << "10.0.0.1:70000" << false;
    QTest::newRow("no colon") << "10.0.0.1" << false;
}

void WebRTCSocketTests::dataChannelIDs() {
    QFETCH(QString, id);
    QFETCH(bool, valid);
    SockAddr address;
    QCOMPARE(WebRTCDataChannels::sockAddrFromID(id, address), valid);
    if (valid) {
        QCOMPARE(address, PEER);
    }
}

ZORB_TEST_MAIN(WebRTCSocketTests)
#include "WebRTCSocketTests.moc"
