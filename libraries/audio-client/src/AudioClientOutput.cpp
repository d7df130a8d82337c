// What the speakers play: the mixer's audio after resampling, the local injectors mixed ahead into a
// ring, the output gain ramp, the limiter, the device's channels, recording and starve detection.

#include <cmath>
#include <cstring>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtMultimedia/QAudioOutput>

#include <AmbisonicRenderer.h>
#include <AudioLogging.h>
#include <HrtfRenderer.h>

#include "AudioClient.h"
#include "AudioClientDsp.h"
#include "AudioClientLogging.h"
#include "AudioLocalInjector.h"

namespace {
QMutex recordingMutex;
constexpr uint64_t STARVE_WINDOW_MS = 10000;
constexpr int STARVE_THRESHOLD = 3;
} // namespace

namespace {

ReverbParameters parametersOf(const AudioEffectOptions& o, float sampleRate) {
    return {sampleRate,          o.getBandwidth(),      o.getPreDelay(),      o.getLateDelay(),
            o.getReverbTime(),   o.getEarlyDiffusion(), o.getLateDiffusion(), o.getRoomSize(),
            o.getDensity(),      o.getBassMult(),       o.getBassFreq(),      o.getHighGain(),
            o.getHighFreq(),     o.getModRate(),        o.getModDepth(),      o.getEarlyGain(),
            o.getLateGain(),     o.getEarlyMixLeft(),   o.getEarlyMixRight(), o.getLateMixLeft(),
            o.getLateMixRight(), o.getWetDryMix()};
}

} // namespace

void AudioClient::applyReverbParameters() {
    const ReverbParameters p = parametersOf(*_reverbOptions, float(NETWORK_SAMPLE_RATE));
    _listenerReverb.setParameters(p);
    _localReverb.setParameters(p);
    // The own voice: only the late tail, 0 dB down to -24 dB as the wet mix falls.
    ReverbParameters source = p;
    source.sampleRate = float(_outputFormat.sampleRate() > 0 ? _outputFormat.sampleRate() : NETWORK_SAMPLE_RATE);
    source.wetDryMix = 100.0f;
    source.preDelay = 0.0f;
    source.earlyGain = -96.0f;
    source.lateGain = p.lateGain + p.wetDryMix * 0.24f - 24.0f;
    source.lateMixLeft = 0.0f;
    source.lateMixRight = 0.0f;
    _sourceReverb.setParameters(source);
}

void AudioClient::chooseReverbOptions() {
    if (_receivedAudioStream.hasReverb()) {
        const float time = _receivedAudioStream.getRevebTime();
        const float wet = _receivedAudioStream.getWetLevel();
        const bool changed = _zoneReverbOptions.getReverbTime() != time || _zoneReverbOptions.getWetDryMix() != wet;
        _zoneReverbOptions.setReverbTime(time);
        _zoneReverbOptions.setWetDryMix(wet);
        if (_reverbOptions != &_zoneReverbOptions) {
            _reverbOptions = &_zoneReverbOptions;
            applyReverbParameters();
        } else if (changed) {
            applyReverbParameters();
        }
    } else if (_reverbOptions != &_scriptReverbOptions) {
        _reverbOptions = &_scriptReverbOptions;
        applyReverbParameters();
    }
}

void AudioClient::setReverb(bool reverb) {
    _reverb = reverb;
    if (!reverb) {
        _sourceReverb.reset();
        _listenerReverb.reset();
        _localReverb.reset();
    }
}

void AudioClient::setReverbOptions(const AudioEffectOptions* options) {
    if (!options) {
        return;
    }
    _scriptReverbOptions = *options;
    if (_reverbOptions == &_scriptReverbOptions) {
        applyReverbParameters();
    }
}

void AudioClient::processReceivedSamples(const QByteArray& inputBuffer, QByteArray& outputBuffer) {
    outputBuffer.resize(_outputFrameSize * 2);
    const auto* input = reinterpret_cast<const int16_t*>(inputBuffer.constData());
    if (inputBuffer.size() < NETWORK_FRAME_BYTES_STEREO) {
        outputBuffer.fill('\0');
        return;
    }
    if (_reverb || _receivedAudioStream.hasReverb()) {
        chooseReverbOptions();
        int16_t* target =
            _networkToOutputResampler ? _networkScratchBuffer : reinterpret_cast<int16_t*>(outputBuffer.data());
        _listenerReverb.render(input, target, NETWORK_FRAME_SAMPLES_PER_CHANNEL);
        input = target;
        if (!_networkToOutputResampler) {
            return;
        }
    }
    if (_networkToOutputResampler) {
        _networkToOutputResampler->convert(input, reinterpret_cast<int16_t*>(outputBuffer.data()),
                                           NETWORK_FRAME_SAMPLES_PER_CHANNEL);
    } else {
        std::memcpy(outputBuffer.data(), inputBuffer.constData(),
                    size_t(std::min(inputBuffer.size(), outputBuffer.size())));
    }
}

