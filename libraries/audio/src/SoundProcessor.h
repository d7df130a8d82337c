#pragma once

// One-shot pool task that turns a downloaded sound file (WAV, MP3, raw) into 24000 Hz AudioData.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QRunnable>
#include <QtCore/QWeakPointer>

#include "AudioData.h"

class SoundSource;

struct SoundFormat {
    uint8_t channelCount{0};
    int32_t sampleRate{0}; // 0: the reader failed
};

// WAV and MP3 readers: the samples as interleaved 16-bit little-endian bytes in output.
SoundFormat readWavData(const QByteArray& bytes, QByteArray& output);
SoundFormat decodeMp3Data(const QByteArray& bytes, QByteArray& output);

class SoundProcessor : public QObject, public QRunnable {
    Q_OBJECT
public:
    // Rates a sound file may declare: anything outside is a broken header, not audio.
    static constexpr int MIN_FILE_RATE = 1000;
    static constexpr int MAX_FILE_RATE = 384000;
    static constexpr int RAW_RATE = 48000;

    SoundProcessor(const QWeakPointer<SoundSource>& sound, const QByteArray& data);

    void run() override;

Q_SIGNALS:
    void onSuccess(AudioDataPointer audioData);
    void onError(int error, QString str);

private:
    QWeakPointer<SoundSource> _sound;
    QByteArray _data;
};
