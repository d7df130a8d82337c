// The own voice heard locally: the captured audio, or only its reverberated tail, pushed to a
// second playback stream on the output device.

#include <QtMultimedia/QAudioOutput>

#include "AudioClient.h"
#include "AudioClientDsp.h"
#include "AudioClientLogging.h"

QMutex& deviceMutex();

void AudioClient::playLocalLoopback(const QByteArray& input) {
    const bool hasReverb = _reverb || _receivedAudioStream.hasReverb();
    if ((_muted && !_shouldEchoLocally) || !_outputInitialized || !(_shouldEchoLocally || hasReverb) ||
        !_audioGateOpen) {
        return;
    }
    if (!_loopbackOutputDevice) {
        if (!_loopbackAudioOutput) {
            return;
        }
        QMutexLocker lock(&deviceMutex());
        _loopbackOutputDevice = _loopbackAudioOutput->start();
        if (!_loopbackOutputDevice) {
            return;
        }
    }
    const int inputChannels = std::max(1, _inputFormat.channelCount());
    const int inputRate = _inputFormat.sampleRate() > 0 ? _inputFormat.sampleRate() : NETWORK_SAMPLE_RATE;
    const int outputRate = _outputFormat.sampleRate();
    if (outputRate != inputRate && !_loopbackResampler) {
        qCDebug(audioclient) << "Resampling from" << inputRate << "to" << outputRate << "for audio loopback.";
        _loopbackResampler = std::make_unique<AudioResampler>(inputRate, outputRate, 2, 1);
    }
    const int inputSamples = int(input.size() / 2);
    const int frames = inputSamples / inputChannels;
    const int capacity = _loopbackResampler ? _loopbackResampler->outputFramesFor(frames) : frames;
    _loopbackBuffer.resize(size_t(capacity) * 2);
    const int samples =
        convertAndResample(_loopbackResampler.get(), reinterpret_cast<const int16_t*>(input.constData()),
                           _loopbackBuffer.data(), inputSamples, capacity * 2, inputChannels, 2);
    if (samples <= 0) {
        return;
    }
    if (!_shouldEchoLocally) {
        chooseReverbOptions();
        _sourceReverb.render(_loopbackBuffer.data(), _loopbackBuffer.data(), samples / 2);
    }
    const int outputChannels = _outputFormat.channelCount();
    if (outputChannels < 1) {
        return;
    }
    if (outputChannels == 2) {
        _loopbackOutputDevice->write(reinterpret_cast<const char*>(_loopbackBuffer.data()), qint64(samples) * 2);
        return;
    }
    const int outputFrames = samples / 2;
    _loopbackDeviceBuffer.resize(size_t(outputFrames) * size_t(outputChannels));
    mapStereoToDevice(_loopbackBuffer.data(), _loopbackDeviceBuffer.data(), outputFrames, outputChannels);
    _loopbackOutputDevice->write(reinterpret_cast<const char*>(_loopbackDeviceBuffer.data()),
                                 qint64(_loopbackDeviceBuffer.size()) * 2);
}
