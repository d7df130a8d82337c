#include "InboundAudioStream.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <QtCore/QtEndian>

#include <Node.h>
#include <ReceivedMessage.h>

#include "AudioLogging.h"

float repeatFadeGain(int repeat) {
    if (repeat <= 2) {
        return 1.0f;
    }
    if (repeat <= 34) {
        return float(std::pow(32767.0, -(repeat - 2) * 0.03125));
    }
    return 0.0f;
}

InboundAudioStream::InboundAudioStream(int channelCount, int samplesPerChannelPerFrame, int capacityFrames,
                                       int staticJitterFrames)
    : NodeData(QUuid(), 0), _ringBuffer(channelCount * samplesPerChannelPerFrame, capacityFrames),
      _channelCount(channelCount), _dynamicJitter(staticJitterFrames == -1),
      _staticJitterFrames(std::max(staticJitterFrames, 1)), _desiredFrames(std::max(staticJitterFrames, 1)) {}

InboundAudioStream::~InboundAudioStream() {
    detachCodec();
}

uint64_t InboundAudioStream::now() const {
    if (_clock) {
        return _clock();
    }
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

namespace {

bool isPcmName(const char* name, qint64 size) {
    return size == 0 || (size == 3 && std::memcmp(name, "pcm", 3) == 0);
}

} // namespace

// Reads straight from the message's bytes: a stream is handed complete messages, and copying the
// codec name and the audio out of each one cost more than the rest of the parse.
int InboundAudioStream::parseMessage(ReceivedMessage& message) {
    QMutexLocker streamLock(&_streamMutex);
    const QByteArray& bytes = message.getMessage();
    const char* const data = bytes.constData();
    const qint64 size = bytes.size();
    qint64 at = message.getPosition();
    auto left = [&] { return std::max<qint64>(0, size - at); };

    if (left() < 2) {
        at += left();
        message.seek(at);
        return int(at); // too short to be a frame
    }
    const auto arrival =
        _sequenceStats.sequenceNumberReceived(qFromLittleEndian<uint16_t>(data + at), message.getSourceID());
    at += 2;

    // The codec name: a 32-bit length and UTF-8; one that runs past the end reads as empty.
    const char* name = data;
    qint64 nameSize = 0;
    if (left() < 4) {
        at += left();
    } else {
        const qint64 length = qFromLittleEndian<quint32>(data + at);
        at += 4;
        if (length > left()) {
            at = size;
        } else {
            name = data + at;
            nameSize = length;
            at += length;
        }
    }

    const uint64_t time = now();
    if (_sequenceStats.getStats().received > 1000) {
        // One series of gaps feeds all three windows; they differ only in how many seconds they keep.
        _gapStatsForReport.update(time - _lastPacketTime);
        if (_gapStatsForStarves.getNewStatsAvailable()) {
            _maxGapFrames = int(std::ceil(float(_gapStatsForStarves.getWindow().getMax()) / float(FRAME_USECS)));
            _gapStatsForStarves.clearNewStatsAvailable();
        }
        if (_dynamicJitter && _gapStatsForReduction.getNewStatsAvailable() && _gapStatsForReduction.isWindowFull()) {
            const int frames = int(std::ceil(float(_gapStatsForReduction.getWindow().getMax()) / float(FRAME_USECS)));
            if (frames < _desiredFrames) {
                _desiredFrames = frames;
                qCInfo(audiostream, "Set desired jitter frames to %d (reduced)", _desiredFrames);
            }
            _gapStatsForReduction.clearNewStatsAvailable();
        }
    }
    _lastPacketTime = time;

    int samplesPerChannel = 0;
    at += parseFrameProperties(uint8_t(message.getType()), data + std::min(at, size), left(), samplesPerChannel);
    message.seek(at);

    switch (arrival.status) {
    case SequenceNumberStats::Unreasonable:
        concealLostFrames(1);
        break;
    case SequenceNumberStats::Recovered: // late: its place has passed
        break;
    case SequenceNumberStats::Early:
        concealLostFrames(arrival.difference);
        Q_FALLTHROUGH();
    case SequenceNumberStats::OnTime: {
        const PacketType type = message.getType();
        if (type == PacketType::SilentAudioFrame || type == PacketType::ReplicatedSilentAudioFrame) {
            addDroppableSilence(samplesPerChannel);
            break;
        }
        // The rest of the message, lent for this call only.
        _payloadView.setRawData(data + std::min(at, size), uint(left()));
        message.seek(std::max(at, size));
        // Most packets name the selected codec in the very bytes it was selected by; only others are
        // decoded to be compared as names.
        QString codecInPacket;
        auto isPcm = [](const QString& codec) { return codec.isEmpty() || codec == "pcm"; };
        bool matches = (nameSize == _codecNameUtf8.size() &&
                        std::memcmp(name, _codecNameUtf8.constData(), size_t(nameSize)) == 0) ||
                       (isPcmName(name, nameSize) && _codecIsPcm);
        if (!matches) {
            codecInPacket = QString::fromUtf8(name, int(nameSize));
            matches = codecInPacket == _codecName || (isPcm(codecInPacket) && _codecIsPcm);
        }
        if (matches) {
            decodeAudioPayload(_payloadView);
            _codecMismatches = 0;
            break;
        }
        ++_codecMismatches;
        if (isPcm(codecInPacket)) {
            writeUndecodedPayload(_payloadView);
        } else {
            concealLostFrames(1);
        }
        if (_codecMismatches > 10) {
            _codecMismatches = 0;
            const SharedNodePointer sender = _senderLookup ? _senderLookup(message.getSourceID()) : SharedNodePointer();
            if (sender) {
                emit mismatchedAudioCodec(sender, _codecName, codecInPacket);
                if (const SockAddr* socket = sender->getActiveSocket()) {
                    qCDebug(audio) << "Codec mismatch threshold exceeded, sent selected codec" << _codecName << "to"
                                   << *socket;
                } else {
                    qCDebug(audio) << "Codec mismatch threshold exceeded, sent selected codec" << _codecName << "to"
                                   << *sender;
                }
            }
        }
        break;
    }
    }

    const int frames = _ringBuffer.availableFrames();
    if (_starved && frames >= _desiredFrames) {
        _starved = false;
    }
    if (frames > _desiredFrames + MAX_FRAMES_OVER_DESIRED) {
        const int dropped = frames - _desiredFrames - 1;
        _ringBuffer.skipSamples(dropped * _ringBuffer.frameSamples());
        _framesAvailableMean.clear();
        _currentFrames = 0;
        _droppedOldFrames += dropped;
        qCInfo(audiostream, "Dropped %d frames", dropped);
        qCInfo(audiostream, "Reset current jitter frames");
    }
    trackCurrentJitter(time);
    return int(message.getPosition());
}

int InboundAudioStream::parseFrameProperties(uint8_t packetType, const char* properties, qint64 size,
                                             int& samplesPerChannel) {
    if (packetType == uint8_t(PacketType::SilentAudioFrame)) {
        if (size < 2) {
            samplesPerChannel = 0;
            return int(size);
        }
        samplesPerChannel = qFromLittleEndian<uint16_t>(properties);
        return 2;
    }
    samplesPerChannel = NETWORK_FRAME_SAMPLES_PER_CHANNEL;
    return 0;
}

int InboundAudioStream::writeSamples(const QByteArray& samples) {
    return _ringBuffer.writeData(samples.constData(), samples.size());
}

int InboundAudioStream::decodeAudioPayload(const QByteArray& payload) {
    QMutexLocker lock(&_decoderMutex);
    if (!_decoder) {
        return writeSamples(payload);
    }
    QByteArray decoded;
    _decoder->decode(payload, decoded);
    return writeSamples(decoded);
}

int InboundAudioStream::writeUndecodedPayload(const QByteArray& payload) {
    return writeSamples(payload);
}

int InboundAudioStream::concealLostFrames(int count) {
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
            frame = QByteArray(_channelCount * 480, '\0');
        }
        writeSamples(frame);
        _decoderMutex.unlock();
    }
    return 0;
}

