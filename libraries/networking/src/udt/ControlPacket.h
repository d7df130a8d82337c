#pragma once

// A control packet of the connection protocol: one header word, then the control payload.
//
// Wire layout, word little-endian:
//
//   offset 0, 32 bits:   bit 31     control bit, 1
//                        bits 16-30 control type (15 bits)
//                        bits 0-15  zero
//   offset 4:            payload; ACK, Handshake and HandshakeACK carry one 32-bit sequence
//                        number, HandshakeRequest nothing

#include <memory>

#include "BasePacket.h"

namespace udt {

class ControlPacket : public BasePacket {
    Q_OBJECT
public:
    using ControlBitAndType = uint32_t;

    enum Type : uint16_t { ACK = 0, Handshake = 1, HandshakeACK = 2, HandshakeRequest = 3 };

    static constexpr int TYPE_OFFSET = 16;
    static constexpr uint32_t TYPE_MASK = 0x7FFFu << TYPE_OFFSET;

    static std::unique_ptr<ControlPacket> create(Type type, qint64 size = -1);
    // Null when the datagram is shorter than the header word or is not a control packet.
    static std::unique_ptr<ControlPacket> fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                             const SockAddr& senderSockAddr);

    static int totalHeaderSize() { return sizeof(ControlBitAndType); }
    static int maxPayloadSize() { return MAX_PACKET_SIZE - totalHeaderSize(); }

    Type getType() const { return _type; }
    void setType(Type type);

private:
    ControlPacket(Type type, qint64 size);
    ControlPacket(std::unique_ptr<char[]> data, qint64 size, const SockAddr& senderSockAddr);

    void writeType();

    Type _type;
};

} // namespace udt
