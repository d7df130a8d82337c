#include "AudioFrameSender.h"

#include <cstring>

#include <QtCore/QMutex>
#include <QtCore/QtEndian>

#include <Transform.h>

namespace {

void writeUint16(NLPacket& packet, uint16_t value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    packet.write(bytes, 2);
}

} // namespace

void writeFloats(NLPacket& packet, std::initializer_list<float> values) {
    for (float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        char bytes[4];
        qToLittleEndian(bits, bytes);
        packet.write(bytes, 4);
    }
}

std::unique_ptr<NLPacket> makeAudioFramePacket(PacketType type, uint16_t sequence, const QString& codecName,
                                               bool stereo, const glm::vec3& position, const glm::quat& orientation,
                                               const glm::vec3& boxCorner, const glm::vec3& boxScale, const char* audio,
                                               int bytes) {
    auto packet = NLPacket::create(type);
    writeUint16(*packet, sequence);
    packet->writeString(codecName);
    if (type == PacketType::SilentAudioFrame) {
        writeUint16(*packet, stereo ? 480 : 240);
    } else {
        const char flag = stereo ? 1 : 0;
        packet->write(&flag, 1);
    }
    writeFloats(*packet, {position.x, position.y, position.z});
    writeFloats(*packet, {orientation.x, orientation.y, orientation.z, orientation.w});
    writeFloats(*packet, {boxCorner.x, boxCorner.y, boxCorner.z});
    writeFloats(*packet, {boxScale.x, boxScale.y, boxScale.z});
    if (type != PacketType::SilentAudioFrame && audio && bytes > 0) {
        packet->write(audio, bytes);
    }
    return packet;
}

void sendAudioFrame(const char* audio, int bytes, uint16_t& sequence, bool stereo, const Transform& transform,
                    const glm::vec3& boxCorner, const glm::vec3& boxScale, PacketType type, const QString& codecName,
                    const AudioFrameRoute& route) {
    const SharedNodePointer mixer = route.mixer ? route.mixer() : SharedNodePointer();
    if (!mixer || !route.send) {
        return;
    }
    // Numbers leave in the order they are taken, whichever thread sends.
    static QMutex sendMutex;
    QMutexLocker lock(&sendMutex);
    auto packet = makeAudioFramePacket(type, sequence, codecName, stereo, transform.getTranslation(),
                                       transform.getRotation(), boxCorner, boxScale, audio, bytes);
    ++sequence;
    route.send(*packet, mixer);
}