int InboundAudioStream::addDroppableSilence(int silentSamplesPerChannel) {
    {
        QMutexLocker lock(&_decoderMutex);
        if (_decoder) {
            QByteArray discarded;
            _decoder->lostFrame(discarded);
        }
    }
    const int frameSize = _ringBuffer.frameSamples();
    const int samples = std::max(0, silentSamplesPerChannel) * _channelCount;
    int dropped = 0;
    if (frameSize > 0 && samples >= frameSize && _currentFrames > _desiredFrames + 1) {
        dropped = std::min(samples / frameSize, _currentFrames - (_desiredFrames + 1));
        _currentFrames -= dropped;
        _droppedSilentFrames += dropped;
        qCInfo(audiostream, "Dropped %d silent frames", dropped);
        qCInfo(audiostream, "Set current jitter frames to %d (dropped)", _currentFrames);
        _framesAvailableMean.clear();
    }
    return _ringBuffer.addSilentSamples(samples - dropped * frameSize);
}

int InboundAudioStream::dequeueSamples(int maxSamples, bool allOrNothing) {
    int available = _ringBuffer.availableSamples();
    if (_starved) {
        ++_unmixedStreak;
        _lastPopOk = false;
        return 0;
    }
    if (available >= maxSamples) {
        return consumeSamples(maxSamples);
    }
    if (!allOrNothing && available >= 1) {
        return consumeSamples(available);
    }
    handleStarve();
    ++_unmixedStreak;
    const int frameSize = std::max(1, _ringBuffer.frameSamples());
    concealLostFrames(allOrNothing ? (maxSamples - available + frameSize - 1) / frameSize : 1);
    available = _ringBuffer.availableSamples();
    if (available < 1) {
        _lastPopOk = false;
        return 0;
    }
    return consumeSamples(std::min(maxSamples, available));
}

