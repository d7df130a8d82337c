#pragma once

// Traffic counters of one reliable connection; sampling hands out the record and starts afresh.

#include <array>
#include <cstdint>

namespace udt {

class ConnectionStats {
public:
    struct Stats {
        enum Event { SentACK, ReceivedACK, ProcessedACK, NumEvents };

        int64_t startTime{0};
        int64_t endTime{0};
        std::array<uint32_t, NumEvents> events{};

        uint32_t sentPackets{0};
        uint32_t receivedPackets{0};
        uint32_t retransmittedPackets{0};
        uint32_t duplicatePackets{0};

        uint64_t sentUtilBytes{0};
        uint64_t receivedUtilBytes{0};
        uint64_t retransmittedUtilBytes{0};
        uint64_t duplicateUtilBytes{0};

        uint64_t sentBytes{0};
        uint64_t receivedBytes{0};
        uint64_t retransmittedBytes{0};
        uint64_t duplicateBytes{0};

        uint32_t sentUnreliablePackets{0};
        uint32_t receivedUnreliablePackets{0};
        uint64_t sentUnreliableUtilBytes{0};
        uint64_t receivedUnreliableUtilBytes{0};
        uint64_t sentUnreliableBytes{0};
        uint64_t receivedUnreliableBytes{0};

        // Filled here: received datagrams refused as malformed, and partly received messages
        // dropped for exceeding the per-peer reassembly limits. The other two stay zero.
        uint32_t malformedPackets{0};
        uint32_t droppedPendingMessages{0};
        uint32_t reserved1{0};
        uint32_t reserved2{0};

        int32_t congestionWindowSize{0};
        int32_t packetSendPeriod{0};
    };

    ConnectionStats();

    Stats sample();
    const Stats& get() const { return _currentSample; }

    void recordSentACK(int wireSize);
    void recordReceivedACK(int wireSize);
    void recordProcessedACK();
    void recordSentPackets(int payload, int wireSize);
    void recordReceivedPackets(int payload, int dataSize);
    void recordRetransmission(int payload, int wireSize);
    void recordDuplicatePackets(int payload, int dataSize);
    void recordUnreliableSentPackets(int payload, int wireSize);
    void recordUnreliableReceivedPackets(int payload, int wireSize);
    void recordMalformedPacket() { ++_currentSample.malformedPackets; }
    void recordDroppedPendingMessage() { ++_currentSample.droppedPendingMessages; }
    void recordCongestionWindowSize(int window) { _currentSample.congestionWindowSize = window; }
    void recordPacketSendPeriod(int period) { _currentSample.packetSendPeriod = period; }

private:
    Stats _currentSample;
};

} // namespace udt
