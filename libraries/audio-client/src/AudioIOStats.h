#pragma once

// The client's audio statistics: input and output timings, the gaps between sent microphone packets,
// and the statistics exchanged with the audio mixer once a second.

#include <cstdint>
#include <functional>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QUuid>

#include <AudioFrameSender.h>
#include <AudioStreamStats.h>
#include <WindowedStats.h>

#include "AudioStatsInterface.h"

class MixedProcessedAudioStream;
class Node;
#include <ReceivedMessage.h>
using SharedNodePointer = QSharedPointer<Node>;

class AudioIOStats : public QObject {
    Q_OBJECT
public:
    // Flags of a statistics packet.
    static constexpr uint8_t FIRST_OF_REPORT = 1;
    static constexpr uint8_t LAST_OF_REPORT = 2;

    AudioIOStats(MixedProcessedAudioStream* receivedStream, AudioFrameRoute mixerRoute);

    void setMixerRoute(AudioFrameRoute route) { _mixerRoute = std::move(route); }
    void setClock(std::function<uint64_t()> clock) { _clock = std::move(clock); }

    AudioStatsInterface* data() const { return _interface; }

    void reportToMixer();
    void recordSentPacket();
    void clearAll();

    void updateInputMsRead(float ms) { _inputMsRead.update(ms); }
    void updateInputMsUnplayed(float ms) { _inputMsUnplayed.update(ms); }
    void updateOutputMsUnplayed(float ms) { _outputMsUnplayed.update(ms); }

    const QHash<QUuid, AudioStreamStats>& injectorStats() const { return _injectorStats; }

public slots:
    void processStreamStatsPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);

private:
    void publishLocal(const SharedNodePointer& mixer);

    AudioStatsInterface* _interface;
    WindowedStats<float> _inputMsRead{1, 5};
    WindowedStats<float> _inputMsUnplayed{1, 5};
    WindowedStats<float> _outputMsUnplayed{1, 5};
    uint64_t _lastSentTime{0};
    WindowedStats<uint64_t> _sentGaps{1, 3000};
    MixedProcessedAudioStream* _receivedStream;
    QHash<QUuid, AudioStreamStats> _injectorStats;
    AudioFrameRoute _mixerRoute;
    std::function<uint64_t()> _clock;
};
