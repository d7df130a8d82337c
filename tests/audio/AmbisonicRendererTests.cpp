#include <cmath>
#include <limits>

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

#include "AmbisonicRenderer.h"
#include "AudioFFT.h"
#include "CpuSupport.h"
#include "HrtfData.h"
#include "TestHome.h"

using audio_kernels::Variant;

Q_DECLARE_METATYPE(Variant)

namespace {

constexpr int BLOCK = 240;

// The plane's impulse response for one ear, from its stored spectrum.
QVector<float> response(int plane, int ear) {
    float data[512];
    std::copy(hrtf::profile(1).ambisonic[plane][ear], hrtf::profile(1).ambisonic[plane][ear] + 512, data);
    fft512::inverse(Variant::Sse, data);
    return QVector<float>(data, data + 512);
}

// Input frames are W, Y, Z, X.
QVector<int16_t> impulseOn(int channel, int blocks, int16_t value = 16384) {
    QVector<int16_t> input(4 * BLOCK * blocks, 0);
    input[channel] = value;
    return input;
}

QVector<float> renderBlocks(AmbisonicRenderer& renderer, const QVector<int16_t>& input, float w, float x, float y,
                            float z, float gain = 1.0f) {
    const int blocks = input.size() / (4 * BLOCK);
    QVector<float> output(2 * BLOCK * blocks, 0.0f);
    for (int b = 0; b < blocks; ++b) {
        renderer.render(input.data() + 4 * BLOCK * b, output.data() + 2 * BLOCK * b, 1, w, x, y, z, gain, BLOCK);
    }
    return output;
}

class ForcedVariant {
public:
    explicit ForcedVariant(Variant variant) { audio_kernels::forceVariant(variant); }
    ~ForcedVariant() { audio_kernels::forceVariant(Variant::Auto); }
};

} // namespace

class AmbisonicRendererTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void identityGivesPlaneResponses_data();
    void identityGivesPlaneResponses();
    void halfTurnFlipsFrontToBack();
    void silenceAfterSoundDecays();
    void badParametersStaySilent();
    void variantsMatchSse();
};

void AmbisonicRendererTests::identityGivesPlaneResponses_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("plane");
    QTest::addColumn<double>("scale");
    QTest::newRow("W") << 0 << 0 << 0.70710677;
    QTest::newRow("Y") << 1 << 2 << 1.0;
    QTest::newRow("Z") << 2 << 3 << 1.0;
    QTest::newRow("X") << 3 << 1 << 1.0;
}

// Overlap-save gives the linear convolution: an impulse brings out the 273-tap response across blocks.
void AmbisonicRendererTests::identityGivesPlaneResponses() {
    QFETCH(int, channel);
    QFETCH(int, plane);
    QFETCH(double, scale);
    AmbisonicRenderer renderer;
    const QVector<float> out = renderBlocks(renderer, impulseOn(channel, 3), 1, 0, 0, 0);
    const double amplitude = 16384.0 / 32768.0 * scale;
    for (int ear = 0; ear < 2; ++ear) {
        const QVector<float> h = response(plane, ear);
        for (int n = 0; n < 3 * BLOCK; ++n) {
            const double expected = n < 512 ? h[n] * amplitude : 0.0;
            if (std::abs(out[2 * n + ear] - expected) > 1e-6) {
                QFAIL(qPrintable(
                    QString("ear %1, frame %2: %3 vs %4").arg(ear).arg(n).arg(out[2 * n + ear]).arg(expected)));
            }
        }
    }
}

void AmbisonicRendererTests::halfTurnFlipsFrontToBack() {
    // Half a turn about the vertical axis: X and Y change sign, W stays.
    AmbisonicRenderer turned, plain;
    const QVector<int16_t> input = impulseOn(3, 2);
    const QVector<float> a = renderBlocks(turned, input, 0, 0, 0, 1);
    const QVector<float> b = renderBlocks(plain, input, 1, 0, 0, 0);
    for (int i = 0; i < a.size(); ++i) {
        QVERIFY(std::abs(a[i] + b[i]) < 1e-6f);
    }
}

void AmbisonicRendererTests::silenceAfterSoundDecays() {
    QVector<int16_t> input(4 * BLOCK * 4, 0);
    QRandomGenerator random(31);
    for (int i = 0; i < 4 * BLOCK; ++i) {
        input[i] = int16_t(random.bounded(-20000, 20000));
    }
    AmbisonicRenderer renderer;
    const QVector<float> out = renderBlocks(renderer, input, 0.9238795f, 0, 0, 0.3826834f, 0.8f);
    // The two blocks after the sound carry its tail; the third is silent.
    double level[4] = {};
    for (int b = 0; b < 4; ++b) {
        for (int n = 0; n < 2 * BLOCK; ++n) {
            level[b] += std::abs(out[2 * BLOCK * b + n]);
        }
    }
    QVERIFY(level[1] > 1e-2 && level[2] > 1e-4);
    QVERIFY2(level[3] < 1e-5, qPrintable(QString::number(level[3])));
}

void AmbisonicRendererTests::badParametersStaySilent() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AmbisonicRenderer renderer;
    const QVector<int16_t> input = impulseOn(0, 1);
    QVector<float> out(2 * BLOCK, 0.5f);
    renderer.render(input.data(), out.data(), 1, nan, 0, 0, 0, 1.0f, BLOCK);
    renderer.render(input.data(), out.data(), 1, 1, 0, 0, 0, std::numeric_limits<float>::infinity(), BLOCK);
    renderer.render(input.data(), out.data(), 30, 1, 0, 0, 0, 1.0f, BLOCK);
    for (float s : out) {
        QCOMPARE(s, 0.5f);
    }
}

void AmbisonicRendererTests::variantsMatchSse() {
    if (!audio_kernels::isSupported(Variant::Avx2)) {
        QSKIP("this processor or system has no AVX2");
    }
    QVector<int16_t> input(4 * BLOCK * 3);
    QRandomGenerator random(37);
    for (int16_t& s : input) {
        s = int16_t(random.bounded(-20000, 20000));
    }
    QVector<float> reference, wide;
    {
        ForcedVariant force{Variant::Sse};
        AmbisonicRenderer renderer;
        reference = renderBlocks(renderer, input, 0.7071068f, 0.0f, 0.7071068f, 0.0f, 0.9f);
    }
    {
        ForcedVariant force{Variant::Avx2};
        AmbisonicRenderer renderer;
        wide = renderBlocks(renderer, input, 0.7071068f, 0.0f, 0.7071068f, 0.0f, 0.9f);
    }
    for (int i = 0; i < reference.size(); ++i) {
        QVERIFY(std::abs(reference[i] - wide[i]) < 1e-5f);
    }
}

ZORB_TEST_MAIN(AmbisonicRendererTests)
#include "AmbisonicRendererTests.moc"
