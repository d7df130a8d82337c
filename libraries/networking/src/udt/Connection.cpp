#include "Connection.h"

#include <mutex>
#include <random>

#include <QtCore/QThread>

#include "../NetworkLogging.h"
#include "CongestionControl.h"
#include "ControlPacket.h"
#include "SendQueue.h"
#include "Socket.h"

using namespace udt;
using namespace std::chrono;

namespace {

std::mutex limitsMutex;
Connection::ReassemblyLimits limits;

SequenceNumber randomInitialSequenceNumber() {
    static std::mt19937 generator;
    static std::once_flag seeded;
    static std::mutex generatorMutex;
    std::call_once(seeded, [] { generator.seed(std::random_device()()); });
    std::lock_guard<std::mutex> locker(generatorMutex);
    std::uniform_int_distribution<uint32_t> distribution(0, SequenceNumber::MAX);
    return SequenceNumber(distribution(generator));
}

const int timePointMetaTypeId =
    qRegisterMetaType<std::chrono::steady_clock::time_point>("std::chrono::steady_clock::time_point");

} // namespace

void Connection::setReassemblyLimits(const ReassemblyLimits& newLimits) {
    std::lock_guard<std::mutex> locker(limitsMutex);
    limits = newLimits;
}

Connection::ReassemblyLimits Connection::reassemblyLimits() {
    std::lock_guard<std::mutex> locker(limitsMutex);
    return limits;
}

Connection::Connection(Socket* parentSocket, SockAddr destination, std::unique_ptr<CongestionControl> congestionControl)
    : _parentSocket(parentSocket), _destination(destination), _congestionControl(std::move(congestionControl)) {
    _congestionControl->initialize();

    static const int ACK_PACKET_PAYLOAD_BYTES = sizeof(SequenceNumber::UType);
    _ackPacket = ControlPacket::create(ControlPacket::ACK, ACK_PACKET_PAYLOAD_BYTES);
    _handshakeACK = ControlPacket::create(ControlPacket::HandshakeACK, ACK_PACKET_PAYLOAD_BYTES);

    _initialSequenceNumber = randomInitialSequenceNumber();
}

Connection::~Connection() {
    stopSendQueue();
    for (const auto& pending : _pendingReceivedMessages) {
        _parentSocket->messageFailed(this, pending.first);
    }
}

void Connection::stopSendQueue() {
    if (auto sendQueue = _sendQueue.release()) {
        sendQueue->stop();
        _lastMessageNumber = sendQueue->getCurrentMessageNumber();
        QThread* queueThread = sendQueue->thread();
        sendQueue->deleteLater();
        queueThread->quit();
        queueThread->wait();
    }
}

void Connection::setMaxBandwidth(int maxBandwidth) {
    _congestionControl->setBandwidthLimit(maxBandwidth);
}

SendQueue& Connection::getSendQueue() {
    if (!_sendQueue) {
        if (!_hasReceivedHandshakeACK) {
            _sendQueue =
                SendQueue::create(_parentSocket, _destination, _initialSequenceNumber - 1, _lastMessageNumber, false);
            _lastReceivedACK = _sendQueue->getCurrentSequenceNumber();
        } else {
            _sendQueue = SendQueue::create(_parentSocket, _destination, _lastReceivedACK, _lastMessageNumber, true);
        }

        QObject::connect(_sendQueue.get(), &SendQueue::packetSent, this, &Connection::packetSent);
        QObject::connect(_sendQueue.get(), &SendQueue::packetSent, this, &Connection::recordSentPackets);
        QObject::connect(_sendQueue.get(), &SendQueue::packetRetransmitted, this, &Connection::recordRetransmission);
        QObject::connect(_sendQueue.get(), &SendQueue::queueInactive, this, &Connection::queueInactive);
        QObject::connect(_sendQueue.get(), &SendQueue::timeout, this, &Connection::queueTimeout);
        QObject::connect(this, &Connection::destinationAddressChange, _sendQueue.get(),
                         &SendQueue::updateDestinationAddress);

        _sendQueue->setPacketSendPeriod(static_cast<int>(_congestionControl->getPacketSendPeriod()));
        _sendQueue->setEstimatedTimeout(_congestionControl->timeoutEstimate());
        _sendQueue->setFlowWindowSize(_congestionControl->getCongestionWindowSize());
        _congestionControl->setInitialSequenceNumber(_sendQueue->getCurrentSequenceNumber());
    }
    return *_sendQueue;
}

