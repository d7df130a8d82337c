#include <QtTest/QtTest>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include <AudioClientDsp.h>
#include <AudioResampler.h>
#include <RegisteredMetaTypes.h>

#include "TestHome.h"

using Samples = QVector<int16_t>;

class AudioClientDspTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clipping_data();
    void clipping();
    void manualGateOpensNear212();
    void gainRamp();
    void distance_data();
    void distance();
    void azimuth_data();
    void azimuth();
    void deviceChannels_data();
    void deviceChannels();
    void convertAndResampleMono48kStereo();
    void overflowIsCutAndLogged();
};

void AudioClientDspTests::clipping_data() {
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<bool>("stereo");
    QTest::addColumn<bool>("clipped");
    QTest::newRow("three over") << Samples{32393, -32393, 32393} << false << true;
    QTest::newRow("two over") << Samples{0, 32393, 32393, 0, 32393} << false << false;
    QTest::newRow("at the limit never") << Samples{32392, 32392, 32392, -32392} << false << false;
    QTest::newRow("stereo: one channel's run") << Samples{32393, 0, 32393, 0, -32393, 0} << true << true;
    QTest::newRow("stereo: alternating channels") << Samples{32393, 0, 0, 32393, 32393, 0} << true << false;
    QTest::newRow("mono: across channels") << Samples{32393, 32393, 32393} << true << false;
}

void AudioClientDspTests::clipping() {
    QFETCH(Samples, samples);
    QFETCH(bool, stereo);
    QFETCH(bool, clipped);
    QCOMPARE(detectClipping(samples.constData(), samples.size(), stereo), clipped);
}

void AudioClientDspTests::manualGateOpensNear212() {
    // Threshold 0.1 on the level scale is 32768 x 10^((0.1 x 42 - 48) / 20), about 212.
    QVERIFY(manualGateLevel(205.0f) < 0.1f);
    QVERIFY(manualGateLevel(220.0f) >= 0.1f);
    QCOMPARE(manualGateLevel(0.0f), 0.0f);
    QCOMPARE(manualGateLevel(32768.0f), 1.0f);
    QVERIFY(std::fabs(manualGateLevel(4000.0f) - ((20.0f * std::log10(4000.0f / 32768.0f)) + 48.0f) / 42.0f) < 0.002f);
}

void AudioClientDspTests::gainRamp() {
    QCOMPARE(outputGainAt(1.0f, 0.0f, 0, 100), 1.0f);
    QCOMPARE(outputGainAt(1.0f, 0.0f, 50, 100), 0.5f);
    QVERIFY(outputGainAt(1.0f, 0.0f, 99, 100) > 0.0f);
    QVERIFY(outputGainAt(1.0f, 0.0f, 10, 100) > 0.97f); // smoothstep starts flat
}

void AudioClientDspTests::distance_data() {
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("metres");
    QTest::addColumn<float>("expected");
    QTest::newRow("0.125 m") << 1.0f << 0.125f << 16.0f;
    QTest::newRow("closer") << 1.0f << 0.0f << 16.0f;
    QTest::newRow("1 m") << 1.0f << 1.0f << 2.0f;
    QTest::newRow("2 m") << 1.0f << 2.0f << 1.0f;
    QTest::newRow("4 m") << 1.0f << 4.0f << 0.5f;
    QTest::newRow("louder still capped") << 3.0f << 0.1f << 16.0f;
}

void AudioClientDspTests::distance() {
    QFETCH(float, gain);
    QFETCH(float, metres);
    QFETCH(float, expected);
    QCOMPARE(distanceGain(gain, metres), expected);
}

void AudioClientDspTests::azimuth_data() {
    QTest::addColumn<glm::vec3>("relative");
    QTest::addColumn<float>("turn");
    QTest::addColumn<float>("expected");
    const float pi = 3.1415927f;
    QTest::newRow("ahead") << glm::vec3(0, 0, -1) << 0.0f << 0.0f;
    QTest::newRow("right") << glm::vec3(2, 5, 0) << 0.0f << pi / 2;
    QTest::newRow("left") << glm::vec3(-1, 0, 0) << 0.0f << -pi / 2;
    QTest::newRow("behind") << glm::vec3(0, 0, 1) << 0.0f << pi;
    QTest::newRow("above only") << glm::vec3(0, 3, 0) << 0.0f << 0.0f;
    QTest::newRow("listener turned left") << glm::vec3(0, 0, -1) << pi / 2 << pi / 2;
}

void AudioClientDspTests::azimuth() {
    QFETCH(glm::vec3, relative);
    QFETCH(float, turn);
    QFETCH(float, expected);
    const glm::quat listener = glm::angleAxis(turn, glm::vec3(0, 1, 0));
    QVERIFY2(std::fabs(sourceAzimuth(relative, listener) - expected) < 1e-4f,
             qPrintable(QString::number(sourceAzimuth(relative, listener))));
}

void AudioClientDspTests::deviceChannels_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<Samples>("expected");
    QTest::newRow("stereo") << 2 << Samples{3, -5, 100, 101};
    QTest::newRow("mono averages") << 1 << Samples{-1, 100};
    QTest::newRow("six pads with silence") << 6 << Samples{3, -5, 0, 0, 0, 0, 100, 101, 0, 0, 0, 0};
}

void AudioClientDspTests::deviceChannels() {
    QFETCH(int, channels);
    QFETCH(Samples, expected);
    const Samples stereo{3, -5, 100, 101};
    Samples device(expected.size(), 77);
    mapStereoToDevice(stereo.constData(), device.data(), 2, channels);
    QCOMPARE(device, expected);
}

void AudioClientDspTests::convertAndResampleMono48kStereo() {
    // A 48 kHz stereo microphone, mono network input: channels summed in halves, rate halved.
    AudioResampler resampler(48000, 24000, 1);
    Samples input(960);
    for (int i = 0; i < 480; ++i) {
        input[2 * i] = 9;
        input[2 * i + 1] = 11;
    }
    Samples output(240);
    const int written = convertAndResample(&resampler, input.constData(), output.data(), 960, 240, 2, 1);
    QCOMPARE(written, 240);
    QVERIFY(std::abs(output[200] - 9) <= 1); // 9/2 + 11/2 = 4 + 5
    Samples stereo(4);
    QCOMPARE(convertAndResample(nullptr, Samples{7, -8}.constData(), stereo.data(), 2, 4, 1, 2), 4);
    QCOMPARE(stereo, (Samples{7, 7, -8, -8}));
    QCOMPARE(convertAndResample(nullptr, nullptr, stereo.data(), 0, 4, 1, 2), 0);
}

void AudioClientDspTests::overflowIsCutAndLogged() {
    Samples input{1, 2, 3, 4};
    Samples output(3, 0);
    output.append(55); // guard past the capacity
    QTest::ignoreMessage(QtWarningMsg, "Resampler overflow! numDestinationSamples = 8 but maxDestinationSamples = 3");
    QCOMPARE(convertAndResample(nullptr, input.constData(), output.data(), 4, 3, 1, 2), 2);
    QCOMPARE(output[3], int16_t(55));
}

ZORB_TEST_MAIN(AudioClientDspTests)
#include "AudioClientDspTests.moc"
