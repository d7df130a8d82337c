#include <QtTest/QtTest>

#include <cmath>
#include <random>
#include <vector>

#include <AudioEchoCanceller.h>

#include "TestHome.h"

namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = RATE / 100;

// Speech-like far end: noise through a gentle low-pass, so the canceller has a broad band to learn.
std::vector<int16_t> farEnd(int blocks) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 5000.0f);
    std::vector<int16_t> samples(size_t(blocks * BLOCK));
    float state = 0.0f;
    for (int16_t& sample : samples) {
        state = 0.6f * state + 0.4f * noise(random);
        sample = int16_t(std::clamp(state, -32000.0f, 32000.0f));
    }
    return samples;
}

double energy(const int16_t* samples, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return sum / std::max(1, count);
}

// Plays `far` and captures `far` delayed by 40 ms at -6 dB plus `near`; returns the dB the last second
// of the capture lost in the canceller.
double lossDb(const std::vector<int16_t>& far, const std::vector<int16_t>& near) {
    AudioEchoCanceller canceller;
    canceller.setDelayEstimate([] { return 40; });
    const int delay = RATE * 40 / 1000;
    const int blocks = int(near.size()) / BLOCK;
    double before = 0.0, after = 0.0;
    for (int b = 0; b < blocks; ++b) {
        canceller.processFarEnd(far.data() + b * BLOCK, BLOCK, 1, RATE);
        std::vector<int16_t> captured(BLOCK);
        for (int i = 0; i < BLOCK; ++i) {
            const int at = b * BLOCK + i;
            const int echo = at >= delay ? far[size_t(at - delay)] / 2 : 0;
            captured[size_t(i)] = int16_t(std::clamp(echo + near[size_t(at)], -32768, 32767));
        }
        const double in = energy(captured.data(), BLOCK);
        canceller.processNearEnd(captured.data(), BLOCK, 1, RATE);
        if (b >= blocks - 100) {
            before += in;
            after += energy(captured.data(), BLOCK);
        }
    }
    return 10.0 * std::log10(before / std::max(after, 1e-9));
}

} // namespace

class AudioEchoCancellerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void echoIsCancelled();
    void nearEndAloneSurvives();
    void unsupportedFormatsAreLeftAlone();
};

void AudioEchoCancellerTests::echoIsCancelled() {
    const int blocks = 400; // 4 s
    const double loss = lossDb(farEnd(blocks), std::vector<int16_t>(size_t(blocks * BLOCK), 0));
    qInfo("echo lost %.1f dB", loss);
    QVERIFY2(loss >= 10.0, qPrintable(QString("echo lost %1 dB").arg(loss)));
}

void AudioEchoCancellerTests::nearEndAloneSurvives() {
    const int blocks = 300;
    std::vector<int16_t> tone(size_t(blocks * BLOCK));
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i) / RATE));
    }
    const double loss = lossDb(std::vector<int16_t>(tone.size(), 0), tone);
    QVERIFY2(loss <= 3.0, qPrintable(QString("near end lost %1 dB").arg(loss)));
}

void AudioEchoCancellerTests::unsupportedFormatsAreLeftAlone() {
    AudioEchoCanceller canceller;
    std::vector<int16_t> block(1920 * 3, 1234);
    QTest::ignoreMessage(QtWarningMsg, "AEC not unsupported for input format: sampleRate = 192000 numChannels = 1");
    canceller.processNearEnd(block.data(), 1920, 1, 192000);
    canceller.processNearEnd(block.data(), 1920, 1, 192000); // once per format
    QTest::ignoreMessage(QtWarningMsg, "AEC not unsupported for output format: sampleRate = 48000 numChannels = 6");
    canceller.processFarEnd(block.data(), 480, 6, 48000);
    QVERIFY(std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 1234; }));
}

ZORB_TEST_MAIN(AudioEchoCancellerTests)
#include "AudioEchoCancellerTests.moc"
