// Finding, listing, choosing and opening the audio devices, and the capture and playback chains each
// switch builds.

#include <QtCore/QMetaMethod>
#include <QtMultimedia/QAudioInput>
#include <QtMultimedia/QAudioOutput>

#include "AudioClient.h"
#include "AudioClientLogging.h"
#include "AudioDevicesPlatform.h"

QMutex& deviceMutex();

namespace {

bool nativeDeviceFormat(const QAudioDeviceInfo& device, QAudioFormat& format) {
    format = device.preferredFormat();
    const int rate = format.sampleRate();
    if (rate <= 0 || (qint64(rate) * 240) % 24000 != 0) {
        qCWarning(audioclient) << "The native sample rate [" << rate << "] is not supported.";
        return false;
    }
    format.setCodec("audio/pcm");
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    if (device.isFormatSupported(format)) {
        return true;
    }
    qCWarning(audioclient) << "The native format is" << format << "but isFormatSupported() failed.";
    for (int channels : {2, 1}) {
        format.setChannelCount(channels);
        if (device.isFormatSupported(format)) {
            return true;
        }
    }
    return false;
}

bool chooseDeviceFormat(const QAudioDeviceInfo& device, const QAudioFormat& desired, QAudioFormat& adjusted) {
    qCDebug(audioclient) << "The desired format for audio I/O is" << desired;
    if (prefersNativeDeviceFormat()) {
        return nativeDeviceFormat(device, adjusted);
    }
    adjusted = desired;
    const QList<int> channelsMono{1, 2, 4, 6, 8};
    const QList<int> channelsStereo{2, 4, 6, 8, 1};
    for (int channels : desired.channelCount() == 1 ? channelsMono : channelsStereo) {
        for (int rate : {48000, 44100, 32000, 24000, 16000, 96000, 192000, 88200, 176400}) {
            adjusted.setChannelCount(channels);
            adjusted.setSampleRate(rate);
            if (device.isFormatSupported(adjusted)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void AudioClient::refreshDeviceLists() {
    QMutexLocker checkLock(&_checkDevicesMutex);
    if (!_checkDevicesTimer) {
        return;
    }
    QString hmdInput, hmdOutput;
    {
        QReadLocker names(&_deviceNamesLock);
        hmdInput = _hmdInputName;
        hmdOutput = _hmdOutputName;
    }
    const QList<ZorbAudioDeviceInfo> inputs = getAvailableDevices(QAudio::AudioInput, hmdInput);
    const QList<ZorbAudioDeviceInfo> outputs = getAvailableDevices(QAudio::AudioOutput, hmdOutput);
    if (!isSignalConnected(QMetaMethod::fromSignal(&AudioClient::devicesChanged))) {
        return;
    }
    QMutexLocker lock(&deviceMutex());
    if (inputs != _inputDevices) {
        _inputDevices = inputs;
        emit devicesChanged(QAudio::AudioInput, _inputDevices);
    }
    if (outputs != _outputDevices) {
        _outputDevices = outputs;
        emit devicesChanged(QAudio::AudioOutput, _outputDevices);
    }
}

bool AudioClient::switchInputToAudioDevice(const ZorbAudioDeviceInfo& inputDeviceInfo, bool isShutdownRequest) {
    qCDebug(audioclient) << "AudioClient::switchInputToAudioDevice"
                         << "_inputDeviceInfo: [" << _inputDeviceInfo.displayName() << ":"
                         << _inputDeviceInfo.deviceName() << "-- inputDeviceInfo:" << inputDeviceInfo.displayName()
                         << ":" << inputDeviceInfo.deviceName() << "]";
    QMutexLocker lock(&deviceMutex());
    if (_audioInput) {
        _audioInput->stop();
        _inputDevice = nullptr;
        _audioInput->deleteLater();
        _audioInput = nullptr;
    }
    _numInputCallbackBytes = 0;
    _inputDeviceInfo.setDevice(QAudioDeviceInfo());
    if (_dummyInputTimer) {
        _dummyInputTimer->stop();
        _dummyInputTimer->deleteLater();
        _dummyInputTimer = nullptr;
    }
    _inputToNetworkResampler.reset();
    _loopbackResampler.reset();
    _audioGate.reset();

    if (isShutdownRequest) {
        qCDebug(audioclient) << "The audio input device has shut down.";
        return true;
    }

    bool started = false;
    const QAudioDeviceInfo device = inputDeviceInfo.getDevice();
    if (!device.isNull()) {
        qCDebug(audioclient) << "The audio input device" << inputDeviceInfo.displayName() << ":"
                             << inputDeviceInfo.deviceName() << "is available.";
        _inputDeviceInfo = inputDeviceInfo;
        emit deviceChanged(QAudio::AudioInput, _inputDeviceInfo);
        if (chooseDeviceFormat(device, _desiredInputFormat, _inputFormat)) {
            qCDebug(audioclient) << "The format to be used for audio input is" << _inputFormat;
            if (_inputFormat != _desiredInputFormat && _inputFormat.sampleRate() != _desiredInputFormat.sampleRate()) {
                qCDebug(audioclient) << "Attemping to create a resampler for input format to network format.";
                const int channels =
                    _inputFormat.channelCount() == 2 && _desiredInputFormat.channelCount() == 2 ? 2 : 1;
                _inputToNetworkResampler =
                    std::make_unique<AudioResampler>(_inputFormat.sampleRate(), NETWORK_SAMPLE_RATE, channels, 1);
            } else {
                qCDebug(audioclient) << "No resampling required for audio input to match desired network format.";
            }
            _audioGate = std::make_unique<AudioGate>(NETWORK_SAMPLE_RATE, _desiredInputFormat.channelCount());
            qCDebug(audioclient) << "Noise gate created with" << _desiredInputFormat.channelCount() << "channels.";
            if (!(_isStereoInput && _inputFormat.channelCount() != 2)) {
                _audioInput = new QAudioInput(device, _inputFormat, this);
                _numInputCallbackBytes =
                    int(double(_inputFormat.sampleRate()) / NETWORK_SAMPLE_RATE * (_inputFormat.channelCount() * 480) +
                        0.5);
                _audioInput->setBufferSize(_numInputCallbackBytes);
                emit inputVolumeChanged(float(_audioInput->volume()));
                _inputRingBuffer.resizeFrame(_numInputCallbackBytes / 2);
                _inputDevice = _audioInput->start();
                if (_inputDevice) {
                    connect(_inputDevice, &QIODevice::readyRead, this, &AudioClient::handleMicAudioInput);
                    started = true;
                } else {
                    qCDebug(audioclient) << "Error starting audio input -" << _audioInput->error();
                    _audioInput->deleteLater();
                    _audioInput = nullptr;
                }
            }
        }
    }
    if (!_audioInput) {
        qCDebug(audioclient) << "Audio input device is not available, using dummy input.";
        _inputDeviceInfo.setDevice(QAudioDeviceInfo());
        emit deviceChanged(QAudio::AudioInput, _inputDeviceInfo);
        _inputFormat = _desiredInputFormat;
        qCDebug(audioclient) << "The format to be used for audio input is" << _inputFormat;
        qCDebug(audioclient) << "No resampling required for audio input to match desired network format.";
        _inputToNetworkResampler.reset();
        _audioGate = std::make_unique<AudioGate>(NETWORK_SAMPLE_RATE, _desiredInputFormat.channelCount());
        qCDebug(audioclient) << "Noise gate created with" << _desiredInputFormat.channelCount() << "channels.";
        _dummyInputTimer = new QTimer(this);
        connect(_dummyInputTimer, &QTimer::timeout, this, &AudioClient::handleDummyAudioInput);
        _dummyInputTimer->start(10);
    }
    return started;
}

void AudioClient::teardownOutput() {
    if (_audioOutput) {
        _audioOutputIODevice.close();
        _audioOutput->stop();
        _outputInitialized = false;
        _audioOutput->deleteLater();
        _audioOutput = nullptr;
    }
    _outputInitialized = false;
    _outputPeriod = 0;
    _outputMixBuffer.clear();
    _outputScratchBuffer.clear();
    _localOutputMixBuffer.clear();
    _loopbackOutputDevice = nullptr;
    if (_loopbackAudioOutput) {
        _loopbackAudioOutput->stop();
        _loopbackAudioOutput->deleteLater();
        _loopbackAudioOutput = nullptr;
    }
    _outputDeviceInfo.setDevice(QAudioDeviceInfo());
    _networkToOutputResampler.reset();
    _localToOutputResampler.reset();
    _loopbackResampler.reset();
}

bool AudioClient::switchOutputToAudioDevice(const ZorbAudioDeviceInfo& outputDeviceInfo, bool isShutdownRequest) {
    qCDebug(audioclient) << "AudioClient::switchOutputToAudioDevice"
                         << "_outputdeviceInfo: [" << _outputDeviceInfo.displayName() << ":"
                         << _outputDeviceInfo.deviceName() << "-- outputDeviceInfo:" << outputDeviceInfo.displayName()
                         << ":" << outputDeviceInfo.deviceName() << "]";
    QMutexLocker lock(&deviceMutex());
    _localSamplesAvailable = 0;
    _localPrepInjectorFuture.waitForFinished();
    {
        QMutexLocker local(&_localAudioMutex);
        teardownOutput();
    }
    if (isShutdownRequest) {
        qCDebug(audioclient) << "The audio output device has shut down.";
        return true;
    }
    const QAudioDeviceInfo device = outputDeviceInfo.getDevice();
    if (device.isNull()) {
        return false;
    }
    qCDebug(audioclient) << "The audio output device" << outputDeviceInfo.displayName() << ":"
                         << outputDeviceInfo.deviceName() << "is available.";
    _outputDeviceInfo = outputDeviceInfo;
    emit deviceChanged(QAudio::AudioOutput, _outputDeviceInfo);
    QAudioFormat format;
    if (!chooseDeviceFormat(device, _desiredOutputFormat, format)) {
        return false;
    }
    qCDebug(audioclient) << "The format to be used for audio output is" << format;

    _audioOutput = new QAudioOutput(device, format, this);
    const int deviceFrameSize = format.channelCount() * format.sampleRate() * 240 / NETWORK_SAMPLE_RATE;
    const int requested = deviceFrameSize * _sessionOutputBufferSizeFrames * 2;
    _audioOutput->setBufferSize(requested * 16);
    connect(_audioOutput, &QAudioOutput::notify, this, &AudioClient::outputNotify);
    _audioOutputIODevice.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    _audioOutput->start(&_audioOutputIODevice);
    // A device read may ask for up to two periods.
    const int period = std::max(2 * (_audioOutput->periodSize() / 2), deviceFrameSize * 2);
    initializeOutput(format, period);
    // Started by the loopback on first use.
    _loopbackAudioOutput = new QAudioOutput(device, format, this);
    qCDebug(audioclient) << "frame (samples):" << deviceFrameSize;
    qCDebug(audioclient) << "buffer (samples):" << _audioOutput->bufferSize() / 2;
    qCDebug(audioclient) << "requested (bytes):" << requested;
    qCDebug(audioclient) << "period (samples):" << _outputPeriod;
    return true;
}

bool AudioClient::switchAudioDevice(QAudio::Mode mode, const ZorbAudioDeviceInfo& deviceInfo) {
    if (deviceInfo.getDevice().isNull()) {
        qCDebug(audioclient) << "AudioClient::switchAudioDevice"
                             << " switching to null device :" << deviceInfo.displayName() << " : "
                             << deviceInfo.deviceName();
    }
    return mode == QAudio::AudioInput ? switchInputToAudioDevice(deviceInfo) : switchOutputToAudioDevice(deviceInfo);
}

bool AudioClient::switchAudioDevice(QAudio::Mode mode) {
    return switchAudioDevice(mode, ZorbAudioDeviceInfo());
}

bool AudioClient::switchAudioDevice(QAudio::Mode mode, const QString& deviceName, bool isHmd) {
    QString hmdName;
    {
        QReadLocker lock(&_deviceNamesLock);
        hmdName = mode == QAudio::AudioInput ? _hmdInputName : _hmdOutputName;
    }
    return switchAudioDevice(mode, ZorbAudioDeviceInfo::findDevice(mode, deviceName, hmdName, isHmd));
}

void AudioClient::setHmdAudioName(QAudio::Mode mode, const QString& name) {
    QWriteLocker lock(&_deviceNamesLock);
    (mode == QAudio::AudioInput ? _hmdInputName : _hmdOutputName) = name;
}

void AudioClient::noteAwakening() {
    qCDebug(audioclient) << "Restarting the audio devices.";
    switchInputToAudioDevice(ZorbAudioDeviceInfo(_inputDeviceInfo));
    switchOutputToAudioDevice(ZorbAudioDeviceInfo(_outputDeviceInfo));
}

bool AudioClient::setIsStereoInput(bool stereo) {
    if (stereo == _isStereoInput || !_inputDeviceInfo.getDevice().supportedChannelCounts().contains(2)) {
        return false;
    }
    _isStereoInput = stereo;
    _desiredInputFormat.setChannelCount(stereo ? 2 : 1);
    if (_codec) {
        if (_encoder) {
            _codec->releaseEncoder(_encoder);
        }
        _encoder = _codec->createEncoder(NETWORK_SAMPLE_RATE, stereo ? 2 : 1);
    }
    qCDebug(audioclient) << "Reset Codec:" << _selectedCodecName << "isStereoInput:" << stereo;
    switchInputToAudioDevice(ZorbAudioDeviceInfo(_inputDeviceInfo));
    emit isStereoInputChanged(stereo);
    return true;
}
