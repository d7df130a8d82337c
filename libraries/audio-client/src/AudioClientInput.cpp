// The microphone path: captured audio cut into network frames, clipping and loudness, conversion to
// the network format, the noise gate, the packet type, encoding and sending.

#include <QtMultimedia/QAudioInput>

#include <Transform.h>

#include "AudioClient.h"
#include "AudioClientDsp.h"
#include "AudioClientLogging.h"

namespace {
constexpr float CLIP_HOLD_SECONDS = 2.0f;
constexpr float FRAME_SECONDS = 0.01f;
constexpr float LOUDNESS_RISE = 0.378f;
constexpr float LOUDNESS_FALL = 0.967f;
} // namespace

void AudioClient::handleMicAudioInput() {
    if (!_inputDevice || _isPlayingBackRecording) {
        return;
    }
    processCapturedAudio(_inputDevice->readAll());
}

void AudioClient::processCapturedAudio(const QByteArray& captured) {
    const int inputChannels = std::max(1, _inputFormat.channelCount());
    const int inputRate = _inputFormat.sampleRate() > 0 ? _inputFormat.sampleRate() : NETWORK_SAMPLE_RATE;
    const int required =
        (_inputToNetworkResampler ? _inputToNetworkResampler->inputFramesFor(NETWORK_FRAME_SAMPLES_PER_CHANNEL)
                                  : NETWORK_FRAME_SAMPLES_PER_CHANNEL) *
        inputChannels;
    if (_inputRingBuffer.frameSamples() < required) {
        _inputRingBuffer.resizeFrame(required);
    }
    std::vector<int16_t> frame(size_t(required), 0);
    const float bytesPerMs = float(inputRate) * float(inputChannels) * 2.0f / 1000.0f;

    playLocalLoopback(captured);
    _inputRingBuffer.writeData(captured.constData(), int(captured.size()));
    _stats.updateInputMsRead(float(captured.size()) / bytesPerMs);

    const int networkChannels = _isStereoInput ? 2 : 1;
    const int networkSamples = NETWORK_FRAME_SAMPLES_PER_CHANNEL * networkChannels;
    if (_networkFrame.size() != networkSamples * 2) {
        _networkFrame = QByteArray(networkSamples * 2, '\0');
    }
    while (_inputRingBuffer.availableSamples() >= required) {
        _inputRingBuffer.readSampleArray(frame.data(), required);

        bool isClipping = false;
        if (detectClipping(frame.data(), required, inputChannels == 2)) {
            _timeSinceLastClip = 0.0f;
            isClipping = true;
        } else if (_timeSinceLastClip >= 0.0f) {
            _timeSinceLastClip += FRAME_SECONDS;
            isClipping = _timeSinceLastClip < CLIP_HOLD_SECONDS;
        }

        if (_acousticEchoCancellationEnabled) {
            _echoCanceller.processNearEnd(frame.data(), required / inputChannels, inputChannels, inputRate);
        }

        _lastRawInputLoudness = meanAbsoluteLevel(frame.data(), required);
        const float c = _lastRawInputLoudness > _lastSmoothedRawInputLoudness ? LOUDNESS_RISE : LOUDNESS_FALL;
        _lastSmoothedRawInputLoudness =
            _lastRawInputLoudness + (_lastSmoothedRawInputLoudness - _lastRawInputLoudness) * c;
        emit inputLoudnessChanged(_lastSmoothedRawInputLoudness, isClipping);

        if (!_muted) {
            convertAndResample(_inputToNetworkResampler.get(), frame.data(),
                               reinterpret_cast<int16_t*>(_networkFrame.data()), required, networkSamples,
                               inputChannels, networkChannels);
        }
        _stats.updateInputMsUnplayed(float(_inputRingBuffer.availableSamples()) * 2.0f / bytesPerMs);
        processInputFrame(QByteArray(_networkFrame.constData(), _networkFrame.size()));
    }
}

void AudioClient::handleDummyAudioInput() {
    processInputFrame(QByteArray(_isStereoInput ? NETWORK_FRAME_BYTES_STEREO : NETWORK_FRAME_BYTES_MONO, '\0'));
}

void AudioClient::handleRecordedAudioInput(const QByteArray& audio) {
    processInputFrame(audio);
}

void AudioClient::processInputFrame(const QByteArray& input) {
    if (_paused) {
        return;
    }
    QByteArray frame = input;
    bool gateOpen = false;
    if (!_muted) {
        auto* samples = reinterpret_cast<int16_t*>(frame.data());
        const int frames = int(frame.size() / 2 / (_isStereoInput ? 2 : 1));
        if (!_audioGate) {
            _audioGate = std::make_unique<AudioGate>(NETWORK_SAMPLE_RATE, _isStereoInput ? 2 : 1);
        }
        if (!_noiseGateEnabled) {
            gateOpen = _audioGate->removeDC(samples, samples, frames);
        } else if (_noiseReductionAutomatic) {
            gateOpen = _audioGate->render(samples, samples, frames);
        } else if (_noiseReductionThreshold <= manualGateLevel(_lastSmoothedRawInputLoudness)) {
            gateOpen = _audioGate->removeDC(samples, samples, frames);
        }
        emit inputReceived(frame);
    }
    _lastInputLoudness = (_muted || !gateOpen) ? 0.0f : _lastRawInputLoudness;

    const bool wasOpen = _audioGateOpen;
    _audioGateOpen = gateOpen;
    if (!wasOpen && gateOpen) {
        emit noiseGateOpened();
    } else if (wasOpen && !gateOpen) {
        emit noiseGateClosed();
    }

    PacketType type;
    // The frame that closes the gate still goes out as audio, flushing the codec before silence.
    if (gateOpen || wasOpen) {
        type = _shouldEchoToServer ? PacketType::MicrophoneAudioWithEcho : PacketType::MicrophoneAudioNoEcho;
        _audioOutbound.increment();
    } else {
        type = PacketType::SilentAudioFrame;
        _silentOutbound.increment();
    }

    Transform transform;
    transform.setTranslation(_positionGetter());
    transform.setRotation(_orientationGetter());

    QByteArray encoded;
    AudioEncoder* encoder = _encoder;
    if (encoder) {
        encoder->encode(frame, encoded);
    } else {
        encoded = frame;
    }
    const uint16_t before = _outgoingSequenceNumber;
    sendAudioFrame(encoded.constData(), int(encoded.size()), _outgoingSequenceNumber, _isStereoInput, transform,
                   _avatarBoundingBoxCorner, _avatarBoundingBoxScale, type, QString(_selectedCodecName), _mixerRoute);
    if (_outgoingSequenceNumber != before) {
        _stats.recordSentPacket();
    }
}
