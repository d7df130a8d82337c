// The audio client's exchange with the audio mixer besides the microphone stream: the packets it
// listens to, the mute-environment request and the codec negotiation.

#include <cmath>
#include <cstring>

#include <QtCore/QtEndian>

#include <NodeList.h>
#include <ReceivedMessage.h>

#include "AudioClient.h"
#include "AudioClientLogging.h"
#include "MixerPacketGuard.h"

namespace {

bool readFloat(ReceivedMessage& message, float& value) {
    uint32_t bits = 0;
    if (message.readPrimitive(&bits) != 4) {
        return false;
    }
    bits = qFromLittleEndian(bits);
    std::memcpy(&value, &bits, 4);
    return std::isfinite(value);
}

void writeFloat(NLPacket& packet, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    char bytes[4];
    qToLittleEndian(bits, bytes);
    packet.write(bytes, 4);
}

} // namespace

void AudioClient::handleAudioDataPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!acceptMixerPacket(sendingNode, "AudioClient::handleAudioDataPacket")) {
        return;
    }
    if (message->getType() == PacketType::SilentAudioFrame) {
        _silentInbound.increment();
    } else {
        _audioInbound.increment();
    }
    if (auto nodeList = DependencyManager::get<NodeList>()) {
        nodeList->flagTimeForConnectionStep(LimitedNodeList::ConnectionStep::ReceiveFirstAudioPacket);
    }
    if (!_outputInitialized) {
        return;
    }
    if (!_receivedFirstPacket) {
        _receivedFirstPacket = true;
        emit receivedFirstPacket();
    }
    _receivedAudioStream.parseMessage(*message);
}

void AudioClient::handleAudioEnvironmentDataPacket(QSharedPointer<ReceivedMessage> message,
                                                   SharedNodePointer sendingNode) {
    if (!acceptMixerPacket(sendingNode, "AudioClient::handleAudioEnvironmentDataPacket")) {
        return;
    }
    uint8_t flags = 0;
    if (message->readPrimitive(&flags) != 1) {
        return;
    }
    if (flags & 0x80) {
        float reverbTime = 0.0f;
        float wetLevel = 0.0f;
        if (!readFloat(*message, reverbTime) || !readFloat(*message, wetLevel)) {
            qCDebug(audioclient) << "AudioClient::handleAudioEnvironmentDataPacket: refused reverb values";
            return;
        }
        _receivedAudioStream.setReverbProperties(reverbTime, wetLevel);
    } else {
        _receivedAudioStream.clearReverbProperties();
    }
}

void AudioClient::handleNoisyMutePacket(QSharedPointer<ReceivedMessage>, SharedNodePointer sendingNode) {
    if (!acceptMixerPacket(sendingNode, "AudioClient::handleNoisyMutePacket")) {
        return;
    }
    if (!_muted) {
        _muted = true;
        emit muteToggled(true);
        emit mutedByMixer();
    }
}

void AudioClient::handleMuteEnvironmentPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!acceptMixerPacket(sendingNode, "AudioClient::handleMuteEnvironmentPacket")) {
        return;
    }
    glm::vec3 position;
    float radius = 0.0f;
    if (!readFloat(*message, position.x) || !readFloat(*message, position.y) || !readFloat(*message, position.z) ||
        !readFloat(*message, radius)) {
        return;
    }
    emit muteEnvironmentRequested(position, radius);
}

void AudioClient::handleSelectedAudioFormat(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!acceptMixerPacket(sendingNode, "AudioClient::handleSelectedAudioFormat")) {
        return;
    }
    selectCodec(message->readString());
}

void AudioClient::handleMismatchAudioFormat(SharedNodePointer node, const QString& currentCodec,
                                            const QString& recievedCodec) {
    qCDebug(audioclient) << "AudioClient::handleMismatchAudioFormat"
                         << "sendingNode:" << (node ? node->getUUID() : QUuid()) << "currentCodec:" << currentCodec
                         << "recievedCodec:" << recievedCodec;
    selectCodec(recievedCodec);
}

void AudioClient::sendMuteEnvironmentPacket() {
    auto packet = NLPacket::create(PacketType::MuteEnvironment, 16);
    const glm::vec3 position = _positionGetter();
    writeFloat(*packet, position.x);
    writeFloat(*packet, position.y);
    writeFloat(*packet, position.z);
    writeFloat(*packet, MUTE_ENVIRONMENT_RADIUS);
    sendToMixer(std::move(packet));
}

void AudioClient::negotiateCodec() {
    auto packet = NLPacket::create(PacketType::NegotiateAudioFormat);
    const char count = char(std::min<size_t>(_codecPlugins.size(), 255));
    packet->write(&count, 1);
    for (size_t i = 0; i < size_t(uint8_t(count)); ++i) {
        packet->writeString(_codecPlugins[i]->getName());
    }
    sendToMixer(std::move(packet));
}

void AudioClient::selectCodec(const QString& codecName) {
    _selectedCodecName = codecName;
    qCDebug(audioclient) << "Selected codec:" << _selectedCodecName << "; Is stereo input:" << _isStereoInput;
    if (_codec && _encoder) {
        _codec->releaseEncoder(_encoder);
    }
    _encoder = nullptr;
    _codec.reset();
    _receivedAudioStream.detachCodec();
    for (const CodecPluginPointer& plugin : _codecPlugins) {
        if (plugin->getName() == _selectedCodecName) {
            _codec = plugin;
            _receivedAudioStream.attachCodec(plugin, _selectedCodecName, 2);
            _encoder = plugin->createEncoder(NETWORK_SAMPLE_RATE, _isStereoInput ? 2 : 1);
            qCDebug(audioclient) << "Selected codec plugin:" << plugin->getName();
            break;
        }
    }
}
