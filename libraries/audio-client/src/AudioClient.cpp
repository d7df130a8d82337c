#include "AudioClient.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QThreadPool>
#include <QtMultimedia/QAudioInput>
#include <QtMultimedia/QAudioOutput>

#include <Clock.h>
#include <DomainHandler.h>
#include <NodeList.h>
#include <NodeListAudioRoute.h>
#include <PacketReceiver.h>
#include <ThreadHelpers.h>

#include "AudioClientLogging.h"
#include "AudioDevicesPlatform.h"

QMutex& deviceMutex();

namespace {

// Keys that once tuned the jitter buffer; they are reported and tidied away.
template <typename T>
void reportRetired(const char* key, T oldDefault) {
    Setting::Handle<T> handle(key, oldDefault);
    handle.get(); // loads the stored value, if any
    handle.deprecate();
}

Setting::Handle<bool>& dynamicJitterBuffersEnabled() {
    static Setting::Handle<bool> handle("dynamicJitterBuffersEnabled", true);
    return handle;
}

Setting::Handle<int>& staticJitterBufferFrames() {
    static Setting::Handle<int> handle("staticJitterBufferFrames", 1);
    return handle;
}

QAudioFormat networkFormat(int channels) {
    QAudioFormat format;
    format.setSampleRate(AudioClient::NETWORK_SAMPLE_RATE);
    format.setSampleSize(16);
    format.setCodec("audio/pcm");
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setChannelCount(channels);
    return format;
}

} // namespace

AudioClient::AudioClient()
    : _sessionOutputBufferSizeFrames(_outputBufferSizeFrames.get()), _mixerRoute(nodeListAudioRoute()),
      _stats(&_receivedAudioStream, _mixerRoute), _solo(nodeListMixerBroadcast()),
      _clock([] { return microsecondsSinceEpoch() / 1000; }) {
    qRegisterMetaType<ZorbAudioDeviceInfo>("ZorbAudioDeviceInfo");
    qRegisterMetaType<QList<ZorbAudioDeviceInfo>>("QList<ZorbAudioDeviceInfo>");
    qRegisterMetaType<QAudio::Mode>("QAudio::Mode");
    qRegisterMetaType<QAudio::State>("QAudio::State");
    qRegisterMetaType<QList<float>>("QList<float>");
    qRegisterMetaType<QSharedPointer<ReceivedMessage>>("QSharedPointer<ReceivedMessage>");
    qRegisterMetaType<SharedNodePointer>("SharedNodePointer");

    // Member objects move with the client to its thread (each leaves the child list as it is destroyed).
    _stats.setParent(this);
    _receivedAudioStream.setParent(this);
    _audioOutputIODevice.setParent(this);

    _desiredInputFormat = networkFormat(1);
    _desiredOutputFormat = networkFormat(2);
    reportRetiredSettings();
    // Played audio reaches the microphone after the playback buffer, the far-end block and the
    // capture buffer.
    _echoCanceller.setDelayEstimate([this] {
        const int inputRate = std::max(1, _inputFormat.sampleRate()) * std::max(1, _inputFormat.channelCount());
        return _outputUnplayedMs.load() + _echoCanceller.farEndFillMs() +
               _inputRingBuffer.availableSamples() * 1000 / inputRate;
    });

    connect(&_receivedAudioStream, &MixedProcessedAudioStream::processSamples, this,
            &AudioClient::processReceivedSamples, Qt::DirectConnection);
    connect(this, &AudioClient::changeDevice, this, [this](const ZorbAudioDeviceInfo& outputDeviceInfo) {
        qCDebug(audioclient).noquote()
            << "got AudioClient::changeDevice signal, about to call switchOutputToAudioDevice() outputDeviceInfo: [" +
                   outputDeviceInfo.displayName() + "]";
        switchOutputToAudioDevice(outputDeviceInfo);
    });
    connect(&_receivedAudioStream, &InboundAudioStream::mismatchedAudioCodec, this,
            &AudioClient::handleMismatchAudioFormat);

    // The platform's device enumeration is first used here, not on a pool thread.
    defaultDeviceName(QAudio::AudioInput);
    defaultDeviceName(QAudio::AudioOutput);

    _checkDevicesTimer = new QTimer(this);
    _checkPeakValuesTimer = new QTimer(this);
    refreshDeviceLists();
    _checkDevicesTimer->setSingleShot(true);
    connect(_checkDevicesTimer, &QTimer::timeout, this, [this] {
        QThreadPool::globalInstance()->start([this] {
            refreshDeviceLists();
            QMutexLocker lock(&_checkDevicesMutex);
            if (_checkDevicesTimer) {
                QMetaObject::invokeMethod(_checkDevicesTimer, "start", Qt::QueuedConnection, Q_ARG(int, 2000));
            }
        });
    });
    _checkDevicesTimer->start(2000);
    connect(_checkPeakValuesTimer, &QTimer::timeout, this, [this] {
        QThreadPool::globalInstance()->start([this] {
            QMutexLocker lock(&_checkPeakValuesMutex);
            if (!_checkPeakValuesTimer) {
                return;
            }
            QStringList names;
            {
                QMutexLocker devices(&deviceMutex());
                for (const ZorbAudioDeviceInfo& device : _inputDevices) {
                    names << device.displayName();
                }
            }
            emit peakValueListChanged(inputPeakValues(names));
        });
    });
    _checkPeakValuesTimer->start(50);
    applyReverbParameters();

    if (auto nodeList = DependencyManager::get<NodeList>()) {
        PacketReceiver& receiver = nodeList->getPacketReceiver();
        auto sourced = [&](PacketType type,
                           void (AudioClient::*method)(QSharedPointer<ReceivedMessage>, SharedNodePointer)) {
            receiver.registerListener(type, PacketReceiver::makeSourcedListenerReference(this, method));
        };
        receiver.registerListener(PacketType::AudioStreamStats, PacketReceiver::makeSourcedListenerReference(
                                                                    &_stats, &AudioIOStats::processStreamStatsPacket));
        sourced(PacketType::AudioEnvironment, &AudioClient::handleAudioEnvironmentDataPacket);
        sourced(PacketType::SilentAudioFrame, &AudioClient::handleAudioDataPacket);
        sourced(PacketType::MixedAudio, &AudioClient::handleAudioDataPacket);
        sourced(PacketType::NoisyMute, &AudioClient::handleNoisyMutePacket);
        sourced(PacketType::MuteEnvironment, &AudioClient::handleMuteEnvironmentPacket);
        sourced(PacketType::SelectedAudioFormat, &AudioClient::handleSelectedAudioFormat);
        connect(&nodeList->getDomainHandler(), &DomainHandler::disconnectedFromDomain, this, [this] { _solo.reset(); });
        connect(nodeList.data(), &LimitedNodeList::nodeActivated, this, [this](SharedNodePointer node) {
            if (node && node->getType() == NodeType::AudioMixer) {
                _solo.resend();
            }
        });
    }
}

