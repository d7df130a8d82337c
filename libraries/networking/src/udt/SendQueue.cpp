#include "SendQueue.h"

#include <algorithm>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <ThreadHelpers.h>

#include "../NetworkLogging.h"
#include "ControlPacket.h"
#include "Socket.h"

using namespace udt;
using namespace std::chrono;

std::unique_ptr<SendQueue> SendQueue::create(Socket* socket, SockAddr destination, SequenceNumber currentSequenceNumber,
                                             PacketQueue::MessageNumber currentMessageNumber,
                                             bool hasReceivedHandshakeACK) {
    std::unique_ptr<SendQueue> queue(
        new SendQueue(socket, destination, currentSequenceNumber, currentMessageNumber, hasReceivedHandshakeACK));

    auto* thread = new QThread;
    const QString threadName = "Networking: SendQueue " + destination.objectName();
    thread->setObjectName(threadName);
    const QByteArray debuggerName = threadName.toLocal8Bit();
    connect(thread, &QThread::started, [debuggerName] { setThreadNameForDebugger(debuggerName.constData()); });
    connect(thread, &QThread::started, queue.get(), &SendQueue::run);
    connect(queue.get(), &QObject::destroyed, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QThread::deleteLater);
    queue->moveToThread(thread);
    thread->start();
    return queue;
}

SendQueue::SendQueue(Socket* socket, SockAddr dest, SequenceNumber currentSequenceNumber,
                     PacketQueue::MessageNumber currentMessageNumber, bool hasReceivedHandshakeACK)
    : _packets(currentMessageNumber), _socket(socket), _destination(dest) {
    _currentSequenceNumber = currentSequenceNumber;
    _atomicCurrentSequenceNumber = currentSequenceNumber.value();
    _lastACKSequenceNumber = currentSequenceNumber.value();
    _hasReceivedHandshakeACK = hasReceivedHandshakeACK;
}

SendQueue::~SendQueue() = default;

void SendQueue::queuePacket(std::unique_ptr<Packet> packet) {
    _packets.queuePacket(std::move(packet));
    _emptyCondition.notify_one();
    if (!thread()->isRunning() && getState() == State::NotStarted) {
        thread()->start();
    }
}

void SendQueue::queuePacketList(std::unique_ptr<PacketList> packetList) {
    _packets.queuePacketList(std::move(packetList));
    _emptyCondition.notify_one();
    if (!thread()->isRunning() && getState() == State::NotStarted) {
        thread()->start();
    }
}

void SendQueue::stop() {
    _state = static_cast<int>(State::Stopped);
    {
        // Under the locks the waiters check under, so no wake-up falls between check and wait.
        std::lock_guard<std::mutex> handshakeLock(_handshakeMutex);
    }
    _handshakeACKCondition.notify_one();
    {
        DoubleLock doubleLock(_packets.getLock(), _naksLock);
        std::lock_guard<DoubleLock> locker(doubleLock);
    }
    _emptyCondition.notify_one();
}

void SendQueue::updateDestinationAddress(SockAddr newAddress) {
    _destination = newAddress;
}

int SendQueue::sendPacket(const Packet& packet) {
    _lastPacketSentAt = steady_clock::now();
    return _socket->writeDatagram(packet.getData(), packet.getDataSize(), _destination);
}

void SendQueue::ack(SequenceNumber ack) {
    if (SequenceNumber(_lastACKSequenceNumber.load()) == ack) {
        return;
    }
    {
        QWriteLocker locker(&_sentLock);
        for (auto seq = SequenceNumber(_lastACKSequenceNumber.load()); seq <= ack; ++seq) {
            _sentPackets.erase(seq.value());
        }
    }
    {
        std::lock_guard<std::mutex> nakLocker(_naksLock);
        if (!_naks.isEmpty() && _naks.getFirstSequenceNumber() <= ack) {
            _naks.remove(_naks.getFirstSequenceNumber(), ack);
        }
    }
    _lastACKSequenceNumber = ack.value();
    _emptyCondition.notify_one();
}

