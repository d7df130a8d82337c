#include "MixedProcessedAudioStream.h"

#include <cstring>

#include "AudioLogging.h"

namespace {

constexpr int64_t NETWORK_SAMPLES_PER_SECOND = 24000 * 2;
constexpr int STEREO_FRAME_BYTES = 960;

} // namespace

MixedProcessedAudioStream::MixedProcessedAudioStream(int capacityFrames, int staticJitterFrames)
    : InboundAudioStream(2, NETWORK_FRAME_SAMPLES_PER_CHANNEL, capacityFrames, staticJitterFrames) {
    _networkFrame.reserve(STEREO_FRAME_BYTES);
    _deviceFrame.reserve(STEREO_FRAME_BYTES * 2);
}

void MixedProcessedAudioStream::setDeviceFormat(int sampleRate, int channelCount) {
    if (sampleRate <= 0 || channelCount <= 0) {
        qCWarning(audiostream) << "Ignoring output format of" << sampleRate << "Hz and" << channelCount << "channels";
        return;
    }
    _deviceSampleRate = sampleRate;
    _deviceChannelCount = channelCount;
    const int64_t frame =
        int64_t(sampleRate) * channelCount * NETWORK_FRAME_SAMPLES_PER_CHANNEL / NETWORK_SAMPLES_PER_SECOND;
    resizeRingFrame(int(frame * 2));
}

int64_t MixedProcessedAudioStream::networkToDeviceSamples(int64_t samples) const {
    return samples * _deviceSampleRate * _deviceChannelCount / NETWORK_SAMPLES_PER_SECOND;
}

int64_t MixedProcessedAudioStream::deviceToNetworkSamples(int64_t samples) const {
    return samples * NETWORK_SAMPLES_PER_SECOND / (_deviceSampleRate * _deviceChannelCount);
}

void MixedProcessedAudioStream::processAndWrite(const QByteArray& networkSamples) {
    emit addedStereoSamples(networkSamples);
    // Reused from frame to frame (its room is reserved, so emptying keeps it); it reallocates only
    // while a listener still holds the last one.
    _deviceFrame.resize(0);
    emit processSamples(networkSamples, _deviceFrame);
    writeSamples(_deviceFrame);
    qCDebug(audiostream, "Wrote %d samples to buffer (%d available)", int(_deviceFrame.size() / 2),
            _ringBuffer.availableSamples());
}

// Listeners may keep what they are handed, so the lent payload is copied into a frame of our own.
const QByteArray& MixedProcessedAudioStream::ownedCopy(const QByteArray& payload) {
    _networkFrame.resize(payload.size());
    std::memcpy(_networkFrame.data(), payload.constData(), size_t(payload.size()));
    return _networkFrame;
}

int MixedProcessedAudioStream::decodeAudioPayload(const QByteArray& payload) {
    QMutexLocker lock(&_decoderMutex);
    if (_decoder) {
        QByteArray decoded;
        _decoder->decode(ownedCopy(payload), decoded);
        processAndWrite(decoded);
    } else {
        processAndWrite(ownedCopy(payload));
    }
    return int(payload.size());
}

// A "pcm" payload during a codec mismatch is network audio too: it goes through the processing like
// any undecoded payload, never raw into the ring of device samples.
int MixedProcessedAudioStream::writeUndecodedPayload(const QByteArray& payload) {
    QMutexLocker lock(&_decoderMutex);
    processAndWrite(ownedCopy(payload));
    return int(payload.size());
}

int MixedProcessedAudioStream::concealLostFrames(int count) {
    for (int i = 0; i < count; ++i) {
        if (!_decoderMutex.tryLock()) {
            qCInfo(audiostream) << "Packet currently being unpacked or lost frame already being generated.  Not "
                                   "generating lost frame.";
            break;
        }
        QByteArray frame;
        if (_decoder) {
            _decoder->lostFrame(frame);
        } else {
            frame = QByteArray(STEREO_FRAME_BYTES, '\0');
        }
        processAndWrite(frame);
        _decoderMutex.unlock();
    }
    return 0;
}

int MixedProcessedAudioStream::addDroppableSilence(int silentSamplesPerChannel) {
    const int deviceSamples = int(networkToDeviceSamples(silentSamplesPerChannel));
    const int written = InboundAudioStream::addDroppableSilence(deviceSamples);
    emit addedSilence(int(deviceToNetworkSamples(written)));
    return written;
}
