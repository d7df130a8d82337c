#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include "AudioLimiter.h"
#include "TestHome.h"

namespace {

QVector<float> sine(int frames, int channels, double amplitude, double frequency, int rate) {
    QVector<float> samples(frames * channels);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[i * channels + c] = float(amplitude * std::sin(2 * M_PI * frequency * i / rate + c));
        }
    }
    return samples;
}

const double MAKEUP = std::pow(10.0, -0.3 / 20.0);

} // namespace

class AudioLimiterTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quietPassesScaledAndLate_data();
    void quietPassesScaledAndLate();
    void loudNeverOvershoots_data();
    void loudNeverOvershoots();
    void spikeIsHeldToThreshold();
    void silenceGivesDitherOnly();
    void nonFiniteSamplesSaturate();
    void unsupportedChannelsGiveSilence();
    void splitCallsMatchOneCall();
};

void AudioLimiterTests::quietPassesScaledAndLate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("lookAhead");
    QTest::newRow("24k stereo") << 24000 << 2 << 31;
    QTest::newRow("44.1k mono") << 44100 << 1 << 63;
    QTest::newRow("8k quad") << 8000 << 4 << 15;
    QTest::newRow("96k stereo") << 96000 << 2 << 127;
}

void AudioLimiterTests::quietPassesScaledAndLate() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, lookAhead);
    AudioLimiter limiter(rate, channels);
    QCOMPARE(limiter.latency(), lookAhead);
    const int frames = rate / 2;
    const QVector<float> input = sine(frames, channels, 0.5, 440.0, rate); // -6 dBFS
    QVector<int16_t> output(frames * channels);
    limiter.render(input.data(), output.data(), frames);
    for (int i = 0; i < lookAhead * channels; ++i) {
        QVERIFY(std::abs(output[i]) <= 1);
    }
    for (int i = 0; i + lookAhead < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double expected = input[i * channels + c] * 32768.0 * MAKEUP;
            const double actual = output[(i + lookAhead) * channels + c];
            if (std::abs(actual - expected) > 1.6) {
                QFAIL(qPrintable(QString("frame %1: %2, expected %3").arg(i).arg(actual).arg(expected)));
            }
        }
    }
}

void AudioLimiterTests::loudNeverOvershoots_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("amplitude");
    QTest::newRow("24k stereo +12 dB") << 24000 << 2 << 4.0;
    QTest::newRow("48k mono +24 dB") << 48000 << 1 << 16.0;
    QTest::newRow("44.1k quad +3 dB") << 44100 << 4 << 1.41;
}

void AudioLimiterTests::loudNeverOvershoots() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, amplitude);
    AudioLimiter limiter(rate, channels);
    const int frames = rate;
    QVector<float> input = sine(frames, channels, 0.1, 300.0, rate);
    // Bursts of loud audio with quiet gaps, so the release runs as well as the attack.
    for (int i = 0; i < frames; ++i) {
        if ((i / (rate / 10)) % 2 == 1) {
            for (int c = 0; c < channels; ++c) {
                input[i * channels + c] *= float(amplitude / 0.1);
            }
        }
    }
    QVector<int16_t> output(frames * channels);
    limiter.render(input.data(), output.data(), frames);
    const double ceiling = 32768.0 * MAKEUP + 1.0;
    int loudest = 0;
    for (int16_t s : output) {
        loudest = std::max(loudest, std::abs(int(s)));
    }
    QVERIFY2(loudest <= ceiling, qPrintable(QString::number(loudest)));
    QVERIFY(loudest > 0.9 * ceiling); // limited, not crushed
}

void AudioLimiterTests::spikeIsHeldToThreshold() {
    AudioLimiter limiter(24000, 2);
    QVector<float> input(2 * 2400, 0.0f);
    input[2 * 1000] = 2.0f;
    input[2 * 1000 + 1] = -2.0f;
    QVector<int16_t> output(input.size());
    limiter.render(input.data(), output.data(), 2400);
    const int at = 2 * (1000 + limiter.latency());
    QVERIFY(std::abs(output[at]) <= 32768.0 * MAKEUP + 1.0);
    QVERIFY(std::abs(output[at]) > 30000);               // the spike is still there, at the ceiling
    QVERIFY(std::abs(output[at] + output[at + 1]) <= 1); // same gain and dither on both channels
}

void AudioLimiterTests::silenceGivesDitherOnly() {
    AudioLimiter limiter(48000, 2);
    QVector<float> input(2 * 4800, 0.0f);
    QVector<int16_t> output(input.size());
    limiter.render(input.data(), output.data(), 4800);
    for (int16_t s : output) {
        QVERIFY(std::abs(s) <= 1);
    }
    limiter.render(input.data(), output.data(), 0);
    limiter.render(input.data(), output.data(), -3);
}

void AudioLimiterTests::nonFiniteSamplesSaturate() {
    AudioLimiter limiter(24000, 1);
    const int frames = 257;
    QVector<float> input(frames, 0.0f);
    input[10] = std::numeric_limits<float>::quiet_NaN();
    input[100] = std::numeric_limits<float>::infinity();
    input[200] = -std::numeric_limits<float>::infinity();
    QVector<int16_t> output(frames + 64, 1234);
    limiter.render(input.data(), output.data(), frames);
    const int lag = limiter.latency();
    QVERIFY(std::abs(output[10 + lag]) <= 1);
    QCOMPARE(output[100 + lag], int16_t(32767));
    QCOMPARE(output[200 + lag], int16_t(-32768));
    QCOMPARE(output[frames], int16_t(1234)); // nothing past the block
}

void AudioLimiterTests::unsupportedChannelsGiveSilence() {
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unsupported channel count 3"));
    AudioLimiter limiter(24000, 3);
    QVector<float> input(3 * 16, 0.5f);
    QVector<int16_t> output(3 * 16 + 1, 77);
    limiter.render(input.data(), output.data(), 16);
    for (int i = 0; i < 3 * 16; ++i) {
        QCOMPARE(output[i], int16_t(0));
    }
    QCOMPARE(output[3 * 16], int16_t(77));
}

void AudioLimiterTests::splitCallsMatchOneCall() {
    // Dither differs between the two runs; everything else carries over between calls.
    AudioLimiter whole(24000, 2), pieces(24000, 2);
    const QVector<float> input = sine(2400, 2, 3.0, 500.0, 24000);
    QVector<int16_t> a(input.size()), b(input.size());
    whole.render(input.data(), a.data(), 2400);
    int done = 0;
    for (int size : {1, 0, 257, 100, 2042}) {
        pieces.render(input.data() + done * 2, b.data() + done * 2, size);
        done += size;
    }
    QCOMPARE(done, 2400);
    for (int i = 0; i < a.size(); ++i) {
        QVERIFY(std::abs(a[i] - b[i]) <= 2);
    }
}

ZORB_TEST_MAIN(AudioLimiterTests)
#include "AudioLimiterTests.moc"
