// Rate control of the packet sender: a budget per pass from the target rate and how far the sends
// since the last check fall behind or run ahead.

#include "PacketSender.h"

#include <algorithm>

#include "Clock.h"
#include "LimitedNodeList.h"
#include "NLPacket.h"
#include "NLPacketList.h"

PacketSender::PacketSender(LimitedNodeList* nodeList, int packetsPerSecond)
    : _nodeList(nodeList), _packetsPerSecond(packetsPerSecond),
      _clock([] { return quint64(microsecondsSinceEpoch()); }) {
    _started = _clock();
}

PacketSender::~PacketSender() = default;

void PacketSender::queuePacketForSending(const SharedNodePointer& destinationNode, std::unique_ptr<NLPacket> packet) {
    ++_totalPacketsQueued;
    _totalBytesQueued += quint64(packet->getDataSize());
    lock();
    _packets.push_back({destinationNode, std::move(packet), nullptr});
    unlock();
    _hasPackets.wakeAll();
}

void PacketSender::queuePacketListForSending(const SharedNodePointer& destinationNode,
                                             std::unique_ptr<NLPacketList> packetList) {
    _totalPacketsQueued += packetList->getNumPackets();
    _totalBytesQueued += packetList->getMessageSize();
    lock();
    _packets.push_back({destinationNode, nullptr, std::move(packetList)});
    unlock();
    _hasPackets.wakeAll();
}

void PacketSender::setPacketsPerSecond(int packetsPerSecond) {
    _packetsPerSecond = std::max(MINIMUM_PACKETS_PER_SECOND, packetsPerSecond);
}

void PacketSender::aboutToTerminate() {
    _hasPackets.wakeAll();
}

bool PacketSender::process() {
    if (!isThreaded()) {
        return nonThreadedProcess();
    }
    if (_lastSendTime == 0) {
        _lastSendTime = _clock();
    }
    bool slept = false;
    if (hasPacketsToSend()) {
        bool keepGoing = true;
        while (keepGoing && hasPacketsToSend()) {
            const int target = std::max(_packetsPerSecond, MINIMUM_PACKETS_PER_SECOND);
            const int interval = 1000000 / target;
            const int sleepInterval = interval > MINIMAL_SLEEP_INTERVAL ? interval - MINIMAL_SLEEP_INTERVAL : interval;
            const qint32 toSleep = qint32(sleepInterval - qint64(_clock() - _lastSendTime));
            if (toSleep > 0) {
                sleepMicroseconds(std::min<qint32>(toSleep, 1000000));
                slept = true;
            }
            keepGoing = nonThreadedProcess();
        }
        if (slept) {
            return isRunning();
        }
    }
    _waitingOnPacketsMutex.lock();
    while (!hasPacketsToSend() && isRunning()) {
        _hasPackets.wait(&_waitingOnPacketsMutex, 100);
    }
    _waitingOnPacketsMutex.unlock();
    return isRunning();
}

bool PacketSender::nonThreadedProcess() {
    const quint64 now = _clock();
    if (_lastProcessCallTime == 0) {
        _lastProcessCallTime = now - quint64(_usecsPerProcessCallHint);
    }
    const quint64 elapsed = now - _lastProcessCallTime;
    _lastProcessCallTime = now;
    _averageProcessCallTime.addSample(float(elapsed));

    float averageCallTime = (_usecsPerProcessCallHint != 0 && _averageProcessCallTime.getSampleCount() <= 20)
                                ? float(_usecsPerProcessCallHint)
                                : _averageProcessCallTime.getAverage();
    if (!hasPacketsToSend()) {
        return isRunning();
    }
    if (_lastPPSCheck == 0) {
        _lastPPSCheck = now;
        _started = now - quint64(averageCallTime);
    }
    if (averageCallTime <= 0) {
        averageCallTime = 10.0f;
    }
    int callsPerSecond = int(1000000.0f / averageCallTime);
    if (callsPerSecond == 0) {
        callsPerSecond = 1;
    }
    qint64 packetsPerCall = qint64(float(_packetsPerSecond) / float(callsPerSecond));

    const quint64 sinceCheck = now - _lastPPSCheck;
    if (float(sinceCheck) > averageCallTime) {
        const float expected = float(sinceCheck) / 1000000.0f * float(_packetsPerSecond);
        const float sent = float(_packetsOverCheckInterval);
        if (sent < expected) {
            packetsPerCall += qint64(expected - sent);
        } else if (sent > expected) {
            packetsPerCall = std::max<qint64>(0, packetsPerCall - qint64(sent - expected));
        }
        if (float(sinceCheck) > float(std::max(callsPerSecond, 5)) * averageCallTime) {
            _lastPPSCheck += (now - _lastPPSCheck) / 2;
            _packetsOverCheckInterval /= 2;
        }
    }
    if (packetsPerCall == 0) {
        return isRunning();
    }

    qint64 sentThisCall = 0;
    while (sentThisCall < packetsPerCall && hasPacketsToSend()) {
        lock();
        Entry entry = std::move(_packets.front());
        _packets.pop_front();
        unlock();
        quint64 packets = 0;
        quint64 bytes = 0;
        if (entry.packet) {
            packets = 1;
            bytes = quint64(entry.packet->getDataSize());
            if (entry.node) {
                _nodeList->sendUnreliablePacket(*entry.packet, *entry.node);
            }
        } else if (entry.packetList) {
            packets = entry.packetList->getNumPackets();
            bytes = entry.packetList->getMessageSize();
            if (entry.node) {
                _nodeList->sendPacketList(std::move(entry.packetList), *entry.node);
            }
        }
        sentThisCall += qint64(packets);
        _packetsOverCheckInterval += packets;
        _totalPacketsSent += packets;
        _totalBytesSent += bytes;
        Q_EMIT packetSent(bytes);
        _lastSendTime = now;
    }
    return isRunning();
}
