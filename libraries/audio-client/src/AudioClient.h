#pragma once

// The client's audio: captures, gates and encodes the microphone for the audio mixer, plays the
// mixer's audio with the local injectors, follows the system's devices and negotiates the codec.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QFuture>
#include <QtCore/QIODevice>
#include <QtCore/QMutex>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSharedPointer>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudioFormat>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <AudioEffectOptions.h>
#include <AudioFileWav.h>
#include <AudioFrameSender.h>
#include <AudioGate.h>
#include <AudioLimiter.h>
#include <AudioResampler.h>
#include <AudioReverb.h>
#include <AudioRingBuffer.h>
#include <AudioSoloList.h>
#include <CodecPlugin.h>
#include <DependencyManager.h>
#include <MixedProcessedAudioStream.h>
#include <RateCounter.h>
#include <SettingHandle.h>

#include "AbstractAudioInterface.h"
#include "AudioEchoCanceller.h"
#include "AudioIOStats.h"
#include "ZorbAudioDeviceInfo.h"

class QAudioInput;
class QAudioOutput;
#include <ReceivedMessage.h>

class AudioClient : public AbstractAudioInterface, public Dependency {
    Q_OBJECT
public:
    static constexpr int NETWORK_SAMPLE_RATE = 24000;
    static constexpr int NETWORK_FRAME_SAMPLES_PER_CHANNEL = 240;
    static constexpr int NETWORK_FRAME_BYTES_STEREO = 960;
    static constexpr int NETWORK_FRAME_BYTES_MONO = 480;
    static constexpr int MIN_BUFFER_FRAMES = 1;
    static constexpr int MAX_BUFFER_FRAMES = 20;
    static constexpr float MUTE_ENVIRONMENT_RADIUS = 50.0f;

    // The device the playback pulls from.
    class AudioOutputIODevice : public QIODevice {
    public:
        explicit AudioOutputIODevice(AudioClient& client) : _client(client) {}
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char*, qint64) override { return 0; }
        int unfulfilledReads() const { return _unfulfilledReads; }

    private:
        friend class AudioClient;
        AudioClient& _client;
        std::atomic<int> _unfulfilledReads{0};
    };

    using CodecList = std::vector<CodecPluginPointer>;
    using PositionGetter = std::function<glm::vec3()>;
    using OrientationGetter = std::function<glm::quat()>;

    AudioClient();
    ~AudioClient() override;

    void startThread();
    void setPaused(bool paused);

    // The codec plug-ins, in the plug-in manager's order.
    void setCodecPlugins(CodecList codecs) { _codecPlugins = std::move(codecs); }
    // How packets reach the mixer; the node list's unless a test gives its own.
    void setMixerRoute(AudioFrameRoute route);
    // Milliseconds for the starve window.
    void setClock(std::function<uint64_t()> clock) { _clock = std::move(clock); }
    void setPositionGetter(PositionGetter getter) { _positionGetter = std::move(getter); }
    void setOrientationGetter(OrientationGetter getter) { _orientationGetter = std::move(getter); }
    void setIsPlayingBackRecording(bool playing) { _isPlayingBackRecording = playing; }

    bool addLocalInjector(const QSharedPointer<AudioLocalInjector>& injector) override;
    AudioSoloList& soloList() override { return _solo; }
    int localInjectorCount();

    MixedProcessedAudioStream& getReceivedAudioStream() { return _receivedAudioStream; }
    AudioIOStats& getStats() { return _stats; }
    const QAudioFormat& getOutputFormat() const { return _outputFormat; }
    int getSessionOutputBufferSizeFrames() const { return _sessionOutputBufferSizeFrames; }
    float getTimeSinceLastClip() const { return _timeSinceLastClip; }
    float getLastInputLoudness() const { return _lastInputLoudness; }
    bool hasCodecEncoder() const { return _encoder != nullptr; }

    // Scripts name recordings: a bare file name, created new in the recordings folder.
    bool startRecording(const QString& fileName);
    void setRecordingsFolder(const QString& folder) { _recordingsFolder = folder; }
    const QString& getRecordingsFolder() const { return _recordingsFolder; }
    void stopRecording();
    bool isRecording() const { return _isRecording; }

    // Captured device samples in, network frames out: the step behind the capture device's readyRead.
    void processCapturedAudio(const QByteArray& captured);
    void processInputFrame(const QByteArray& frame);
    // The own voice (local echo) or its reverberated tail, played straight to the output device.
    void playLocalLoopback(const QByteArray& input);
    // A loopback device already started; the output switch otherwise starts one on first use.
    void setLoopbackDevice(QIODevice* device) { _loopbackOutputDevice = device; }

    // A device read found the playback buffer run dry; counted until the next notify.
    void noteUnfulfilledRead() { ++_audioOutputIODevice._unfulfilledReads; }

    // Output for a device whose format is already chosen; what the output switch does once it has one.
    void initializeOutput(const QAudioFormat& format, int outputPeriodSamples);

    void negotiateCodec();
    void selectCodec(const QString& codecName);

