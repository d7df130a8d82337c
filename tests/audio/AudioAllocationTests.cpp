#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <QtTest/QtTest>

#include "AmbisonicRenderer.h"
#include "AudioFFT.h"
#include "AudioGate.h"
#include "AudioLimiter.h"
#include "AudioResampler.h"
#include "AudioReverb.h"
#include "AudioRingBuffer.h"
#include "HrtfRenderer.h"
#include "TestHome.h"

// Every C++ allocation of this program is counted, so a test can show that a call made none.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

// Runs the call twice (the first may touch lazily built tables) and counts the second.
template <typename Call>
long allocationsOf(Call call) {
    call();
    const long before = allocations.load();
    call();
    return allocations.load() - before;
}

} // namespace

class AudioAllocationTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void audioCallsAllocateNothing();
};

void AudioAllocationTests::audioCallsAllocateNothing() {
    static int16_t shorts[4 * 960] = {};
    static float floats[4 * 960] = {};
    static int16_t shortOut[4 * 2000];
    static float floatOut[4 * 2000];
    for (int i = 0; i < 4 * 960; ++i) {
        shorts[i] = int16_t((i * 131) % 20000 - 10000);
        floats[i] = shorts[i] / 32768.0f;
    }

    // The counter sees what it is meant to see.
    QCOMPARE(allocationsOf([] {
                 std::unique_ptr<volatile int> probe(new int(1));
                 QVERIFY(*probe == 1);
             }),
             1L);

    AudioLimiter limiter(48000, 2);
    QCOMPARE(allocationsOf([&] { limiter.render(floats, shortOut, 480); }), 0L);
    AudioGate gate(48000, 2);
    QCOMPARE(allocationsOf([&] { gate.render(shorts, shortOut, 480); }), 0L);
    QCOMPARE(allocationsOf([&] { gate.removeDC(shorts, shortOut, 480); }), 0L);
    AudioReverb reverb(24000);
    QCOMPARE(allocationsOf([&] { reverb.render(shorts, shortOut, 480); }), 0L);
    QCOMPARE(allocationsOf([&] { reverb.render(floats, floatOut, 480); }), 0L);
    for (int channels : {1, 2, 4}) {
        AudioResampler converter(44100, 24000, channels);
        QCOMPARE(allocationsOf([&] { converter.convert(shorts, shortOut, 441); }), 0L);
        QCOMPARE(allocationsOf([&] { converter.convert(floats, floatOut, 441); }), 0L);
        AudioResampler upward(24000, 44101, channels);
        QCOMPARE(allocationsOf([&] { upward.convert(floats, floatOut, 240); }), 0L);
    }
    HrtfRenderer hrtf;
    float azimuth = 0.0f;
    QCOMPARE(allocationsOf([&] {
                 azimuth += 0.3f;
                 hrtf.render(shorts, floatOut, 1, azimuth, 0.5f, 1.0f, 240);
             }),
             0L);
    QCOMPARE(allocationsOf([&] { hrtf.renderFlat(shorts, floatOut, 0.5f, 240); }), 0L);
    QCOMPARE(allocationsOf([&] { hrtf.renderStereo(shorts, floatOut, 0.5f, 240); }), 0L);
    AmbisonicRenderer ambisonic;
    QCOMPARE(allocationsOf([&] { ambisonic.render(shorts, floatOut, 1, 1, 0, 0, 0, 1.0f, 240); }), 0L);
    QCOMPARE(allocationsOf([&] {
                 forwardRealFft(floatOut);
                 inverseRealFft(floatOut);
             }),
             0L);
    AudioRingBuffer16 ring(480, 10);
    QCOMPARE(allocationsOf([&] {
                 ring.writeData(reinterpret_cast<const char*>(shorts), 960 * 2);
                 ring.readSampleArray(shortOut, 960);
                 ring.addSilentSamples(100);
             }),
             0L);
}

ZORB_TEST_MAIN(AudioAllocationTests)
#include "AudioAllocationTests.moc"