void Connection::queueInactive() {
    stopSendQueue();
}

void Connection::queueTimeout() {
    updateCongestionControlAndSendQueue([this] { _congestionControl->handleTimeout(); });
}

void Connection::sendReliablePacket(std::unique_ptr<Packet> packet) {
    Q_ASSERT_X(packet->isReliable(), "Connection::send", "Trying to send an unreliable packet reliably.");
    getSendQueue().queuePacket(std::move(packet));
}

void Connection::sendReliablePacketList(std::unique_ptr<PacketList> packetList) {
    Q_ASSERT_X(packetList->isReliable(), "Connection::send", "Trying to send an unreliable packet reliably.");
    getSendQueue().queuePacketList(std::move(packetList));
}

void Connection::queueReceivedMessagePacket(std::unique_ptr<Packet> packet) {
    Q_ASSERT(packet->isPartOfMessage());
    const auto messageNumber = packet->getMessageNumber();
    auto& pendingMessage = _pendingReceivedMessages[messageNumber];
    const qint64 bytesBefore = pendingMessage._bytes;
    pendingMessage.enqueuePacket(std::move(packet));
    _pendingReceivedBytes += pendingMessage._bytes - bytesBefore;

    bool isComplete = false;
    while (pendingMessage.hasAvailablePackets()) {
        auto nextPacket = pendingMessage.removeNextPacket();
        _pendingReceivedBytes -= nextPacket->getPayloadSize();
        pendingMessage._bytes -= nextPacket->getPayloadSize();
        const auto packetPosition = nextPacket->getPacketPosition();
        _parentSocket->messageReceived(std::move(nextPacket));
        if (packetPosition == Packet::ONLY || packetPosition == Packet::LAST) {
            isComplete = true;
        }
    }
    if (isComplete) {
        _pendingReceivedBytes -= pendingMessage._bytes;
        _pendingReceivedMessages.erase(messageNumber);
        return;
    }
    enforceReassemblyLimits(messageNumber);
}

void Connection::failPendingMessage(Packet::MessageNumber messageNumber) {
    auto it = _pendingReceivedMessages.find(messageNumber);
    if (it == _pendingReceivedMessages.end()) {
        return;
    }
    _pendingReceivedBytes -= it->second._bytes;
    _pendingReceivedMessages.erase(it);
    _stats.recordDroppedPendingMessage();
    _parentSocket->messageFailed(this, messageNumber);
}

void Connection::enforceReassemblyLimits(Packet::MessageNumber keep) {
    // A peer that opens messages and never finishes them must not hold memory without bound:
    // the least recently active messages go first, the one just fed last.
    const ReassemblyLimits current = reassemblyLimits();
    const auto now = steady_clock::now();
    while (!_pendingReceivedMessages.empty()) {
        auto oldest = _pendingReceivedMessages.end();
        for (auto it = _pendingReceivedMessages.begin(); it != _pendingReceivedMessages.end(); ++it) {
            if (it->first != keep &&
                (oldest == _pendingReceivedMessages.end() || it->second._lastActivity < oldest->second._lastActivity)) {
                oldest = it;
            }
        }
        const bool overCount = static_cast<int>(_pendingReceivedMessages.size()) > current.maxMessages;
        const bool overBytes = _pendingReceivedBytes > current.maxBytes;
        const bool idle =
            oldest != _pendingReceivedMessages.end() && now - oldest->second._lastActivity > current.maxIdle;
        if (!overCount && !overBytes && !idle) {
            return;
        }
        if (oldest == _pendingReceivedMessages.end()) {
            // Only the message just fed is left and it alone breaks the byte limit.
            oldest = _pendingReceivedMessages.find(keep);
        }
        const auto messageNumber = oldest->first;
        qCWarning(networking) << "Dropping partly received message" << messageNumber << "from" << _destination
                              << (idle ? "(idle too long);" : "(too many pending messages or bytes);")
                              << _stats.get().droppedPendingMessages + 1 << "dropped from this peer";
        failPendingMessage(messageNumber);
    }
}

