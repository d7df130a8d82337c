#include "AudioInjector.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <NLPacket.h>

#include "AbstractAudioInterface.h"
#include "AudioFrameSender.h"
#include "AudioGainByte.h"
#include "AudioInjectorLocalBuffer.h"
#include "AudioLogging.h"

namespace {

// Offsets into the injector packet's payload; the codec name is always empty, so they are fixed.
constexpr qint64 LOOPBACK_OFFSET = 23;
constexpr qint64 POSITION_OFFSET = 24;
constexpr qint64 VOLUME_OFFSET = 84;
constexpr qint64 AUDIO_OFFSET = 86;

std::atomic<AbstractAudioInterface*> localAudioInterface{nullptr};
AudioFrameRoute& frameRoute() {
    static AudioFrameRoute route;
    return route;
}
std::function<int64_t()>& injectorClock() {
    static std::function<int64_t()> nanoseconds = [] {
        return int64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    return nanoseconds;
}

void writeByte(NLPacket& packet, uint8_t value) {
    packet.write(reinterpret_cast<const char*>(&value), 1);
}

bool loopbackWanted() {
    AbstractAudioInterface* audioInterface = localAudioInterface.load();
    return audioInterface && audioInterface->shouldLoopbackInjectors();
}

} // namespace

AudioInjector::AudioInjector(const SharedSoundPointer& sound, const AudioInjectorOptions& options)
    : AudioInjector(sound ? sound->getAudioData() : AudioDataPointer(), options) {
    _sound = sound;
}

AudioInjector::AudioInjector(const AudioDataPointer& audioData, const AudioInjectorOptions& options)
    : _audioData(audioData), _options(options), _streamID(QUuid::createUuid()) {}

AudioInjector::~AudioInjector() = default;

void AudioInjector::setLocalAudioInterface(AbstractAudioInterface* audioInterface) {
    localAudioInterface.store(audioInterface);
}

AbstractAudioInterface* AudioInjector::getLocalAudioInterface() {
    return localAudioInterface.load();
}

QSharedPointer<AudioInjectorLocalBuffer> AudioInjector::getLocalBuffer() const {
    QReadLocker locker(&_lock);
    return _localBuffer;
}

bool AudioInjector::hasLocalBuffer() const {
    QReadLocker locker(&_lock);
    return !_localBuffer.isNull();
}

LocalInjectorMixOptions AudioInjector::localMixOptions() const {
    QReadLocker locker(&_lock);
    return {_options.position, _options.orientation, _options.volume,
            _options.stereo,   _options.ambisonic,   _options.hasPosition};
}

qint64 AudioInjector::readLocalSamples(char* data, qint64 maxBytes) {
    // A copy of the pointer, so that a finish on the injector thread cannot free the device mid-read.
    const QSharedPointer<AudioInjectorLocalBuffer> buffer = getLocalBuffer();
    return buffer ? buffer->read(data, maxBytes) : 0;
}

void AudioInjector::setFrameRoute(const AudioFrameRoute& route) {
    frameRoute() = route;
}

void AudioInjector::setClock(std::function<int64_t()> nanoseconds) {
    injectorClock() = std::move(nanoseconds);
}

AudioInjectorOptions AudioInjector::getOptions() const {
    QReadLocker locker(&_lock);
    return _options;
}

void AudioInjector::setOptions(const AudioInjectorOptions& options) {
    QWriteLocker locker(&_lock);
    const bool stereo = _options.stereo;
    const bool ambisonic = _options.ambisonic;
    _options = options;
    _options.stereo = stereo;
    _options.ambisonic = ambisonic;
}

float AudioInjector::getLoudness() const {
    QReadLocker locker(&_lock);
    return _loudness;
}

bool AudioInjector::stateHas(uint8_t bits) const {
    QReadLocker locker(&_lock);
    return (_state & bits) == bits;
}

bool AudioInjector::inject(const Scheduler& threadInjector) {
    AudioInjectorOptions options;
    uint32_t sampleCount = 0;
    {
        QWriteLocker locker(&_lock);
        options = _options;
        _state = NotFinished;
        sampleCount = _audioData ? _audioData->getNumSamples() : 0;
    }
    _sendOffset = 0;
    // Whole frames only: an offset counted in samples could start mid-frame and swap the channels.
    if (options.secondOffset > 0.0f && std::isfinite(options.secondOffset) && sampleCount > 0) {
        const uint32_t channels = options.ambisonic ? 4 : (options.stereo ? 2 : 1);
        const float frames = std::trunc(options.secondOffset * float(AudioData::SAMPLE_RATE));
        const uint64_t bytes = uint64_t(double(frames)) * channels * 2;
        _sendOffset = int32_t(bytes % (uint64_t(sampleCount) * 2));
    }
    if (!injectLocally()) {
        if (QThread::currentThread() == thread()) {
            finishLocalInjection();
        } else {
            QMetaObject::invokeMethod(this, "finishLocalInjection", Qt::QueuedConnection);
        }
    }
    if (options.localOnly) {
        return true;
    }
    if (!threadInjector || !threadInjector(sharedFromThis())) {
        finishNetworkInjection();
        return false;
    }
    return true;
}

bool AudioInjector::injectLocally() {
    AbstractAudioInterface* audioInterface = localAudioInterface.load();
    if (!audioInterface) {
        return false;
    }
    if (!_audioData || _audioData->getNumSamples() == 0) {
        qCDebug(audio) << "AudioInjector::injectLocally called without any data in Sound QByteArray";
        return false;
    }
    // Released by whoever holds it last, possibly after the injector thread has ended: a deferred
    // delete would then never run.
    QSharedPointer<AudioInjectorLocalBuffer> buffer(
        new AudioInjectorLocalBuffer(_audioData), [](AudioInjectorLocalBuffer* device) {
            QThread* home = device->thread();
            if (!home || home == QThread::currentThread() || !home->isRunning()) {
                delete device;
            } else {
                device->deleteLater();
            }
        });
    buffer->moveToThread(thread());
    buffer->open(QIODevice::ReadOnly);
    buffer->setLoop(getOptions().loop);
    buffer->setReadOffset(_sendOffset);
    {
        QWriteLocker locker(&_lock);
        _localBuffer = buffer;
    }
    const bool added = audioInterface->addLocalInjector(sharedFromThis());
    if (!added) {
        qCDebug(audio) << "AudioInjector::injectLocally could not output locally via _localAudioInterface";
    }
    return added;
}

void AudioInjector::buildPacket(const AudioInjectorOptions& options) {
    _packet = NLPacket::create(PacketType::InjectAudio);
    const char zeros[16] = {};
    _packet->write(zeros, 2); // sequence number, patched every frame
    _packet->write(zeros, 4); // the empty codec name
    _packet->write(_streamID.toRfc4122());
    writeByte(*_packet, options.stereo ? 1 : 0);
    writeByte(*_packet, 0); // loopback, patched every frame
    writeFloats(*_packet, {options.position.x, options.position.y, options.position.z});
    writeFloats(*_packet, {options.orientation.x, options.orientation.y, options.orientation.z, options.orientation.w});
    writeFloats(*_packet, {options.position.x, options.position.y, options.position.z});
    _packet->write(zeros, 12);
    _packet->write(zeros, 8);
    writeByte(*_packet, packGainToByte(1.0f));
    writeByte(*_packet, options.ignorePenumbra ? 1 : 0);
}

int64_t AudioInjector::injectNextFrame() {
    AudioInjectorOptions options;
    {
        QReadLocker locker(&_lock);
        if (_state & NetworkInjectionFinished) {
            return -1;
        }
        options = _options;
    }
    const int64_t byteCount = _audioData ? int64_t(_audioData->getNumSamples()) * 2 : 0;
    if (!_packet) {
        if (_sendOffset < 0 || _sendOffset >= byteCount) {
            _sendOffset = 0;
        }
        if (byteCount == 0) {
            qCDebug(audio) << "AudioInjector::injectNextFrame() called with no samples to inject. Returning.";
            return -1;
        }
        _sequenceNumber = 0;
        _nextFrame = 0;
        _frameClockStart = injectorClock()();
        buildPacket(options);
    }
    if (_frameClockStart < 0) {
        _frameClockStart = injectorClock()();
    }

    char sequence[2];
    qToLittleEndian(_sequenceNumber, sequence);
    _packet->seek(0);
    _packet->write(sequence, 2);
    _packet->seek(LOOPBACK_OFFSET);
    writeByte(*_packet, loopbackWanted() ? 1 : 0);
    _packet->seek(POSITION_OFFSET);
    writeFloats(*_packet, {options.position.x, options.position.y, options.position.z});
    writeFloats(*_packet, {options.orientation.x, options.orientation.y, options.orientation.z, options.orientation.w});
    _packet->seek(VOLUME_OFFSET);
    writeByte(*_packet, packGainToByte(options.volume));
    _packet->seek(AUDIO_OFFSET);

    const int fullFrameBytes = options.stereo ? STEREO_FRAME_BYTES : MONO_FRAME_BYTES;
    int frameBytes = fullFrameBytes;
    if (!options.loop) {
        frameBytes = int(std::min<int64_t>(frameBytes, byteCount - _sendOffset));
    }
    const int frameSamples = frameBytes / 2;
    int16_t frame[STEREO_FRAME_BYTES / 2];
    {
        QWriteLocker locker(&_lock);
        const int16_t* samples = _audioData->data();
        const int64_t sampleCount = byteCount / 2;
        _loudness = 0.0f;
        for (int i = 0; i < frameSamples; ++i) {
            const int16_t sample = samples[(_sendOffset / 2 + i) % sampleCount];
            frame[i] = sample;
            _loudness += std::fabs(float(sample)) / 16383.5f;
        }
        if (frameSamples > 0) {
            _loudness /= float(frameSamples);
        }
    }
    _sendOffset = int32_t((uint32_t(_sendOffset) + uint32_t(frameBytes)) % uint32_t(byteCount));
    for (int i = 0; i < frameSamples; ++i) {
        char bytes[2];
        qToLittleEndian(frame[i], bytes);
        _packet->write(bytes, 2);
    }
    _packet->setPayloadSize(_packet->pos());

    const AudioFrameRoute& route = frameRoute();
    const SharedNodePointer mixer = route.mixer ? route.mixer() : SharedNodePointer();
    if (mixer && route.send) {
        route.send(*_packet, mixer);
        ++_sequenceNumber;
    }

    if (_sendOffset == 0 && !options.loop) {
        finishNetworkInjection();
        return -1;
    }
    if (!_hasSentFirstFrame) {
        _hasSentFirstFrame = true;
        return 0;
    }
    const int64_t elapsedUsecs = (injectorClock()() - _frameClockStart) / 1000;
    const int64_t due = elapsedUsecs / FRAME_USECS;
    if (due - _nextFrame > MAX_FRAMES_BEHIND) {
        qCDebug(audio) << this << "injectNextFrame() skipping ahead, fell behind by " << (due - _nextFrame)
                       << " frames";
        _nextFrame = due;
        _sendOffset = int32_t((due * fullFrameBytes) % byteCount);
    }
    ++_nextFrame;
    return std::max<int64_t>(0, _nextFrame * FRAME_USECS - elapsedUsecs);
}

void AudioInjector::restart(const Scheduler& threadInjector) {
    _sendOffset = 0;
    _nextFrame = 0;
    _frameClockStart = -1;
    _hasSentFirstFrame = false;
    if (stateHas(Finished) && !inject(threadInjector)) {
        qWarning() << "AudioInjector::restart failed to thread injector";
    }
}

void AudioInjector::finish() {
    {
        QWriteLocker locker(&_lock);
        _state |= Finished | LocalInjectionFinished | NetworkInjectionFinished;
    }
    emit finished();
    QSharedPointer<AudioInjectorLocalBuffer> released;
    {
        QWriteLocker locker(&_lock);
        released.swap(_localBuffer);
    }
}

void AudioInjector::finishLocalInjection() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "finishLocalInjection");
        return;
    }
    bool finishNow = false;
    {
        QWriteLocker locker(&_lock);
        _state |= LocalInjectionFinished;
        finishNow = _options.localOnly || (_state & NetworkInjectionFinished);
    }
    if (finishNow) {
        finish();
    }
}

void AudioInjector::finishNetworkInjection() {
    bool finishNow = false;
    {
        QWriteLocker locker(&_lock);
        _state |= NetworkInjectionFinished;
        finishNow = _state & LocalInjectionFinished;
    }
    if (finishNow) {
        finish();
    }
}

void AudioInjector::sendStopInjectorPacket() {
    const AudioFrameRoute& route = frameRoute();
    const SharedNodePointer mixer = route.mixer ? route.mixer() : SharedNodePointer();
    if (!mixer || !route.send) {
        return;
    }
    auto packet = NLPacket::create(PacketType::StopInjector, 16);
    packet->write(_streamID.toRfc4122());
    route.send(*packet, mixer);
}
