#pragma once

// A codec for the client tests: "encodes" by keeping every other byte, so a packet shows whether
// the encoder ran, and counts what it made and took back.

#include <CodecPlugin.h>

class HalvingEncoder : public AudioEncoder {
public:
    void encode(const QByteArray& decoded, QByteArray& encoded) override {
        encoded.clear();
        for (int i = 0; i < decoded.size(); i += 2) {
            encoded.append(decoded[i]);
        }
    }
};

class PassDecoder : public AudioDecoder {
public:
    void decode(const QByteArray& encoded, QByteArray& decoded) override { decoded = encoded; }
    void lostFrame(QByteArray& decoded) override { decoded = QByteArray(960, '\0'); }
};

class FakeCodec : public CodecPlugin {
public:
    explicit FakeCodec(QString name) : _name(std::move(name)) {}
    QString getName() const override { return _name; }
    AudioEncoder* createEncoder(int sampleRate, int channels) override {
        ++encoders;
        lastEncoderChannels = channels;
        Q_ASSERT(sampleRate == 24000);
        return new HalvingEncoder;
    }
    void releaseEncoder(AudioEncoder* encoder) override {
        --encoders;
        delete encoder;
    }
    AudioDecoder* createDecoder(int, int) override { return new PassDecoder; }
    void releaseDecoder(AudioDecoder* decoder) override { delete decoder; }

    int encoders{0};
    int lastEncoderChannels{0};

private:
    QString _name;
};
