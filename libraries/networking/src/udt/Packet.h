#pragma once

// A data packet of the transport: the 32-bit header word, two more words when it is one part of a
// multi-packet message, then the payload.
//
// Wire layout, words little-endian:
//
//   offset 0, 32 bits:   bit 31     control bit, 0 for a data packet
//                        bit 30     reliable
//                        bit 29     part of message (the two words below follow)
//                        bits 27-28 obfuscation level 0-3
//                        bits 0-26  sequence number
//   offset 4, 32 bits:   bits 30-31 packet position (0 only, 1 last, 2 first, 3 middle)
//                        bits 0-29  message number
//   offset 8, 32 bits:   message part number, 0 for the first part
//
// Everything after the header is scrambled with the level's obfuscation key (Packet.cpp).

#include <memory>

#include "BasePacket.h"
#include "SequenceNumber.h"

namespace udt {

class Packet : public BasePacket {
    Q_OBJECT
public:
    using MessageNumber = uint32_t;
    using MessagePartNumber = uint32_t;

    enum PacketPosition : uint8_t { ONLY = 0x0, LAST = 0x1, FIRST = 0x2, MIDDLE = 0x3 };
    enum ObfuscationLevel : uint8_t {
        NoObfuscation = 0x0,
        ObfuscationL1 = 0x1,
        ObfuscationL2 = 0x2,
        ObfuscationL3 = 0x3
    };

    static constexpr uint32_t CONTROL_BIT_MASK = uint32_t(1) << 31;
    static constexpr uint32_t RELIABILITY_BIT_MASK = uint32_t(1) << 30;
    static constexpr uint32_t MESSAGE_BIT_MASK = uint32_t(1) << 29;
    static constexpr int OBFUSCATION_LEVEL_OFFSET = 27;
    static constexpr uint32_t OBFUSCATION_LEVEL_MASK = uint32_t(0x3) << OBFUSCATION_LEVEL_OFFSET;
    static constexpr uint32_t SEQUENCE_NUMBER_MASK = SequenceNumber::MAX;
    static constexpr int PACKET_POSITION_OFFSET = 30;
    static constexpr uint32_t PACKET_POSITION_MASK = uint32_t(0x3) << PACKET_POSITION_OFFSET;
    static constexpr uint32_t MESSAGE_NUMBER_MASK = ~PACKET_POSITION_MASK;

    static std::unique_ptr<Packet> create(qint64 size = -1, bool isReliable = false, bool isPartOfMessage = false);
    // Null when the datagram is shorter than the header it announces.
    static std::unique_ptr<Packet> fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                      const SockAddr& senderSockAddr);
    static std::unique_ptr<Packet> createCopy(const Packet& other);

    // Whether size bytes hold a whole data-packet header; a control packet never does.
    static bool hasValidHeader(const char* data, qint64 size);

    static int totalHeaderSize(bool isPartOfMessage = false) { return isPartOfMessage ? 12 : 4; }
    static int maxPayloadSize(bool isPartOfMessage = false) {
        return MAX_PACKET_SIZE - totalHeaderSize(isPartOfMessage);
    }

    bool isPartOfMessage() const { return _isPartOfMessage; }
    bool isReliable() const { return _isReliable; }
    void setReliable(bool reliable) {
        _isReliable = reliable;
        writeHeader();
    }
    ObfuscationLevel getObfuscationLevel() const { return _obfuscationLevel; }
    SequenceNumber getSequenceNumber() const { return _sequenceNumber; }
    MessageNumber getMessageNumber() const { return _messageNumber; }
    PacketPosition getPacketPosition() const { return _packetPosition; }
    MessagePartNumber getMessagePartNumber() const { return _messagePartNumber; }

    void writeMessageNumber(MessageNumber messageNumber, PacketPosition position, MessagePartNumber messagePartNumber);
    void writeSequenceNumber(SequenceNumber sequenceNumber) const;
    // Re-scrambles everything after the header from the current level's key to the new one's.
    void obfuscate(ObfuscationLevel level);

    // XORs size bytes with the key, byte i with key byte (i mod 8), the key taken little-endian.
    static void obfuscateBytes(char* data, qint64 size, uint64_t key);
    static uint64_t obfuscationKey(ObfuscationLevel level);

protected:
    Packet(qint64 size, bool isReliable = false, bool isPartOfMessage = false);
    Packet(std::unique_ptr<char[]> data, qint64 size, const SockAddr& senderSockAddr);
    Packet(const Packet& other);
    Packet(Packet&& other);

private:
    void copyMembers(const Packet& other);
    void readHeader() const;
    void writeHeader() const;

    // Header fields are cached here and mirrored into the buffer by writeHeader.
    mutable bool _isReliable{false};
    mutable bool _isPartOfMessage{false};
    mutable ObfuscationLevel _obfuscationLevel{NoObfuscation};
    mutable SequenceNumber _sequenceNumber;
    mutable PacketPosition _packetPosition{ONLY};
    mutable MessageNumber _messageNumber{0};
    mutable MessagePartNumber _messagePartNumber{0};
    // Bytes reserved for the transport header when the buffer was laid out: 4 or 12.
    int _reservedHeaderSize{4};
};

} // namespace udt

Q_DECLARE_METATYPE(udt::Packet*)
