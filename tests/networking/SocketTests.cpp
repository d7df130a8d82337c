#include <cstring>

#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include "LogCapture.h"
#include "TestHome.h"
#include "udt/Connection.h"
#include "udt/ControlPacket.h"
#include "udt/Socket.h"

using namespace udt;

namespace udt {

// One end of a loopback pair: a bound transport socket and what its handlers received.
struct Endpoint {
    Endpoint() { reset(); }
    // The socket reports unfinished messages to the handlers while it goes: before the lists.
    ~Endpoint() { socket.reset(); }

    void reset(quint16 port = 0) {
        socket = std::make_unique<Socket>(nullptr, false);
        socket->bind(SocketType::UDP, QHostAddress::LocalHost, port);
        packets.clear();
        messageParts.clear();
        failures.clear();
        socket->setPacketHandler([this](std::unique_ptr<Packet> packet) { packets.push_back(std::move(packet)); });
        socket->setMessageHandler(
            [this](std::unique_ptr<Packet> packet) { messageParts.push_back(std::move(packet)); });
        socket->setMessageFailureHandler(
            [this](SockAddr, Packet::MessageNumber messageNumber) { failures.push_back(messageNumber); });
    }

    SockAddr address() const {
        return SockAddr(SocketType::UDP, QHostAddress::LocalHost, socket->localPort(SocketType::UDP));
    }

    QByteArray messageBytes() const {
        QByteArray bytes;
        for (const auto& part : messageParts) {
            bytes.append(part->getPayload(), int(part->getPayloadSize()));
        }
        return bytes;
    }

    std::unique_ptr<Socket> socket;
    std::vector<std::unique_ptr<Packet>> packets;
    std::vector<std::unique_ptr<Packet>> messageParts;
    std::vector<Packet::MessageNumber> failures;
};

QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    }
    return bytes;
}

std::unique_ptr<PacketList> listOf(const QByteArray& bytes, bool reliable, bool ordered) {
    auto list = PacketList::create(0, QByteArray(), reliable, ordered);
    list->write(bytes);
    list->closeCurrentPacket();
    return list;
}

bool isDataPacket(const char* data, qint64 size) {
    uint32_t word = 0;
    memcpy(&word, data, std::min<qint64>(size, 4));
    return size >= 4 && !(word & Packet::CONTROL_BIT_MASK);
}

class SocketTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void unreliableNumbersPerDestination();
    void reliablePacketAfterHandshake();
    void orderedMessage();
    void unorderedReliableList();
    void duplicateIsAcknowledgedNotDelivered();
    void lossAndReorderRecover_data();
    void lossAndReorderRecover();
    void newHandshakeFailsPendingMessages();
    void dataBeforeHandshakeAsksForOne();
    void malformedDatagramsAreCounted_data();
    void malformedDatagramsAreCounted();
    void unfilteredHandlerBypassesParsing();
    void pendingMessagesAreCapped();
    void emptyListAndUnboundWrites();

private:
    std::unique_ptr<Endpoint> _a;
    std::unique_ptr<Endpoint> _b;
};

void SocketTests::init() {
    _a = std::make_unique<Endpoint>();
    _b = std::make_unique<Endpoint>();
}

void SocketTests::cleanup() {
    _a.reset();
    _b.reset();
    Connection::setReassemblyLimits(Connection::ReassemblyLimits());
}

void SocketTests::unreliableNumbersPerDestination() {
    for (int i = 0; i < 3; ++i) {
        auto packet = Packet::create();
        packet->writePrimitive(i);
        _a->socket->writePacket(*packet, _b->address());
    }
    QTRY_COMPARE(_b->packets.size(), size_t(3));
    QCOMPARE(_b->packets[0]->getSequenceNumber(), SequenceNumber(1));
    QCOMPARE(_b->packets[2]->getSequenceNumber(), SequenceNumber(3));

    Endpoint other;
    auto packet = Packet::create();
    _a->socket->writePacket(*packet, other.address());
    QTRY_COMPARE(other.packets.size(), size_t(1));
    QCOMPARE(other.packets[0]->getSequenceNumber(), SequenceNumber(1));
}

void SocketTests::reliablePacketAfterHandshake() {
    auto packet = Packet::create(-1, true);
    packet->write("reliable");
    _a->socket->writePacket(std::move(packet), _b->address());
    QTRY_COMPARE(_b->packets.size(), size_t(1));
    QCOMPARE(_b->packets[0]->readAll(), QByteArray("reliable"));
    auto* connection = _a->socket->findOrCreateConnection(_b->address());
    QVERIFY(connection->hasReceivedHandshakeACK());
    QCOMPARE(_b->packets[0]->getSequenceNumber(), connection->getInitialSequenceNumber());
    QTest::qWait(50);
    QCOMPARE(_b->packets.size(), size_t(1));
}

