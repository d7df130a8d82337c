#pragma once

// Plays one block of decoded audio into the world: 10 ms frames to the audio mixer, paced by the
// injector thread, and a local device the audio client reads.

#include <functional>
#include <memory>

#include <QtCore/QEnableSharedFromThis>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSharedPointer>
#include <QtCore/QUuid>

#include "AmbisonicRenderer.h"
#include "AudioData.h"
#include "AudioInjectorOptions.h"
#include "AudioLocalInjector.h"
#include "HrtfRenderer.h"
#include "Sound.h"

class AbstractAudioInterface;
class AudioInjector;
class AudioInjectorLocalBuffer;
class NLPacket;
struct AudioFrameRoute;
using AudioInjectorPointer = QSharedPointer<AudioInjector>;

class AudioInjector : public QObject, public QEnableSharedFromThis<AudioInjector>, public AudioLocalInjector {
    Q_OBJECT
public:
    enum State : uint8_t {
        NotFinished = 0,
        Finished = 1,
        LocalInjectionFinished = 4,
        NetworkInjectionFinished = 8,
    };
    static constexpr int64_t FRAME_USECS = 10000;
    static constexpr int MONO_FRAME_BYTES = 480;
    static constexpr int STEREO_FRAME_BYTES = 960;
    // More frames behind than this and the injector jumps to the frame due now.
    static constexpr int64_t MAX_FRAMES_BEHIND = 7;

    // What the injector manager offers: taking an injector into its schedule, or refusing it.
    using Scheduler = std::function<bool(const AudioInjectorPointer&)>;

    AudioInjector(const SharedSoundPointer& sound, const AudioInjectorOptions& options);
    AudioInjector(const AudioDataPointer& audioData, const AudioInjectorOptions& options);
    ~AudioInjector() override;

    // Set by the application once the audio client exists, cleared at shutdown; null plays nothing
    // locally.
    static void setLocalAudioInterface(AbstractAudioInterface* audioInterface);
    static AbstractAudioInterface* getLocalAudioInterface();
    static void setFrameRoute(const AudioFrameRoute& route);
    // Monotonic nanoseconds; tests give their own.
    static void setClock(std::function<int64_t()> nanoseconds);

    bool inject(const Scheduler& threadInjector);
    // Microseconds until the next frame is due (0: at once), or -1 when the network path is over.
    int64_t injectNextFrame();
    bool injectLocally();
    void restart(const Scheduler& threadInjector);
    void finish();
    void finishNetworkInjection();
    void sendStopInjectorPacket();

    AudioInjectorOptions getOptions() const;
    // Every option but the sample layout (stereo, ambisonic), which belongs to the samples.
    void setOptions(const AudioInjectorOptions& options);
    float getLoudness() const;
    bool stateHas(uint8_t bits) const;
    bool isPlaying() const { return !stateHas(Finished); }
    const QUuid& getStreamID() const { return _streamID; }
    const AudioDataPointer& getAudioData() const { return _audioData; }
    QSharedPointer<AudioInjectorLocalBuffer> getLocalBuffer() const;
    HrtfRenderer& getPointRenderer() { return _pointRenderer; }
    AmbisonicRenderer& getAmbisonicRenderer() { return _ambisonicRenderer; }

    // The audio client's side, called on its thread while it mixes.
    bool hasLocalBuffer() const override;
    LocalInjectorMixOptions localMixOptions() const override;
    qint64 readLocalSamples(char* data, qint64 maxBytes) override;
    HrtfRenderer& pointRenderer() override { return _pointRenderer; }
    AmbisonicRenderer& ambisonicRenderer() override { return _ambisonicRenderer; }

Q_SIGNALS:
    void finished();
    void restarting();

public Q_SLOTS:
    void finishLocalInjection() override;

private:
    void buildPacket(const AudioInjectorOptions& options);

    SharedSoundPointer _sound;
    AudioDataPointer _audioData;
    AudioInjectorOptions _options;
    uint8_t _state{NotFinished};
    bool _hasSentFirstFrame{false};
    float _loudness{0.0f};
    int32_t _sendOffset{0};
    std::unique_ptr<NLPacket> _packet;
    QSharedPointer<AudioInjectorLocalBuffer> _localBuffer;
    int64_t _nextFrame{0};
    int64_t _frameClockStart{-1};
    uint16_t _sequenceNumber{0};
    // Each injector filters its own local audio: renderers carry history from block to block.
    HrtfRenderer _pointRenderer;
    AmbisonicRenderer _ambisonicRenderer;
    QUuid _streamID;
    mutable QReadWriteLock _lock{QReadWriteLock::Recursive};
};
