#pragma once

// G.711 mu-law as the codec "pcmu": one byte a sample each way, so the fake mixer can check the
// microphone and send back audio in the negotiated format.

#include <cstdlib>

#include <CodecPlugin.h>

namespace mulaw {

inline uint8_t encode(int16_t sample) {
    constexpr int BIAS = 0x84, CLIP = 32635;
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = std::min(std::abs(int(sample)), CLIP) + BIAS;
    int exponent = 7;
    while (exponent > 0 && !(magnitude & (0x4000 >> (7 - exponent)))) {
        --exponent;
    }
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}

inline int16_t decode(uint8_t byte) {
    byte = uint8_t(~byte);
    const int magnitude = ((((byte & 0x0F) << 3) + 0x84) << ((byte & 0x70) >> 4)) - 0x84;
    return int16_t((byte & 0x80) ? -magnitude : magnitude);
}

} // namespace mulaw

class MuLawEncoder : public AudioEncoder {
public:
    void encode(const QByteArray& decoded, QByteArray& encoded) override {
        const auto* samples = reinterpret_cast<const int16_t*>(decoded.constData());
        encoded.resize(decoded.size() / 2);
        for (int i = 0; i < encoded.size(); ++i) {
            encoded[i] = char(mulaw::encode(samples[i]));
        }
    }
};

class MuLawDecoder : public AudioDecoder {
public:
    void decode(const QByteArray& encoded, QByteArray& decoded) override {
        decoded.resize(encoded.size() * 2);
        auto* samples = reinterpret_cast<int16_t*>(decoded.data());
        for (int i = 0; i < encoded.size(); ++i) {
            samples[i] = mulaw::decode(uint8_t(encoded[i]));
        }
    }
    void lostFrame(QByteArray& decoded) override { decoded = QByteArray(960, '\0'); }
};

class MuLawCodec : public CodecPlugin {
public:
    QString getName() const override { return QStringLiteral("pcmu"); }
    AudioEncoder* createEncoder(int, int) override { return new MuLawEncoder; }
    void releaseEncoder(AudioEncoder* encoder) override { delete encoder; }
    AudioDecoder* createDecoder(int, int) override { return new MuLawDecoder; }
    void releaseDecoder(AudioDecoder* decoder) override { delete decoder; }
};
