#pragma once

// The stream of the mix the audio mixer sends this client: every network frame goes through the
// output processing as it arrives, so the jitter buffer holds output-device samples.

#include "InboundAudioStream.h"

class MixedProcessedAudioStream : public InboundAudioStream {
    Q_OBJECT
public:
    MixedProcessedAudioStream(int capacityFrames, int staticJitterFrames);

    // The output device's format; buffered audio is discarded.
    void setDeviceFormat(int sampleRate, int channelCount);
    int64_t getDeviceSampleRate() const { return _deviceSampleRate; }
    int64_t getDeviceChannelCount() const { return _deviceChannelCount; }

    int64_t networkToDeviceSamples(int64_t samples) const;
    int64_t deviceToNetworkSamples(int64_t samples) const;

signals:
    void addedSilence(int silentSamplesPerChannel);
    void addedLastFrameRepeatedWithFade(int samplesPerChannel);
    void addedStereoSamples(const QByteArray& samples);
    // Connected directly: the processor fills `outputBuffer` with device-format samples before returning.
    void processSamples(const QByteArray& inputBuffer, QByteArray& outputBuffer);

protected:
    int decodeAudioPayload(const QByteArray& payload) override;
    int writeUndecodedPayload(const QByteArray& payload) override;
    int concealLostFrames(int count) override;
    int addDroppableSilence(int silentSamplesPerChannel) override;

private:
    void processAndWrite(const QByteArray& networkSamples);
    const QByteArray& ownedCopy(const QByteArray& payload);

    // Until a device is set, the network's own format (24000 Hz stereo), so early audio divides by
    // something real.
    int64_t _deviceSampleRate{24000};
    int64_t _deviceChannelCount{2};
    QByteArray _networkFrame;
    QByteArray _deviceFrame;
};