bool AudioClient::addLocalInjector(const QSharedPointer<AudioLocalInjector>& injector) {
    if (!injector || !injector->hasLocalBuffer()) {
        return false;
    }
    QMutexLocker lock(&_injectorsMutex);
    if (std::find(_activeLocalInjectors.begin(), _activeLocalInjectors.end(), injector) !=
        _activeLocalInjectors.end()) {
        qCDebug(audioclient) << "injector exists in active list already";
    } else {
        _activeLocalInjectors.push_back(injector);
        _localInjectorsAvailable = true;
    }
    return true;
}

int AudioClient::localInjectorCount() {
    QMutexLocker lock(&_injectorsMutex);
    return int(_activeLocalInjectors.size());
}

bool AudioClient::mixLocalInjectors(float* mix) {
    if (!_localInjectorsAvailable) {
        return false;
    }
    QMutexLocker lock(&_injectorsMutex);
    std::fill(mix, mix + 480, 0.0f);
    const glm::vec3 listener = _positionGetter();
    const glm::quat listenerOrientation = _orientationGetter();
    std::vector<AudioLocalInjector*> finished;
    for (const QSharedPointer<AudioLocalInjector>& held : _activeLocalInjectors) {
        AudioLocalInjector* injector = held.data();
        if (!injector->hasLocalBuffer()) {
            injector->finishLocalInjection();
            finished.push_back(injector);
            continue;
        }
        const LocalInjectorMixOptions options = injector->localMixOptions();
        const int channels = options.ambisonic ? 4 : options.stereo ? 2 : 1;
        const int bytes = NETWORK_FRAME_SAMPLES_PER_CHANNEL * channels * 2;
        std::memset(_localScratchBuffer, 0, size_t(bytes));
        if (injector->readLocalSamples(reinterpret_cast<char*>(_localScratchBuffer), bytes) <= 0) {
            injector->finishLocalInjection();
            finished.push_back(injector);
            continue;
        }
        // Scripts can hand in any volume; a non-finite one would poison the whole mix.
        const float volume = std::isfinite(options.volume) ? options.volume : 0.0f;
        float gain =
            ((options.hasPosition || options.ambisonic) ? _localInjectorGain.load() : _systemInjectorGain.load()) *
            volume;
        const float distance = std::max(glm::length(options.position - listener), 0.000001f);
        if (options.ambisonic) {
            if (options.hasPosition) {
                gain = distanceGain(gain, distance);
            }
            const glm::quat relative = options.orientation * glm::inverse(listenerOrientation);
            injector->ambisonicRenderer().render(_localScratchBuffer, mix, 1, relative.w, -relative.z, -relative.x,
                                                 relative.y, gain, NETWORK_FRAME_SAMPLES_PER_CHANNEL);
        } else if (options.stereo) {
            if (options.hasPosition) {
                gain = distanceGain(gain, distance);
            }
            injector->pointRenderer().renderStereo(_localScratchBuffer, mix, gain, NETWORK_FRAME_SAMPLES_PER_CHANNEL);
        } else if (!options.hasPosition) {
            injector->pointRenderer().renderFlat(_localScratchBuffer, mix, gain, NETWORK_FRAME_SAMPLES_PER_CHANNEL);
        } else {
            const glm::vec3 relative = options.position - listener;
            gain = distanceGain(gain, distance);
            injector->pointRenderer().render(_localScratchBuffer, mix, 1, sourceAzimuth(relative, listenerOrientation),
                                             distance, gain, NETWORK_FRAME_SAMPLES_PER_CHANNEL, 256.0f);
        }
    }
    for (AudioLocalInjector* injector : finished) {
        auto it = std::find(_activeLocalInjectors.begin(), _activeLocalInjectors.end(), injector);
        if (it != _activeLocalInjectors.end()) {
            _activeLocalInjectors.erase(it);
        }
    }
    _localInjectorsAvailable = !_activeLocalInjectors.empty();
    return true;
}