AudioClient::~AudioClient() {
    stop();
    if (_codec && _encoder) {
        _codec->releaseEncoder(_encoder);
        _encoder = nullptr;
    }
}

void AudioClient::reportRetiredSettings() {
    reportRetired("maxFramesOverDesired", 10);
    reportRetired("windowStarveThreshold", 3);
    reportRetired("windowSecondsForDesiredCalcOnTooManyStarves", 50);
    reportRetired("windowSecondsForDesiredReduction", 10);
    reportRetired("useStDevForJitterCalc", false);
    reportRetired("repetitionWithFade", true);
}

void AudioClient::setMixerRoute(AudioFrameRoute route) {
    _mixerRoute = std::move(route);
    _stats.setMixerRoute(_mixerRoute);
    _solo.setBroadcast([this](std::unique_ptr<NLPacket> packet) { sendToMixer(std::move(packet)); });
}

void AudioClient::sendToMixer(std::unique_ptr<NLPacket> packet) {
    const SharedNodePointer mixer = _mixerRoute.mixer ? _mixerRoute.mixer() : SharedNodePointer();
    if (mixer && _mixerRoute.send) {
        _mixerRoute.send(*packet, mixer);
    }
}

void AudioClient::startThread() {
    moveToNewNamedThread(
        this, "Audio Thread", [this] { start(); }, QThread::TimeCriticalPriority);
}

void AudioClient::setPaused(bool paused) {
    if (_paused == paused) {
        return;
    }
    _paused = paused;
    if (!paused) {
        negotiateCodec();
    }
}

void AudioClient::start() {
    _desiredInputFormat = networkFormat(1);
    _desiredOutputFormat = networkFormat(2);
    switchInputToAudioDevice(
        ZorbAudioDeviceInfo::findDevice(QAudio::AudioInput, defaultDeviceName(QAudio::AudioInput), QString(), false));
    switchOutputToAudioDevice(
        ZorbAudioDeviceInfo::findDevice(QAudio::AudioOutput, defaultDeviceName(QAudio::AudioOutput), QString(), false));
}

