// The injector thread: its limit, the order and pacing of what it sends, wakes for calls from
// other threads, restarts of finished injectors, pitch shifting and shutdown.

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <cmath>

#include <AudioInjectorLocalBuffer.h>
#include <AudioInjectorManager.h>

#include "FakeAudioInterface.h"
#include "InjectorFixtures.h"
#include "TestHome.h"

using namespace injector_test;

namespace {

// Runs the call on a thread of its own, as a script would.
template <typename Call>
void fromOtherThread(Call call) {
    QThread* thread = QThread::create(call);
    thread->start();
    QVERIFY(thread->wait(5000));
    delete thread;
}

} // namespace

class AudioInjectorManagerTests : public QObject {
    Q_OBJECT
private slots:
    void init() { AudioInjector::setLocalAudioInterface(nullptr); }
    void cleanup() { AudioInjector::setLocalAudioInterface(nullptr); }

    // Each sound's frames go out in order, numbered from 0, followed by one stop packet; the
    // finished injectors leave the schedule.
    void framesInOrderThenStop() {
        CapturedMixer mixer;
        AudioInjectorManager manager;
        QCOMPARE(manager.injectorThread()->objectName(), QString("Audio Injector Thread"));
        QVector<AudioInjectorPointer> injectors;
        for (int frames : {1000, 2000, 300}) {
            injectors << manager.playSound(readySound(frames), AudioInjectorOptions());
            QVERIFY(injectors.last());
        }
        for (const AudioInjectorPointer& injector : injectors) {
            QTRY_VERIFY_WITH_TIMEOUT(!injector->isPlaying(), 5000);
        }
        QTRY_COMPARE(manager.injectorCount(), 0);
        const QList<int> expectedFrames{5, 9, 2};
        for (int i = 0; i < injectors.size(); ++i) {
            const QVector<SentPacket> packets = mixer.sentFor(injectors[i]->getStreamID());
            QCOMPARE(packets.size(), expectedFrames[i] + 1);
            for (int n = 0; n < expectedFrames[i]; ++n) {
                QCOMPARE(packets[n].type, PacketType::InjectAudio);
                QCOMPARE(qFromLittleEndian<uint16_t>(packets[n].payload.constData()), uint16_t(n));
            }
            QCOMPARE(packets.last().type, PacketType::StopInjector);
        }
    }

