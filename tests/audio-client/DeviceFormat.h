#pragma once

// The sample layout the client's devices run at: 16-bit signed little-endian PCM.

#include <QtMultimedia/QAudioFormat>

inline QAudioFormat deviceFormat(int rate, int channels) {
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(16);
    format.setCodec("audio/pcm");
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}
