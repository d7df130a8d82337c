// Message assembly and dispatch: direct and queued handlers, deliver-pending, failures, lost handlers.

#include <atomic>
#include <cstring>

#include <QtCore/QThread>
#include <QtTest/QtTest>

#include "NLPacket.h"
#include "Node.h"
#include "PacketReceiver.h"
#include "ReceivedMessage.h"
#include "TestHome.h"

namespace {

const SockAddr SENDER(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 40100);

std::unique_ptr<udt::Packet> received(const NLPacket& packet, const SockAddr& sender = SENDER) {
    const qint64 size = packet.getDataSize();
    std::unique_ptr<char[]> buffer(new char[size_t(size)]);
    memcpy(buffer.get(), packet.getData(), size_t(size));
    return udt::Packet::fromReceivedPacket(std::move(buffer), size, sender);
}

std::unique_ptr<udt::Packet> single(PacketType type, const QByteArray& payload, NLPacket::LocalID source = 0) {
    auto packet = NLPacket::create(type);
    packet->writeSourceID(source);
    packet->write(payload);
    return received(*packet);
}

std::unique_ptr<udt::Packet> part(PacketType type, const QByteArray& payload, udt::Packet::MessageNumber number,
                                  udt::Packet::PacketPosition position, uint32_t partNumber) {
    auto packet = NLPacket::create(type, -1, true, true);
    packet->write(payload);
    packet->writeMessageNumber(number, position, partNumber);
    return received(*packet);
}

// A message in parts: FIRST, MIDDLE..., LAST.
void feedParts(PacketReceiver& receiver, PacketType type, const QList<QByteArray>& payloads,
               udt::Packet::MessageNumber number) {
    for (int i = 0; i < payloads.size(); ++i) {
        const auto position =
            i == 0 ? udt::Packet::FIRST : (i == payloads.size() - 1 ? udt::Packet::LAST : udt::Packet::MIDDLE);
        receiver.receiveMessagePart(part(type, payloads[i], number, position, uint32_t(i)));
    }
}

class Listener : public QObject {
    Q_OBJECT
public:
    void handleUnsourced(QSharedPointer<ReceivedMessage> message) {
        QMutexLocker locker(&mutex);
        messages.append(message);
        threads.append(QThread::currentThread());
        nodes.append(SharedNodePointer());
    }
    void handleSourced(QSharedPointer<ReceivedMessage> message, SharedNodePointer node) {
        QMutexLocker locker(&mutex);
        messages.append(message);
        threads.append(QThread::currentThread());
        nodes.append(node);
    }
    int count() {
        QMutexLocker locker(&mutex);
        return messages.size();
    }

    QMutex mutex;
    QList<QSharedPointer<ReceivedMessage>> messages;
    QList<QThread*> threads;
    QList<SharedNodePointer> nodes;
};

// Counts log lines holding a text, whatever their category's filter says.
class LogCounter {
public:
    explicit LogCounter(const QString& text) {
        _text = text;
        _count = 0;
        QLoggingCategory::setFilterRules("zorb.networking.debug=true");
        _previous = qInstallMessageHandler(&LogCounter::handle);
    }
    ~LogCounter() {
        qInstallMessageHandler(_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    int count() const { return _count.load(); }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(_text)) {
            ++_count;
        }
    }
    static QString _text;
    static std::atomic<int> _count;
    QtMessageHandler _previous;
};
QString LogCounter::_text;
std::atomic<int> LogCounter::_count{0};

} // namespace

class PacketReceiverTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void singlePacketDeliveredOnce();
    void sourcedHandlerGetsNode();
    void messagePartsWaitForCompletion();
    void deliverPendingGetsFirstPart();
    void progressEveryFiftyParts();
    void unregisteredTypeWarnsOnce();
    void sourcedHandlerForUnsourcedTypeRefused();
    void dropFlagSparesMessageParts();
    void failedMessage();
    void queuedAndImmediateThreads();
    void messageGrowsWhileRead();
    void listenerDeletedWhileQueued();
    void reads_data();
    void reads();
};

