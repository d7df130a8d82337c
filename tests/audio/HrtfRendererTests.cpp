#include <cmath>
#include <limits>

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

#include "CpuSupport.h"
#include "HrtfData.h"
#include "HrtfRenderer.h"
#include "TestHome.h"

using audio_kernels::Variant;

Q_DECLARE_METATYPE(Variant)

namespace {

constexpr int BLOCK = 240;
constexpr float DEGREE = float(M_PI / 180.0);

QVector<int16_t> noise(int blocks, int seed) {
    QVector<int16_t> samples(blocks * BLOCK);
    QRandomGenerator random(seed);
    for (int16_t& s : samples) {
        s = int16_t(random.bounded(-16000, 16000));
    }
    return samples;
}

struct Source {
    float azimuth;
    float distance;
    float gain;
};

// Renders consecutive blocks, each with its own parameters, into one stereo float signal.
QVector<float> renderBlocks(HrtfRenderer& renderer, const QVector<int16_t>& input, const QVector<Source>& sources) {
    QVector<float> output(2 * input.size(), 0.0f);
    for (int b = 0; b < input.size() / BLOCK; ++b) {
        const Source& s = sources[std::min(b, sources.size() - 1)];
        renderer.render(input.data() + b * BLOCK, output.data() + 2 * b * BLOCK, 1, s.azimuth, s.distance, s.gain,
                        BLOCK);
    }
    return output;
}

double earEnergy(const QVector<float>& stereo, int ear, int from = 0) {
    double sum = 0;
    for (int i = 2 * from + ear; i < stereo.size(); i += 2) {
        sum += double(stereo[i]) * stereo[i];
    }
    return sum;
}

// Lag (in samples) of the right ear behind the left at the cross-correlation peak.
int rightLag(const QVector<float>& stereo) {
    const int frames = stereo.size() / 2;
    int best = 0;
    double bestValue = -1e30;
    for (int lag = -24; lag <= 24; ++lag) {
        double sum = 0;
        for (int n = 30; n < frames - 30; ++n) {
            sum += double(stereo[2 * n]) * stereo[2 * (n + lag) + 1];
        }
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

double maxDifference(const QVector<float>& a, const QVector<float>& b) {
    double worst = 0;
    for (int i = 0; i < a.size(); ++i) {
        worst = std::max(worst, double(std::abs(a[i] - b[i])));
    }
    return worst;
}

class ForcedVariant {
public:
    explicit ForcedVariant(Variant variant) { audio_kernels::forceVariant(variant); }
    ~ForcedVariant() { audio_kernels::forceVariant(Variant::Auto); }
};

} // namespace

class HrtfRendererTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sideSourceReachesNearEarFirst_data();
    void sideSourceReachesNearEarFirst();
    void mirroredAzimuthsSwapEars();
    void azimuthWrapsContinuously_data();
    void azimuthWrapsContinuously();
    void changeCrossFades();
    void distanceAndNearField();
    void flatAndStereoPaths();
    void badParametersStaySilent_data();
    void badParametersStaySilent();
    void variantsMatchSse_data();
    void variantsMatchSse();
};

void HrtfRendererTests::sideSourceReachesNearEarFirst_data() {
    QTest::addColumn<float>("azimuth");
    QTest::addColumn<int>("lag");
    QTest::newRow("right, 90") << 90.0f << -1;
    QTest::newRow("left, -90") << -90.0f << 1;
    QTest::newRow("right behind, 135") << 135.0f << -1;
    QTest::newRow("front") << 0.0f << 0;
}

void HrtfRendererTests::sideSourceReachesNearEarFirst() {
    QFETCH(float, azimuth);
    QFETCH(int, lag);
    HrtfRenderer renderer;
    const QVector<float> out = renderBlocks(renderer, noise(20, 3), {{azimuth * DEGREE, 1.0f, 1.0f}});
    const double left = earEnergy(out, 0), right = earEnergy(out, 1);
    const int measured = rightLag(out);
    if (lag == 0) {
        QVERIFY(std::abs(measured) <= 1);
        QVERIFY(std::abs(10 * std::log10(left / right)) < 1.5);
        return;
    }
    // Near ear louder, far ear later by about the table's time difference.
    QVERIFY2((lag < 0 ? right / left : left / right) > 4.0, qPrintable(QString("%1 %2").arg(left).arg(right)));
    const hrtf::HrtfProfile& head = hrtf::profile(1);
    int entry = int(std::lround(azimuth / 5.0f));
    entry = (entry + 72) % 72;
    const float itd = head.itd[entry];
    QVERIFY(std::abs(itd) < 17.0f);
    QVERIFY2(std::abs(-measured - itd) <= 2.0f, qPrintable(QString("lag %1, itd %2").arg(measured).arg(itd)));
}

void HrtfRendererTests::mirroredAzimuthsSwapEars() {
    const QVector<int16_t> input = noise(6, 9);
    for (float degrees : {30.0f, 72.5f, 120.0f, 170.0f}) {
        HrtfRenderer right, left;
        const QVector<float> a = renderBlocks(right, input, {{degrees * DEGREE, 0.6f, 0.8f}});
        const QVector<float> b = renderBlocks(left, input, {{-degrees * DEGREE, 0.6f, 0.8f}});
        for (int n = 0; n < a.size() / 2; ++n) {
            QVERIFY2(std::abs(a[2 * n] - b[2 * n + 1]) < 2e-5f && std::abs(a[2 * n + 1] - b[2 * n]) < 2e-5f,
                     qPrintable(QString("%1 degrees, frame %2").arg(degrees).arg(n)));
        }
    }
}

void HrtfRendererTests::azimuthWrapsContinuously_data() {
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::newRow("just below 0") << -1e-5f << 1e-5f;
    QTest::newRow("above pi wraps") << float(2 * M_PI - 1e-4) << -1e-4f;
    QTest::newRow("either side of 180") << float(M_PI - 1e-5) << float(-M_PI + 1e-5);
    QTest::newRow("on an entry") << 10.0f * DEGREE << 10.0001f * DEGREE;
    QTest::newRow("below -pi, within -2 pi") << float(-1.5 * M_PI) << float(0.5 * M_PI);
}

void HrtfRendererTests::azimuthWrapsContinuously() {
    QFETCH(float, a);
    QFETCH(float, b);
    const QVector<int16_t> input = noise(4, 5);
    HrtfRenderer first, second;
    const QVector<float> x = renderBlocks(first, input, {{a, 3.0f, 1.0f}});
    const QVector<float> y = renderBlocks(second, input, {{b, 3.0f, 1.0f}});
    QVERIFY2(maxDifference(x, y) < 2e-3, qPrintable(QString::number(maxDifference(x, y))));
}

void HrtfRendererTests::changeCrossFades() {
    const QVector<int16_t> input = noise(3, 11);
    HrtfRenderer steady, moving;
    const QVector<float> a = renderBlocks(steady, input, {{20 * DEGREE, 1.5f, 1.0f}});
    const QVector<float> b = renderBlocks(moving, input, {{20 * DEGREE, 1.5f, 1.0f}, {-100 * DEGREE, 0.3f, 0.5f}});
    // Block 1 is identical; block 2 starts on the old parameters (weight 1 for 8 frames) and ends on the new.
    for (int i = 0; i < 2 * (BLOCK + 8); ++i) {
        QVERIFY2(std::abs(a[i] - b[i]) < 1e-6f, qPrintable(QString::number(i)));
    }
    double late = 0;
    for (int i = 2 * (2 * BLOCK - 20); i < 2 * 2 * BLOCK; ++i) {
        late = std::max(late, double(std::abs(a[i] - b[i])));
    }
    QVERIFY(late > 1e-3);
}

void HrtfRendererTests::distanceAndNearField() {
    // A 9 kHz tone: the far source is muffled by the distance filter.
    QVector<int16_t> tone(20 * BLOCK);
    for (int i = 0; i < tone.size(); ++i) {
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 9000.0 * i / 24000));
    }
    HrtfRenderer near, far;
    const double nearEnergy = earEnergy(renderBlocks(near, tone, {{0, 1.0f, 1.0f}}), 0, 240);
    const double farEnergy = earEnergy(renderBlocks(far, tone, {{0, 4096.0f, 1.0f}}), 0, 240);
    QVERIFY2(farEnergy < 0.1 * nearEnergy, qPrintable(QString("%1 %2").arg(farEnergy).arg(nearEnergy)));

    // Close to the right ear the level difference grows.
    const QVector<int16_t> input = noise(20, 13);
    HrtfRenderer atMetre, close;
    const QVector<float> m = renderBlocks(atMetre, input, {{90 * DEGREE, 1.0f, 1.0f}});
    const QVector<float> c = renderBlocks(close, input, {{90 * DEGREE, 0.2f, 1.0f}});
    QVERIFY(earEnergy(c, 1) / earEnergy(c, 0) > 2 * earEnergy(m, 1) / earEnergy(m, 0));
    // Below 0.125 m nothing changes any more.
    HrtfRenderer tiny, limit;
    QCOMPARE(renderBlocks(tiny, input, {{40 * DEGREE, 0.01f, 1.0f}}),
             renderBlocks(limit, input, {{40 * DEGREE, 0.125f, 1.0f}}));
}

