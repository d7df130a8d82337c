// Node-layer packets from the network: the node-layer header of any datagram is read within its
// bytes or the datagram is refused, and the hash check covers only what is there.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QtCore/QUuid>

#include "HMACAuth.h"
#include "NLPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HMACAuth* auth = [] {
        auto* hmac = new HMACAuth();
        hmac->setKeyFromUuid(QUuid("{6f1d2c3b-4a59-4e8f-9a7b-0c1d2e3f4a5b}"));
        return hmac;
    }();
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    memcpy(buffer.get(), data, size);
    auto transport = udt::Packet::fromReceivedPacket(std::move(buffer), static_cast<qint64>(size), SockAddr());
    if (!transport) {
        return 0;
    }
    NLPacket::typeInHeader(*transport);
    NLPacket::versionInHeader(*transport);
    NLPacket::sourceIDInHeader(*transport);
    const QByteArray inHeader = NLPacket::verificationHashInHeader(*transport);
    const QByteArray computed = NLPacket::computeVerificationHash(*transport, *auth);
    (void)(inHeader == computed);
    auto packet = NLPacket::fromBase(std::move(transport));
    if (packet) {
        packet->readAll();
    }
    return 0;
}