void AudioClient::stop() {
    qCDebug(audioclient) << "AudioClient::stop(), requesting switchInputToAudioDevice() to shut down";
    switchInputToAudioDevice(ZorbAudioDeviceInfo(), true);
    qCDebug(audioclient) << "AudioClient::stop(), requesting switchOutputToAudioDevice() to shut down";
    switchOutputToAudioDevice(ZorbAudioDeviceInfo(), true);
    {
        QMutexLocker lock(&_checkDevicesMutex);
        if (_checkDevicesTimer) {
            _checkDevicesTimer->disconnect();
            _checkDevicesTimer->stop();
            _checkDevicesTimer = nullptr;
        }
    }
    {
        QMutexLocker lock(&_checkPeakValuesMutex);
        if (_checkPeakValuesTimer) {
            _checkPeakValuesTimer->disconnect();
            _checkPeakValuesTimer->stop();
            _checkPeakValuesTimer = nullptr;
        }
    }
    // A pool task of this client must not outlive it.
    QThreadPool::globalInstance()->waitForDone();
}

void AudioClient::reset() {
    _receivedAudioStream.restart();
    _stats.clearAll();
    _sourceReverb.reset();
    _listenerReverb.reset();
    _localReverb.reset();
}

void AudioClient::audioMixerKilled() {
    _receivedFirstPacket = false;
    _outgoingSequenceNumber = 0;
    _stats.clearAll();
    emit disconnected();
}

void AudioClient::loadSettings() {
    _receivedAudioStream.setDynamicJitterEnabled(dynamicJitterBuffersEnabled().get());
    _receivedAudioStream.setStaticJitterFrames(staticJitterBufferFrames().get());
    qCInfo(audioclient) << "---- Initializing Audio Client ----";
    for (const CodecPluginPointer& codec : _codecPlugins) {
        qCInfo(audioclient) << "Codec available:" << codec->getName();
    }
}

void AudioClient::saveSettings() {
    dynamicJitterBuffersEnabled().set(_receivedAudioStream.dynamicJitterEnabled());
    staticJitterBufferFrames().set(_receivedAudioStream.getStaticJitterFrames());
}

namespace {
template <typename T, typename Signal>
void setAndSignal(AudioClient* client, T& field, T value, bool emitSignal, Signal signal) {
    if (field != value) {
        field = value;
        if (emitSignal) {
            (client->*signal)(value);
        }
    }
}
} // namespace

void AudioClient::setMuted(bool muted, bool emitSignal) {
    setAndSignal(this, _muted, muted, emitSignal, &AudioClient::muteToggled);
}

void AudioClient::setNoiseReduction(bool enabled, bool emitSignal) {
    setAndSignal(this, _noiseGateEnabled, enabled, emitSignal, &AudioClient::noiseReductionChanged);
}

void AudioClient::setNoiseReductionAutomatic(bool automatic, bool emitSignal) {
    setAndSignal(this, _noiseReductionAutomatic, automatic, emitSignal, &AudioClient::noiseReductionAutomaticChanged);
}

void AudioClient::setNoiseReductionThreshold(float threshold, bool emitSignal) {
    if (_noiseReductionThreshold != threshold) {
        _noiseReductionThreshold = threshold;
        if (emitSignal) {
            emit noiseReductionThresholdChanged(threshold != 0.0f);
        }
    }
}

void AudioClient::setWarnWhenMuted(bool enabled, bool emitSignal) {
    setAndSignal(this, _warnWhenMuted, enabled, emitSignal, &AudioClient::warnWhenMutedChanged);
}

void AudioClient::setAcousticEchoCancellation(bool enabled, bool emitSignal) {
    setAndSignal(this, _acousticEchoCancellationEnabled, enabled, emitSignal,
                 &AudioClient::acousticEchoCancellationChanged);
}

float AudioClient::getInputVolume() const {
    return _audioInput ? float(_audioInput->volume()) : 0.0f;
}

void AudioClient::setInputVolume(float volume, bool emitSignal) {
    if (_audioInput && float(_audioInput->volume()) != volume) {
        _audioInput->setVolume(volume);
        if (emitSignal) {
            emit inputVolumeChanged(float(_audioInput->volume()));
        }
    }
}
