#pragma once

// One audio stream received from the network: a jitter buffer that turns irregular 10 ms packets into
// a steady supply of samples, with sequence tracking, decoding, concealment and its statistics.

#include <cstdint>
#include <functional>

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <NodeData.h>
#include <SequenceNumberStats.h>

#include "AudioRingBuffer.h"
#include "AudioStreamStats.h"
#include "CodecPlugin.h"
#include "HistoryRing.h"
#include "TimeWeightedMean.h"
#include "WindowedStats.h"

class Node;
class ReceivedMessage;
using SharedNodePointer = QSharedPointer<Node>;

// 1 for repeats 0 to 2, then falling by 32767^(-1/32) per repeat to 1/32767 at 34, 0 after.
float repeatFadeGain(int repeat);

class InboundAudioStream : public NodeData {
    Q_OBJECT
public:
    static constexpr int NETWORK_FRAME_SAMPLES_PER_CHANNEL = 240;
    static constexpr uint64_t FRAME_USECS = 10000;
    static constexpr int MAX_FRAMES_OVER_DESIRED = 10;

    InboundAudioStream(int channelCount, int samplesPerChannelPerFrame, int capacityFrames, int staticJitterFrames);
    ~InboundAudioStream() override;

    // Parses one packet of the stream; returns the bytes consumed.
    virtual int parseMessage(ReceivedMessage& message);
    int parseData(ReceivedMessage& message) override { return parseMessage(message); }
    virtual void clearStatistics();
    virtual AudioStreamStats collectStreamStats();

    void restart();
    // Pops up to `maxSamples`; the caller copies them from `getLastPopCursor()`.
    int dequeueSamples(int maxSamples, bool allOrNothing);
    // Pops and copies in one step under the stream's lock; 0, taking nothing, when a parse holds it.
    int tryPopSamples(int16_t* destination, int maxSamples, bool allOrNothing);

    void setDynamicJitterEnabled(bool enabled);
    void setStaticJitterFrames(int frames);
    void setReverbProperties(float reverbTime, float wetLevel);
    void clearReverbProperties() { _hasReverb = false; }
    void attachCodec(const CodecPluginPointer& codec, const QString& codecName, int channelCount);
    void detachCodec();

    // The sender of a mismatched codec is looked up here; without a lookup nobody is told.
    void setSenderLookup(std::function<SharedNodePointer(uint16_t)> lookup) { _senderLookup = std::move(lookup); }
    // Microseconds; the steady clock unless a test sets another.
    void setClock(std::function<uint64_t()> clock) { _clock = std::move(clock); }

    int getChannelCount() const { return _channelCount; }
    int getDesiredJitterBufferFrames() const { return _desiredFrames; }
    int getCurrentJitterBufferFrames() const { return _currentFrames; }
    int getStaticJitterFrames() const { return _staticJitterFrames; }
    bool dynamicJitterEnabled() const { return _dynamicJitter; }
    bool isStarved() const { return _starved; }
    bool hasStarted() const { return _started; }
    bool lastPopSucceeded() const { return _lastPopOk; }
    int getConsecutiveNotMixedCount() const { return _unmixedStreak; }
    int getStarveCount() const { return _starveTotal; }
    int getSilentFramesDropped() const { return _droppedSilentFrames; }
    int getOldFramesDropped() const { return _droppedOldFrames; }
    int getFramesAvailable() const { return _ringBuffer.availableFrames(); }
    int getSamplesAvailable() const { return _ringBuffer.availableSamples(); }
    bool hasReverb() const { return _hasReverb; }
    float getRevebTime() const { return _reverbTime; }
    float getWetLevel() const { return _wetLevel; }
    const QString& getCodecName() const { return _codecName; }
    const AudioRingBuffer16::Cursor& getLastPopCursor() const { return _lastPopCursor; }
    const AudioRingBuffer16& getRingBuffer() const { return _ringBuffer; }
    const SequenceNumberStats& getSequenceStats() const { return _sequenceStats; }

signals:
    void mismatchedAudioCodec(SharedNodePointer sendingNode, const QString& currentCodec, const QString& recievedCodec);

public slots:
    void perSecondCallbackForUpdatingStats();

protected:
    // Reads the frame's properties from the bytes after the codec name; returns the bytes used.
    virtual int parseFrameProperties(uint8_t packetType, const char* properties, qint64 size, int& samplesPerChannel);
    // `payload` lends the message's bytes for this call only: keep a copy, never the array itself.
    virtual int decodeAudioPayload(const QByteArray& payload);
    // A "pcm" payload that arrived while another codec is selected.
    virtual int writeUndecodedPayload(const QByteArray& payload);
    virtual int concealLostFrames(int count);
    virtual int addDroppableSilence(int silentSamplesPerChannel);

    uint64_t now() const;
    int writeSamples(const QByteArray& samples);
    void resizeRingFrame(int frameSamples) { _ringBuffer.resizeFrame(frameSamples); }

    AudioRingBuffer16 _ringBuffer;
    int _channelCount;
    QMutex _decoderMutex;
    AudioDecoder* _decoder{nullptr};

private:
    void handleStarve();
    void trackCurrentJitter(uint64_t time);
    int consumeSamples(int count);

    QMutex _streamMutex; // parse and pop move the same ring from two threads
    bool _lastPopOk{false};
    AudioRingBuffer16::Cursor _lastPopCursor;
    bool _dynamicJitter;
    int _staticJitterFrames;
    int _desiredFrames;
    bool _starved{true};
    bool _started{false};
    int _unmixedStreak{0};
    int _starveTotal{0};
    int _droppedSilentFrames{0};
    int _droppedOldFrames{0};
    SequenceNumberStats _sequenceStats{30};
    uint64_t _lastPacketTime{0};
    WindowedStats<uint64_t> _gapStatsForStarves{0, 50};
    int _maxGapFrames{0};
    WindowedStats<uint64_t> _gapStatsForReduction{0, 10};
    HistoryRing<uint64_t> _starveTimes{50};
    TimeWeightedMean _framesAvailableMean;
    WindowedStats<float> _unplayedMsStats{0, 5};
    int _currentFrames{0};
    WindowedStats<uint64_t> _gapStatsForReport{0, 30};
    bool _hasReverb{false};
    float _reverbTime{0.0f};
    float _wetLevel{0.0f};
    CodecPluginPointer _codec;
    QString _codecName;
    QByteArray _codecNameUtf8; // what packets of the selected codec carry, compared without decoding
    bool _codecIsPcm{true};
    QByteArray _payloadView;
    int _codecMismatches{0};
    std::function<SharedNodePointer(uint16_t)> _senderLookup;
    std::function<uint64_t()> _clock;
};
