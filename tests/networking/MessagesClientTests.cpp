// The messages client's wire form and its behaviour without a mixer.

#include <QtTest/QtTest>

#include "MessagesClient.h"
#include "NodeList.h"
#include "TestHome.h"

class MessagesClientTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void payloadBytes();
    void cutPayloads_data();
    void cutPayloads();
    void withoutMixer();
};

void MessagesClientTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qputenv("ZORB_STUN_SERVER", "");
}

void MessagesClientTests::payloadBytes() {
    const QUuid sender("{00112233-4455-6677-8899-aabbccddeeff}");
    const QByteArray payload = MessagesClient::encodeMessagesPacket("chat", "hi", true, sender);
    QCOMPARE(payload.toHex(), QByteArray("0400") + QByteArray("chat").toHex() + "01" + "02000000" +
                                  QByteArray("hi").toHex() + "00112233445566778899aabbccddeeff");
    const auto decoded = MessagesClient::decodeMessagesPacket(payload);
    QVERIFY(decoded.complete && decoded.isText);
    QCOMPARE(decoded.channel, QString("chat"));
    QCOMPARE(decoded.message, QByteArray("hi"));
    QCOMPARE(decoded.senderID, sender);
}

void MessagesClientTests::cutPayloads_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QByteArray>("message");
    const int full = 2 + 4 + 1 + 4 + 2 + 16;
    QTest::newRow("empty") << 0 << "" << QByteArray();
    QTest::newRow("half a length") << 1 << "" << QByteArray();
    QTest::newRow("channel cut") << 4 << "ch" << QByteArray();
    QTest::newRow("no message length") << 8 << "chat" << QByteArray();
    QTest::newRow("message cut") << 12 << "chat" << QByteArray("h");
    QTest::newRow("sender cut") << full - 1 << "chat" << QByteArray("hi");
}

void MessagesClientTests::cutPayloads() {
    QFETCH(int, size);
    QFETCH(QString, channel);
    QFETCH(QByteArray, message);
    const QByteArray payload = MessagesClient::encodeMessagesPacket("chat", "hi", true, QUuid::createUuid());
    const auto decoded = MessagesClient::decodeMessagesPacket(payload.left(size));
    QVERIFY(!decoded.complete);
    QVERIFY(decoded.senderID.isNull());
    QCOMPARE(decoded.channel, channel);
    QCOMPARE(decoded.message, message);
}

void MessagesClientTests::withoutMixer() {
    NodeList list('I');
    list.setSessionUUID(QUuid::createUuid());
    MessagesClient messages(&list);
    QSignalSpy text(&messages, &MessagesClient::messageReceived);
    QSignalSpy data(&messages, &MessagesClient::dataReceived);
    messages.sendMessage("chat", "hi");
    messages.sendData("bin", QByteArray("\x01\x02", 2));
    messages.sendLocalMessage("chat", "local");
    QCOMPARE(text.count(), 2);
    QCOMPARE(text.at(0).at(2).toUuid(), list.getSessionUUID());
    QVERIFY(text.at(0).at(3).toBool() && text.at(1).at(3).toBool());
    QCOMPARE(data.count(), 1);
    QCOMPARE(data.first().at(1).toByteArray(), QByteArray("\x01\x02", 2));
    messages.subscribe("a");
    messages.subscribe("a");
    messages.unsubscribe("never");
    QCOMPARE(messages.subscribedChannels(), QSet<QString>{"a"});
}

ZORB_TEST_MAIN(MessagesClientTests)
#include "MessagesClientTests.moc"