void SocketTests::orderedMessage() {
    const QByteArray message = pattern(3000);
    _a->socket->writePacketList(listOf(message, true, true), _b->address());
    QTRY_COMPARE(_b->messageParts.size(), size_t(3));
    QCOMPARE(_b->messageBytes(), message);
    QCOMPARE(_b->messageParts[0]->getPacketPosition(), Packet::FIRST);
    QCOMPARE(_b->messageParts[2]->getPacketPosition(), Packet::LAST);
    QCOMPARE(_b->socket->findOrCreateConnection(_a->address())->pendingMessageCount(), size_t(0));
}

void SocketTests::unorderedReliableList() {
    auto list = PacketList::create(0, QByteArray(), true, false);
    for (int i = 0; i < 5; ++i) {
        list->write(QByteArray(1000, char('a' + i)));
    }
    list->closeCurrentPacket();
    _a->socket->writePacketList(std::move(list), _b->address());
    QTRY_COMPARE(_b->packets.size(), size_t(5));
    QVERIFY(_b->messageParts.empty());
    QCOMPARE(_b->packets[4]->getPayload()[0], 'e');
}

void SocketTests::duplicateIsAcknowledgedNotDelivered() {
    QByteArray firstData;
    _a->socket->setDatagramHook([&firstData](const char* data, qint64 size, const SockAddr&) {
        if (firstData.isEmpty() && isDataPacket(data, size)) {
            firstData = QByteArray(data, int(size));
        }
        return Socket::HookVerdict::Send;
    });
    auto packet = Packet::create(-1, true);
    packet->write("once");
    _a->socket->writePacket(std::move(packet), _b->address());
    QTRY_COMPARE(_b->packets.size(), size_t(1));

    _a->socket->writeDatagram(firstData, _b->address());
    auto* connection = _b->socket->findOrCreateConnection(_a->address());
    QTRY_COMPARE(connection->currentStats().duplicatePackets, uint32_t(1));
    QCOMPARE(_b->packets.size(), size_t(1));
    QCOMPARE(connection->currentStats().events[ConnectionStats::Stats::SentACK], uint32_t(2));
}

void SocketTests::lossAndReorderRecover_data() {
    QTest::addColumn<int>("dropEvery");
    QTest::addColumn<bool>("reorder");
    QTest::newRow("every 7th first send dropped") << 7 << false;
    QTest::newRow("held and sent in reverse") << 0 << true;
}

void SocketTests::lossAndReorderRecover() {
    QFETCH(int, dropEvery);
    QFETCH(bool, reorder);
    std::atomic<int> dataPackets{0};
    _a->socket->setDatagramHook([&](const char* data, qint64 size, const SockAddr&) {
        if (!isDataPacket(data, size)) {
            return Socket::HookVerdict::Send;
        }
        const int index = ++dataPackets;
        if (dropEvery && index % dropEvery == 0 && index < 60) {
            return Socket::HookVerdict::Drop;
        }
        if (reorder && index <= 10) {
            return Socket::HookVerdict::Hold;
        }
        return Socket::HookVerdict::Send;
    });
    const QByteArray message = pattern(40 * 1452);
    _a->socket->writePacketList(listOf(message, true, true), _b->address());
    if (reorder) {
        QTRY_VERIFY(dataPackets.load() >= 10);
        _a->socket->releaseHeldDatagrams(true);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_b->messageParts.size(), size_t(40), 20000);
    QCOMPARE(_b->messageBytes(), message);
    if (dropEvery) {
        QVERIFY(_a->socket->findOrCreateConnection(_b->address())->currentStats().retransmittedPackets > 0);
    }
}

void SocketTests::newHandshakeFailsPendingMessages() {
    // The last part of a two-part message never leaves; then the sender restarts.
    _a->socket->setDatagramHook([](const char* data, qint64 size, const SockAddr&) {
        if (isDataPacket(data, size) && size > 12) {
            uint32_t positionWord = 0;
            memcpy(&positionWord, data + 4, 4);
            if ((positionWord >> 30) == Packet::LAST) {
                return Socket::HookVerdict::Drop;
            }
        }
        return Socket::HookVerdict::Send;
    });
    _a->socket->writePacketList(listOf(pattern(2000), true, true), _b->address());
    QTRY_COMPARE(_b->messageParts.size(), size_t(1));
    const Packet::MessageNumber messageNumber = _b->messageParts[0]->getMessageNumber();

    const quint16 port = _a->socket->localPort(SocketType::UDP);
    _a->reset(port);
    auto packet = Packet::create(-1, true);
    packet->write("after restart");
    _a->socket->writePacket(std::move(packet), _b->address());
    QTRY_COMPARE(_b->packets.size(), size_t(1));
    QCOMPARE(_b->failures, std::vector<Packet::MessageNumber>({messageNumber}));
}

