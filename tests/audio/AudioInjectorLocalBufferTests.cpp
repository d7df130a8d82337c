// An injector's local device read in device-sized pieces, with and without looping, and the gain
// byte its packets carry.

#include <QtTest/QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <AudioGainByte.h>
#include <AudioInjectorLocalBuffer.h>

#include "TestHome.h"

namespace {
// 1000 mono samples numbered 0..999, so every byte read tells where it came from.
AudioDataPointer numberedBlock(int samples = 1000) {
    std::vector<int16_t> values(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        values[size_t(i)] = int16_t(i);
    }
    return AudioData::create(uint32_t(samples), 1, values.data());
}
int16_t sampleAt(const QByteArray& bytes, int index) {
    int16_t value = 0;
    std::memcpy(&value, bytes.constData() + 2 * index, 2);
    return value;
}
} // namespace

class AudioInjectorLocalBufferTests : public QObject {
    Q_OBJECT
private slots:
    void reads_data() {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<int>("startOffset");
        QTest::addColumn<int>("readSize");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<int>>("firstSamples");
        QTest::newRow("once, in frames") << false << 0 << 480 << QList<int>{480, 480, 480, 480, 80, 0}
                                         << QList<int>{0, 240, 480, 720, 960, -1};
        QTest::newRow("looping wraps") << true << 0 << 480 << QList<int>{480, 480, 480, 480, 480, 480}
                                       << QList<int>{0, 240, 480, 720, 960, 200};
        QTest::newRow("from an offset") << false << 1800 << 480 << QList<int>{200, 0} << QList<int>{900, -1};
        QTest::newRow("more than the block, looping")
            << true << 0 << 5000 << QList<int>{5000, 5000} << QList<int>{0, 500};
        QTest::newRow("offset past the end starts over") << false << 4000 << 480 << QList<int>{480} << QList<int>{0};
    }
    void reads() {
        QFETCH(bool, loop);
        QFETCH(int, startOffset);
        QFETCH(int, readSize);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, firstSamples);
        AudioInjectorLocalBuffer buffer(numberedBlock());
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        buffer.setLoop(loop);
        buffer.setReadOffset(startOffset);
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray bytes = buffer.read(readSize);
            QCOMPARE(bytes.size(), sizes[i]);
            if (firstSamples[i] >= 0) {
                QCOMPARE(int(sampleAt(bytes, 0)), firstSamples[i]);
                // Consecutive samples, wrapping at the block's end.
                for (int s = 1; s < bytes.size() / 2; ++s) {
                    QCOMPARE(int(sampleAt(bytes, s)), (firstSamples[i] + s) % 1000);
                }
            }
        }
        QVERIFY(buffer.getReadOffset() >= 0 && buffer.getReadOffset() < 2000 + 1);
        QCOMPARE(buffer.write("xx", 2), qint64(-1));
    }

    void gainByte_data() {
        QTest::addColumn<float>("gain");
        QTest::addColumn<int>("byte");
        QTest::newRow("unity") << 1.0f << 195;
        QTest::newRow("double") << 2.0f << 207;
        QTest::newRow("half") << 0.5f << 183;
        QTest::newRow("silence") << 0.0f << 0;
        QTest::newRow("negative") << -1.0f << 0;
        QTest::newRow("tiny") << 1.0e-30f << 0;
        QTest::newRow("huge") << 1.0e30f << 255;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 255;
        QTest::newRow("not a number") << std::nanf("") << 0;
    }
    void gainByte() {
        QFETCH(float, gain);
        QFETCH(int, byte);
        QCOMPARE(int(packGainToByte(gain)), byte);
    }
};

ZORB_TEST_MAIN(AudioInjectorLocalBufferTests)
#include "AudioInjectorLocalBufferTests.moc"
