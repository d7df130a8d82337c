#include "SoundProcessor.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include "AudioLogging.h"
#include "AudioResampler.h"
#include "Mp3Decoder.h"
#include "SoundSource.h"

namespace {

// Reads a byte array front to back; every read says whether the bytes were there.
class ByteCursor {
public:
    explicit ByteCursor(const QByteArray& bytes) : _bytes(bytes) {}

    qint64 remaining() const { return _bytes.size() - _at; }
    const char* take(qint64 count) {
        if (count < 0 || count > remaining()) {
            return nullptr;
        }
        const char* at = _bytes.constData() + _at;
        _at += count;
        return at;
    }
    bool skip(qint64 count) { return take(count) != nullptr; }

private:
    const QByteArray& _bytes;
    qint64 _at{0};
};

struct ChunkHeader {
    char id[4];
    quint32 size;
};

bool readChunkHeader(ByteCursor& cursor, ChunkHeader& header) {
    const char* bytes = cursor.take(8);
    if (!bytes) {
        return false;
    }
    std::memcpy(header.id, bytes, 4);
    header.size = qFromLittleEndian<quint32>(bytes + 4);
    return true;
}

// Chunks are padded to an even length; a missing pad at the very end of the file is tolerated.
bool skipChunk(ByteCursor& cursor, quint32 size) {
    if (!cursor.skip(size)) {
        return false;
    }
    if (size & 1) {
        cursor.skip(std::min<qint64>(1, cursor.remaining()));
    }
    return true;
}

SoundFormat failWav(const char* message) {
    qCWarning(audio) << message;
    return {};
}

} // namespace

SoundFormat readWavData(const QByteArray& bytes, QByteArray& output) {
    static const char* const NOT_VALID = "Not a valid WAVE file.";
    ByteCursor cursor(bytes);
    const char* riff = cursor.take(12);
    if (!riff) {
        return failWav(NOT_VALID);
    }
    if (std::memcmp(riff, "RIFF", 4) != 0) {
        return failWav("Currently not supporting big-endian audio files.");
    }
    if (std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return failWav(NOT_VALID);
    }

    ChunkHeader header;
    for (;;) {
        if (!readChunkHeader(cursor, header)) {
            return failWav(NOT_VALID);
        }
        if (std::memcmp(header.id, "fmt ", 4) == 0) {
            break;
        }
        if (!skipChunk(cursor, header.size)) {
            return failWav(NOT_VALID);
        }
    }
    const char* fmt = header.size >= 16 ? cursor.take(16) : nullptr;
    if (!fmt) {
        return failWav(NOT_VALID);
    }
    const quint16 formatTag = qFromLittleEndian<quint16>(fmt);
    const quint16 channels = qFromLittleEndian<quint16>(fmt + 2);
    const quint32 sampleRate = qFromLittleEndian<quint32>(fmt + 4);
    const quint16 bitsPerSample = qFromLittleEndian<quint16>(fmt + 14);
    if (formatTag != 1 && formatTag != 0xFFFE) {
        return failWav("Currently not supporting non PCM audio files.");
    }
    if (channels != 1 && channels != 2 && channels != 4) {
        return failWav("Currently not supporting audio files with other than 1/2/4 channels.");
    }
    if (bitsPerSample != 16) {
        return failWav("Currently not supporting non 16bit audio files.");
    }
    if (sampleRate < quint32(SoundProcessor::MIN_FILE_RATE) || sampleRate > quint32(SoundProcessor::MAX_FILE_RATE)) {
        qCWarning(audio) << "Currently not supporting audio files with a sample rate of" << sampleRate << "Hz.";
        return {};
    }
    if (!skipChunk(cursor, header.size - 16)) {
        return failWav(NOT_VALID);
    }

    for (;;) {
        if (!readChunkHeader(cursor, header)) {
            return failWav(NOT_VALID);
        }
        if (std::memcmp(header.id, "data", 4) == 0) {
            break;
        }
        if (!skipChunk(cursor, header.size)) {
            return failWav(NOT_VALID);
        }
    }
    // The header's claim is checked against what is there before anything is allocated.
    const char* data = cursor.take(header.size);
    if (!data) {
        return failWav("Error reading WAV file");
    }
    output = QByteArray(data, int(header.size));
    return {uint8_t(channels), int32_t(sampleRate)};
}

