#include <QtTest/QtTest>

#include <thread>

#include "AudioRingBuffer.h"
#include "TestHome.h"

class AudioRingBufferTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizes();
    void overflowDropsOldest();
    void silenceStopsAtRoom();
    void readAcrossWrap();
    void oddByteCounts();
    void mixAdds();
    void rewindAndResize();
    void frameSizeZero();
    void producerAndConsumerOnTwoThreads();
};

void AudioRingBufferTests::sizes() {
    AudioRingBuffer16 ring(2 * 240, 10);
    QCOMPARE(ring.capacitySamples(), 4800);
    QCOMPARE(ring.storageSamples(), 5280);
    QCOMPARE(ring.availableSamples(), 0);
    QCOMPARE(ring.availableFrames(), 0);
}

void AudioRingBufferTests::overflowDropsOldest() {
    AudioRingBuffer16 ring(2 * 240, 10);
    QVector<int16_t> input(6000);
    for (int i = 0; i < input.size(); ++i) {
        input[i] = int16_t(i);
    }
    QCOMPARE(ring.writeData(reinterpret_cast<const char*>(input.data()), 6000 * 2), 9600);
    QCOMPARE(ring.overflows(), 0);
    QCOMPARE(ring.availableSamples(), 4800);

    const int16_t one = 9999;
    QCOMPARE(ring.writeData(reinterpret_cast<const char*>(&one), 2), 2);
    QCOMPARE(ring.overflows(), 1);
    QCOMPARE(ring.availableSamples(), 4800);
    QVector<int16_t> output(4800);
    QCOMPARE(ring.readSampleArray(output.data(), 4800), 4800);
    QCOMPARE(output.first(), int16_t(1)); // sample 0 was dropped
    QCOMPARE(output.last(), one);
}

void AudioRingBufferTests::silenceStopsAtRoom() {
    AudioRingBuffer16 ring(2 * 240, 10);
    QVector<int16_t> input(4500, 7);
    ring.writeData(reinterpret_cast<const char*>(input.data()), 4500 * 2);
    QCOMPARE(ring.addSilentSamples(1000), 300);
    QCOMPARE(ring.availableSamples(), 4800);
    QCOMPARE(ring.overflows(), 0);
    QCOMPARE(ring.addSilentSamples(-5), 0);
}

void AudioRingBufferTests::readAcrossWrap() {
    AudioRingBuffer16 ring(10, 10); // storage of 110
    QVector<int16_t> filler(100, 0);
    ring.writeData(reinterpret_cast<const char*>(filler.data()), 200);
    QVector<int16_t> sink(100);
    ring.readSampleArray(sink.data(), 100); // read and write now at 100, 10 before the end
    QVector<int16_t> input(30);
    for (int i = 0; i < 30; ++i) {
        input[i] = int16_t(i + 1);
    }
    ring.writeData(reinterpret_cast<const char*>(input.data()), 60);
    QVector<int16_t> output(30);
    QCOMPARE(ring.readSampleArray(output.data(), 30), 30);
    QCOMPARE(output, input);
    QCOMPARE(ring.readPosition(), ring.storage() + 20);
}

void AudioRingBufferTests::oddByteCounts() {
    AudioRingBuffer16 ring(4, 4);
    const int16_t input[3] = {1, 2, 3};
    QCOMPARE(ring.writeData(reinterpret_cast<const char*>(input), 5), 4);
    char output[8] = {};
    QCOMPARE(ring.readBytes(output, 3), 2);
    QCOMPARE(ring.availableSamples(), 1);

    AudioRingBufferFloat floats(4, 4);
    const float values[2] = {1.0f, 2.0f};
    QCOMPARE(floats.writeData(reinterpret_cast<const char*>(values), 7), 4);
}

void AudioRingBufferTests::mixAdds() {
    AudioRingBufferFloat ring(2, 8);
    QVector<float> input(6, 0.25f);
    QCOMPARE(ring.writeSampleArray(input.data(), 6), 6);
    QVector<float> destination(6, 0.5f);
    QCOMPARE(ring.readSampleArray(destination.data(), 6, true), 6);
    for (float value : destination) {
        QCOMPARE(value, 0.75f);
    }
    ring.writeSampleArray(input.data(), 6);
    QCOMPARE(ring.readSampleArray(destination.data(), 6, false), 6);
    QCOMPARE(destination.first(), 0.25f);
}

void AudioRingBufferTests::rewindAndResize() {
    AudioRingBuffer16 ring(4, 4);
    const int16_t input[4] = {5, 6, 7, 8};
    ring.writeData(reinterpret_cast<const char*>(input), 8);
    ring.rewind();
    QCOMPARE(ring.availableSamples(), 0);
    QCOMPARE(ring.storage()[2], int16_t(7));

    ring.resizeFrame(6);
    QCOMPARE(ring.capacitySamples(), 24);
    QCOMPARE(ring.storageSamples(), 30);
    for (int i = 0; i < ring.storageSamples(); ++i) {
        QCOMPARE(ring.storage()[i], int16_t(0));
    }
}

void AudioRingBufferTests::frameSizeZero() {
    AudioRingBuffer16 ring(0, 10);
    QCOMPARE(ring.availableSamples(), 0);
    QCOMPARE(ring.availableFrames(), 0);
    QVERIFY(ring.storage() == nullptr);
    int16_t samples[4] = {1, 2, 3, 4};
    QCOMPARE(ring.writeData(reinterpret_cast<const char*>(samples), 8), 0);
    QCOMPARE(ring.readSampleArray(samples, 4), 0);
    QCOMPARE(ring.addSilentSamples(4), 0);
    ring.resizeFrame(2);
    QCOMPARE(ring.writeData(reinterpret_cast<const char*>(samples), 8), 8);
    ring.resizeFrame(0);
    QCOMPARE(ring.availableSamples(), 0);
}

// The client's local sounds: one thread mixes ahead into the ring while the device's thread reads it,
// neither holding a lock; the consumer sees every sample once, in order (the sanitizers see the rest).
void AudioRingBufferTests::producerAndConsumerOnTwoThreads() {
    constexpr int BLOCK = 480;
    constexpr int TOTAL = BLOCK * 400;
    AudioRingBuffer<float> ring(BLOCK, 4);
    bool wroteAll = true;
    std::thread producer([&] {
        std::vector<float> block(BLOCK);
        for (int written = 0; written < TOTAL;) {
            if (ring.capacitySamples() - ring.availableSamples() < BLOCK) {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < BLOCK; ++i) {
                block[size_t(i)] = float(written + i);
            }
            wroteAll = wroteAll && ring.writeSampleArray(block.data(), BLOCK) == BLOCK;
            written += BLOCK;
        }
    });
    std::vector<float> out(BLOCK);
    int read = 0;
    bool inOrder = true;
    while (read < TOTAL) {
        const int got = ring.readSampleArray(out.data(), 333);
        for (int i = 0; i < got; ++i) {
            inOrder = inOrder && out[size_t(i)] == float(read + i);
        }
        read += got;
        if (got == 0) {
            std::this_thread::yield();
        }
    }
    producer.join();
    QVERIFY(wroteAll);
    QVERIFY(inOrder);
    QCOMPARE(ring.overflows(), 0);
}

ZORB_TEST_MAIN(AudioRingBufferTests)
#include "AudioRingBufferTests.moc"