signals:
    void inputVolumeChanged(float volume);
    void muteToggled(bool muted);
    void noiseReductionChanged(bool noiseReductionEnabled);
    void noiseReductionAutomaticChanged(bool noiseReductionAutomatic);
    void noiseReductionThresholdChanged(bool noiseReductionThreshold);
    void warnWhenMutedChanged(bool warnWhenMutedEnabled);
    void acousticEchoCancellationChanged(bool acousticEchoCancellationEnabled);
    void mutedByMixer();
    void inputReceived(const QByteArray& inputSamples);
    void inputLoudnessChanged(float loudness, bool isClipping);
    void outputBytesToNetwork(int numBytes);
    void inputBytesFromNetwork(int numBytes);
    void noiseGateOpened();
    void noiseGateClosed();
    void changeDevice(const ZorbAudioDeviceInfo& outputDeviceInfo);
    void deviceChanged(QAudio::Mode mode, const ZorbAudioDeviceInfo& device);
    void devicesChanged(QAudio::Mode mode, const QList<ZorbAudioDeviceInfo>& devices);
    void peakValueListChanged(const QList<float>& peakValueList);
    void receivedFirstPacket();
    void disconnected();
    void audioFinished();
    void muteEnvironmentRequested(glm::vec3 position, float radius);
    void outputBufferReceived(const QByteArray _outputBuffer);

