#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include <fftw3.h>
#include <soxr.h>

#include "AudioResampler.h"
#include "AudioResamplerFilters.h"
#include "CpuSupport.h"
#include "TestHome.h"

using audio_kernels::Variant;

namespace {

QVector<float> tone(int frames, int channels, double frequency, int rate, double amplitude = 0.5) {
    QVector<float> samples(frames * channels);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[i * channels + c] = float(amplitude * std::sin(2 * M_PI * frequency * i / rate + 0.7 * c));
        }
    }
    return samples;
}

struct ToneFit {
    double levelDb;    // fitted tone amplitude relative to the input's, in dB
    double residualDb; // everything else (images, aliases, noise), relative to the input amplitude
};

// Least-squares fit of one sinusoid at a known frequency to one channel, skipping the filter's start.
ToneFit fitTone(const QVector<float>& samples, int channels, int channel, double frequency, int rate, int skip,
                double amplitude) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    const int frames = samples.size() / channels;
    for (int i = skip; i < frames; ++i) {
        const double s = std::sin(2 * M_PI * frequency * i / rate), c = std::cos(2 * M_PI * frequency * i / rate);
        const double y = samples[i * channels + channel];
        ss += s * s, cc += c * c, sc += s * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residual = 0;
    for (int i = skip; i < frames; ++i) {
        const double fit =
            a * std::sin(2 * M_PI * frequency * i / rate) + b * std::cos(2 * M_PI * frequency * i / rate);
        const double e = samples[i * channels + channel] - fit;
        residual += e * e;
    }
    const double rms = std::sqrt(residual / (frames - skip));
    return {20 * std::log10(std::hypot(a, b) / amplitude), 20 * std::log10(rms * std::sqrt(2.0) / amplitude)};
}

QVector<float> convertFloat(AudioResampler& converter, const QVector<float>& input, int channels) {
    const int frames = input.size() / channels;
    QVector<float> output(converter.outputFramesFor(frames) * channels);
    const int made = converter.convert(input.data(), output.data(), frames);
    output.resize(made * channels);
    return output;
}

class ForcedVariant {
public:
    explicit ForcedVariant(Variant variant) { audio_kernels::forceVariant(variant); }
    ~ForcedVariant() { audio_kernels::forceVariant(Variant::Auto); }
};

} // namespace

class AudioResamplerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void factors_data();
    void factors();
    void badSetupConvertsNothing_data();
    void badSetupConvertsNothing();
    void prototypeMeetsMask();
    void toneLevels_data();
    void toneLevels();
    void aliasesAreRejected_data();
    void aliasesAreRejected();
    void sameRateStillFilters();
    void silenceGivesDitherOnly();
    void splitCallsMatchOneCall_data();
    void splitCallsMatchOneCall();
    void variantsMatchPortable_data();
    void variantsMatchPortable();
    void nonFiniteInputSaturates();
};

void AudioResamplerTests::factors_data() {
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<int>("up");
    QTest::addColumn<int>("down");
    QTest::addColumn<bool>("interpolated");
    QTest::addColumn<int>("blockFrames");
    QTest::addColumn<int>("taps");
    QTest::newRow("48k to 24k") << 48000 << 24000 << 1 << 2 << false << 256 << 256;
    QTest::newRow("24k to 48k") << 24000 << 48000 << 2 << 1 << false << 128 << 128;
    QTest::newRow("44.1k to 24k") << 44100 << 24000 << 80 << 147 << false << 256 << 240;
    QTest::newRow("24k to 44.1k") << 24000 << 44100 << 147 << 80 << false << 139 << 128;
    QTest::newRow("22.05k to 24k") << 22050 << 24000 << 160 << 147 << false << 235 << 128;
    QTest::newRow("24k to 44.101k") << 24000 << 44101 << 512 << 278 << true << 139 << 128;
    QTest::newRow("same rate") << 24000 << 24000 << 1 << 1 << false << 256 << 128;
}

