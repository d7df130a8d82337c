// The receiving side of one reliable connection fed a stream of datagrams: handshakes, ACKs,
// reliable packets and message parts in any order, reassembled within the per-peer limits.
// Input: records of one length byte and that many datagram bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>

#include "udt/Connection.h"
#include "udt/ControlPacket.h"
#include "udt/Socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        QLoggingCategory::setFilterRules("*.debug=false\n*.warning=false");
        udt::Connection::ReassemblyLimits limits;
        limits.maxMessages = 4;
        limits.maxBytes = 8192;
        udt::Connection::setReassemblyLimits(limits);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;

    udt::Socket socket(nullptr, false);
    size_t delivered = 0;
    socket.setMessageHandler(
        [&delivered](std::unique_ptr<udt::Packet> packet) { delivered += packet->getPayloadSize(); });
    const SockAddr peer(SocketType::UDP, QHostAddress::LocalHost, 40102);
    udt::Connection* connection = socket.findOrCreateConnection(peer);

    size_t offset = 0;
    while (offset < size) {
        const size_t length = std::min<size_t>(data[offset], size - offset - 1);
        const uint8_t* datagram = data + offset + 1;
        offset += 1 + length;

        std::unique_ptr<char[]> buffer(new char[length + 1]);
        memcpy(buffer.get(), datagram, length);
        uint32_t firstWord = 0;
        if (length < 4) {
            continue;
        }
        memcpy(&firstWord, datagram, 4);
        if (firstWord & udt::Packet::CONTROL_BIT_MASK) {
            auto control = udt::ControlPacket::fromReceivedPacket(std::move(buffer), length, peer);
            if (control) {
                connection->processControl(std::move(control));
            }
            continue;
        }
        auto packet = udt::Packet::fromReceivedPacket(std::move(buffer), length, peer);
        if (!packet) {
            continue;
        }
        if (packet->isReliable() &&
            !connection->processReceivedSequenceNumber(packet->getSequenceNumber(), int(packet->getDataSize()),
                                                       int(packet->getPayloadSize()))) {
            continue;
        }
        if (packet->isPartOfMessage()) {
            connection->queueReceivedMessagePacket(std::move(packet));
        }
    }
    return 0;
}