void HrtfRendererTests::flatAndStereoPaths() {
    const QVector<int16_t> input = noise(1, 17);
    HrtfRenderer renderer;
    QVector<float> out(2 * BLOCK, 0.5f);
    renderer.renderFlat(input.data(), out.data(), 0.25f, BLOCK);
    for (int n = 0; n < BLOCK; ++n) {
        QCOMPARE(out[2 * n], 0.5f + input[n] / 32768.0f * 0.25f);
        QCOMPARE(out[2 * n + 1], out[2 * n]);
    }
    // A new gain: the old one holds for 8 frames, then the window hands over.
    std::fill(out.begin(), out.end(), 0.0f);
    renderer.renderFlat(input.data(), out.data(), 1.0f, BLOCK);
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(out[2 * n], input[n] / 32768.0f * 0.25f);
    }
    QVERIFY(std::abs(out[2 * 239] - input[239] / 32768.0f) < 1e-4f * std::abs(input[239] / 32768.0f) + 1e-7f);

    // The stereo path continues from the gain the binaural path used last.
    QVector<int16_t> stereo(2 * BLOCK);
    for (int n = 0; n < BLOCK; ++n) {
        stereo[2 * n] = 1000;
        stereo[2 * n + 1] = -3000;
    }
    HrtfRenderer mixed;
    QVector<float> scratch(2 * BLOCK, 0.0f);
    mixed.render(input.data(), scratch.data(), 1, 0.0f, 1.0f, 0.5f, BLOCK);
    std::fill(out.begin(), out.end(), 0.0f);
    mixed.renderStereo(stereo.data(), out.data(), 2.0f, BLOCK);
    QCOMPARE(out[0], 1000 / 32768.0f * 0.5f);
    QCOMPARE(out[1], -3000 / 32768.0f * 0.5f);
    QVERIFY(std::abs(out[2 * 239] - 1000 / 32768.0f * 2.0f) < 1e-4f);
}