void AudioResamplerTests::factors() {
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(int, up);
    QFETCH(int, down);
    QFETCH(bool, interpolated);
    QFETCH(int, blockFrames);
    QFETCH(int, taps);
    AudioResampler converter(in, out, 2);
    QVERIFY(converter.isValid());
    QCOMPARE(converter.upFactor(), up);
    QCOMPARE(converter.downFactor(), down);
    QCOMPARE(converter.isInterpolated(), interpolated);
    QCOMPARE(converter.blockFrames(), blockFrames);
    QCOMPARE(converter.tapCount(), taps);
    // Steady state: a second's worth of input gives a second's worth of output.
    QVector<int16_t> input(2 * in), output(2 * converter.outputFramesFor(in));
    const int made = converter.convert(input.data(), output.data(), in);
    QVERIFY(std::abs(made - out) <= 1);
    QVERIFY(made <= converter.outputFramesFor(in));
    QVERIFY(converter.inputFramesFor(out) >= in - 1);
}

void AudioResamplerTests::badSetupConvertsNothing_data() {
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<int>("channels");
    QTest::newRow("zero input rate") << 0 << 24000 << 1;
    QTest::newRow("negative input rate") << -44100 << 24000 << 2;
    QTest::newRow("zero output rate") << 48000 << 0 << 2;
    QTest::newRow("huge rate") << 2000000000 << 24000 << 1;
    QTest::newRow("three channels") << 48000 << 24000 << 3;
    QTest::newRow("no channels") << 48000 << 24000 << 0;
}

void AudioResamplerTests::badSetupConvertsNothing() {
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(int, channels);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("AudioResampler: unsupported"));
    AudioResampler converter(in, out, channels);
    QVERIFY(!converter.isValid());
    QVector<int16_t> input(4 * 480, 100), output(4 * 480, 5);
    QCOMPARE(converter.convert(input.data(), output.data(), 480), 0);
    QCOMPARE(output.first(), int16_t(5));
    QCOMPARE(converter.outputFramesFor(480), 0);
}

void AudioResamplerTests::prototypeMeetsMask() {
    const resampler::PrototypeFilter& prototype = resampler::PROTOTYPES[1];
    QCOMPARE(prototype.length, 4096);
    double sum = 0;
    int peak = 0;
    for (int i = 0; i < prototype.length; ++i) {
        sum += prototype.coefficients[i];
        if (std::abs(prototype.coefficients[i]) > std::abs(prototype.coefficients[peak])) {
            peak = i;
        }
    }
    QVERIFY(std::abs(sum - 32.0) < 1e-4);
    QVERIFY2(peak < 256, qPrintable(QString::number(peak))); // low delay: energy at the start

    const int size = 1 << 17;
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    std::fill(in, in + size, 0.0f);
    std::copy(prototype.coefficients, prototype.coefficients + prototype.length, in);
    fftwf_execute(plan);
    // Frequency as a fraction of the base rate (32 times below the stored rate).
    auto levelAt = [&](int bin) { return 20 * std::log10(std::hypot(out[bin][0], out[bin][1]) / 32.0); };
    const double binsPerUnit = size / 32.0;
    for (int bin = 0; bin <= size / 2; ++bin) {
        const double f = bin / binsPerUnit;
        const double level = levelAt(bin);
        if (f <= 0.45) {
            QVERIFY2(std::abs(level) < 0.01, qPrintable(QString("%1 dB at %2").arg(level).arg(f)));
        } else if (f >= 0.5) {
            QVERIFY2(level < -88, qPrintable(QString("%1 dB at %2").arg(level).arg(f)));
        }
    }
    QVERIFY(levelAt(int(0.49 * binsPerUnit)) < -20);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void AudioResamplerTests::toneLevels_data() {
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<int>("channels");
    for (const auto& pair : {std::make_pair(48000, 24000), std::make_pair(24000, 48000), std::make_pair(44100, 24000),
                             std::make_pair(24000, 44100), std::make_pair(24000, 44101)}) {
        for (int channels : {1, 2, 4}) {
            QTest::addRow("%d to %d, %d channels", pair.first, pair.second, channels)
                << pair.first << pair.second << channels;
        }
    }
}

// Tones across the pass band keep their level and gain nothing else, compared with libsoxr.
void AudioResamplerTests::toneLevels() {
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(int, channels);
    const double band = 0.45 * std::min(in, out);
    for (double frequency : {100.0, 1000.0, 5000.0, 0.95 * band}) {
        AudioResampler converter(in, out, channels);
        const QVector<float> input = tone(in / 2, channels, frequency, in);
        const QVector<float> output = convertFloat(converter, input, channels);
        const ToneFit fit = fitTone(output, channels, channels - 1, frequency, out, 2000, 0.5);
        QVERIFY2(std::abs(fit.levelDb) < 0.02, qPrintable(QString("%1 Hz: %2 dB").arg(frequency).arg(fit.levelDb)));
        QVERIFY2(fit.residualDb < -85, qPrintable(QString("%1 Hz: rest %2 dB").arg(frequency).arg(fit.residualDb)));

        if (channels == 1) {
            // The reference, measured the same way, must agree on the level.
            soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_MINIMUM_PHASE);
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            QVector<float> reference(converter.outputFramesFor(in / 2) + 64);
            size_t done = 0;
            soxr_oneshot(in, out, 1, input.data(), input.size(), nullptr, reference.data(), reference.size(), &done,
                         &io, &quality, nullptr);
            reference.resize(int(done));
            const ToneFit soxrFit = fitTone(reference, 1, 0, frequency, out, 2000, 0.5);
            QVERIFY(std::abs(fit.levelDb - soxrFit.levelDb) < 0.05);
        }
    }
}

