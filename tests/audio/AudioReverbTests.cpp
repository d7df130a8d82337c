#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include "AudioReverb.h"
#include "TestHome.h"

namespace {

QVector<float> impulse(int frames, float left = 0.5f, float right = 0.0f) {
    QVector<float> samples(2 * frames, 0.0f);
    samples[0] = left;
    samples[1] = right;
    return samples;
}

QVector<float> renderFloat(AudioReverb& reverb, QVector<float> samples) {
    reverb.render(samples.data(), samples.data(), samples.size() / 2);
    return samples;
}

double energy(const QVector<float>& samples, int from, int to) {
    double sum = 0;
    for (int i = 2 * from; i < 2 * to; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return sum;
}

int onset(const QVector<float>& samples, float above) {
    for (int i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > above) {
            return i / 2;
        }
    }
    return -1;
}

} // namespace

class AudioReverbTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dryIsUntouched();
    void tailDecaysAtReverbTime_data();
    void tailDecaysAtReverbTime();
    void rateIsClamped_data();
    void rateIsClamped();
    void preDelay_data();
    void preDelay();
    void nonFiniteParametersUseDefaults_data();
    void nonFiniteParametersUseDefaults();
    void nonFiniteSamples();
    void wetDryChangeKeepsTail();
    void oddLengthsAndSplits();
};

void AudioReverbTests::dryIsUntouched() {
    AudioReverb reverb(24000);
    ReverbParameters parameters = ReverbParameters::defaults(24000);
    parameters.wetDryMix = 0;
    reverb.setParameters(parameters);
    QVector<float> input(2 * 1000);
    for (int i = 0; i < input.size(); ++i) {
        input[i] = float(std::sin(i * 0.01) * 0.8);
    }
    QCOMPARE(renderFloat(reverb, input), input);

    QVector<int16_t> samples(2 * 999), output(samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t((i * 977) % 60000 - 30000);
    }
    reverb.render(samples.data(), output.data(), 999);
    for (int i = 0; i < samples.size(); ++i) {
        QVERIFY(std::abs(output[i] - samples[i]) <= 1);
    }
}

void AudioReverbTests::tailDecaysAtReverbTime_data() {
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("reverbTime");
    QTest::newRow("24k, 2 s") << 24000.0f << 2.0f;
    QTest::newRow("48k, 2 s") << 48000.0f << 2.0f;
    QTest::newRow("24k, 0.8 s") << 24000.0f << 0.8f;
}

// The late tail falls by 60 dB in about the reverb time.
void AudioReverbTests::tailDecaysAtReverbTime() {
    QFETCH(float, rate);
    QFETCH(float, reverbTime);
    AudioReverb reverb(rate);
    ReverbParameters parameters = ReverbParameters::defaults(rate);
    parameters.reverbTime = reverbTime;
    reverb.setParameters(parameters);
    const int frames = int(rate * reverbTime);
    const QVector<float> output = renderFloat(reverb, impulse(frames));
    const int window = int(rate * 0.05f);
    const int early = int(0.25 * frames), late = int(0.75 * frames);
    const double drop = 10 * std::log10(energy(output, early, early + window) / energy(output, late, late + window));
    const double rt60 = 60.0 / (drop / (double(late - early) / rate));
    QVERIFY2(rt60 > 0.6 * reverbTime && rt60 < 1.5 * reverbTime, qPrintable(QString::number(rt60)));
    QVERIFY(energy(output, 0, frames) > 1e-3);
    for (float s : output) {
        QVERIFY(std::isfinite(s));
    }
}

void AudioReverbTests::rateIsClamped_data() {
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("same");
    QTest::newRow("96k as 48k") << 96000.0f << 48000.0f;
    QTest::newRow("8k as 24k") << 8000.0f << 24000.0f;
}

void AudioReverbTests::rateIsClamped() {
    QFETCH(float, rate);
    QFETCH(float, same);
    AudioReverb a(rate), b(same);
    QCOMPARE(renderFloat(a, impulse(4000)), renderFloat(b, impulse(4000)));
}

void AudioReverbTests::preDelay_data() {
    QTest::addColumn<float>("preDelay");
    QTest::addColumn<int>("samples");
    QTest::newRow("0 ms") << 0.0f << 1;
    QTest::newRow("20 ms") << 20.0f << 960;
    QTest::newRow("100 ms") << 100.0f << 4800;
    QTest::newRow("500 ms, clipped") << 500.0f << 16000;
}

