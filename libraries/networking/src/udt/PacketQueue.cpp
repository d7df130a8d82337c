#include "PacketQueue.h"

using namespace udt;

static constexpr PacketQueue::MessageNumber MAX_MESSAGE_NUMBER = 1u << 30;

PacketQueue::PacketQueue(MessageNumber messageNumber) : _currentMessageNumber(messageNumber) {
    _currentChannel = _channels.begin();
}

PacketQueue::MessageNumber PacketQueue::getCurrentMessageNumber() const {
    LockGuard locker(_packetsLock);
    return _currentMessageNumber;
}

PacketQueue::MessageNumber PacketQueue::getNextMessageNumber() {
    _currentMessageNumber = (_currentMessageNumber + 1) % MAX_MESSAGE_NUMBER;
    return _currentMessageNumber;
}

bool PacketQueue::isEmpty() const {
    LockGuard locker(_packetsLock);
    return _channels.size() == 1 && _channels.front().empty();
}

PacketQueue::PacketPointer PacketQueue::takePacket() {
    LockGuard locker(_packetsLock);
    if (isEmpty()) {
        return nullptr;
    }
    if (_currentChannel == _channels.begin() && _currentChannel->empty()) {
        ++_currentChannel;
    }
    auto packet = std::move(_currentChannel->front());
    _currentChannel->pop_front();

    Channels::iterator nextChannel;
    if (_currentChannel->empty() && _currentChannel != _channels.begin()) {
        nextChannel = _channels.erase(_currentChannel);
    } else {
        nextChannel = std::next(_currentChannel);
    }
    _currentChannel = nextChannel;
    ++_currentIndex;
    if (_currentChannel == _channels.end() || _currentIndex >= MAX_PACKETS_BEFORE_FIRST_CHANNEL) {
        _currentIndex = 0;
        _currentChannel = _channels.begin();
    }
    return packet;
}

void PacketQueue::queuePacket(PacketPointer packet) {
    LockGuard locker(_packetsLock);
    _channels.front().push_back(std::move(packet));
}

void PacketQueue::queuePacketList(PacketListPointer packetList) {
    LockGuard locker(_packetsLock);
    if (packetList->isOrdered()) {
        packetList->preparePackets(getNextMessageNumber());
    }
    if (packetList->packets().empty()) {
        // An empty channel would be taken from as if it held a packet.
        return;
    }
    _channels.emplace_back();
    _channels.back().splice(_channels.back().end(), packetList->packets());
}
