#pragma once

// A datagram buffer with a header area and a payload that reads and writes like a stream.

#include <chrono>
#include <memory>

#include "../ExtendedIODevice.h"
#include "../SockAddr.h"
#include "Constants.h"

namespace udt {

using p_high_resolution_clock = std::chrono::steady_clock;

class BasePacket : public ExtendedIODevice {
    Q_OBJECT
public:
    static std::unique_ptr<BasePacket> create(qint64 size = -1);
    static std::unique_ptr<BasePacket> fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                          const SockAddr& senderSockAddr);

    static int totalHeaderSize() { return 0; }
    static int maxPayloadSize() { return MAX_PACKET_SIZE; }

    ~BasePacket() override;

    // The whole datagram, header and payload.
    char* getData() { return _packet.get(); }
    const char* getData() const { return _packet.get(); }
    qint64 getHeaderSize() const { return _payloadStart - _packet.get(); }
    qint64 getDataSize() const { return getHeaderSize() + _payloadSize; }
    qint64 getWireSize() const { return getDataSize() + UDP_IPV4_HEADER_SIZE; }

    char* getPayload() { return _payloadStart; }
    const char* getPayload() const { return _payloadStart; }
    qint64 getPayloadSize() const { return _payloadSize; }
    qint64 getPayloadCapacity() const { return _payloadCapacity; }
    qint64 bytesAvailableForWrite() const { return _payloadCapacity - pos(); }
    // Only on a packet open for writing, and never beyond the capacity.
    void setPayloadSize(qint64 payloadSize);

    const SockAddr& getSenderSockAddr() const { return _senderSockAddr; }
    void setSenderSockAddr(const SockAddr& senderSockAddr) { _senderSockAddr = senderSockAddr; }
    p_high_resolution_clock::time_point getReceiveTime() const { return _receiveTime; }
    void setReceiveTime(p_high_resolution_clock::time_point receiveTime) { _receiveTime = receiveTime; }

    // UTF-8 length as a little-endian 32-bit word, then the bytes; returns the bytes written.
    qint64 writeString(const QString& string);

    bool isSequential() const override { return false; }
    qint64 size() const override { return _payloadCapacity; }
    bool reset() override;

protected:
    BasePacket(qint64 size);
    BasePacket(std::unique_ptr<char[]> data, qint64 size, const SockAddr& senderSockAddr);
    BasePacket(const BasePacket& other);
    BasePacket(BasePacket&& other);
    BasePacket& operator=(const BasePacket&) = delete;

    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

    void advancePayloadStart(qint64 headerSize, bool shouldDecreasePayloadSize);

    qint64 _packetSize{0};
    std::unique_ptr<char[]> _packet;
    char* _payloadStart{nullptr};
    qint64 _payloadCapacity{0};
    qint64 _payloadSize{0};
    SockAddr _senderSockAddr;
    p_high_resolution_clock::time_point _receiveTime;
};

} // namespace udt
