// Transport data packets from the network: any datagram must parse or be refused, and the parsed
// header and payload must stay inside it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "udt/Packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    memcpy(buffer.get(), data, size);
    auto packet = udt::Packet::fromReceivedPacket(std::move(buffer), static_cast<qint64>(size), SockAddr());
    if (!packet) {
        return 0;
    }
    if (packet->getHeaderSize() + packet->getPayloadSize() > static_cast<qint64>(size)) {
        __builtin_trap();
    }
    char scratch[64];
    while (packet->read(scratch, sizeof(scratch)) > 0) {
    }
    auto copy = udt::Packet::createCopy(*packet);
    copy->obfuscate(udt::Packet::ObfuscationL2);
    return 0;
}
