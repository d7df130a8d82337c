// Control packets from the network: the header word and the 32-bit payload reads must never run
// past the datagram.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "udt/ControlPacket.h"
#include "udt/SequenceNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    memcpy(buffer.get(), data, size);
    auto packet = udt::ControlPacket::fromReceivedPacket(std::move(buffer), static_cast<qint64>(size), SockAddr());
    if (!packet) {
        return 0;
    }
    udt::SequenceNumber::UType value = 0;
    while (packet->readPrimitive(&value) == sizeof(value)) {
        udt::SequenceNumber number(value);
        (void)(number + 1);
    }
    return 0;
}
