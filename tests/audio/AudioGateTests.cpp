#include <cmath>

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

#include "AudioGate.h"
#include "TestHome.h"

namespace {

double rms(const int16_t* samples, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return std::sqrt(sum / std::max(1, count));
}

} // namespace

class AudioGateTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void silenceStaysSilent_data();
    void silenceStaysSilent();
    void dcOffsetDecays_data();
    void dcOffsetDecays();
    void onsetIsNotCut_data();
    void onsetIsNotCut();
    void closesAfterSpeech();
    void unsupportedChannelsPassThrough();
};

void AudioGateTests::silenceStaysSilent_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("mono") << 1;
    QTest::newRow("stereo") << 2;
    QTest::newRow("quad") << 4;
}

void AudioGateTests::silenceStaysSilent() {
    QFETCH(int, channels);
    for (bool gate : {true, false}) {
        AudioGate audioGate(48000, channels);
        QVector<int16_t> samples(480 * channels, 0);
        const bool result = gate ? audioGate.render(samples.data(), samples.data(), 480)
                                 : audioGate.removeDC(samples.data(), samples.data(), 480);
        QVERIFY(!result);
        QVERIFY(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
        QVERIFY(!audioGate.render(samples.data(), samples.data(), 0));
    }
}

void AudioGateTests::dcOffsetDecays_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("timeConstant");
    QTest::newRow("mono") << 1 << 8192;
    QTest::newRow("stereo") << 2 << 16384;
    QTest::newRow("quad") << 4 << 16384;
}

void AudioGateTests::dcOffsetDecays() {
    QFETCH(int, channels);
    QFETCH(int, timeConstant);
    AudioGate gate(48000, channels);
    const int frames = timeConstant;
    QVector<int16_t> input(frames * channels, 1000), output(frames * channels);
    QVERIFY(gate.removeDC(input.data(), output.data(), frames));
    QCOMPARE(output[0], int16_t(1000));
    // One time constant: e^-1 of the offset remains.
    QVERIFY2(std::abs(output.last() - 1000 * std::exp(-1.0)) < 10, qPrintable(QString::number(output.last())));
    for (int i = 0; i < 8; ++i) {
        gate.removeDC(input.data(), output.data(), frames);
    }
    QVERIFY(std::abs(output.last()) <= 1);
}

void AudioGateTests::onsetIsNotCut_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("lookAhead");
    QTest::newRow("8k") << 8000 << 31;
    QTest::newRow("24k") << 24000 << 63;
    QTest::newRow("48k") << 48000 << 127;
    QTest::newRow("96k") << 96000 << 255;
}

void AudioGateTests::onsetIsNotCut() {
    QFETCH(int, rate);
    QFETCH(int, lookAhead);
    AudioGate gate(rate, 1);
    const int silence = rate; // a second of silence closes the gate fully
    const int frames = silence + rate / 10;
    QVector<int16_t> input(frames, 0), output(frames);
    for (int i = silence; i < frames; ++i) {
        input[i] = int16_t(16000 * std::sin(2 * M_PI * 1000.0 * (i - silence) / rate + 1.0));
    }
    for (int done = 0; done < frames; done += 240) {
        const int n = std::min(240, frames - done);
        gate.render(input.data() + done, output.data() + done, n);
    }
    for (int i = 0; i < silence + lookAhead; ++i) {
        QCOMPARE(output[i], int16_t(0));
    }
    // The first loud sample reaches the output at full gain.
    QVERIFY2(std::abs(output[silence + lookAhead] - input[silence]) <= std::abs(input[silence]) / 100 + 1,
             qPrintable(QString("%1 vs %2").arg(output[silence + lookAhead]).arg(input[silence])));
    QVERIFY(rms(output.data() + silence + lookAhead, rate / 20) > 0.98 * rms(input.data() + silence, rate / 20));
}

void AudioGateTests::closesAfterSpeech() {
    const int rate = 24000;
    AudioGate gate(rate, 1);
    QRandomGenerator random(7);
    // Two seconds of speech-level tone, then two of faint noise 50 dB down.
    const int frames = 4 * rate;
    QVector<int16_t> input(frames), output(frames);
    for (int i = 0; i < frames; ++i) {
        input[i] =
            i < 2 * rate ? int16_t(12000 * std::sin(2 * M_PI * 220.0 * i / rate)) : int16_t(random.bounded(-40, 41));
    }
    bool open = false;
    for (int done = 0; done < frames; done += 240) {
        open = gate.render(input.data() + done, output.data() + done, 240);
    }
    const int quietStart = 2 * rate;
    const double speechGain = rms(output.data() + rate, rate / 2) / rms(input.data() + rate, rate / 2);
    QVERIFY(speechGain > 0.95);
    const double lateGain =
        rms(output.data() + quietStart + rate, rate / 2) / rms(input.data() + quietStart + rate, rate / 2);
    QVERIFY2(lateGain < 0.01, qPrintable(QString::number(lateGain)));
    QVERIFY(!open);
}

void AudioGateTests::unsupportedChannelsPassThrough() {
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unsupported channel count 3"));
    AudioGate gate(48000, 3);
    QVector<int16_t> input(3 * 17, 0), output(3 * 17, 5);
    QVERIFY(!gate.render(input.data(), output.data(), 17));
    QCOMPARE(output, input);
    input[4] = -300;
    QVERIFY(gate.removeDC(input.data(), input.data(), 17));
    QCOMPARE(input[4], int16_t(-300));
}

ZORB_TEST_MAIN(AudioGateTests)
#include "AudioGateTests.moc"