int InboundAudioStream::tryPopSamples(int16_t* destination, int maxSamples, bool allOrNothing) {
    if (!_streamMutex.tryLock()) {
        return 0;
    }
    const int popped = dequeueSamples(maxSamples, allOrNothing);
    if (popped > 0) {
        // The block may run past the storage's end and go on at its start.
        const int untilEnd = int(_lastPopCursor.last - _lastPopCursor.current) + 1;
        const int first = std::min(popped, untilEnd);
        std::memcpy(destination, _lastPopCursor.current, size_t(first) * sizeof(int16_t));
        std::memcpy(destination + first, _lastPopCursor.first, size_t(popped - first) * sizeof(int16_t));
    }
    _streamMutex.unlock();
    return popped;
}

int InboundAudioStream::consumeSamples(int count) {
    const int frameSize = _ringBuffer.frameSamples();
    const float bufferedMs = frameSize > 0 ? float(_ringBuffer.availableSamples() / frameSize) * 10.0f : 0.0f;
    _unplayedMsStats.update(bufferedMs);
    _lastPopCursor = _ringBuffer.cursor();
    _ringBuffer.skipSamples(count);
    trackCurrentJitter(now());
    _started = true;
    _lastPopOk = true;
    return count;
}

void InboundAudioStream::handleStarve() {
    const uint64_t time = now();
    ++_starveTotal;
    _unmixedStreak = 0;
    _starved = _ringBuffer.availableFrames() < _desiredFrames;
    _starveTimes.add(time);
    if (!_dynamicJitter) {
        return;
    }
    constexpr uint64_t STARVE_WINDOW_USECS = 50000000;
    int starves = 1;
    for (int age = 1; age < _starveTimes.count(); ++age) {
        if (_starveTimes.at(age) + STARVE_WINDOW_USECS < time) {
            break;
        }
        ++starves;
    }
    if (starves >= 3) {
        const int sinceLast = int(std::ceil(double(time - _lastPacketTime) / double(FRAME_USECS)));
        const int frames = std::max(_maxGapFrames, sinceLast);
        if (frames >= _desiredFrames) {
            _desiredFrames = frames;
            qCInfo(audiostream, "Set desired jitter frames to %d (starved)", _desiredFrames);
        }
    }
}

void InboundAudioStream::trackCurrentJitter(uint64_t time) {
    _framesAvailableMean.set(_ringBuffer.availableFrames(), time);
    constexpr uint64_t WINDOW_USECS = 10000000;
    if (time - _framesAvailableMean.firstTime() >= WINDOW_USECS) {
        _currentFrames = int(std::ceil(_framesAvailableMean.mean(time)));
        qCInfo(audiostream, "Set current jitter frames to %d (changed)", _currentFrames);
        _framesAvailableMean.clear();
    }
}