void AudioResamplerTests::aliasesAreRejected_data() {
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<double>("frequency");
    QTest::newRow("48k to 24k, 12.5 kHz") << 48000 << 24000 << 12500.0;
    QTest::newRow("48k to 24k, 20 kHz") << 48000 << 24000 << 20000.0;
    QTest::newRow("44.1k to 24k, 13 kHz") << 44100 << 24000 << 13000.0;
    QTest::newRow("44.1k to 24k, 21 kHz") << 44100 << 24000 << 21000.0;
}

void AudioResamplerTests::aliasesAreRejected() {
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(double, frequency);
    AudioResampler converter(in, out, 1);
    const QVector<float> output = convertFloat(converter, tone(in / 2, 1, frequency, in), 1);
    double energy = 0;
    for (int i = 2000; i < output.size(); ++i) {
        energy += double(output[i]) * output[i];
    }
    const double levelDb = 20 * std::log10(std::sqrt(2 * energy / (output.size() - 2000)) / 0.5);
    QVERIFY2(levelDb < -85, qPrintable(QString::number(levelDb)));
}

void AudioResamplerTests::sameRateStillFilters() {
    AudioResampler converter(24000, 24000, 1);
    QVector<float> impulse(1024, 0.0f);
    impulse[0] = 1.0f;
    const QVector<float> output = convertFloat(converter, impulse, 1);
    QCOMPARE(output.size(), 1024);
    int peak = 0;
    for (int i = 0; i < output.size(); ++i) {
        if (std::abs(output[i]) > std::abs(output[peak])) {
            peak = i;
        }
    }
    QVERIFY(peak > 0 && peak < 16); // delayed a little by the low-delay filter, and shaped
    QVERIFY(output[peak] < 0.99f);
}

void AudioResamplerTests::silenceGivesDitherOnly() {
    AudioResampler converter(44100, 24000, 2);
    QVector<int16_t> input(2 * 4410, 0), output(2 * converter.outputFramesFor(4410));
    const int made = converter.convert(input.data(), output.data(), 4410);
    QVERIFY(made > 0);
    bool anyDither = false;
    for (int i = 0; i < made * 2; ++i) {
        QVERIFY(std::abs(output[i]) <= 1);
        anyDither |= output[i] != 0;
    }
    QVERIFY(anyDither);
}