void SendQueue::fastRetransmit(SequenceNumber ack) {
    {
        std::lock_guard<std::mutex> nakLocker(_naksLock);
        _naks.insert(ack, ack);
    }
    _emptyCondition.notify_one();
}

void SendQueue::handshakeACK() {
    {
        std::lock_guard<std::mutex> locker(_handshakeMutex);
        _hasReceivedHandshakeACK = true;
    }
    _handshakeACKCondition.notify_one();
}

void SendQueue::sendHandshake() {
    std::unique_lock<std::mutex> handshakeLock(_handshakeMutex);
    if (_hasReceivedHandshakeACK) {
        return;
    }
    static const int HANDSHAKE_PAYLOAD = sizeof(SequenceNumber::UType);
    auto handshakePacket = ControlPacket::create(ControlPacket::Handshake, HANDSHAKE_PAYLOAD);
    handshakePacket->writePrimitive((_currentSequenceNumber + 1).value());
    _socket->writeBasePacket(*handshakePacket, _destination);
    _handshakeACKCondition.wait_for(handshakeLock, milliseconds(HANDSHAKE_RESEND_INTERVAL_MS),
                                    [this] { return _hasReceivedHandshakeACK.load() || getState() != State::Running; });
}

bool SendQueue::sendNewPacketAndAddToSentList(std::unique_ptr<Packet> newPacket, SequenceNumber sequenceNumber) {
    newPacket->writeSequenceNumber(sequenceNumber);
    const int packetSize = static_cast<int>(newPacket->getWireSize());
    const int payloadSize = static_cast<int>(newPacket->getPayloadSize());
    const int bytesWritten = sendPacket(*newPacket);
    Q_EMIT packetSent(packetSize, payloadSize, sequenceNumber, steady_clock::now());
    {
        QWriteLocker locker(&_sentLock);
        _sentPackets[sequenceNumber.value()] = {0, std::move(newPacket)};
    }
    if (bytesWritten < 0) {
        // A failed write is a loss: send it again first thing.
        std::lock_guard<std::mutex> nakLocker(_naksLock);
        _naks.append(sequenceNumber);
    }
    return true;
}

bool SendQueue::maybeResendPacket() {
    while (true) {
        SequenceNumber resendNumber;
        {
            std::lock_guard<std::mutex> nakLocker(_naksLock);
            if (_naks.isEmpty()) {
                return false;
            }
            resendNumber = _naks.popFirstSequenceNumber();
        }

        QReadLocker sentLocker(&_sentLock);
        auto it = _sentPackets.find(resendNumber.value());
        if (it == _sentPackets.end()) {
            // Acknowledged meanwhile.
            continue;
        }
        auto& entry = it->second;
        ++entry.first;
        const Packet::ObfuscationLevel level =
            entry.first < 2 ? Packet::NoObfuscation : static_cast<Packet::ObfuscationLevel>((entry.first - 2) % 4);

        const Packet& resendPacket = *entry.second;
        const int wireSize = static_cast<int>(resendPacket.getWireSize());
        const int payloadSize = static_cast<int>(resendPacket.getPayloadSize());
        if (level == Packet::NoObfuscation) {
            sendPacket(resendPacket);
            sentLocker.unlock();
        } else {
            auto copy = Packet::createCopy(resendPacket);
            sentLocker.unlock();
            copy->obfuscate(level);
            sendPacket(*copy);
        }
        Q_EMIT packetRetransmitted(wireSize, payloadSize, resendNumber, steady_clock::now());
        return true;
    }
}

bool SendQueue::isFlowWindowFull() const {
    return sequenceLength(SequenceNumber(_lastACKSequenceNumber.load()), _currentSequenceNumber) > _flowWindowSize;
}

