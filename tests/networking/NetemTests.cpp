#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "udt/Socket.h"

using namespace udt;

namespace {

const char* CHILD_VARIABLE = "ZORB_NETEM_CHILD";

// Loopback inside a fresh network namespace with loss and delay on it; the test binary runs
// there again with the child variable set.
const QString NAMESPACE_SETUP = "ip link set lo up && tc qdisc add dev lo root netem loss %1% delay 20ms";

bool netemAvailable(QString* reason) {
    QProcess probe;
    probe.start("unshare", {"-rn", "sh", "-c", NAMESPACE_SETUP.arg(1)});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
        *reason = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        if (reason->isEmpty()) {
            *reason = probe.errorString();
        }
        return false;
    }
    return true;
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
    if (qEnvironmentVariableIsSet(CHILD_VARIABLE)) {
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
    if (!netemAvailable(&reason)) {
        QSKIP(qPrintable("no network namespace with netem here: " + reason));
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(CHILD_VARIABLE, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString self = QCoreApplication::applicationFilePath();
    const QString testName = QString("reliableMessageThroughLoss:%1% loss").arg(lossPercent);
    child.start("unshare",
                {"-rn", "sh", "-c", NAMESPACE_SETUP.arg(lossPercent) + " && exec \"$0\" \"$1\"", self, testName});
    QVERIFY(child.waitForFinished(180000));
    QCOMPARE(child.exitCode(), 0);
}

ZORB_TEST_MAIN(NetemTests)
#include "NetemTests.moc"
