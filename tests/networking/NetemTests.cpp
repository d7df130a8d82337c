#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "NetworkNamespace.h"
#include "TestHome.h"
#include "udt/Socket.h"

using namespace udt;

namespace {

// Loopback inside a fresh network namespace with loss and delay on it.
zorb::test::NetworkNamespace lossyLoopback(int lossPercent) {
    return zorb::test::NetworkNamespace(
        "ZORB_NETEM_CHILD",
        QString("ip link set lo up && tc qdisc add dev lo root netem loss %1% delay 20ms").arg(lossPercent));
}

QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 7 + i / 1000) & 0xFF);
    }
    return bytes;
}

} // namespace

class NetemTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reliableMessageThroughLoss_data();
    void reliableMessageThroughLoss();
};

void NetemTests::reliableMessageThroughLoss_data() {
    QTest::addColumn<int>("lossPercent");
    QTest::newRow("1% loss") << 1;
    QTest::newRow("5% loss") << 5;
}

void NetemTests::reliableMessageThroughLoss() {
    QFETCH(int, lossPercent);
    const zorb::test::NetworkNamespace network = lossyLoopback(lossPercent);
    if (network.isChild()) {
        Socket sender(nullptr, false);
        Socket receiver(nullptr, false);
        sender.bind(SocketType::UDP, QHostAddress::LocalHost, 0);
        receiver.bind(SocketType::UDP, QHostAddress::LocalHost, 0);
        QByteArray received;
        receiver.setMessageHandler([&received](std::unique_ptr<Packet> packet) {
            received.append(packet->getPayload(), int(packet->getPayloadSize()));
        });
        const QByteArray message = pattern(1024 * 1024);
        auto list = PacketList::create(0, QByteArray(), true, true);
        list->write(message);
        list->closeCurrentPacket();
        sender.writePacketList(std::move(list),
                               SockAddr(SocketType::UDP, QHostAddress::LocalHost, receiver.localPort(SocketType::UDP)));
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), message.size(), 120000);
        QCOMPARE(received, message);
        return;
    }

    QString reason;
    if (!network.available(&reason)) {
        QSKIP(qPrintable("no network namespace with netem here: " + reason));
    }
    QCOMPARE(network.runChild(QString("reliableMessageThroughLoss:%1% loss").arg(lossPercent), 180000), 0);
}

ZORB_TEST_MAIN(NetemTests)
#include "NetemTests.moc"
