// An injector's network path frame by frame: sizes, looping, start offsets, pacing against its
// clock, the packet's fields, and how the two paths finish it.

#include <QtCore/QtEndian>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <cstring>
#include <vector>

#include <AudioFrameSender.h>
#include <AudioGainByte.h>
#include <AudioInjector.h>
#include <AudioInjectorLocalBuffer.h>
#include <Node.h>

#include "FakeAudioInterface.h"

#include "TestHome.h"

namespace {

AudioDataPointer numberedBlock(int samples, int channels = 1) {
    std::vector<int16_t> values(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        values[size_t(i)] = int16_t(i);
    }
    return AudioData::create(uint32_t(samples), uint32_t(channels), values.data());
}

float floatAt(const QByteArray& payload, int offset) {
    const uint32_t bits = qFromLittleEndian<uint32_t>(payload.constData() + offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

int16_t firstSample(const QByteArray& payload) {
    return qFromLittleEndian<int16_t>(payload.constData() + 86);
}

// Captures what the injector sends and drives its clock.
struct Harness {
    SharedNodePointer mixer{new Node(QUuid::createUuid(), 'M', SockAddr(), SockAddr())};
    bool mixerKnown{true};
    QVector<QByteArray> sent;
    int64_t nowNanos{1000};

    Harness() {
        AudioInjector::setFrameRoute({[this] { return mixerKnown ? mixer : SharedNodePointer(); },
                                      [this](NLPacket& packet, const SharedNodePointer&) {
                                          sent << QByteArray(packet.getPayload(), int(packet.getPayloadSize()));
                                      }});
        AudioInjector::setClock([this] { return nowNanos; });
        AudioInjector::setLocalAudioInterface(nullptr);
    }
    ~Harness() {
        AudioInjector::setFrameRoute({});
        AudioInjector::setClock([] { return int64_t(0); });
    }
    void advanceMsecs(int msecs) { nowNanos += int64_t(msecs) * 1000000; }
};

AudioInjector::Scheduler accepting() {
    return [](const AudioInjectorPointer&) { return true; };
}

} // namespace

class AudioInjectorTests : public QObject {
    Q_OBJECT
private slots:
    void frames_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("stereo");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<float>("secondOffset");
        QTest::addColumn<QList<int>>("frameBytes");
        QTest::addColumn<QList<int>>("firstSamples");
        QTest::newRow("mono once") << 1000 << false << false << 0.0f << QList<int>{480, 480, 480, 480, 80}
                                   << QList<int>{0, 240, 480, 720, 960};
        QTest::newRow("mono looping") << 1000 << false << true << 0.0f << QList<int>{480, 480, 480, 480, 480, 480}
                                      << QList<int>{0, 240, 480, 720, 960, 200};
        QTest::newRow("stereo once") << 2000 << true << false << 0.0f << QList<int>{960, 960, 960, 960, 160}
                                     << QList<int>{0, 480, 960, 1440, 1920};
        // 0.01 s of stereo is 240 frames: sample 480.
        QTest::newRow("stereo from an offset")
            << 2000 << true << false << 0.01f << QList<int>{960, 960, 960, 160} << QList<int>{480, 960, 1440, 1920};
        // Past the end, the offset wraps: 0.05 s of mono is 1200 samples, 200 into a block of 1000.
        QTest::newRow("offset wraps") << 1000 << false << false << 0.05f << QList<int>{480, 480, 480, 160}
                                      << QList<int>{200, 440, 680, 920};
    }
    void frames() {
        QFETCH(int, samples);
        QFETCH(bool, stereo);
        QFETCH(bool, loop);
        QFETCH(float, secondOffset);
        QFETCH(QList<int>, frameBytes);
        QFETCH(QList<int>, firstSamples);
        Harness harness;
        AudioInjectorOptions options;
        options.stereo = stereo;
        options.loop = loop;
        options.secondOffset = secondOffset;
        auto injector = AudioInjectorPointer::create(numberedBlock(samples, stereo ? 2 : 1), options);
        QSignalSpy finished(injector.data(), &AudioInjector::finished);
        QVERIFY(injector->inject(accepting()));
        // No local path: that side is finished at once.
        QVERIFY(injector->stateHas(AudioInjector::LocalInjectionFinished));
        int64_t next = 0;
        for (int i = 0; i < frameBytes.size(); ++i) {
            QVERIFY(next >= 0);
            harness.advanceMsecs(10);
            next = injector->injectNextFrame();
        }
        QCOMPARE(harness.sent.size(), frameBytes.size());
        for (int i = 0; i < frameBytes.size(); ++i) {
            QCOMPARE(harness.sent[i].size() - 86, frameBytes[i]);
            QCOMPARE(int(firstSample(harness.sent[i])), firstSamples[i]);
            QCOMPARE(qFromLittleEndian<uint16_t>(harness.sent[i].constData()), uint16_t(i));
        }
        QCOMPARE(next == -1, !loop);
        QCOMPARE(finished.count(), loop ? 0 : 1);
        QCOMPARE(injector->isPlaying(), loop);
    }

    // The first two frames go back to back, then one every 10 ms; a stall of eight frames or more
    // skips ahead, a shorter one is caught up with no delay.
    void pacing_data() {
        QTest::addColumn<int>("stallMsecs");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("70 ms caught up") << 70 << false;
        QTest::newRow("80 ms skipped") << 80 << true;
    }
    void pacing() {
        QFETCH(int, stallMsecs);
        QFETCH(bool, skipped);
        Harness harness;
        AudioInjectorOptions options;
        options.loop = true;
        auto injector = AudioInjectorPointer::create(numberedBlock(24000), options);
        QVERIFY(injector->inject(accepting()));
        QCOMPARE(injector->injectNextFrame(), int64_t(0));
        QCOMPARE(injector->injectNextFrame(), int64_t(10000));
        harness.advanceMsecs(10);
        QCOMPARE(injector->injectNextFrame(), int64_t(10000));
        harness.advanceMsecs(10 + stallMsecs);
        const int64_t delay = injector->injectNextFrame();
        const int16_t sample = firstSample(harness.sent.last());
        if (skipped) {
            // This frame still carries what was next; the following one is the frame due now.
            QCOMPARE(int(sample), 3 * 240);
            QCOMPARE(delay, int64_t(10000));
            injector->injectNextFrame();
            QCOMPARE(int(firstSample(harness.sent.last())), (20 + stallMsecs) / 10 * 240);
        } else {
            QCOMPARE(int(sample), 3 * 240);
            QCOMPARE(delay, int64_t(0));
        }
    }

    // Position, orientation and volume follow setOptions; the layout and the fields written once
    // don't.
    void packetFields() {
        Harness harness;
        AudioInjectorOptions options;
        options.position = glm::vec3(1.0f, 2.0f, 3.0f);
        options.ignorePenumbra = true;
        auto injector = AudioInjectorPointer::create(numberedBlock(2400), options);
        QVERIFY(injector->inject(accepting()));
        injector->injectNextFrame();
        AudioInjectorOptions changed = options;
        changed.position = glm::vec3(4.0f, 5.0f, 6.0f);
        changed.orientation = glm::quat(0.0f, 0.0f, 0.0f, 1.0f);
        changed.volume = 2.0f;
        changed.stereo = true;
        changed.ignorePenumbra = false;
        injector->setOptions(changed);
        QVERIFY(!injector->getOptions().stereo);
        injector->injectNextFrame();
        QCOMPARE(harness.sent.size(), 2);
        const QByteArray& first = harness.sent[0];
        const QByteArray& second = harness.sent[1];
        QCOMPARE(first.mid(2, 4), QByteArray(4, '\0'));
        QCOMPARE(first.mid(6, 16), injector->getStreamID().toRfc4122());
        QCOMPARE(int(first[22]), 0);
        QCOMPARE(floatAt(first, 24), 1.0f);
        QCOMPARE(uint8_t(first[84]), packGainToByte(1.0f));
        QCOMPARE(floatAt(second, 24), 4.0f);
        QCOMPARE(floatAt(second, 44), 1.0f); // orientation's z
        QCOMPARE(uint8_t(second[84]), uint8_t(207));
        QCOMPARE(floatAt(second, 52), 1.0f); // the position the packet was built with
        QCOMPARE(int(second[85]), 1);
        QCOMPARE(second.size(), 86 + 480);
        QVERIFY(injector->getLoudness() > 0.0f);
    }

    // Frames without a mixer are dropped and not numbered; a refused injector has no network path.
    void withoutMixerOrSchedule() {
        Harness harness;
        harness.mixerKnown = false;
        auto injector = AudioInjectorPointer::create(numberedBlock(2400), AudioInjectorOptions());
        QVERIFY(injector->inject(accepting()));
        injector->injectNextFrame();
        QVERIFY(harness.sent.isEmpty());
        harness.mixerKnown = true;
        injector->injectNextFrame();
        QCOMPARE(qFromLittleEndian<uint16_t>(harness.sent.last().constData()), uint16_t(0));
        injector->sendStopInjectorPacket();
        QCOMPARE(harness.sent.last(), injector->getStreamID().toRfc4122());

        auto refused = AudioInjectorPointer::create(numberedBlock(2400), AudioInjectorOptions());
        QSignalSpy finished(refused.data(), &AudioInjector::finished);
        QVERIFY(!refused->inject([](const AudioInjectorPointer&) { return false; }));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(refused->injectNextFrame(), int64_t(-1));

        // An empty block with a start offset has nothing to divide by: it simply sends nothing.
        AudioInjectorOptions offset;
        offset.secondOffset = 0.5f;
        auto empty = AudioInjectorPointer::create(AudioData::create(0, 1, nullptr), offset);
        QVERIFY(empty->inject(accepting()));
        QCOMPARE(empty->injectNextFrame(), int64_t(-1));
        QVERIFY(empty->isPlaying());
        empty->finish();
        QVERIFY(!empty->isPlaying());
    }

    // The local path: handed to the local output with a device from the start offset; a local-only
    // injector sends nothing and finishes when its device is done.
    void localPath() {
        Harness harness;
        FakeAudioInterface audioInterface;
        AudioInjector::setLocalAudioInterface(&audioInterface);
        AudioInjectorOptions options;
        options.localOnly = true;
        options.secondOffset = 0.01f;
        auto injector = AudioInjectorPointer::create(numberedBlock(2400), options);
        QSignalSpy finished(injector.data(), &AudioInjector::finished);
        QVERIFY(injector->inject([](const AudioInjectorPointer&) {
            qFatal("a local-only injector is never scheduled");
            return false;
        }));
        QCOMPARE(audioInterface.added.size(), 1);
        QCOMPARE(audioInterface.added[0].data(), static_cast<AudioLocalInjector*>(injector.data()));
        QVERIFY(injector->getLocalBuffer());
        const QByteArray first = injector->getLocalBuffer()->read(2);
        QCOMPARE(qFromLittleEndian<int16_t>(first.constData()), int16_t(240));
        QCOMPARE(finished.count(), 0);
        injector->finishLocalInjection();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!injector->getLocalBuffer());
        QVERIFY(harness.sent.isEmpty());
        QCOMPARE(injector->getLoudness(), 0.0f);

        // With the network path as well, both must end; the loopback flag follows the output.
        options.localOnly = false;
        auto both = AudioInjectorPointer::create(numberedBlock(240), options);
        QSignalSpy bothFinished(both.data(), &AudioInjector::finished);
        QVERIFY(both->inject(accepting()));
        QCOMPARE(both->injectNextFrame(), int64_t(-1));
        QCOMPARE(int(harness.sent.last()[23]), 1);
        QCOMPARE(bothFinished.count(), 0);
        both->finishLocalInjection();
        QCOMPARE(bothFinished.count(), 1);
        audioInterface.loopback = false;
        QVERIFY(both->inject(accepting()));
        both->injectNextFrame();
        QCOMPARE(int(harness.sent.last()[23]), 0);
        AudioInjector::setLocalAudioInterface(nullptr);
    }
};

ZORB_TEST_MAIN(AudioInjectorTests)
#include "AudioInjectorTests.moc"