// `synchronous`: the caller already holds `_localAudioMutex` (the device read).
void AudioClient::fillLocalInjectorBuffer(bool synchronous) {
    std::unique_ptr<QMutexLocker> lock;
    if (!synchronous) {
        lock = std::make_unique<QMutexLocker>(&_localAudioMutex);
    }
    int needed = 0;
    do {
        if (!synchronous) {
            // A device switch may run between blocks.
            lock->unlock();
            lock->relock();
        }
        if (_outputPeriod == 0) {
            return;
        }
        const int blockOut = _localToOutputResampler ? _localToOutputResampler->outputFramesFor(240) * 2 : 480;
        needed = _localInjectorsStream.capacitySamples() - _localSamplesAvailable;
        if (needed < blockOut) {
            return;
        }
        if (!mixLocalInjectors(_localMixBuffer)) {
            return;
        }
        if (_reverb) {
            _localReverb.render(_localMixBuffer, _localMixBuffer, NETWORK_FRAME_SAMPLES_PER_CHANNEL);
        }
        int samples;
        if (_localToOutputResampler) {
            samples = _localToOutputResampler->convert(_localMixBuffer, _localOutputMixBuffer.data(), 240) * 2;
            _localInjectorsStream.writeSampleArray(_localOutputMixBuffer.data(), samples);
        } else {
            samples = 480;
            _localInjectorsStream.writeSampleArray(_localMixBuffer, samples);
        }
        _localSamplesAvailable += samples;
        needed -= samples;
    } while (needed > 0);
}

void AudioClient::initializeOutput(const QAudioFormat& format, int outputPeriodSamples) {
    QMutexLocker lock(&_localAudioMutex);
    _outputFormat = format;
    const int rate = format.sampleRate();
    if (rate != NETWORK_SAMPLE_RATE) {
        _networkToOutputResampler = std::make_unique<AudioResampler>(NETWORK_SAMPLE_RATE, rate, 2, 1);
        _localToOutputResampler = std::make_unique<AudioResampler>(NETWORK_SAMPLE_RATE, rate, 2, 1);
    } else {
        _networkToOutputResampler.reset();
        _localToOutputResampler.reset();
    }
    _outputFrameSize = rate * 480 / NETWORK_SAMPLE_RATE;
    _receivedAudioStream.setDeviceFormat(rate, 2);
    _outputPeriod = outputPeriodSamples;
    _outputMixBuffer.assign(size_t(_outputPeriod), 0.0f);
    _outputScratchBuffer.assign(size_t(_outputPeriod), 0);
    const int networkPeriod = _localToOutputResampler ? _localToOutputResampler->outputFramesFor(480) : 480;
    _localOutputMixBuffer.assign(size_t(networkPeriod) + 2, 0.0f);
    const int localPeriod = (2 * _outputPeriod + networkPeriod - 1) / networkPeriod * networkPeriod;
    _localInjectorsStream.resizeFrame(localPeriod);
    _localSamplesAvailable = 0;
    _lastOutputGain = _outputGain;
    _outputInitialized = true;
}

qint64 AudioClient::AudioOutputIODevice::readData(char* data, qint64 maxSize) {
    return _client.readOutput(data, maxSize);
}

qint64 AudioClient::readOutput(char* data, qint64 maxSize) {
    if (!_outputInitialized) {
        std::memset(data, 0, size_t(maxSize));
        return maxSize;
    }
    const int deviceChannels = std::max(1, _outputFormat.channelCount());
    int requested = int(std::min<qint64>((maxSize / 2) * 2 / deviceChannels, _outputPeriod)) & ~1;
    const int asked = requested;

    int popped = _receivedAudioStream.tryPopSamples(_outputScratchBuffer.data(), requested, false);
    if (popped > 0) {
        qCDebug(audiostream, "Read %d samples from buffer (%d available, %d requested)", popped,
                _receivedAudioStream.getSamplesAvailable(), requested);
        for (int i = 0; i < popped; ++i) {
            _outputMixBuffer[size_t(i)] = float(_outputScratchBuffer[size_t(i)]) * (1.0f / 32768.0f);
        }
        requested = popped;
    }

    int available = _localSamplesAvailable;
    int injected = 0;
    if (available < requested && _localInjectorsAvailable) {
        if (_localAudioMutex.tryLock()) {
            fillLocalInjectorBuffer(true);
            _localAudioMutex.unlock();
            available = _localSamplesAvailable;
        }
    }
    const int take = std::min(requested, available);
    if (take > 0) {
        injected = popped > 0 ? _localInjectorsStream.readSampleArray(_outputMixBuffer.data(), take, true)
                              : _localInjectorsStream.readSampleArray(_outputMixBuffer.data(), take);
        if (injected > 0) {
            _localSamplesAvailable -= injected;
            qCDebug(audiostream, "Read %d samples from injectors (%d available, %d requested)", injected,
                    _localInjectorsStream.availableSamples(), take);
        }
    }
    if (_localInjectorsAvailable) {
        _localPrepInjectorFuture = QtConcurrent::run([this] { fillLocalInjectorBuffer(false); });
    }

    int samples = std::max(popped, injected);
    if (samples == 0) {
        samples = asked;
        std::fill(_outputMixBuffer.begin(), _outputMixBuffer.begin() + samples, 0.0f);
    }
    const int frames = samples / 2;

    const float gain = _outputGain;
    const float lastGain = _lastOutputGain;
    _lastOutputGain = gain;
    if (gain != 1.0f || lastGain != 1.0f) {
        for (int i = 0; i < frames; ++i) {
            const float g = outputGainAt(lastGain, gain, i, frames);
            _outputMixBuffer[size_t(2 * i)] *= g;
            _outputMixBuffer[size_t(2 * i + 1)] *= g;
        }
    }
    _limiter.render(_outputMixBuffer.data(), _outputScratchBuffer.data(), frames);
    if (_acousticEchoCancellationEnabled) {
        _echoCanceller.processFarEnd(_outputScratchBuffer.data(), frames, 2, _outputFormat.sampleRate());
    }
    mapStereoToDevice(_outputScratchBuffer.data(), reinterpret_cast<int16_t*>(data), frames, deviceChannels);
    const qint64 written = qint64(frames) * deviceChannels * 2;

    if (_isRecording) {
        QMutexLocker lock(&recordingMutex);
        _audioFileWav.appendSamples(data, written);
    }
    if (_audioOutput) {
        const int bufferSize = _audioOutput->bufferSize();
        const int unplayed = bufferSize - _audioOutput->bytesFree();
        const float bytesPerMs = float(_outputFormat.bytesForDuration(1000));
        if (bytesPerMs > 0.0f) {
            _stats.updateOutputMsUnplayed(float(unplayed) / bytesPerMs);
            _outputUnplayedMs = int(float(unplayed) / bytesPerMs);
        }
        if (_audioOutput->bytesFree() == bufferSize) {
            noteUnfulfilledRead();
        }
    }
    return written;
}

