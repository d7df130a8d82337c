#include "CongestionControl.h"

#include <algorithm>
#include <cstdlib>

using namespace udt;

namespace {
int64_t microsecondsBetween(p_high_resolution_clock::time_point from, p_high_resolution_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}
} // namespace

void CongestionControl::setBandwidthLimit(int bitsPerSecond) {
    _bandwidthLimit = bitsPerSecond;
    if (_maximumSegmentSize > 0) {
        const double packetsPerSecond = static_cast<double>(bitsPerSecond) / (_maximumSegmentSize * 8.0);
        if (packetsPerSecond > 0) {
            _packetSendPeriod = std::max(_packetSendPeriod, 1000000.0 / packetsPerSecond);
        }
    }
}

void TCPVegasCC::notePacketSent(int wireSize, SequenceNumber seqNum, p_high_resolution_clock::time_point timePoint) {
    _sentPacketTimes.push_back({static_cast<SequenceNumber::Type>(seqNum), timePoint, false});
}

void TCPVegasCC::notePacketResent(int wireSize, SequenceNumber seqNum, p_high_resolution_clock::time_point timePoint) {
    auto it = std::find_if(_sentPacketTimes.begin(), _sentPacketTimes.end(), [seqNum](const SentPacketData& data) {
        return data.seqNum == static_cast<SequenceNumber::Type>(seqNum);
    });
    if (it != _sentPacketTimes.end()) {
        it->wasResent = true;
    }
}

int TCPVegasCC::timeoutEstimate() const {
    if (_ewmaRTT == -1) {
        return INITIAL_TIMEOUT;
    }
    return _ewmaRTT + 4 * _rttVariance;
}

bool TCPVegasCC::handleAck(SequenceNumber ack, p_high_resolution_clock::time_point receiveTime) {
    const SequenceNumber previousAck = _lastACK;
    _lastACK = ack;

    const auto ackValue = static_cast<SequenceNumber::Type>(ack);
    auto it = std::find_if(_sentPacketTimes.begin(), _sentPacketTimes.end(),
                           [ackValue](const SentPacketData& data) { return data.seqNum == ackValue; });

    if (ack != previousAck && it != _sentPacketTimes.end()) {
        // Karn's rule: an ACK that covers a resent packet can't tell which send it answers.
        bool wasResent = false;
        for (auto record = _sentPacketTimes.begin(); record != std::next(it); ++record) {
            const SequenceNumber recordSeq(record->seqNum);
            if (record->wasResent && recordSeq > previousAck && recordSeq <= ack) {
                wasResent = true;
                break;
            }
        }
        const auto sentTime = it->timePoint;
        _sentPacketTimes.erase(_sentPacketTimes.begin(), std::next(it));

        if (!wasResent) {
            int64_t sample = microsecondsBetween(sentTime, receiveTime);
            if (sample < 0) {
                return false;
            }
            sample = std::clamp<int64_t>(sample, MIN_RTT_SAMPLE, MAX_RTT_SAMPLE);
            const int rtt = static_cast<int>(sample);
            if (_ewmaRTT == -1) {
                _ewmaRTT = rtt;
                _rttVariance = rtt / 2;
            } else {
                _ewmaRTT = (7 * _ewmaRTT + rtt) / 8;
                _rttVariance = (3 * _rttVariance + std::abs(rtt - _ewmaRTT)) / 4;
            }
            _baseRTT = std::min(_baseRTT, rtt);
            _currentMinRTT = std::min(_currentMinRTT, rtt);
            ++_numRTTs;
        }
    }

    const auto now = p_high_resolution_clock::now();
    if (_ewmaRTT == -1 || microsecondsBetween(_lastAdjustTime, now) >= _ewmaRTT) {
        adjustWindow(ack);
    }

    ++_numACKSinceFastRetransmit;
    if (ack != previousAck && _numACKSinceFastRetransmit >= 3) {
        _duplicateACKCount = 0;
        return false;
    }

    // A repeated ACK, or one of the first two after a fast retransmit.
    const auto nextValue = static_cast<SequenceNumber::Type>(ack + 1);
    auto next = std::find_if(_sentPacketTimes.begin(), _sentPacketTimes.end(),
                             [nextValue](const SentPacketData& data) { return data.seqNum == nextValue; });
    if (next != _sentPacketTimes.end() && microsecondsBetween(next->timePoint, now) >= timeoutEstimate()) {
        _slowStart = false;
        _numACKSinceFastRetransmit = 0;
        return true;
    }

    ++_duplicateACKCount;
    if (ack != previousAck) {
        return false;
    }
    if (_duplicateACKCount == 3) {
        _slowStart = false;
        _numACKSinceFastRetransmit = 0;
        _duplicateACKCount = 0;
        return true;
    }
    return false;
}

void TCPVegasCC::adjustWindow(SequenceNumber ack) {
    const int64_t windowSizeDiff =
        _baseRTT > 0 && _baseRTT != INT_MAX && _currentMinRTT != INT_MAX
            ? static_cast<int64_t>(_congestionWindowSize) * static_cast<int32_t>(_currentMinRTT - _baseRTT) / _baseRTT
            : 0;

    if (_numRTTs > 2) {
        if (_slowStart) {
            if (windowSizeDiff > GAMMA) {
                _slowStart = false;
                const int expectedWindowSize =
                    static_cast<int>(static_cast<int64_t>(_congestionWindowSize) * _baseRTT / _currentMinRTT);
                _baseRTT = INT_MAX;
                _congestionWindowSize = std::min(_congestionWindowSize, expectedWindowSize + 1);
            } else if (++_slowStartOddAdjust & 1) {
                _congestionWindowSize *= 2;
            }
        } else if (windowSizeDiff > BETA) {
            --_congestionWindowSize;
        } else if (windowSizeDiff < ALPHA) {
            ++_congestionWindowSize;
        }
    } else {
        // Grow only while the window is in use: the numbers from the last ACK to the current send
        // number (the ACKed one and those in flight) reach the window.
        const int inUse = ack <= _sendCurrSeqNum ? sequenceLength(ack, _sendCurrSeqNum) : 0;
        if (_slowStart || inUse >= _congestionWindowSize) {
            int acked = _numRTTs;
            bool additive = true;
            if (_slowStart) {
                const int grown = _congestionWindowSize + acked;
                if (grown <= MAX_WINDOW) {
                    _congestionWindowSize = grown;
                    additive = false;
                } else {
                    _congestionWindowSize = MAX_WINDOW;
                    acked = grown - MAX_WINDOW;
                }
            }
            if (additive && acked > 0) {
                const int preAckWindow = _congestionWindowSize;
                if (_ackCount >= preAckWindow) {
                    _congestionWindowSize = preAckWindow + 1;
                    _ackCount = 0;
                }
                _ackCount += acked;
                if (_ackCount >= preAckWindow) {
                    const int delta = _ackCount / preAckWindow;
                    _ackCount -= delta * preAckWindow;
                    _congestionWindowSize += delta;
                }
            }
        }
    }

    _congestionWindowSize = std::clamp(_congestionWindowSize, MIN_WINDOW, MAX_WINDOW);
    _lastAdjustTime = p_high_resolution_clock::now();
    _currentMinRTT = INT_MAX;
    _numRTTs = 0;
}