void HrtfRendererTests::badParametersStaySilent_data() {
    QTest::addColumn<float>("azimuth");
    QTest::addColumn<float>("distance");
    QTest::addColumn<float>("gain");
    QTest::addColumn<int>("profile");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    QTest::newRow("NaN azimuth") << nan << 1.0f << 1.0f << 1;
    QTest::newRow("infinite azimuth") << -inf << 1.0f << 1.0f << 1;
    QTest::newRow("NaN distance") << 0.0f << nan << 1.0f << 1;
    QTest::newRow("infinite gain") << 0.0f << 1.0f << inf << 1;
    QTest::newRow("profile 25") << 0.0f << 1.0f << 1.0f << 25;
    QTest::newRow("profile -1") << 0.0f << 1.0f << 1.0f << -1;
}

void HrtfRendererTests::badParametersStaySilent() {
    QFETCH(float, azimuth);
    QFETCH(float, distance);
    QFETCH(float, gain);
    QFETCH(int, profile);
    const QVector<int16_t> input = noise(1, 19);
    HrtfRenderer renderer;
    QVector<float> out(2 * BLOCK, 0.25f);
    renderer.render(input.data(), out.data(), profile, azimuth, distance, gain, BLOCK);
    for (float s : out) {
        QCOMPARE(s, 0.25f);
    }
    renderer.renderFlat(input.data(), out.data(), gain == gain && std::isfinite(gain) ? 1.0f : gain, BLOCK);
    // A later good block renders normally, and an azimuth far outside the usual range still lands in the tables.
    renderer.render(input.data(), out.data(), 1, 100.0f, 1.0f, 1.0f, BLOCK);
    // Very close, at the ends of the accepted range: the ears' azimuths swing far, the indices stay in the tables.
    renderer.render(input.data(), out.data(), 1, float(2.99 * M_PI), 0.01f, 1.0f, BLOCK);
    renderer.render(input.data(), out.data(), 1, float(-1.99 * M_PI), 0.01f, 1.0f, BLOCK);
    for (float s : out) {
        QVERIFY(std::isfinite(s));
    }
}

void HrtfRendererTests::variantsMatchSse_data() {
    QTest::addColumn<Variant>("variant");
    QTest::newRow("AVX2") << Variant::Avx2;
    QTest::newRow("AVX-512") << Variant::Avx512;
}

void HrtfRendererTests::variantsMatchSse() {
    QFETCH(Variant, variant);
    if (!audio_kernels::isSupported(variant)) {
        QSKIP(qPrintable(QString("this processor or system has no %1").arg(audio_kernels::variantName(variant))));
    }
    const QVector<int16_t> input = noise(6, 23);
    const QVector<Source> path = {{10 * DEGREE, 0.5f, 1.0f}, {80 * DEGREE, 3.0f, 0.7f}, {-170 * DEGREE, 300.0f, 1.0f}};
    QVector<float> reference, wide;
    {
        ForcedVariant force{Variant::Sse};
        HrtfRenderer renderer;
        reference = renderBlocks(renderer, input, path);
    }
    {
        ForcedVariant force{variant};
        HrtfRenderer renderer;
        wide = renderBlocks(renderer, input, path);
    }
    QVERIFY2(maxDifference(reference, wide) < 1e-5, qPrintable(QString::number(maxDifference(reference, wide))));
}

ZORB_TEST_MAIN(HrtfRendererTests)
#include "HrtfRendererTests.moc"
