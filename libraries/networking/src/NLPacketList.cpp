#include "NLPacketList.h"

std::unique_ptr<NLPacketList> NLPacketList::create(PacketType packetType, QByteArray extendedHeader, bool isReliable,
                                                   bool isOrdered) {
    std::unique_ptr<NLPacketList> packetList(new NLPacketList(packetType, extendedHeader, isReliable, isOrdered));
    packetList->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return packetList;
}

NLPacketList::NLPacketList(PacketType packetType, QByteArray extendedHeader, bool isReliable, bool isOrdered)
    : PacketList(static_cast<uint8_t>(packetType), extendedHeader, isReliable, isOrdered) {}

std::unique_ptr<udt::Packet> NLPacketList::createPacket() {
    return NLPacket::create(getType(), -1, isReliable(), isOrdered());
}
