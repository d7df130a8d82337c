#include "AudioIOStats.h"

#include <QtCore/QtEndian>

#include <Clock.h>
#include <MixedProcessedAudioStream.h>
#include <NLPacket.h>
#include <Node.h>
#include <ReceivedMessage.h>

#include "MixerPacketGuard.h"

AudioIOStats::AudioIOStats(MixedProcessedAudioStream* receivedStream, AudioFrameRoute mixerRoute)
    : _interface(new AudioStatsInterface(this)), _receivedStream(receivedStream), _mixerRoute(std::move(mixerRoute)),
      _clock([] { return microsecondsSinceEpoch(); }) {}

void AudioIOStats::publishLocal(const SharedNodePointer& mixer) {
    _interface->updateLocal(mixer ? float(mixer->getPingMs()) : -1.0f, _inputMsRead, _inputMsUnplayed,
                            _outputMsUnplayed, _sentGaps);
}

void AudioIOStats::reportToMixer() {
    _receivedStream->perSecondCallbackForUpdatingStats();
    const SharedNodePointer mixer = _mixerRoute.mixer ? _mixerRoute.mixer() : SharedNodePointer();
    if (!mixer) {
        return;
    }
    const AudioStreamStats stats = _receivedStream->collectStreamStats();
    publishLocal(mixer);
    _interface->getClientStream()->updateStream(stats);
    emit _interface->clientStreamChanged();

    auto packet = NLPacket::create(PacketType::AudioStreamStats, 3 + AudioStreamStats::WIRE_SIZE);
    char header[3] = {char(FIRST_OF_REPORT | LAST_OF_REPORT)};
    qToLittleEndian(uint16_t(1), header + 1);
    packet->write(header, 3);
    packet->write(stats.toBytes());
    if (_mixerRoute.send) {
        _mixerRoute.send(*packet, mixer);
    }
}

void AudioIOStats::processStreamStatsPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!acceptMixerPacket(sendingNode, "AudioIOStats::processStreamStatsPacket")) {
        return;
    }
    uint8_t flags = 0;
    uint16_t count = 0;
    if (message->readPrimitive(&flags) != 1 || message->readPrimitive(&count) != 2) {
        return;
    }
    count = qFromLittleEndian(count);
    if (flags & FIRST_OF_REPORT) {
        _injectorStats.clear();
    }
    // The count is the sender's word; only whole records that arrived are read.
    const qint64 whole = message->getBytesLeftToRead() / AudioStreamStats::WIRE_SIZE;
    const int records = int(std::min<qint64>(count, whole));
    for (int i = 0; i < records; ++i) {
        const QByteArray bytes = message->read(AudioStreamStats::WIRE_SIZE);
        const AudioStreamStats stats = AudioStreamStats::read(bytes.constData());
        if (stats.streamType == 0) {
            _interface->getMixerStream()->updateStream(stats);
            emit _interface->mixerStreamChanged();
        } else {
            _injectorStats.insert(stats.streamIdentifier, stats);
        }
    }
    if (flags & LAST_OF_REPORT) {
        _interface->updateInjectorStreams(_injectorStats);
    }
}

void AudioIOStats::recordSentPacket() {
    const uint64_t now = _clock();
    if (_lastSentTime != 0) {
        _sentGaps.update(now - _lastSentTime);
    }
    _lastSentTime = now;
}

void AudioIOStats::clearAll() {
    _receivedStream->clearStatistics();
    _inputMsRead.reset();
    _inputMsUnplayed.reset();
    _outputMsUnplayed.reset();
    _sentGaps.reset();
    publishLocal(SharedNodePointer());
    const AudioStreamStats empty;
    _interface->getMixerStream()->updateStream(empty);
    emit _interface->mixerStreamChanged();
    _interface->getClientStream()->updateStream(empty);
    emit _interface->clientStreamChanged();
    _injectorStats.clear();
    _interface->updateInjectorStreams(_injectorStats);
}
