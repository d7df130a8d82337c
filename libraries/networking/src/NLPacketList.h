#pragma once

// A packet list whose every packet is a node-layer packet of the list's type.

#include "NLPacket.h"
#include "udt/PacketList.h"

class NLPacketList : public udt::PacketList {
    Q_OBJECT
public:
    static std::unique_ptr<NLPacketList> create(PacketType packetType, QByteArray extendedHeader = QByteArray(),
                                                bool isReliable = false, bool isOrdered = false);

    PacketType getType() const { return static_cast<PacketType>(_packetType); }
    qint64 maxPayloadSize() const override { return NLPacket::maxPayloadSize(getType(), isOrdered()); }

private:
    NLPacketList(PacketType packetType, QByteArray extendedHeader, bool isReliable, bool isOrdered);
    std::unique_ptr<udt::Packet> createPacket() override;
};