void AudioResamplerTests::splitCallsMatchOneCall_data() {
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("44.1k to 24k") << 44100 << 24000;
    QTest::newRow("24k to 44.1k") << 24000 << 44100;
    QTest::newRow("24k to 44.101k") << 24000 << 44101;
    QTest::newRow("48k to 24k") << 48000 << 24000;
}

void AudioResamplerTests::splitCallsMatchOneCall() {
    QFETCH(int, in);
    QFETCH(int, out);
    const QVector<float> input = tone(3000, 2, 440.0, in);
    AudioResampler whole(in, out, 2), pieces(in, out, 2);
    const QVector<float> expected = convertFloat(whole, input, 2);
    QVector<float> actual;
    int done = 0;
    for (int size : {0, 1, 257, 2, 1000, 3, 1737}) {
        QVector<float> part(2 * pieces.outputFramesFor(size) + 2);
        const int made = pieces.convert(input.data() + 2 * done, part.data(), size);
        QVERIFY(made <= pieces.outputFramesFor(size));
        actual += part.mid(0, 2 * made);
        done += size;
    }
    QCOMPARE(done, 3000);
    QCOMPARE(actual, expected);
}

void AudioResamplerTests::variantsMatchPortable_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    for (int channels : {1, 2, 4}) {
        for (const auto& pair :
             {std::make_pair(48000, 24000), std::make_pair(24000, 44100), std::make_pair(24000, 44101)}) {
            QTest::addRow("AVX2, %d channels, %d to %d", channels, pair.first, pair.second)
                << int(Variant::Avx2) << channels << pair.first << pair.second;
        }
    }
}

void AudioResamplerTests::variantsMatchPortable() {
    QFETCH(int, variant);
    QFETCH(int, channels);
    QFETCH(int, in);
    QFETCH(int, out);
    if (!audio_kernels::isSupported(Variant(variant))) {
        QSKIP(qPrintable(
            QString("this processor or system has no %1").arg(audio_kernels::variantName(Variant(variant)))));
    }
    const QVector<float> input = tone(2000, channels, 3000.0, in, 0.9);
    QVector<float> portableOut, wideOut;
    {
        ForcedVariant force(Variant::Portable);
        AudioResampler converter(in, out, channels);
        QCOMPARE(converter.variant(), Variant::Portable);
        portableOut = convertFloat(converter, input, channels);
    }
    {
        ForcedVariant force{Variant(variant)};
        AudioResampler converter(in, out, channels);
        QCOMPARE(converter.variant(), Variant(variant));
        wideOut = convertFloat(converter, input, channels);
    }
    QCOMPARE(wideOut.size(), portableOut.size());
    for (int i = 0; i < wideOut.size(); ++i) {
        QVERIFY2(std::abs(wideOut[i] - portableOut[i]) < 1e-5f, qPrintable(QString::number(i)));
    }
}

void AudioResamplerTests::nonFiniteInputSaturates() {
    AudioResampler converter(48000, 24000, 1);
    QVector<float> input(480, std::numeric_limits<float>::quiet_NaN());
    QVector<float> floats(converter.outputFramesFor(480));
    QCOMPARE(converter.convert(input.data(), floats.data(), 480), 240);
    // Full-scale 16-bit input stays in range after filtering overshoot: saturated, never wrapped.
    AudioResampler shortConverter(48000, 24000, 1);
    QVector<int16_t> loud(480, 32767), output(240);
    shortConverter.convert(loud.data(), output.data(), 480);
    for (int16_t s : output.mid(200)) {
        QVERIFY(s > 30000);
    }
}

ZORB_TEST_MAIN(AudioResamplerTests)
#include "AudioResamplerTests.moc"