void Connection::sendACK() {
    SequenceNumber nextACKNumber =
        _lossList.isEmpty() ? _lastReceivedSequenceNumber : _lossList.getFirstSequenceNumber() - 1;
    _ackPacket->reset();
    _ackPacket->writePrimitive(nextACKNumber.value());
    _parentSocket->writeBasePacket(*_ackPacket, _destination);
    _stats.recordSentACK(static_cast<int>(_ackPacket->getWireSize()));
}

bool Connection::processReceivedSequenceNumber(SequenceNumber sequenceNumber, int packetSize, int payloadSize) {
    if (!_hasReceivedHandshake) {
        auto handshakeRequestPacket = ControlPacket::create(ControlPacket::HandshakeRequest, 0);
        _parentSocket->writeBasePacket(*handshakeRequestPacket, _destination);
        _didRequestHandshake = true;
        return false;
    }

    const SequenceNumber expected = _lastReceivedSequenceNumber + 1;
    if (sequenceNumber > expected) {
        if (sequenceNumber - 1 == expected) {
            _lossList.append(expected);
        } else {
            _lossList.append(expected, sequenceNumber - 1);
        }
    }

    bool wasDuplicate = false;
    if (sequenceNumber > _lastReceivedSequenceNumber) {
        _lastReceivedSequenceNumber = sequenceNumber;
    } else {
        wasDuplicate = !_lossList.remove(sequenceNumber);
    }

    sendACK();

    if (wasDuplicate) {
        _stats.recordDuplicatePackets(payloadSize, packetSize);
    } else {
        _stats.recordReceivedPackets(payloadSize, packetSize);
    }
    return !wasDuplicate;
}

void Connection::processControl(ControlPacketPointer controlPacket) {
    switch (controlPacket->getType()) {
    case ControlPacket::ACK:
        if (_hasReceivedHandshakeACK) {
            processACK(std::move(controlPacket));
        }
        break;
    case ControlPacket::Handshake:
        processHandshake(std::move(controlPacket));
        break;
    case ControlPacket::HandshakeACK:
        processHandshakeACK(std::move(controlPacket));
        break;
    case ControlPacket::HandshakeRequest:
        if (_hasReceivedHandshakeACK) {
            qCDebug(networking) << "Got HandshakeRequest from" << _destination << "while active, stopping SendQueue";
            _hasReceivedHandshakeACK = false;
            stopSendQueue();
        }
        break;
    }
}

void Connection::processACK(ControlPacketPointer controlPacket) {
    SequenceNumber::UType ackValue = 0;
    if (controlPacket->readPrimitive(&ackValue) != sizeof(ackValue) || ackValue > SequenceNumber::MAX) {
        _stats.recordMalformedPacket();
        return;
    }
    const SequenceNumber ack(ackValue);
    _stats.recordReceivedACK(static_cast<int>(controlPacket->getWireSize()));

    SendQueue& sendQueue = getSendQueue();
    if (ack > sendQueue.getCurrentSequenceNumber()) {
        return;
    }
    if (ack < _lastReceivedACK) {
        return;
    }
    if (ack > _lastReceivedACK) {
        _lastReceivedACK = ack;
        sendQueue.ack(ack);
    }

    const auto receiveTime = controlPacket->getReceiveTime();
    updateCongestionControlAndSendQueue([this, ack, receiveTime] {
        if (_congestionControl->handleAck(ack, receiveTime)) {
            if (_sendQueue) {
                _sendQueue->fastRetransmit(ack + 1);
            }
        }
    });
    _stats.recordProcessedACK();
}

void Connection::resetReceiveState() {
    _lossList.clear();
    for (const auto& pending : _pendingReceivedMessages) {
        _parentSocket->messageFailed(this, pending.first);
    }
    _pendingReceivedMessages.clear();
    _pendingReceivedBytes = 0;
}

void Connection::processHandshake(ControlPacketPointer controlPacket) {
    SequenceNumber::UType initialSequenceNumber = 0;
    if (controlPacket->readPrimitive(&initialSequenceNumber) != sizeof(initialSequenceNumber) ||
        initialSequenceNumber > SequenceNumber::MAX) {
        _stats.recordMalformedPacket();
        return;
    }
    const SequenceNumber initialNumber(initialSequenceNumber);

    if (!_hasReceivedHandshake || initialNumber != _initialReceiveSequenceNumber) {
        // The peer restarted its sending: what it had half sent will never complete.
        resetReceiveState();
        _initialReceiveSequenceNumber = initialNumber;
        _lastReceivedSequenceNumber = initialNumber - 1;
    }

    _handshakeACK->reset();
    _handshakeACK->writePrimitive(initialNumber.value());
    _parentSocket->writeBasePacket(*_handshakeACK, _destination);
    _hasReceivedHandshake = true;

    if (_didRequestHandshake) {
        Q_EMIT receiverHandshakeRequestComplete(_destination);
        _didRequestHandshake = false;
    }
}