void SendQueue::run() {
    if (getState() != State::NotStarted) {
        return;
    }
    _state = static_cast<int>(State::Running);

    while (getState() == State::Running && !_hasReceivedHandshakeACK) {
        sendHandshake();
        QCoreApplication::sendPostedEvents(this);
    }

    auto nextPacketTimestamp = steady_clock::now();
    if (getState() != State::Running) {
        return;
    }

    while (getState() == State::Running) {
        bool attemptedToSendPacket = maybeResendPacket();
        if (!attemptedToSendPacket && !isFlowWindowFull() && !_packets.isEmpty()) {
            if (auto packet = _packets.takePacket()) {
                const SequenceNumber nextNumber = ++_currentSequenceNumber;
                _atomicCurrentSequenceNumber = nextNumber.value();
                sendNewPacketAndAddToSentList(std::move(packet), nextNumber);
                attemptedToSendPacket = true;
            }
        }

        QCoreApplication::sendPostedEvents(this);

        if (getState() != State::Running || isInactive(attemptedToSendPacket)) {
            return;
        }

        const int period = _packetSendPeriod;
        if (period > 0) {
            nextPacketTimestamp += microseconds(period);
            const auto now = steady_clock::now();
            auto timeToSleep = duration_cast<microseconds>(nextPacketTimestamp - now);
            if (timeToSleep.count() > period) {
                nextPacketTimestamp = now + microseconds(period);
                timeToSleep = microseconds(period);
            }
            if (timeToSleep.count() > MAX_SLEEP_MICROSECONDS) {
                qWarning() << "udt::SendQueue wanted to sleep for" << timeToSleep.count() << "microseconds";
                qWarning() << "Capping sleep to" << MAX_SLEEP_MICROSECONDS;
                qWarning() << "PSP:" << period << "NPD:" << period
                           << "NPT:" << nextPacketTimestamp.time_since_epoch().count()
                           << "NOW:" << now.time_since_epoch().count();
                timeToSleep = microseconds(MAX_SLEEP_MICROSECONDS);
            }
            if (timeToSleep.count() > 0) {
                std::this_thread::sleep_for(timeToSleep);
            }
        }
    }
}

bool SendQueue::isInactive(bool attemptedToSendPacket) {
    if (attemptedToSendPacket) {
        return false;
    }
    DoubleLock doubleLock(_packets.getLock(), _naksLock);
    std::unique_lock<DoubleLock> locker(doubleLock, std::try_to_lock);
    if (!locker.owns_lock()) {
        return false;
    }
    const auto nothingToSend = [this] { return (_packets.isEmpty() || isFlowWindowFull()) && _naks.isEmpty(); };
    if (!nothingToSend()) {
        return false;
    }

    if (SequenceNumber(_lastACKSequenceNumber.load()) == _currentSequenceNumber) {
        const auto status = _emptyCondition.wait_for(locker, seconds(IDLE_TIMEOUT_SECONDS));
        if (status == std::cv_status::timeout && nothingToSend() && getState() == State::Running) {
            locker.unlock();
            deactivate();
            return true;
        }
        return false;
    }

    const int estimatedTimeout =
        std::clamp(_estimatedTimeout.load(), MINIMUM_ESTIMATED_TIMEOUT, MAXIMUM_ESTIMATED_TIMEOUT);
    const auto status = _emptyCondition.wait_for(locker, microseconds(estimatedTimeout));
    const auto sinceLastSend = duration_cast<microseconds>(steady_clock::now() - _lastPacketSentAt).count();
    if (status == std::cv_status::no_timeout && sinceLastSend <= estimatedTimeout) {
        return false;
    }
    const SequenceNumber lastACK(_lastACKSequenceNumber.load());
    if (nothingToSend() && lastACK < _currentSequenceNumber) {
        // Nothing acknowledged for a whole timeout: everything in flight counts as lost.
        _naks.append(lastACK + 1, _currentSequenceNumber);
        locker.unlock();
        Q_EMIT timeout();
    }
    return false;
}

void SendQueue::deactivate() {
    Q_EMIT queueInactive();
    _state = static_cast<int>(State::Stopped);
}
