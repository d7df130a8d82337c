// Mixer packets come from the network: the statistics reader and the client's handlers must take any
// bytes as a packet without reading past it or acting on values that are not numbers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <QtCore/QCoreApplication>

#include <AudioClient.h>
#include <AudioIOStats.h>
#include <MixedProcessedAudioStream.h>
#include <NLPacket.h>
#include <Node.h>
#include <ReceivedMessage.h>

namespace {

QSharedPointer<ReceivedMessage> makeMessage(PacketType type, const uint8_t* data, size_t length) {
    auto packet = NLPacket::create(type);
    packet->writeSourceID(7);
    packet->write(reinterpret_cast<const char*>(data), qint64(length));
    const qint64 bytes = packet->getDataSize();
    std::unique_ptr<char[]> copy(new char[size_t(bytes)]);
    std::memcpy(copy.get(), packet->getData(), size_t(bytes));
    auto received = NLPacket::fromReceivedPacket(std::move(copy), bytes, SockAddr());
    return received ? QSharedPointer<ReceivedMessage>(new ReceivedMessage(*received)) : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (qputenv("QT_LOGGING_RULES", "*=false"), true);
    (void)quiet;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static const SharedNodePointer mixer(new Node(QUuid(), 'M', SockAddr(), SockAddr()));
    static MixedProcessedAudioStream stream(20, -1);
    static AudioIOStats stats(&stream, AudioFrameRoute{});
    static AudioClient* client = [] {
        auto* made = new AudioClient();
        made->setMixerRoute(AudioFrameRoute{});
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleSize(16);
        format.setCodec("audio/pcm");
        format.setSampleType(QAudioFormat::SignedInt);
        made->initializeOutput(format, 1920);
        return made;
    }();

    // A series of packets: one byte of kind and length, then the payload.
    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        const size_t length = std::min<size_t>(size - at, size_t(head >> 3) * 24);
        const uint8_t* payload = data + at;
        at += length;
        switch (head & 7) {
        case 0:
            if (auto message = makeMessage(PacketType::AudioStreamStats, payload, length)) {
                stats.processStreamStatsPacket(message, mixer);
            }
            break;
        case 1:
            if (auto message = makeMessage(PacketType::AudioEnvironment, payload, length)) {
                client->handleAudioEnvironmentDataPacket(message, mixer);
            }
            break;
        case 2:
            if (auto message = makeMessage(PacketType::MuteEnvironment, payload, length)) {
                client->handleMuteEnvironmentPacket(message, mixer);
            }
            break;
        case 3:
            if (auto message = makeMessage(PacketType::SelectedAudioFormat, payload, length)) {
                client->handleSelectedAudioFormat(message, mixer);
            }
            break;
        default:
            if (auto message =
                    makeMessage((head & 1) ? PacketType::MixedAudio : PacketType::SilentAudioFrame, payload, length)) {
                client->handleAudioDataPacket(message, mixer);
            }
        }
    }
    return 0;
}