void SocketTests::dataBeforeHandshakeAsksForOne() {
    auto first = Packet::create(-1, true);
    _a->socket->writePacket(std::move(first), _b->address());
    QTRY_COMPARE(_b->packets.size(), size_t(1));

    // The receiver restarts and forgets the handshake; the sender's next data is refused with
    // a HandshakeRequest, after which a fresh handshake gets data through again.
    const quint16 port = _b->socket->localPort(SocketType::UDP);
    _b->reset(port);
    QSignalSpy requestComplete(_b->socket.get(), &Socket::clientHandshakeRequestComplete);
    for (int i = 0; i < 3 && _b->packets.empty(); ++i) {
        auto packet = Packet::create(-1, true);
        packet->write("again");
        _a->socket->writePacket(std::move(packet), _b->address());
        QTest::qWait(300);
    }
    QTRY_VERIFY(requestComplete.count() >= 1);
    QTRY_VERIFY(!_b->packets.empty());
}

void SocketTests::malformedDatagramsAreCounted_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("one byte") << QByteArray::fromHex("01");
    QTest::newRow("three bytes") << QByteArray::fromHex("010000");
    QTest::newRow("message flag, short") << QByteArray::fromHex("0100002011223344");
    QTest::newRow("Handshake without its number") << QByteArray::fromHex("00000180");
    QTest::newRow("Handshake, short number") << QByteArray::fromHex("000001800102");
}

void SocketTests::malformedDatagramsAreCounted() {
    QFETCH(QByteArray, datagram);
    QUdpSocket raw;
    QVERIFY(raw.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const SockAddr rawAddress(SocketType::UDP, QHostAddress::LocalHost, raw.localPort());
    // Known to the socket so that control packets reach a connection.
    auto* connection = _b->socket->findOrCreateConnection(rawAddress);
    raw.writeDatagram(datagram, QHostAddress::LocalHost, _b->socket->localPort(SocketType::UDP));
    QTRY_COMPARE(connection->currentStats().malformedPackets, uint32_t(1));
    QCOMPARE(_b->socket->getMalformedDatagramCount(), quint64(datagram.size() < 12 && !(datagram[3] & 0x80)));
    QVERIFY(_b->packets.empty());
    QVERIFY(!connection->hasReceivedHandshake());
}

void SocketTests::unfilteredHandlerBypassesParsing() {
    QUdpSocket raw;
    QVERIFY(raw.bind(QHostAddress(QHostAddress::LocalHost), 0));
    std::vector<QByteArray> seen;
    _b->socket->addUnfilteredHandler(SockAddr(SocketType::UDP, QHostAddress::LocalHost, raw.localPort()),
                                     [&seen](std::unique_ptr<BasePacket> packet) {
                                         seen.emplace_back(packet->getData(), int(packet->getDataSize()));
                                     });
    raw.writeDatagram(QByteArray::fromHex("00000180ff"), QHostAddress::LocalHost,
                      _b->socket->localPort(SocketType::UDP));
    QTRY_COMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0].toHex(), QByteArray("00000180ff"));
    QVERIFY(!_b->socket->hasConnection(SockAddr(SocketType::UDP, QHostAddress::LocalHost, raw.localPort())));
}

void SocketTests::pendingMessagesAreCapped() {
    zorb::test::LogCapture log;
    Connection::ReassemblyLimits limits;
    limits.maxMessages = 2;
    Connection::setReassemblyLimits(limits);
    // Unreliable message parts whose first parts never arrive: every message stays pending.
    QUdpSocket raw;
    QVERIFY(raw.bind(QHostAddress(QHostAddress::LocalHost), 0));
    for (uint32_t messageNumber = 1; messageNumber <= 3; ++messageNumber) {
        auto part = Packet::create(-1, false, true);
        part->writeMessageNumber(messageNumber, Packet::MIDDLE, 1);
        part->write(pattern(100));
        raw.writeDatagram(part->getData(), part->getDataSize(), QHostAddress::LocalHost,
                          _b->socket->localPort(SocketType::UDP));
    }
    QTRY_COMPARE(_b->failures.size(), size_t(1));
    QCOMPARE(_b->failures[0], Packet::MessageNumber(1));
    auto* connection =
        _b->socket->findOrCreateConnection(SockAddr(SocketType::UDP, QHostAddress::LocalHost, raw.localPort()));
    QCOMPARE(connection->pendingMessageCount(), size_t(2));
    QCOMPARE(connection->currentStats().droppedPendingMessages, uint32_t(1));
    QVERIFY(log.texts().join('\n').contains("Dropping partly received message"));
}

void SocketTests::emptyListAndUnboundWrites() {
    zorb::test::LogCapture log;
    QCOMPARE(_a->socket->writePacketList(PacketList::create(0), _b->address()), qint64(0));
    QVERIFY(log.texts().contains("Trying to send packet list with 0 packets, bailing."));
    Socket unbound(nullptr, false);
    QCOMPARE(unbound.writeDatagram(QByteArray("x"), _b->address()), qint64(-1));
}

} // namespace udt

ZORB_TEST_MAIN(udt::SocketTests)
#include "SocketTests.moc"