    // The forty-first scheduled injector is refused: returned, finished on its network side, silent.
    void fortyFirstIsRefused() {
        CapturedMixer mixer;
        AudioInjectorManager manager;
        AudioInjectorOptions looping;
        looping.loop = true;
        QVector<AudioInjectorPointer> playing;
        for (int i = 0; i < AudioInjectorManager::MAX_INJECTORS; ++i) {
            playing << manager.playSound(readySound(480), looping);
        }
        QCOMPARE(manager.injectorCount(), AudioInjectorManager::MAX_INJECTORS);
        QTest::ignoreMessage(QtDebugMsg, "AudioInjectorManager::threadInjector could not thread AudioInjector - at "
                                         "max of 40 current audio injectors.");
        const AudioInjectorPointer refused = manager.playSound(readySound(480), looping);
        QVERIFY(refused);
        QVERIFY(refused->stateHas(AudioInjector::NetworkInjectionFinished));
        // Every admitted one sends; the refused one never does.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(playing.begin(), playing.end(),
                                             [&](const AudioInjectorPointer& injector) {
                                                 return mixer.sentFor(injector->getStreamID()).size() >= 2;
                                             }),
                                 5000);
        QVERIFY(mixer.sentFor(refused->getStreamID()).isEmpty());
        QCOMPARE(manager.injectorCount(), AudioInjectorManager::MAX_INJECTORS);

        // Stopping one makes room again.
        manager.stop(playing.first());
        QTRY_COMPARE(manager.injectorCount(), AudioInjectorManager::MAX_INJECTORS - 1);
        QVERIFY(!playing.first()->isPlaying());
    }

    // With nothing scheduled the loop sleeps: a stop queued from another thread still takes effect.
    void stopFromAnotherThreadWakesTheLoop() {
        // Counted where the injector thread emits it (a QSignalSpy's list would race with this
        // thread), and declared first so that it outlives the injector.
        QAtomicInt finished;
        FakeAudioInterface audioInterface;
        AudioInjector::setLocalAudioInterface(&audioInterface);
        AudioInjectorManager manager;
        AudioInjectorOptions options;
        options.localOnly = true;
        options.loop = true;
        const AudioInjectorPointer injector = manager.playSound(readySound(4800), options);
        QVERIFY(injector);
        QCOMPARE(manager.injectorCount(), 0);
        QCOMPARE(audioInterface.added.size(), 1);
        connect(
            injector.data(), &AudioInjector::finished, injector.data(), [&finished] { finished.fetchAndAddOrdered(1); },
            Qt::DirectConnection);
        // Give the loop time to settle into its unlimited wait.
        QTest::qWait(50);
        fromOtherThread([&] { manager.stop(injector); });
        QTRY_VERIFY_WITH_TIMEOUT(!injector->isPlaying(), 2000);
        QTRY_COMPARE(finished.loadAcquire(), 1);
        // The buffer goes just after the signal, on the injector thread.
        QTRY_VERIFY(!injector->getLocalBuffer());
        QCOMPARE(finished.loadAcquire(), 1);
    }

    // The audio client ends a local sound from its own thread and may hold the last reference:
    // the end reaches an idle injector thread, and the injector is deleted there.
    void localEndFromTheAudioClient() {
        FakeAudioInterface audioInterface;
        AudioInjector::setLocalAudioInterface(&audioInterface);
        AudioInjectorManager manager;
        AudioInjectorOptions options;
        options.localOnly = true;
        QAtomicPointer<QThread> deletedOn;
        QAtomicInt finished;
        {
            const AudioInjectorPointer injector = manager.playSound(readySound(480), options);
            QVERIFY(injector);
            connect(
                injector.data(), &AudioInjector::finished, injector.data(), [&finished] { finished.storeRelease(1); },
                Qt::DirectConnection);
            connect(
                injector.data(), &QObject::destroyed, injector.data(),
                [&deletedOn] { deletedOn.storeRelease(QThread::currentThread()); }, Qt::DirectConnection);
        }
        QCOMPARE(audioInterface.added.size(), 1);
        QTest::qWait(50);
        fromOtherThread([&] {
            audioInterface.added[0]->finishLocalInjection();
            audioInterface.added.clear();
        });
        QTRY_VERIFY(finished.loadAcquire());
        QTRY_VERIFY(deletedOn.loadAcquire());
        QCOMPARE(deletedOn.loadAcquire(), manager.injectorThread());
    }

    // A finished injector restarted with new options goes back into the schedule as a new entry.
    void restartAfterTheEnd() {
        CapturedMixer mixer;
        AudioInjectorManager manager;
        const AudioInjectorPointer injector = manager.playSound(readySound(480), AudioInjectorOptions());
        QTRY_VERIFY_WITH_TIMEOUT(!injector->isPlaying(), 2000);
        QTRY_COMPARE(manager.injectorCount(), 0);
        AudioInjectorOptions looping;
        looping.loop = true;
        looping.volume = 0.5f;
        fromOtherThread([&] { manager.setOptionsAndRestart(injector, looping); });
        QTRY_COMPARE(manager.injectorCount(), 1);
        QVERIFY(manager.isPlaying(injector));
        QCOMPARE(manager.getOptions(injector).volume, 0.5f);
        QTRY_VERIFY(mixer.sentFor(injector->getStreamID()).size() >= 4);
        manager.stop(injector);
        QTRY_COMPARE(manager.injectorCount(), 0);

        // Null injectors are ignored everywhere.
        manager.stop({});
        manager.restart({});
        manager.setOptions({}, looping);
        QCOMPARE(manager.getOptions({}).volume, 1.0f);
        QCOMPARE(manager.getLoudness({}), 0.0f);
        QVERIFY(!manager.isPlaying({}));
    }

    // The audio client may let go of a local sound after the manager and its thread are gone: the
    // injector and its local device are still freed.
    void localSoundOutlivesTheManager() {
        FakeAudioInterface audioInterface;
        AudioInjector::setLocalAudioInterface(&audioInterface);
        QPointer<AudioInjectorLocalBuffer> device;
        QWeakPointer<AudioInjector> weak;
        {
            AudioInjectorManager manager;
            AudioInjectorOptions options;
            options.localOnly = true;
            options.loop = true;
            const AudioInjectorPointer injector = manager.playSound(readySound(4800), options);
            QVERIFY(injector && injector->getLocalBuffer());
            QCOMPARE(audioInterface.added.size(), 1);
            device = injector->getLocalBuffer().data();
            weak = injector;
        }
        AudioInjector::setLocalAudioInterface(nullptr);
        QVERIFY(device);
        audioInterface.added.clear();
        QVERIFY(weak.isNull());
        QVERIFY(device.isNull());
    }

    // Stopped and restarted before the loop next reaches it (both calls in one batch of queued
    // calls), the injector keeps one place in the schedule: one frame each 10 ms, one stop at the end.
    void stopAndRestartBeforeTheLoopDropsIt() {
        CapturedMixer mixer;
        AudioInjectorManager manager;
        AudioInjectorOptions looping;
        looping.loop = true;
        const AudioInjectorPointer injector = manager.playSound(readySound(480), looping);
        QTRY_VERIFY(mixer.sentFor(injector->getStreamID()).size() >= 2);
        QVERIFY(QMetaObject::invokeMethod(
            &manager,
            [&] {
                manager.stop(injector);
                manager.restart(injector);
            },
            Qt::BlockingQueuedConnection));
        QVERIFY(manager.isPlaying(injector));
        QCOMPARE(manager.injectorCount(), 1);

        manager.stop(injector);
        QTRY_COMPARE(manager.injectorCount(), 0);
        const QVector<SentPacket> packets = mixer.sentFor(injector->getStreamID());
        QCOMPARE(packets.last().type, PacketType::StopInjector);
        QCOMPARE(packets[packets.size() - 2].type, PacketType::InjectAudio);
    }

    // Pitch resamples once: the block's length scales by 1 / clamp(pitch, 1/16, 16); anything not
    // finite plays the block as it is.
    void pitch_data() {
        QTest::addColumn<float>("pitch");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("lengthFactor");
        QTest::newRow("unchanged") << 1.0f << 1 << 1.0;
        QTest::newRow("octave up") << 2.0f << 1 << 0.5;
        QTest::newRow("stereo octave down") << 0.5f << 2 << 2.0;
        QTest::newRow("too low clamps") << 0.01f << 1 << 16.0;
        QTest::newRow("too high clamps") << 100.0f << 1 << 1.0 / 16;
        QTest::newRow("NaN") << std::nanf("") << 1 << 1.0;
        QTest::newRow("infinite") << INFINITY << 2 << 1.0;
    }
    void pitch() {
        QFETCH(float, pitch);
        QFETCH(int, channels);
        QFETCH(double, lengthFactor);
        AudioInjectorManager manager;
        const SharedSoundPointer sound = readySound(24000, channels);
        AudioInjectorOptions options;
        options.pitch = pitch;
        options.localOnly = true;
        const AudioInjectorPointer injector = manager.playSound(sound, options);
        QVERIFY(injector);
        const AudioDataPointer played = injector->getAudioData();
        QCOMPARE(played->getNumChannels(), uint32_t(channels));
        const double frames = double(played->getNumFrames());
        QVERIFY2(std::abs(frames - 24000 * lengthFactor) <= 24000 * lengthFactor * 0.01 + 2,
                 qPrintable(QString::number(frames)));
        if (lengthFactor == 1.0) {
            QCOMPARE(played, sound->getAudioData());
        }
    }

    // Slowing a long sound down would allocate without bound: the copy stops at ten minutes.
    void pitchCopyIsCapped() {
        AudioInjectorManager manager;
        AudioInjectorOptions options;
        options.pitch = 0.0625f;
        options.localOnly = true;
        const AudioInjectorPointer injector = manager.playSound(block(40 * 24000), options);
        QVERIFY(injector);
        const int64_t frames = injector->getAudioData()->getNumFrames();
        QVERIFY2(frames <= AudioInjectorManager::MAX_SHIFTED_FRAMES, qPrintable(QString::number(frames)));
        QVERIFY(frames > AudioInjectorManager::MAX_SHIFTED_FRAMES - 24000);
    }

    // Shutdown finishes what is scheduled, and the thread ends.
    void shutdownFinishesScheduled() {
        CapturedMixer mixer;
        auto manager = std::make_unique<AudioInjectorManager>();
        AudioInjectorOptions looping;
        looping.loop = true;
        const AudioInjectorPointer injector = manager->playSound(readySound(480), looping);
        QTRY_VERIFY(!mixer.sentFor(injector->getStreamID()).isEmpty());
        QPointer<QThread> thread = manager->injectorThread();
        manager.reset();
        QVERIFY(!injector->isPlaying());
        QVERIFY(thread.isNull());
    }
};

ZORB_TEST_MAIN(AudioInjectorManagerTests)
#include "AudioInjectorManagerTests.moc"
