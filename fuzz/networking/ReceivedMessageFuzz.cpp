// Received datagrams assembled into messages and read by handlers: a run of datagrams, each led by
// a one-byte length, goes through the receiver; handlers read strings and values past any end.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QtCore/QLoggingCategory>

#include "PacketReceiver.h"

namespace {

class Reader : public QObject {
public:
    void read(QSharedPointer<ReceivedMessage> message) {
        quint32 value = 0;
        message->readHeadPrimitive(&value);
        message->seek(0);
        message->readString();
        message->readPrimitive(&value);
        message->readWithoutCopy(int(value % 64));
        message->read(qint64(value % 32));
        message->readAll();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules("zorb.networking*=false");
        return true;
    }();
    (void)quiet;
    PacketReceiver receiver;
    Reader reader;
    for (int type = 0; type < NUM_PACKET_TYPE; ++type) {
        // Half the types follow messages as they grow, the others get them whole.
        receiver.registerListener(PacketType(type),
                                  PacketReceiver::makeUnsourcedListenerReference(&reader, &Reader::read), type % 2);
    }
    const SockAddr sender(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), 40000);
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        ++at;
        std::unique_ptr<char[]> buffer(new char[length + 1]);
        memcpy(buffer.get(), data + at, length);
        at += length;
        auto packet = udt::Packet::fromReceivedPacket(std::move(buffer), qint64(length), sender);
        if (!packet) {
            continue;
        }
        const bool isPart = packet->isPartOfMessage();
        const auto number = packet->getMessageNumber();
        if (isPart) {
            receiver.receiveMessagePart(std::move(packet));
            if (length % 7 == 0) {
                receiver.failPendingMessage(sender, number);
            }
        } else {
            receiver.receivePacket(std::move(packet));
        }
    }
    return 0;
}