void PacketReceiverTests::singlePacketDeliveredOnce() {
    PacketReceiver receiver;
    Listener listener;
    QVERIFY(receiver.registerListener(
        PacketType::DomainList, PacketReceiver::makeUnsourcedListenerReference(&listener, &Listener::handleUnsourced)));
    receiver.receivePacket(single(PacketType::DomainList, "hello"));
    QCOMPARE(listener.count(), 1);
    const auto message = listener.messages.first();
    QCOMPARE(message->getMessage(), QByteArray("hello"));
    QVERIFY(message->isComplete());
    QCOMPARE(message->getType(), PacketType::DomainList);
    QCOMPARE(message->getSenderSockAddr(), SENDER);
    QCOMPARE(message->getNumPackets(), qint64(1));
    QCOMPARE(receiver.pendingMessageCount(), 0);
    // Messages travel through queued calls and convert to their object.
    QCOMPARE(QVariant::fromValue(message).value<QObject*>(), static_cast<QObject*>(message.data()));
}

void PacketReceiverTests::sourcedHandlerGetsNode() {
    PacketReceiver receiver;
    auto node = SharedNodePointer::create(QUuid::createUuid(), NodeType::MessagesMixer, SockAddr(), SockAddr());
    receiver.setNodeLookup([node](NLPacket::LocalID id) { return id == 9 ? node : SharedNodePointer(); });
    Listener listener;
    receiver.registerListener(PacketType::MessagesData,
                              PacketReceiver::makeSourcedListenerReference(&listener, &Listener::handleSourced));
    receiver.receivePacket(single(PacketType::MessagesData, "x", 9));
    receiver.receivePacket(single(PacketType::MessagesData, "y", 10));
    QCOMPARE(listener.count(), 2);
    QCOMPARE(listener.nodes[0], node);
    QCOMPARE(listener.messages[0]->getSourceID(), NLPacket::LocalID(9));
    QVERIFY(listener.nodes[1].isNull());
}

void PacketReceiverTests::messagePartsWaitForCompletion() {
    PacketReceiver receiver;
    Listener listener;
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(&listener, &Listener::handleUnsourced));
    receiver.receiveMessagePart(part(PacketType::DomainList, "a", 5, udt::Packet::FIRST, 0));
    receiver.receiveMessagePart(part(PacketType::DomainList, "b", 5, udt::Packet::MIDDLE, 1));
    QCOMPARE(listener.count(), 0);
    QCOMPARE(receiver.pendingMessageCount(), 1);
    // Another sender's message with the same number is kept apart.
    receiver.receiveMessagePart(received(
        *[] {
            auto packet = NLPacket::create(PacketType::DomainList, -1, true, true);
            packet->write("z");
            packet->writeMessageNumber(5, udt::Packet::FIRST, 0);
            return packet;
        }(),
        SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 40101)));
    QCOMPARE(receiver.pendingMessageCount(), 2);
    receiver.receiveMessagePart(part(PacketType::DomainList, "c", 5, udt::Packet::LAST, 2));
    QCOMPARE(listener.count(), 1);
    QCOMPARE(listener.messages.first()->getMessage(), QByteArray("abc"));
    QCOMPARE(listener.messages.first()->getNumPackets(), qint64(3));
    QCOMPARE(receiver.pendingMessageCount(), 1);
}

void PacketReceiverTests::deliverPendingGetsFirstPart() {
    PacketReceiver receiver;
    Listener listener;
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(&listener, &Listener::handleUnsourced),
                              true);
    receiver.receiveMessagePart(part(PacketType::DomainList, "a", 7, udt::Packet::FIRST, 0));
    QCOMPARE(listener.count(), 1);
    auto message = listener.messages.first();
    QVERIFY(!message->isComplete());
    QSignalSpy completed(message.data(), &ReceivedMessage::completed);
    receiver.receiveMessagePart(part(PacketType::DomainList, "b", 7, udt::Packet::MIDDLE, 1));
    receiver.receiveMessagePart(part(PacketType::DomainList, "c", 7, udt::Packet::LAST, 2));
    QCOMPARE(listener.count(), 1);
    QCOMPARE(completed.count(), 1);
    QVERIFY(message->isComplete() && !message->isFailed());
    QCOMPARE(message->getMessage(), QByteArray("abc"));
    QCOMPARE(receiver.pendingMessageCount(), 0);
}