void AudioClient::outputNotify() {
    const int recent = _audioOutputIODevice._unfulfilledReads.exchange(0);
    if (recent <= 0) {
        return;
    }
    qCDebug(audioclient, "Starve detected, %d new unfulfilled reads", recent);
    if (!_outputStarveDetectionEnabled.get()) {
        return;
    }
    const uint64_t now = _clock();
    const uint32_t dt = uint32_t(now - _starveWindowStart);
    if (dt > STARVE_WINDOW_MS) {
        _starveWindowStart = now;
        _starveCount = 0;
        return;
    }
    _starveCount += recent;
    if (_starveCount <= STARVE_THRESHOLD) {
        return;
    }
    const int before = _sessionOutputBufferSizeFrames;
    if (setOutputBufferSize(_sessionOutputBufferSizeFrames + 1, false) > before) {
        qCDebug(audioclient, "Starve threshold surpassed (%d starves in %d ms)", _starveCount, int(dt));
    }
    _starveWindowStart = now;
    _starveCount = 0;
}

int AudioClient::setOutputBufferSize(int numFrames, bool persist) {
    qCDebug(audioclient) << "AudioClient::setOutputBufferSize"
                         << "numFrames:" << numFrames << "persist:" << persist;
    const int clamped = std::clamp(numFrames, MIN_BUFFER_FRAMES, MAX_BUFFER_FRAMES);
    qCDebug(audioclient) << "AudioClient::setOutputBufferSize"
                         << "clamped numFrames:" << clamped
                         << "_sessionOutputBufferSizeFrames:" << _sessionOutputBufferSizeFrames;
    if (clamped == _sessionOutputBufferSizeFrames) {
        return clamped;
    }
    qCInfo(audioclient, "Audio output buffer set to %d frames", clamped);
    _sessionOutputBufferSizeFrames = clamped;
    if (persist) {
        _outputBufferSizeFrames.set(clamped);
    }
    return clamped;
}

bool AudioClient::startRecording(const QString& fileName) {
    QMutexLocker lock(&recordingMutex);
    // The name comes from scripts: no folders, no way out of the recordings folder.
    const bool bare = !fileName.isEmpty() && fileName == QFileInfo(fileName).fileName() && fileName != "." &&
                      fileName != ".." && !fileName.contains('/') && !fileName.contains('\\') &&
                      !fileName.contains(QChar(0));
    const QString folder = _recordingsFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recordings"
                               : _recordingsFolder;
    if (bare && QDir().mkpath(folder) && _audioFileWav.open(_outputFormat, QDir(folder).filePath(fileName), true)) {
        _isRecording = true;
        return true;
    }
    qDebug().noquote() << "Error creating audio file: " + fileName;
    return false;
}

void AudioClient::stopRecording() {
    QMutexLocker lock(&recordingMutex);
    if (_isRecording) {
        _isRecording = false;
        _audioFileWav.finish();
    }
}
