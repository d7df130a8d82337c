#pragma once

// Shared pieces of the injector, manager and script tests: sounds that are ready at once and a
// mixer route that records what injectors send from any thread.

#include <QtCore/QMutex>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <vector>

#include <AudioData.h>
#include <AudioFrameSender.h>
#include <AudioInjector.h>
#include <NLPacket.h>
#include <Node.h>
#include <Sound.h>

namespace injector_test {

inline AudioDataPointer block(int frames, int channels = 1, int16_t amplitude = 1000) {
    std::vector<int16_t> values(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = int16_t((i % 2) ? amplitude : -amplitude);
    }
    return AudioData::create(uint32_t(values.size()), uint32_t(channels), values.data());
}

// A sound whose decoding has already finished.
class ReadySound : public Sound {
public:
    explicit ReadySound(const AudioDataPointer& audioData) : Sound(QUrl("file:///ready.wav")) {
        soundProcessSuccess(audioData);
    }
};

inline SharedSoundPointer readySound(int frames, int channels = 1) {
    return SharedSoundPointer(new ReadySound(block(frames, channels)));
}

struct SentPacket {
    PacketType type;
    QByteArray payload;
    QUuid stream() const {
        // Frames carry the stream at 6, stop packets at 0.
        return QUuid::fromRfc4122(type == PacketType::StopInjector ? payload.left(16) : payload.mid(6, 16));
    }
};

// Installs itself as the injectors' route to a mixer for its lifetime.
class CapturedMixer {
public:
    CapturedMixer() {
        AudioInjector::setFrameRoute(
            {[this] { return _mixer; },
             [this](NLPacket& packet, const SharedNodePointer&) {
                 QMutexLocker lock(&_mutex);
                 _sent.push_back({packet.getType(), QByteArray(packet.getPayload(), int(packet.getPayloadSize()))});
             }});
    }
    ~CapturedMixer() { AudioInjector::setFrameRoute({}); }
    QVector<SentPacket> sent() const {
        QMutexLocker lock(&_mutex);
        return _sent;
    }
    QVector<SentPacket> sentFor(const QUuid& stream) const {
        QVector<SentPacket> matching;
        for (const SentPacket& packet : sent()) {
            if (packet.stream() == stream) {
                matching << packet;
            }
        }
        return matching;
    }

private:
    SharedNodePointer _mixer{new Node(QUuid::createUuid(), 'M', SockAddr(), SockAddr())};
    mutable QMutex _mutex;
    QVector<SentPacket> _sent;
};

} // namespace injector_test