void PacketReceiverTests::progressEveryFiftyParts() {
    PacketReceiver receiver;
    Listener listener;
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(&listener, &Listener::handleUnsourced),
                              true);
    QList<QByteArray> parts;
    for (int i = 0; i < 100; ++i) {
        parts.append(QByteArray(10, char('a' + i % 26)));
    }
    receiver.receiveMessagePart(part(PacketType::DomainList, parts[0], 1, udt::Packet::FIRST, 0));
    QSignalSpy progress(listener.messages.first().data(), &ReceivedMessage::progress);
    for (int i = 1; i < 100; ++i) {
        receiver.receiveMessagePart(
            part(PacketType::DomainList, parts[i], 1, i == 99 ? udt::Packet::LAST : udt::Packet::MIDDLE, uint32_t(i)));
    }
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toLongLong(), 500LL);
    QCOMPARE(progress.at(1).at(0).toLongLong(), 1000LL);
}

void PacketReceiverTests::unregisteredTypeWarnsOnce() {
    PacketReceiver receiver;
    LogCounter log("No listener found for packet type");
    receiver.receivePacket(single(PacketType::DomainList, "a"));
    receiver.receivePacket(single(PacketType::DomainList, "b"));
    QCOMPARE(log.count(), 1);
}

void PacketReceiverTests::sourcedHandlerForUnsourcedTypeRefused() {
    PacketReceiver receiver;
    Listener first;
    Listener second;
    QVERIFY(receiver.registerListener(
        PacketType::DomainList, PacketReceiver::makeUnsourcedListenerReference(&first, &Listener::handleUnsourced)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("FAILED to Register a packet listener"));
    QVERIFY(!receiver.registerListener(
        PacketType::DomainList, PacketReceiver::makeSourcedListenerReference(&second, &Listener::handleSourced)));
    receiver.receivePacket(single(PacketType::DomainList, "a"));
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 0);

    // Re-registering replaces, with a warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("will remove a previously registered listener"));
    QVERIFY(receiver.registerListener(
        PacketType::DomainList, PacketReceiver::makeUnsourcedListenerReference(&second, &Listener::handleUnsourced)));
    receiver.receivePacket(single(PacketType::DomainList, "b"));
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 1);
}

void PacketReceiverTests::dropFlagSparesMessageParts() {
    PacketReceiver receiver;
    Listener listener;
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(&listener, &Listener::handleUnsourced));
    receiver.setShouldDropPackets(true);
    receiver.receivePacket(single(PacketType::DomainList, "a"));
    QCOMPARE(listener.count(), 0);
    feedParts(receiver, PacketType::DomainList, {"x", "y"}, 3);
    QCOMPARE(listener.count(), 1);
    QCOMPARE(listener.messages.first()->getMessage(), QByteArray("xy"));
}

void PacketReceiverTests::failedMessage() {
    PacketReceiver receiver;
    Listener listener;
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(&listener, &Listener::handleUnsourced),
                              true);
    receiver.receiveMessagePart(part(PacketType::DomainList, "a", 11, udt::Packet::FIRST, 0));
    auto message = listener.messages.first();
    QSignalSpy completed(message.data(), &ReceivedMessage::completed);
    receiver.failPendingMessage(SENDER, 12);
    QCOMPARE(completed.count(), 0);
    receiver.failPendingMessage(SENDER, 11);
    QCOMPARE(completed.count(), 1);
    QVERIFY(message->isFailed() && message->isComplete());
    QCOMPARE(receiver.pendingMessageCount(), 0);
    receiver.failPendingMessage(SENDER, 11);
    QCOMPARE(completed.count(), 1);
}

void PacketReceiverTests::queuedAndImmediateThreads() {
    PacketReceiver receiver;
    QThread worker;
    worker.start();
    Listener queued;
    Listener immediate;
    queued.moveToThread(&worker);
    immediate.moveToThread(&worker);
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(&queued, &Listener::handleUnsourced));
    QVERIFY(receiver.registerImmediateListener(
        PacketType::DomainServerPathResponse,
        PacketReceiver::makeUnsourcedListenerReference(&immediate, &Listener::handleUnsourced)));

    receiver.receivePacket(single(PacketType::DomainServerPathResponse, "now"));
    QCOMPARE(immediate.count(), 1);
    QCOMPARE(immediate.threads.first(), QThread::currentThread());

    receiver.receivePacket(single(PacketType::DomainList, "later"));
    QTRY_COMPARE_WITH_TIMEOUT(queued.count(), 1, 5000);
    QCOMPARE(queued.threads.first(), &worker);

    worker.quit();
    QVERIFY(worker.wait(5000));
}