public slots:
    void start();
    void stop();
    void reset();
    void audioMixerKilled();

    // Mixer packets; each is acted on only when the audio mixer sent it.
    void handleAudioEnvironmentDataPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void handleAudioDataPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void handleNoisyMutePacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void handleMuteEnvironmentPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void handleSelectedAudioFormat(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void handleMismatchAudioFormat(SharedNodePointer node, const QString& currentCodec, const QString& recievedCodec);

    void sendDownstreamAudioStatsPacket() { _stats.reportToMixer(); }
    void handleMicAudioInput();
    void handleDummyAudioInput();
    void handleRecordedAudioInput(const QByteArray& audio);
    void audioInputStateChanged(QAudio::State) {}
    void checkInputTimeout() {}
    void setHeadsetPluggedIn(bool) {}

    void setMuted(bool muted, bool emitSignal = true);
    bool isMuted() { return _muted; }
    void setNoiseReduction(bool isNoiseGateEnabled, bool emitSignal = true);
    bool isNoiseReductionEnabled() const { return _noiseGateEnabled; }
    void setNoiseReductionAutomatic(bool isNoiseGateAutomatic, bool emitSignal = true);
    bool isNoiseReductionAutomatic() const { return _noiseReductionAutomatic; }
    void setNoiseReductionThreshold(float noiseReductionThreshold, bool emitSignal = true);
    float noiseReductionThreshold() const { return _noiseReductionThreshold; }
    void setWarnWhenMuted(bool isNoiseGateEnabled, bool emitSignal = true);
    bool isWarnWhenMutedEnabled() const { return _warnWhenMuted; }
    void setAcousticEchoCancellation(bool isAECEnabled, bool emitSignal = true);
    bool isAcousticEchoCancellationEnabled() const { return _acousticEchoCancellationEnabled; }

    bool setIsStereoInput(bool stereo) override;
    bool isStereoInput() override { return _isStereoInput; }
    bool shouldLoopbackInjectors() override { return _shouldEchoToServer; }
    bool getLocalEcho() override { return _shouldEchoLocally; }
    void setLocalEcho(bool localEcho) override { _shouldEchoLocally = localEcho; }
    void toggleLocalEcho() override { _shouldEchoLocally = !_shouldEchoLocally; }
    bool getServerEcho() override { return _shouldEchoToServer; }
    void setServerEcho(bool serverEcho) override { _shouldEchoToServer = serverEcho; }
    void toggleServerEcho() override { _shouldEchoToServer = !_shouldEchoToServer; }

    void processReceivedSamples(const QByteArray& inputBuffer, QByteArray& outputBuffer);
    void sendMuteEnvironmentPacket();

    int setOutputBufferSize(int numFrames, bool persist = true);

    bool switchAudioDevice(QAudio::Mode mode, const ZorbAudioDeviceInfo& deviceInfo);
    bool switchAudioDevice(QAudio::Mode mode);
    bool switchAudioDevice(QAudio::Mode mode, const QString& deviceName, bool isHmd);
    void setHmdAudioName(QAudio::Mode mode, const QString& name);

    float getInputVolume() const;
    void setInputVolume(float volume, bool emitSignal = true);
    void setReverb(bool reverb);
    void setReverbOptions(const AudioEffectOptions* options);
    void setLocalInjectorGain(float gain) { _localInjectorGain = gain; }
    void setSystemInjectorGain(float gain) { _systemInjectorGain = gain; }
    void setOutputGain(float gain) { _outputGain = gain; }

    void outputNotify();
    void noteAwakening();

    void loadSettings();
    void saveSettings();

public:
    Q_INVOKABLE QString getSelectedAudioFormat() const { return _selectedCodecName; }
    Q_INVOKABLE bool getNoiseGateOpen() const { return _audioGateOpen; }
    Q_INVOKABLE float getSilentInboundPPS() { return _silentInbound.rate(); }
    Q_INVOKABLE float getAudioInboundPPS() { return _audioInbound.rate(); }
    Q_INVOKABLE float getSilentOutboundPPS() { return _silentOutbound.rate(); }
    Q_INVOKABLE float getAudioOutboundPPS() { return _audioOutbound.rate(); }
    Q_INVOKABLE void setAvatarBoundingBoxParameters(glm::vec3 corner, glm::vec3 scale) {
        _avatarBoundingBoxCorner = corner;
        _avatarBoundingBoxScale = scale;
    }

private:
    friend class AudioOutputIODevice;

    void reportRetiredSettings();
    void refreshDeviceLists();
    bool switchInputToAudioDevice(const ZorbAudioDeviceInfo& inputDeviceInfo, bool isShutdownRequest = false);
    bool switchOutputToAudioDevice(const ZorbAudioDeviceInfo& outputDeviceInfo, bool isShutdownRequest = false);
    void teardownOutput();
    bool mixLocalInjectors(float* mix);
    void fillLocalInjectorBuffer(bool synchronous);
    qint64 readOutput(char* data, qint64 maxSize);
    void sendToMixer(std::unique_ptr<NLPacket> packet);
    void applyReverbParameters();
    void chooseReverbOptions();

    QMutex _injectorsMutex;
    QAudioFormat _desiredInputFormat;
    QAudioFormat _inputFormat;
    QAudioInput* _audioInput{nullptr};
    QTimer* _dummyInputTimer{nullptr};
    QIODevice* _inputDevice{nullptr};
    int _numInputCallbackBytes{0};
    QAudioOutput* _audioOutput{nullptr};
    std::atomic<bool> _outputInitialized{false};
    QAudioFormat _desiredOutputFormat;
    QAudioFormat _outputFormat;
    int _outputFrameSize{0};
    AudioRingBuffer<int16_t> _inputRingBuffer{0, 10};
    AudioRingBuffer<float> _localInjectorsStream{0, 1};
    std::atomic<int> _localSamplesAvailable{0};
    std::atomic<bool> _localInjectorsAvailable{false};
    MixedProcessedAudioStream _receivedAudioStream{100, -1};
    bool _isStereoInput{false};
    uint64_t _starveWindowStart{0};
    int _starveCount{0};
    Setting::Handle<int> _outputBufferSizeFrames{"audioOutputBufferFrames", 1};
    int _sessionOutputBufferSizeFrames;
    Setting::Handle<bool> _outputStarveDetectionEnabled{"audioOutputStarveDetectionEnabled", true};
    float _lastRawInputLoudness{0.0f};
    float _lastSmoothedRawInputLoudness{0.0f};
    float _lastInputLoudness{0.0f};
    float _timeSinceLastClip{-1.0f};
    bool _muted{false};
    bool _shouldEchoLocally{false};
    bool _shouldEchoToServer{false};
    bool _noiseGateEnabled{true};
    bool _noiseReductionAutomatic{true};
    float _noiseReductionThreshold{0.1f};
    bool _warnWhenMuted{false};
    bool _acousticEchoCancellationEnabled{true};
    bool _reverb{false};
    AudioEffectOptions _scriptReverbOptions;
    AudioEffectOptions _zoneReverbOptions;
    AudioEffectOptions* _reverbOptions{&_scriptReverbOptions};
    AudioReverb _sourceReverb{float(NETWORK_SAMPLE_RATE)};
    AudioReverb _listenerReverb{float(NETWORK_SAMPLE_RATE)};
    AudioReverb _localReverb{float(NETWORK_SAMPLE_RATE)};
    std::unique_ptr<AudioResampler> _inputToNetworkResampler;
    std::unique_ptr<AudioResampler> _networkToOutputResampler;
    std::unique_ptr<AudioResampler> _localToOutputResampler;
    std::unique_ptr<AudioResampler> _loopbackResampler;
    QAudioOutput* _loopbackAudioOutput{nullptr};
    QIODevice* _loopbackOutputDevice{nullptr};
    std::vector<int16_t> _loopbackBuffer;
    std::vector<int16_t> _loopbackDeviceBuffer;
    int _outputPeriod{0};
    int16_t _networkScratchBuffer[960];
    std::vector<float> _outputMixBuffer;
    std::vector<int16_t> _outputScratchBuffer;
    std::atomic<float> _outputGain{1.0f};
    float _lastOutputGain{1.0f};
    std::atomic<float> _localInjectorGain{1.0f};
    std::atomic<float> _systemInjectorGain{1.0f};
    float _localMixBuffer[480];
    int16_t _localScratchBuffer[960];
    std::vector<float> _localOutputMixBuffer;
    QMutex _localAudioMutex;
    AudioLimiter _limiter{NETWORK_SAMPLE_RATE, 2};
    AudioEchoCanceller _echoCanceller;
    // Milliseconds of audio in the playback buffer at the last read, for the canceller's delay.
    std::atomic<int> _outputUnplayedMs{0};
    uint16_t _outgoingSequenceNumber{0};
    AudioOutputIODevice _audioOutputIODevice{*this};
    AudioFrameRoute _mixerRoute;
    AudioIOStats _stats;
    std::unique_ptr<AudioGate> _audioGate;
    bool _audioGateOpen{true};
    PositionGetter _positionGetter{[] { return glm::vec3(0.0f); }};
    OrientationGetter _orientationGetter{[] { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }};
    glm::vec3 _avatarBoundingBoxCorner{0.0f};
    glm::vec3 _avatarBoundingBoxScale{0.0f};
    ZorbAudioDeviceInfo _inputDeviceInfo;
    ZorbAudioDeviceInfo _outputDeviceInfo;
    QList<ZorbAudioDeviceInfo> _inputDevices;
    QList<ZorbAudioDeviceInfo> _outputDevices;
    QString _hmdInputName;
    QString _hmdOutputName;
    AudioFileWav _audioFileWav;
    std::vector<QSharedPointer<AudioLocalInjector>> _activeLocalInjectors;
    bool _isPlayingBackRecording{false};
    bool _paused{false};
    CodecList _codecPlugins;
    CodecPluginPointer _codec;
    QString _selectedCodecName;
    AudioEncoder* _encoder{nullptr};
    RateCounter<1000, 100> _silentOutbound;
    RateCounter<1000, 100> _audioOutbound;
    RateCounter<1000, 100> _silentInbound;
    RateCounter<1000, 100> _audioInbound;
    AudioSoloList _solo;
    QFuture<void> _localPrepInjectorFuture;
    QReadWriteLock _deviceNamesLock;
    QMutex _checkDevicesMutex;
    QTimer* _checkDevicesTimer{nullptr};
    QMutex _checkPeakValuesMutex;
    QTimer* _checkPeakValuesTimer{nullptr};
    std::atomic<bool> _isRecording{false};
    bool _receivedFirstPacket{false};
    std::function<uint64_t()> _clock;
    QByteArray _networkFrame;
    QString _recordingsFolder;
};
