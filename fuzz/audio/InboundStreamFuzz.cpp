// Mixer packets come from the network: the stream must take any bytes as a packet, and the statistics
// reader any 152 bytes as a record, without reading or writing out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <QtCore/QByteArray>

#include <InboundAudioStream.h>
#include <NLPacket.h>
#include <ReceivedMessage.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (qputenv("QT_LOGGING_RULES", "zorb.*=false"), true);
    (void)quiet;
    if (size >= size_t(AudioStreamStats::WIRE_SIZE)) {
        AudioStreamStats::read(reinterpret_cast<const char*>(data)).toBytes();
    }
    InboundAudioStream stream(2, 240, 20, data && size && (data[0] & 1) ? -1 : 2);
    static const PacketType types[] = {PacketType::MixedAudio, PacketType::SilentAudioFrame,
                                       PacketType::ReplicatedSilentAudioFrame};
    // The input is a series of packets: one byte of type and length, then the payload.
    size_t at = 0;
    int16_t out[960];
    while (at < size) {
        const uint8_t head = data[at++];
        const size_t length = std::min<size_t>(size - at, size_t(head >> 2) * 16);
        auto packet = NLPacket::create(types[(head & 3) % 3]);
        packet->writeSourceID(7);
        packet->write(reinterpret_cast<const char*>(data + at), qint64(length));
        at += length;
        const qint64 bytes = packet->getDataSize();
        std::unique_ptr<char[]> copy(new char[size_t(bytes)]);
        std::memcpy(copy.get(), packet->getData(), size_t(bytes));
        auto received = NLPacket::fromReceivedPacket(std::move(copy), bytes, SockAddr());
        if (received) {
            ReceivedMessage message(*received);
            stream.parseMessage(message);
        }
        stream.tryPopSamples(out, (head & 1) ? 960 : 480, head & 2);
    }
    stream.collectStreamStats().toBytes();
    return 0;
}