void PacketReceiverTests::messageGrowsWhileRead() {
    PacketReceiver receiver;
    QThread worker;
    worker.start();
    Listener listener;
    listener.moveToThread(&worker);
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(&listener, &Listener::handleUnsourced),
                              true);
    receiver.receiveMessagePart(part(PacketType::DomainList, QByteArray(100, 'a'), 21, udt::Packet::FIRST, 0));
    QTRY_COMPARE_WITH_TIMEOUT(listener.count(), 1, 5000);
    QSharedPointer<ReceivedMessage> message;
    {
        QMutexLocker locker(&listener.mutex);
        message = listener.messages.first();
    }

    // The worker reads whatever has arrived while this thread appends the rest.
    QByteArray readBack;
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(&listener, [&] {
        while (true) {
            const bool complete = message->isComplete();
            const qint64 left = message->getBytesLeftToRead();
            char chunk[64];
            const qint64 count = message->read(chunk, std::min<qint64>(left, sizeof(chunk)));
            readBack.append(chunk, int(count));
            if (complete && message->getBytesLeftToRead() == 0) {
                break;
            }
            QThread::yieldCurrentThread();
        }
        done = true;
    });
    for (uint32_t i = 1; i < 40; ++i) {
        receiver.receiveMessagePart(part(PacketType::DomainList, QByteArray(100, char('a' + i % 26)), 21,
                                         i == 39 ? udt::Packet::LAST : udt::Packet::MIDDLE, i));
    }
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    QCOMPARE(readBack.size(), 4000);
    QCOMPARE(readBack, message->getMessage());
    worker.quit();
    QVERIFY(worker.wait(5000));
}

void PacketReceiverTests::listenerDeletedWhileQueued() {
    PacketReceiver receiver;
    QThread worker;
    auto* listener = new Listener;
    listener->moveToThread(&worker);
    receiver.registerListener(PacketType::DomainList,
                              PacketReceiver::makeUnsourcedListenerReference(listener, &Listener::handleUnsourced));
    // Queued to a thread that isn't running yet, then the handler goes away.
    receiver.receivePacket(single(PacketType::DomainList, "a"));
    delete listener;
    worker.start();
    QCoreApplication::processEvents();

    LogCounter log("has been destroyed. Removing from listener map.");
    receiver.receivePacket(single(PacketType::DomainList, "b"));
    QCOMPARE(log.count(), 1);
    // The entry is gone, so the next message finds no listener at all.
    LogCounter missing("No listener found for packet type");
    receiver.receivePacket(single(PacketType::DomainList, "c"));
    QCOMPARE(missing.count(), 1);
    worker.quit();
    QVERIFY(worker.wait(5000));
}

void PacketReceiverTests::reads_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("position");
    QTest::newRow("whole string") << QByteArray("\x03\x00\x00\x00"
                                                "abcZ",
                                                8)
                                  << "abc" << qint64(7);
    QTest::newRow("empty string") << QByteArray("\x00\x00\x00\x00", 4) << "" << qint64(4);
    QTest::newRow("length past end") << QByteArray("\x09\x00\x00\x00"
                                                   "ab",
                                                   6)
                                     << "" << qint64(6);
    QTest::newRow("huge length") << QByteArray("\xff\xff\xff\xff"
                                               "ab",
                                               6)
                                 << "" << qint64(6);
    QTest::newRow("short count") << QByteArray("\x01\x00", 2) << "" << qint64(2);
}

void PacketReceiverTests::reads() {
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QFETCH(qint64, position);
    auto packet = NLPacket::create(PacketType::DomainList);
    packet->write(data);
    auto nlPacket = NLPacket::fromBase(received(*packet));
    ReceivedMessage message(*nlPacket);
    QCOMPARE(message.readString(), expected);
    QCOMPARE(message.getPosition(), position);
    QVERIFY(message.readWithoutCopy(100).size() <= 1);

    // Sized reads stop at the end; the copying read counts only what it copied.
    message.seek(0);
    QCOMPARE(message.read(qint64(data.size() + 10)), data);
    QCOMPARE(message.getBytesLeftToRead(), qint64(0));
    message.seek(1);
    char buffer[16] = {};
    QCOMPARE(message.read(buffer, 16), qint64(data.size() - 1));
    QCOMPARE(message.getPosition(), qint64(data.size()));
    message.seek(0);
    QCOMPARE(message.readHead(2), data.left(2));
}

ZORB_TEST_MAIN(PacketReceiverTests)
#include "PacketReceiverTests.moc"
