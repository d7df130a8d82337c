#pragma once

// A node-layer packet: a transport data packet whose payload starts with the node-layer header.
//
// Wire layout, H = transport header size (4, or 12 for a message part); integers little-endian:
//
//   H        1 byte    packet type (PacketHeaders.h)
//   H + 1    1 byte    version of that type
//   H + 2    2 bytes   source ID, the sender's local ID         sourced types only
//   H + 4   16 bytes   HMAC-MD5 of the payload                  sourced types outside the unverified set
//   H + 2, H + 4 or H + 20: payload
//
// The HMAC covers the payload only: type, version and source ID are not authenticated.

#include <memory>

#include "PacketHeaders.h"
#include "udt/Packet.h"

class HMACAuth;

class NLPacket : public udt::Packet {
    Q_OBJECT
public:
    using LocalID = uint16_t;

    static constexpr int NUM_BYTES_LOCALID = sizeof(LocalID);
    static constexpr int NUM_BYTES_MD5_HASH = 16;
    static constexpr qint64 TYPE_OFFSET = 0;
    static constexpr qint64 VERSION_OFFSET = 1;
    static constexpr qint64 SOURCE_ID_OFFSET = 2;
    static constexpr qint64 HASH_OFFSET = 4;
    static constexpr qint64 VERIFIED_HEADER_SIZE = HASH_OFFSET + NUM_BYTES_MD5_HASH;

    static std::unique_ptr<NLPacket> create(PacketType type, qint64 size = -1, bool isReliable = false,
                                            bool isPartOfMessage = false, PacketVersion version = 0);
    // Null when the datagram is too short for the headers it announces.
    static std::unique_ptr<NLPacket> fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                        const SockAddr& senderSockAddr);
    // Null, and the packet dropped, when its payload is too short for the node-layer header.
    static std::unique_ptr<NLPacket> fromBase(std::unique_ptr<udt::Packet> packet);
    static std::unique_ptr<NLPacket> createCopy(const NLPacket& other);

    static int localHeaderSize(PacketType type);
    static int totalHeaderSize(PacketType type, bool isPartOfMessage = false);
    static int maxPayloadSize(PacketType type, bool isPartOfMessage = false);

    // Whether the packet's bytes hold the whole node-layer header of the type in it.
    static bool hasValidHeader(const udt::Packet& packet);
    // Raw header reads for the receive check, before an NLPacket exists; each returns 0 or an empty
    // array when the packet is too short for the field.
    static PacketType typeInHeader(const udt::Packet& packet);
    static PacketVersion versionInHeader(const udt::Packet& packet);
    static LocalID sourceIDInHeader(const udt::Packet& packet);
    static QByteArray verificationHashInHeader(const udt::Packet& packet);
    static QByteArray computeVerificationHash(const udt::Packet& packet, HMACAuth& hash);

    // Datagrams refused by the node layer for being too short, since the process started.
    static quint64 malformedPacketCount();

    PacketType getType() const { return _type; }
    void setType(PacketType type);
    PacketVersion getVersion() const { return _version; }
    void setVersion(PacketVersion version);
    LocalID getSourceID() const { return _sourceID; }

    void writeSourceID(LocalID sourceID) const;
    void writeVerificationHash(HMACAuth& hmacAuth) const;

protected:
    NLPacket(PacketType type, qint64 size = -1, bool isReliable = false, bool isPartOfMessage = false,
             PacketVersion version = 0);
    NLPacket(std::unique_ptr<udt::Packet> packet);
    NLPacket(const NLPacket& other);

private:
    void readType();
    void readVersion();
    void readSourceID();
    static void countMalformed();

    PacketType _type;
    PacketVersion _version;
    mutable LocalID _sourceID{0};
};

Q_DECLARE_METATYPE(NLPacket*)
