#pragma once

// What the audio paths need of a codec plug-in: its name and its encoders and decoders. The plug-in
// layer loads the codecs; tests inject their own.

#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QString>

class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    // One network frame of interleaved 16-bit samples in, the encoded bytes out.
    virtual void encode(const QByteArray& decoded, QByteArray& encoded) = 0;
};

class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    // Encoded bytes in, interleaved 16-bit samples at 24000 Hz out.
    virtual void decode(const QByteArray& encoded, QByteArray& decoded) = 0;
    // One frame standing in for a lost packet.
    virtual void lostFrame(QByteArray& decoded) = 0;
};

class CodecPlugin {
public:
    virtual ~CodecPlugin() = default;
    virtual QString getName() const = 0;
    virtual AudioEncoder* createEncoder(int sampleRate, int numChannels) = 0;
    virtual void releaseEncoder(AudioEncoder* encoder) = 0;
    virtual AudioDecoder* createDecoder(int sampleRate, int numChannels) = 0;
    virtual void releaseDecoder(AudioDecoder* decoder) = 0;
};

using CodecPluginPointer = std::shared_ptr<CodecPlugin>;
