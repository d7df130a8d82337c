#include <cmath>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "AudioFFT.h"
#include "HrtfData.h"
#include "TestHome.h"

namespace {

double energy(const float* taps, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += double(taps[i]) * taps[i];
    }
    return sum;
}

} // namespace

class HrtfDataTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void generatorReproducesTables();
    void pointSourceShape();
    void ambisonicShape();
    void everyProfileIndexHasData();
};

void HrtfDataTests::generatorReproducesTables() {
    const QString generator = qEnvironmentVariable("ZORB_HRTF_GENERATOR");
    const QString sofa = qEnvironmentVariable("ZORB_HRTF_SOFA");
    const QString tables = qEnvironmentVariable("ZORB_HRTF_TABLES");
    if (generator.isEmpty() || !QFile::exists(generator) || !QFile::exists(sofa)) {
        QSKIP("the head-data generator or the KEMAR SOFA file (libmysofa1) is not available");
    }
    QTemporaryDir dir;
    const QString output = dir.filePath("HrtfData.cpp");
    QProcess process;
    process.start(generator, {sofa, output});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    QFile generated(output), checkedIn(tables);
    QVERIFY(generated.open(QIODevice::ReadOnly) && checkedIn.open(QIODevice::ReadOnly));
    QVERIFY2(generated.readAll() == checkedIn.readAll(), "the checked-in head data differ from the generator's");
}

void HrtfDataTests::pointSourceShape() {
    const hrtf::HrtfProfile& head = hrtf::profile(1);
    for (int a = 0; a < hrtf::AZIMUTHS; ++a) {
        for (int ear = 0; ear < 2; ++ear) {
            // Minimum phase: the energy sits at the start.
            const float* taps = head.impulse[a][ear];
            QVERIFY(energy(taps, 8) > 0.5 * energy(taps, hrtf::TAPS));
        }
        // Positive with the source on the right, below 17 samples.
        QVERIFY(std::abs(head.itd[a]) < 17.0f);
        if (a > 0 && a < 36) {
            QVERIFY2(head.itd[a] > 0, qPrintable(QString::number(a)));
        } else if (a > 36) {
            QVERIFY(head.itd[a] < 0);
        }
    }
    QVERIFY(std::abs(head.itd[0]) < 1.0f);
    QVERIFY(head.itd[18] > 12.0f);
    QVERIFY(head.itd[54] < -12.0f);
    // At 90 degrees right the right ear carries far more energy than the left, and the reverse at -90.
    QVERIFY(energy(head.impulse[18][1], 64) > 8 * energy(head.impulse[18][0], 64));
    QVERIFY(energy(head.impulse[54][0], 64) > 8 * energy(head.impulse[54][1], 64));
}

void HrtfDataTests::ambisonicShape() {
    const hrtf::HrtfProfile& head = hrtf::profile(1);
    for (int plane = 0; plane < 4; ++plane) {
        for (int ear = 0; ear < 2; ++ear) {
            float taps[512];
            std::copy(head.ambisonic[plane][ear], head.ambisonic[plane][ear] + 512, taps);
            inverseRealFft(taps);
            int peak = 0;
            for (int i = 0; i < 512; ++i) {
                if (std::abs(taps[i]) > std::abs(taps[peak])) {
                    peak = i;
                }
            }
            for (int i = hrtf::AMBISONIC_TAPS; i < 512; ++i) {
                QVERIFY(std::abs(taps[i]) < 1e-5f * std::abs(taps[peak]));
            }
            if (plane == 0) {
                QVERIFY2(peak >= 126 && peak <= 146, qPrintable(QString::number(peak)));
            }
            QVERIFY(peak > 100 && peak < 200);
        }
    }
}

void HrtfDataTests::everyProfileIndexHasData() {
    for (int i = 0; i < hrtf::PROFILE_COUNT; ++i) {
        QVERIFY(hrtf::profile(i).itd && hrtf::profile(i).impulse && hrtf::profile(i).ambisonic);
    }
}

ZORB_TEST_MAIN(HrtfDataTests)
#include "HrtfDataTests.moc"