void AudioReverbTests::preDelay() {
    QFETCH(float, preDelay);
    QFETCH(int, samples);
    AudioReverb reverb(48000);
    ReverbParameters parameters = ReverbParameters::defaults(48000);
    parameters.preDelay = preDelay;
    reverb.setParameters(parameters);
    const QVector<float> output = renderFloat(reverb, impulse(samples + 2000));
    const int start = onset(output, 1e-6f);
    QVERIFY2(start >= samples && start <= samples + 16, qPrintable(QString::number(start)));
}

void AudioReverbTests::nonFiniteParametersUseDefaults_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<float>("value");
    const char* names[] = {"sampleRate",    "bandwidth",   "preDelay",     "lateDelay", "reverbTime", "earlyDiffusion",
                           "lateDiffusion", "roomSize",    "density",      "bassMult",  "bassFreq",   "highGain",
                           "highFreq",      "modRate",     "modDepth",     "earlyGain", "lateGain",   "earlyMixLeft",
                           "earlyMixRight", "lateMixLeft", "lateMixRight", "wetDryMix"};
    for (int field = 0; field < 22; ++field) {
        QTest::addRow("%s NaN", names[field]) << field << std::numeric_limits<float>::quiet_NaN();
        QTest::addRow("%s +Inf", names[field]) << field << std::numeric_limits<float>::infinity();
        QTest::addRow("%s -Inf", names[field]) << field << -std::numeric_limits<float>::infinity();
    }
}

void AudioReverbTests::nonFiniteParametersUseDefaults() {
    QFETCH(int, field);
    QFETCH(float, value);
    AudioReverb broken(48000), reference(48000);
    ReverbParameters parameters = ReverbParameters::defaults(48000);
    (&parameters.sampleRate)[field] = value;
    broken.setParameters(parameters);
    const QVector<float> output = renderFloat(broken, impulse(3000));
    QCOMPARE(output, renderFloat(reference, impulse(3000)));
}

void AudioReverbTests::nonFiniteSamples() {
    AudioReverb reverb(24000);
    QVector<float> input = impulse(2000);
    input[20] = std::numeric_limits<float>::quiet_NaN();
    input[41] = std::numeric_limits<float>::infinity();
    input[60] = -std::numeric_limits<float>::infinity();
    const QVector<float> output = renderFloat(reverb, input);
    for (float s : output) {
        QVERIFY(std::isfinite(s));
    }
    QVERIFY(energy(output, 1000, 2000) > 0);
}

void AudioReverbTests::wetDryChangeKeepsTail() {
    AudioReverb reverb(24000);
    renderFloat(reverb, impulse(2400));
    ReverbParameters parameters = ReverbParameters::defaults(24000);
    parameters.wetDryMix = 60;
    reverb.setParameters(parameters);
    const QVector<float> tail = renderFloat(reverb, QVector<float>(2 * 2400, 0.0f));
    QVERIFY(energy(tail, 0, 2400) > 1e-4);

    reverb.reset();
    const QVector<float> cleared = renderFloat(reverb, QVector<float>(2 * 2400, 0.0f));
    QVERIFY(energy(cleared, 0, 2400) < 1e-20);
}

// Block boundaries change nothing; 0, 1 and 257 frames stay in bounds.
void AudioReverbTests::oddLengthsAndSplits() {
    AudioReverb whole(48000), pieces(48000);
    const QVector<float> input = impulse(1000, 0.3f, -0.2f);
    const QVector<float> expected = renderFloat(whole, input);
    QVector<float> actual = input;
    int done = 0;
    for (int size : {0, 1, 257, 3, 739}) {
        pieces.render(actual.data() + 2 * done, actual.data() + 2 * done, size);
        done += size;
    }
    QCOMPARE(done, 1000);
    QCOMPARE(actual, expected);

    QVector<int16_t> samples(2 * 257 + 2, 99);
    AudioReverb sixteen(24000);
    sixteen.render(samples.data(), samples.data(), 257);
    QCOMPARE(samples[2 * 257], int16_t(99));
    sixteen.render(samples.data(), samples.data(), 0);
}

ZORB_TEST_MAIN(AudioReverbTests)
#include "AudioReverbTests.moc"
