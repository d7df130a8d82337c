#pragma once

// Congestion control of one reliable connection: a round-trip estimate and the window of packets
// that may be in flight, with a delay-based scheme in the style of TCP Vegas.

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

#include "BasePacket.h"
#include "SequenceNumber.h"

namespace udt {

class CongestionControl {
public:
    CongestionControl() = default;
    virtual ~CongestionControl() = default;

    virtual void initialize() {}
    // True when the packet after the ACK must be sent again at once.
    virtual bool handleAck(SequenceNumber ack, p_high_resolution_clock::time_point receiveTime) = 0;
    virtual void handleTimeout() {}
    virtual void notePacketSent(int wireSize, SequenceNumber seqNum, p_high_resolution_clock::time_point timePoint) {}
    virtual void notePacketResent(int wireSize, SequenceNumber seqNum, p_high_resolution_clock::time_point timePoint) {}
    virtual int timeoutEstimate() const = 0;
    virtual void setInitialSequenceNumber(SequenceNumber seqNum) {}

    void setBandwidthLimit(int bitsPerSecond);
    void setCurrentSequenceNumber(SequenceNumber seqNum) { _sendCurrSeqNum = seqNum; }

    double getPacketSendPeriod() const { return _packetSendPeriod; }
    int getCongestionWindowSize() const { return _congestionWindowSize; }

protected:
    double _packetSendPeriod{0.0};
    int _congestionWindowSize{2};
    std::atomic<int> _bandwidthLimit{-1};
    int _maximumSegmentSize{0};
    SequenceNumber _sendCurrSeqNum;
};

class TCPVegasCC : public CongestionControl {
public:
    static constexpr int ALPHA = 4;
    static constexpr int BETA = 6;
    static constexpr int GAMMA = 1;
    static constexpr int MIN_WINDOW = 2;
    static constexpr int MAX_WINDOW = 25600;
    static constexpr int MIN_RTT_SAMPLE = 1;
    static constexpr int MAX_RTT_SAMPLE = 10000000;
    static constexpr int INITIAL_TIMEOUT = 10000;

    bool handleAck(SequenceNumber ack, p_high_resolution_clock::time_point receiveTime) override;
    void notePacketSent(int wireSize, SequenceNumber seqNum, p_high_resolution_clock::time_point timePoint) override;
    void notePacketResent(int wireSize, SequenceNumber seqNum, p_high_resolution_clock::time_point timePoint) override;
    int timeoutEstimate() const override;
    void setInitialSequenceNumber(SequenceNumber seqNum) override { _lastACK = seqNum - 1; }

    virtual void adjustWindow(SequenceNumber ack);

    // For the connection's statistics and for tests.
    int getSmoothedRTT() const { return _ewmaRTT; }
    int getRTTVariance() const { return _rttVariance; }
    bool isSlowStart() const { return _slowStart; }
    size_t sentRecordCount() const { return _sentPacketTimes.size(); }

protected:
    struct SentPacketData {
        SequenceNumber::Type seqNum;
        p_high_resolution_clock::time_point timePoint;
        bool wasResent;
    };

    std::vector<SentPacketData> _sentPacketTimes;
    p_high_resolution_clock::time_point _lastAdjustTime;
    bool _slowStart{true};
    SequenceNumber _lastACK;
    int _numACKSinceFastRetransmit{3};
    int _currentMinRTT{INT_MAX};
    int _baseRTT{INT_MAX};
    int _ewmaRTT{-1};
    int _rttVariance{0};
    int _numRTTs{0};
    int _ackCount{0};
    int _duplicateACKCount{0};
    int _slowStartOddAdjust{0};

    friend class CongestionControlTests;
};

class CongestionControlVirtualFactory {
public:
    virtual ~CongestionControlVirtualFactory() = default;
    virtual std::unique_ptr<CongestionControl> create() = 0;
};

template <class T>
class CongestionControlFactory : public CongestionControlVirtualFactory {
public:
    std::unique_ptr<CongestionControl> create() override { return std::unique_ptr<T>(new T()); }
};

} // namespace udt