SoundFormat decodeMp3Data(const QByteArray& bytes, QByteArray& output) {
    Mp3BitStream* stream = mp3BitStreamCreate();
    Mp3Decoder* decoder = stream ? mp3DecoderCreate(stream, 0) : nullptr;
    if (!decoder ||
        !mp3BitStreamSetData(stream, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()))) {
        mp3DecoderDestroy(decoder);
        mp3BitStreamDestroy(stream);
        return {};
    }
    QByteArray decoded;
    SoundFormat format;
    bool first = true;
    bool layoutChanged = false;
    int16_t frame[1152 * 2];
    int status = mp3SkipId3v2Tag(decoder);
    while (status != MP3_NO_SYNC && status != MP3_NEED_DATA) {
        mp3Sync(decoder);
        const Mp3FrameHeader* header = nullptr;
        status = mp3DecodeHeader(decoder, &header);
        if (status != MP3_OK) {
            continue;
        }
        if (first) {
            first = false;
            qCDebug(audio) << "Decoding MP3 with bitrate =" << header->bitRate << "sample rate =" << header->sampleRate
                           << "channels =" << header->channels;
            format = {uint8_t(header->channels), header->sampleRate};
            status = mp3SkipVbrTag(decoder, header);
            if (status != MP3_OK) {
                continue;
            }
        }
        const int bytesPerFrame = header->channels * header->samplesPerFrame * 2;
        // The block declares one rate and channel count: frames in another layout can't be part of it.
        const bool sameLayout = header->channels == format.channelCount && header->sampleRate == format.sampleRate;
        status = mp3DecodeFrame(decoder, frame, sizeof(frame));
        if (!sameLayout) {
            layoutChanged = layoutChanged || status == MP3_OK || status == MP3_BAD_FRAME;
        } else if (status == MP3_OK) {
            decoded.append(reinterpret_cast<const char*>(frame), bytesPerFrame);
        } else if (status == MP3_BAD_FRAME) {
            // Silence in place of a damaged frame keeps the sound's timing.
            decoded.append(QByteArray(bytesPerFrame, '\0'));
        }
    }
    mp3DecoderDestroy(decoder);
    mp3BitStreamDestroy(stream);
    if (layoutChanged) {
        qCWarning(audio) << "MP3 frames whose sample rate or channel count differ from the first were dropped";
    }
    if (decoded.isEmpty()) {
        qCWarning(audio) << "Error decoding MP3 file";
        return {};
    }
    output = decoded;
    return format;
}

SoundProcessor::SoundProcessor(const QWeakPointer<SoundSource>& sound, const QByteArray& data)
    : _sound(sound), _data(data) {}

void SoundProcessor::run() {
    const QSharedPointer<SoundSource> sound = _sound.toStrongRef();
    if (!sound) {
        Q_EMIT onError(301, "Sound object has gone out of scope");
        return;
    }
    const QString fileName = sound->getURL().fileName(QUrl::FullyDecoded).toLower();
    qCDebug(audio) << "Processing sound file" << fileName;

    QByteArray samples;
    SoundFormat format;
    QString typeName;
    if (fileName.endsWith(".wav")) {
        typeName = "WAV";
        format = readWavData(_data, samples);
    } else if (fileName.endsWith(".mp3")) {
        typeName = "MP3";
        format = decodeMp3Data(_data, samples);
    } else if (fileName.endsWith(".stereo.raw")) {
        qCDebug(audio) << "Processing sound of" << _data.size() << "bytes from" << fileName << "as stereo audio file.";
        samples = _data;
        format = {2, RAW_RATE};
    } else if (fileName.endsWith(".raw")) {
        samples = _data;
        format = {1, RAW_RATE};
    } else {
        qCWarning(audio) << "Unknown sound file type";
        Q_EMIT onError(300, "Failed to load sound file, reason: unknown sound file type");
        return;
    }
    if (format.sampleRate == 0) {
        qCWarning(audio) << "Unsupported" << typeName << "file type";
        Q_EMIT onError(300, "Failed to load sound file, reason: unsupported " + typeName + " file type");
        return;
    }

    const int channels = format.channelCount;
    if (format.sampleRate != AudioData::SAMPLE_RATE) {
        AudioResampler converter(format.sampleRate, AudioData::SAMPLE_RATE, channels, 1);
        const int inputFrames = samples.size() / (2 * channels);
        QByteArray converted(channels * converter.outputFramesFor(inputFrames) * 2, '\0');
        const int frames = converter.convert(reinterpret_cast<const int16_t*>(samples.constData()),
                                             reinterpret_cast<int16_t*>(converted.data()), inputFrames);
        converted.truncate(channels * frames * 2);
        samples = converted;
    }
    // Whole frames only: a block's readers step a frame at a time.
    const uint32_t sampleCount = uint32_t(samples.size() / (2 * channels) * channels);
    Q_EMIT onSuccess(
        AudioData::create(sampleCount, uint32_t(channels), reinterpret_cast<const int16_t*>(samples.constData())));
}
