#pragma once

// One message of any length written like a stream into transport data packets of the largest
// size, each starting with the same extended header. Ordered lists become the numbered parts of
// one message; unordered lists are independent packets and never split one write across two.

#include <list>
#include <memory>

#include "../ExtendedIODevice.h"
#include "Packet.h"

namespace udt {

class PacketList : public ExtendedIODevice {
    Q_OBJECT
public:
    using MessageNumber = uint32_t;

    static std::unique_ptr<PacketList> create(uint8_t packetType, QByteArray extendedHeader = QByteArray(),
                                              bool isReliable = false, bool isOrdered = false);
    ~PacketList() override;

    uint8_t getType() const { return _packetType; }
    bool isReliable() const { return _isReliable; }
    bool isOrdered() const { return _isOrdered; }
    const QByteArray& getExtendedHeader() const { return _extendedHeader; }

    size_t getNumPackets() const { return _packets.size() + (_currentPacket ? 1 : 0); }
    // Payload bytes of every packet, the open one included.
    size_t getDataSize() const;
    size_t getMessageSize() const { return getDataSize(); }

    qint64 writeString(const QString& string);

    // Closes the open packet; with sendEmptyPacket, an empty list still gets one packet.
    void closeCurrentPacket(bool sendEmptyPacket = false);

    // A block written between these two calls stays in one packet of an unordered list.
    void startSegment();
    void endSegment();

    // Numbers the closed packets of an ordered list as the parts of one message.
    void preparePackets(MessageNumber messageNumber);
    std::unique_ptr<Packet> takeFront();
    std::list<std::unique_ptr<Packet>>& packets() { return _packets; }

    bool isSequential() const override { return false; }
    qint64 size() const override;

    virtual qint64 maxPayloadSize() const { return Packet::maxPayloadSize(_isOrdered); }

protected:
    PacketList(uint8_t packetType, QByteArray extendedHeader, bool isReliable, bool isOrdered);

    virtual std::unique_ptr<Packet> createPacket();
    std::unique_ptr<Packet> createPacketWithExtendedHeader();

    qint64 readData(char* data, qint64 maxSize) override { return 0; }
    qint64 writeData(const char* data, qint64 maxSize) override;

    uint8_t _packetType;
    std::list<std::unique_ptr<Packet>> _packets;

private:
    bool _isOrdered{false};
    bool _isReliable{false};
    std::unique_ptr<Packet> _currentPacket;
    int _segmentStartIndex{-1};
    QByteArray _extendedHeader;
};

} // namespace udt

Q_DECLARE_METATYPE(udt::PacketList*)