void InboundAudioStream::clearStatistics() {
    if (_dynamicJitter) {
        _desiredFrames = 1;
    }
    _unmixedStreak = 0;
    _starveTotal = 0;
    _droppedSilentFrames = 0;
    _droppedOldFrames = 0;
    _sequenceStats.reset();
    _lastPacketTime = 0;
    _gapStatsForStarves.reset();
    _gapStatsForReduction.reset();
    _gapStatsForReport.reset();
    _unplayedMsStats.reset();
    _starveTimes.clear();
    _framesAvailableMean.clear();
    _currentFrames = 0;
}

AudioStreamStats InboundAudioStream::collectStreamStats() {
    AudioStreamStats stats;
    stats.timeGapMin = _gapStatsForReport.getOverall().getMin();
    stats.timeGapMax = _gapStatsForReport.getOverall().getMax();
    stats.timeGapAverage = float(_gapStatsForReport.getOverall().getAverage());
    stats.timeGapWindowMin = _gapStatsForReport.getWindow().getMin();
    stats.timeGapWindowMax = _gapStatsForReport.getWindow().getMax();
    stats.timeGapWindowAverage = float(_gapStatsForReport.getWindow().getAverage());
    stats.framesAvailable = uint32_t(_ringBuffer.availableFrames());
    stats.framesAvailableAverage = uint16_t(_framesAvailableMean.mean(now()));
    stats.unplayedMsMax = uint16_t(_unplayedMsStats.getWindow().getMax());
    stats.desiredJitterBufferFrames = uint16_t(_desiredFrames);
    stats.starveCount = uint32_t(_starveTotal);
    stats.consecutiveNotMixedCount = uint32_t(_unmixedStreak);
    stats.overflowCount = uint32_t(_ringBuffer.overflows());
    stats.framesDropped = uint32_t(_droppedSilentFrames + _droppedOldFrames);
    auto fill = [](uint32_t* out, const SequenceCounters& c) {
        const uint32_t values[7] = {c.received, c.unreasonable, c.early,           c.late,
                                    c.lost,     c.recovered,    c.expectedReceived};
        std::copy(values, values + 7, out);
    };
    fill(stats.packetStats, _sequenceStats.getStats());
    fill(stats.packetStatsWindow, _sequenceStats.getStatsForHistoryWindow());
    return stats;
}

void InboundAudioStream::restart() {
    _ringBuffer.rewind();
    _lastPopOk = false;
    _lastPopCursor = AudioRingBuffer16::Cursor();
    _starved = true;
    _started = false;
    clearStatistics();
}

void InboundAudioStream::setDynamicJitterEnabled(bool enabled) {
    if (!enabled) {
        _desiredFrames = _staticJitterFrames;
    } else if (!_dynamicJitter) {
        _desiredFrames = 1;
    }
    _dynamicJitter = enabled;
}

void InboundAudioStream::setStaticJitterFrames(int frames) {
    _staticJitterFrames = frames;
    if (!_dynamicJitter) {
        _desiredFrames = frames;
    }
}

void InboundAudioStream::setReverbProperties(float reverbTime, float wetLevel) {
    _reverbTime = reverbTime;
    _wetLevel = wetLevel;
    _hasReverb = true;
}

void InboundAudioStream::attachCodec(const CodecPluginPointer& codec, const QString& codecName, int channelCount) {
    detachCodec();
    _codec = codec;
    _codecName = codecName;
    _codecNameUtf8 = codecName.toUtf8();
    _codecIsPcm = codecName.isEmpty() || codecName == "pcm";
    if (_codec) {
        QMutexLocker lock(&_decoderMutex);
        _decoder = _codec->createDecoder(24000, channelCount);
    }
}

void InboundAudioStream::detachCodec() {
    if (_codec) {
        QMutexLocker lock(&_decoderMutex);
        if (_decoder) {
            _codec->releaseDecoder(_decoder);
            _decoder = nullptr;
        }
    }
    _codecName.clear();
    _codecNameUtf8.clear();
    _codecIsPcm = true;
}

void InboundAudioStream::perSecondCallbackForUpdatingStats() {
    _sequenceStats.pushStatsToHistory();
    // A second without gaps (before they are counted, or while the stream pauses) says nothing about
    // them: taken as a largest gap of 0 it would cut the desired frames to 0.
    const RunningStats<uint64_t>& second = _gapStatsForReport.getCurrentInterval();
    if (second.getCount() > 0) {
        _gapStatsForStarves.addInterval(second);
        _gapStatsForReduction.addInterval(second);
    }
    _gapStatsForReport.closeInterval();
    _unplayedMsStats.closeInterval();
}
