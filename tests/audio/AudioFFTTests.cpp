#include <cmath>

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

#include <fftw3.h>

#include "AudioFFT.h"
#include "CpuSupport.h"
#include "TestHome.h"

using audio_kernels::Variant;

Q_DECLARE_METATYPE(Variant)

class AudioFFTTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownSpectra_data();
    void knownSpectra();
    void matchesFftw_data();
    void matchesFftw();
    void roundTrip_data();
    void roundTrip();
    void formsAgree();

private:
    void addVariants();
    static void skipUnsupported(Variant variant);
};

void AudioFFTTests::addVariants() {
    QTest::addColumn<Variant>("variant");
    QTest::newRow("SSE") << Variant::Sse;
    QTest::newRow("AVX2") << Variant::Avx2;
}

void AudioFFTTests::skipUnsupported(Variant variant) {
    if (!audio_kernels::isSupported(variant)) {
        QSKIP(qPrintable(QString("this processor or system has no %1").arg(audio_kernels::variantName(variant))));
    }
}

void AudioFFTTests::knownSpectra_data() {
    addVariants();
}

void AudioFFTTests::knownSpectra() {
    QFETCH(Variant, variant);
    skipUnsupported(variant);
    float data[512] = {};
    data[0] = 1.0f;
    fft512::forward(variant, data);
    QCOMPARE(data[0], 1.0f);
    QCOMPARE(data[1], 1.0f);
    for (int k = 1; k < 256; ++k) {
        QVERIFY(std::abs(data[2 * k] - 1.0f) < 1e-6f && std::abs(data[2 * k + 1]) < 1e-6f);
    }
    fft512::inverse(variant, data);
    for (int n = 0; n < 512; ++n) {
        QVERIFY(std::abs(data[n] - (n == 0 ? 1.0f : 0.0f)) < 1e-6f);
    }

    std::fill(std::begin(data), std::end(data), 1.0f);
    fft512::forward(variant, data);
    QCOMPARE(data[0], 512.0f);
    for (int i = 1; i < 512; ++i) {
        QVERIFY(std::abs(data[i]) < 1e-4f);
    }

    for (int n = 0; n < 512; ++n) {
        data[n] = (n & 1) ? -1.0f : 1.0f;
    }
    fft512::forward(variant, data);
    QCOMPARE(data[1], 512.0f);
    QVERIFY(std::abs(data[0]) < 1e-4f);
    for (int i = 2; i < 512; ++i) {
        QVERIFY(std::abs(data[i]) < 1e-4f);
    }
}

void AudioFFTTests::matchesFftw_data() {
    addVariants();
}

void AudioFFTTests::matchesFftw() {
    QFETCH(Variant, variant);
    skipUnsupported(variant);
    float* in = fftwf_alloc_real(512);
    fftwf_complex* out = fftwf_alloc_complex(257);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(512, in, out, FFTW_ESTIMATE);
    QRandomGenerator random(512);
    for (int round = 0; round < 50; ++round) {
        float data[512];
        for (int n = 0; n < 512; ++n) {
            data[n] = in[n] = float(random.generateDouble() * 2 - 1);
        }
        fftwf_execute(plan);
        fft512::forward(variant, data);
        const float tolerance = 2e-4f;
        QVERIFY(std::abs(data[0] - out[0][0]) < tolerance);
        QVERIFY(std::abs(data[1] - out[256][0]) < tolerance);
        for (int k = 1; k < 256; ++k) {
            if (std::abs(data[2 * k] - out[k][0]) > tolerance || std::abs(data[2 * k + 1] - out[k][1]) > tolerance) {
                QFAIL(qPrintable(QString("bin %1: %2%3i vs %4%5i")
                                     .arg(k)
                                     .arg(data[2 * k])
                                     .arg(data[2 * k + 1], 0, 'g', 6, QChar('+'))
                                     .arg(out[k][0])
                                     .arg(out[k][1])));
            }
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void AudioFFTTests::roundTrip_data() {
    addVariants();
}

void AudioFFTTests::roundTrip() {
    QFETCH(Variant, variant);
    skipUnsupported(variant);
    QRandomGenerator random(7);
    float data[512], original[512];
    for (int n = 0; n < 512; ++n) {
        original[n] = data[n] = float(random.generateDouble() * 2 - 1);
    }
    fft512::forward(variant, data);
    fft512::inverse(variant, data);
    for (int n = 0; n < 512; ++n) {
        QVERIFY(std::abs(data[n] - original[n]) < 1e-5f);
    }
}

void AudioFFTTests::formsAgree() {
    skipUnsupported(Variant::Avx2);
    QRandomGenerator random(99);
    float a[512], b[512];
    for (int n = 0; n < 512; ++n) {
        a[n] = b[n] = float(random.generateDouble() * 2 - 1);
    }
    fft512::forward(Variant::Sse, a);
    fft512::forward(Variant::Avx2, b);
    for (int n = 0; n < 512; ++n) {
        QVERIFY(std::abs(a[n] - b[n]) < 1e-5f);
    }
    fft512::inverse(Variant::Sse, a);
    fft512::inverse(Variant::Avx2, b);
    for (int n = 0; n < 512; ++n) {
        QVERIFY(std::abs(a[n] - b[n]) < 1e-5f);
    }
    float c[512];
    std::copy(std::begin(b), std::end(b), c);
    forwardRealFft(c);
    inverseRealFft(c);
    for (int n = 0; n < 512; ++n) {
        QVERIFY(std::abs(c[n] - b[n]) < 1e-5f);
    }
}

ZORB_TEST_MAIN(AudioFFTTests)
#include "AudioFFTTests.moc"
