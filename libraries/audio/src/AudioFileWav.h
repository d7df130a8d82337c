#pragma once

// PCM WAV file that the client's playback is recorded into.

#include <cstdint>

#include <QtCore/QFile>
#include <QtCore/QObject>

class QAudioFormat;

class AudioFileWav : public QObject {
    Q_OBJECT
public:
    // The RIFF sizes are 32 bits: a recording stops taking samples before they would overflow.
    static constexpr qint64 MAX_DATA_BYTES = 0xFFFFFFFFll - 36;

    explicit AudioFileWav(qint64 maxDataBytes = MAX_DATA_BYTES);
    ~AudioFileWav() override;

    // `newOnly`: refuse an existing file (or a link in its place) instead of replacing it.
    bool open(const QAudioFormat& format, const QString& fileName, bool newOnly = false);
    bool appendSamples(const char* bytes, qint64 count);
    void finish();

    bool isOpen() const { return _file.isOpen(); }

private:
    QFile _file;
    qint64 _maxDataBytes;
    qint64 _dataBytes{0};
    bool _full{false};
};
