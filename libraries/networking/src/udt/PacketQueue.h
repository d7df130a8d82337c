#pragma once

// The packets a send queue still has to send: single packets in the first channel and every
// packet list in a channel of its own, served round robin.

#include <list>
#include <memory>
#include <mutex>

#include "Packet.h"
#include "PacketList.h"

namespace udt {

class PacketQueue {
    using PacketPointer = std::unique_ptr<Packet>;
    using PacketListPointer = std::unique_ptr<PacketList>;
    using Channel = std::list<PacketPointer>;
    using Channels = std::list<Channel>;

public:
    using Mutex = std::recursive_mutex;
    using LockGuard = std::lock_guard<Mutex>;
    using MessageNumber = uint32_t;

    // After this many packets from other channels the turn goes back to the first one.
    static constexpr unsigned int MAX_PACKETS_BEFORE_FIRST_CHANNEL = 16;

    PacketQueue(MessageNumber messageNumber = 0);

    void queuePacket(PacketPointer packet);
    void queuePacketList(PacketListPointer packetList);

    bool isEmpty() const;
    PacketPointer takePacket();

    Mutex& getLock() { return _packetsLock; }
    MessageNumber getCurrentMessageNumber() const;

private:
    MessageNumber getNextMessageNumber();

    MessageNumber _currentMessageNumber{0};
    mutable Mutex _packetsLock;
    Channels _channels{1};
    Channels::iterator _currentChannel;
    unsigned int _currentIndex{0};
};

} // namespace udt