void Connection::processHandshakeACK(ControlPacketPointer controlPacket) {
    if (!_sendQueue) {
        return;
    }
    SequenceNumber::UType initialSequenceNumber = 0;
    if (controlPacket->readPrimitive(&initialSequenceNumber) != sizeof(initialSequenceNumber)) {
        _stats.recordMalformedPacket();
        return;
    }
    if (initialSequenceNumber == _initialSequenceNumber.value()) {
        _sendQueue->handshakeACK();
        _hasReceivedHandshakeACK = true;
    }
}

void Connection::recordSentPackets(int wireSize, int payloadSize, SequenceNumber seqNum,
                                   steady_clock::time_point timePoint) {
    _stats.recordSentPackets(payloadSize, wireSize);
    _congestionControl->notePacketSent(wireSize, seqNum, timePoint);
}

void Connection::recordRetransmission(int wireSize, int payloadSize, SequenceNumber seqNum,
                                      steady_clock::time_point timePoint) {
    _stats.recordRetransmission(payloadSize, wireSize);
    _congestionControl->notePacketResent(wireSize, seqNum, timePoint);
}

void Connection::recordSentUnreliablePackets(int wireSize, int payloadSize) {
    _stats.recordUnreliableSentPackets(payloadSize, wireSize);
}

void Connection::recordReceivedUnreliablePackets(int wireSize, int payloadSize) {
    _stats.recordUnreliableReceivedPackets(payloadSize, wireSize);
}

void Connection::setDestinationAddress(const SockAddr& destination) {
    if (_destination != destination) {
        _destination = destination;
        Q_EMIT destinationAddressChange(destination);
    }
}

void Connection::updateCongestionControlAndSendQueue(const std::function<void()>& congestionCallback) {
    if (_sendQueue) {
        _congestionControl->setCurrentSequenceNumber(_sendQueue->getCurrentSequenceNumber());
    }
    congestionCallback();
    if (_sendQueue) {
        _sendQueue->setPacketSendPeriod(static_cast<int>(_congestionControl->getPacketSendPeriod()));
        _sendQueue->setEstimatedTimeout(_congestionControl->timeoutEstimate());
        _sendQueue->setFlowWindowSize(_congestionControl->getCongestionWindowSize());
    }
    _stats.recordPacketSendPeriod(static_cast<int>(_congestionControl->getPacketSendPeriod()));
    _stats.recordCongestionWindowSize(_congestionControl->getCongestionWindowSize());
}

void PendingReceivedMessage::enqueuePacket(std::unique_ptr<Packet> packet) {
    Q_ASSERT_X(packet->isPartOfMessage(), "PendingReceivedMessage::enqueuePacket",
               "called with a packet that is not part of a message");
    _lastActivity = steady_clock::now();
    const auto partNumber = packet->getMessagePartNumber();
    if (partNumber < _nextPartNumber) {
        // Delivered already; a late copy.
        qCDebug(networking) << "PendingReceivedMessage::enqueuePacket: This is a duplicate packet";
        return;
    }
    auto it = std::find_if(_packets.rbegin(), _packets.rend(), [partNumber](const std::unique_ptr<Packet>& existing) {
        return existing->getMessagePartNumber() <= partNumber;
    });
    if (it != _packets.rend() && (*it)->getMessagePartNumber() == partNumber) {
        qCDebug(networking) << "PendingReceivedMessage::enqueuePacket: This is a duplicate packet";
        return;
    }
    _bytes += packet->getPayloadSize();
    _packets.insert(it.base(), std::move(packet));
}

bool PendingReceivedMessage::hasAvailablePackets() const {
    return !_packets.empty() && _packets.front()->getMessagePartNumber() == _nextPartNumber;
}

std::unique_ptr<Packet> PendingReceivedMessage::removeNextPacket() {
    auto packet = std::move(_packets.front());
    _packets.pop_front();
    ++_nextPartNumber;
    return packet;
}
