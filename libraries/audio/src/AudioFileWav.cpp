#include "AudioFileWav.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QtEndian>
#include <QtMultimedia/QAudioFormat>

#include "AudioLogging.h"

namespace {

void put32(char* at, uint32_t value) {
    qToLittleEndian<quint32>(value, at);
}

void put16(char* at, uint16_t value) {
    qToLittleEndian<quint16>(value, at);
}

} // namespace

AudioFileWav::AudioFileWav(qint64 maxDataBytes) : _maxDataBytes(std::clamp<qint64>(maxDataBytes, 0, MAX_DATA_BYTES)) {}

AudioFileWav::~AudioFileWav() {
    if (_file.isOpen()) {
        finish();
    }
}

bool AudioFileWav::open(const QAudioFormat& format, const QString& fileName, bool newOnly) {
    if (_file.isOpen()) {
        _file.close();
    }
    _dataBytes = 0;
    _full = false;
    _file.setFileName(fileName);
    // Unbuffered, so a failed write shows at the call that made it.
    const QIODevice::OpenMode mode = newOnly ? QIODevice::NewOnly : QIODevice::Truncate;
    if (!_file.open(QIODevice::WriteOnly | mode | QIODevice::Unbuffered)) {
        qCWarning(audio) << "Could not open WAV recording file" << fileName << _file.errorString();
        return false;
    }
    const int bits = format.sampleSize();
    const int channels = format.channelCount();
    const int rate = format.sampleRate();
    char header[44] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, uint16_t(channels));
    put32(header + 24, uint32_t(rate));
    put32(header + 28, uint32_t(int64_t(bits) * rate * channels / 8));
    put16(header + 32, uint16_t(bits * channels / 8));
    put16(header + 34, uint16_t(bits));
    std::memcpy(header + 36, "data", 4);
    if (_file.write(header, sizeof(header)) != qint64(sizeof(header))) {
        qCWarning(audio) << "Could not write WAV header to" << fileName << _file.errorString();
        _file.close();
        return false;
    }
    return true;
}

bool AudioFileWav::appendSamples(const char* bytes, qint64 count) {
    if (!_file.isOpen() || count < 0) {
        return false;
    }
    if (_dataBytes + count > _maxDataBytes) {
        if (!_full) {
            qCWarning(audio) << "WAV recording" << _file.fileName() << "reached the largest size a WAV file can hold";
            _full = true;
        }
        return false;
    }
    const qint64 written = _file.write(bytes, count);
    if (written > 0) {
        _dataBytes += written;
    }
    if (written != count) {
        qCWarning(audio) << "Could not write to WAV recording" << _file.fileName() << _file.errorString();
        return false;
    }
    return true;
}

void AudioFileWav::finish() {
    if (!_file.isOpen()) {
        return;
    }
    const qint64 size = _file.size();
    char word[4];
    put32(word, uint32_t(std::min<qint64>(size - 8, 0xFFFFFFFFll)));
    bool ok = _file.seek(4) && _file.write(word, 4) == 4;
    put32(word, uint32_t(std::clamp<qint64>(size - 44, 0, 0xFFFFFFFFll)));
    ok = ok && _file.seek(40) && _file.write(word, 4) == 4;
    if (!ok) {
        qCWarning(audio) << "Could not finish WAV recording" << _file.fileName() << _file.errorString();
    }
    _file.close();
}
