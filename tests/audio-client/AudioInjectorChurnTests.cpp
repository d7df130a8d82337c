// Many injectors started, restarted, re-configured, stopped and dropped from several threads while
// the injector thread sends them and the audio client mixes them: what reaches the mixer and the
// speakers stays whole, and every injector is freed.

#include <QtTest/QtTest>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <AudioClient.h>
#include <AudioInjectorManager.h>

#include "../audio/InjectorFixtures.h"
#include "DeviceFormat.h"
#include "TestHome.h"

using namespace injector_test;

namespace {

AudioInjectorOptions randomOptions(std::mt19937& random) {
    AudioInjectorOptions options;
    options.loop = random() % 6 == 0;
    options.localOnly = random() % 4 == 0;
    options.stereo = random() % 2 == 0;
    options.hasPosition = random() % 2 == 0;
    options.position = glm::vec3(float(random() % 7) - 3.0f, 0.0f, 1.0f);
    options.volume = float(random() % 5) / 4.0f;
    options.pitch = random() % 5 == 0 ? 1.5f : 1.0f;
    return options;
}

} // namespace

class AudioInjectorChurnTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { AudioInjector::setLocalAudioInterface(nullptr); }
    void churnWhileSentAndMixed_data();
    void churnWhileSentAndMixed();
};

void AudioInjectorChurnTests::churnWhileSentAndMixed_data() {
    QTest::addColumn<int>("deviceRate");
    QTest::newRow("network rate") << 24000;
    QTest::newRow("resampled") << 48000;
}

void AudioInjectorChurnTests::churnWhileSentAndMixed() {
    QFETCH(int, deviceRate);
    constexpr int THREADS = 4;
    constexpr int STEPS = 250;
    const int periodSamples = deviceRate / 50; // 10 ms of stereo

    CapturedMixer mixer;
    auto client = std::make_unique<AudioClient>();
    client->initializeOutput(deviceFormat(deviceRate, 2), periodSamples);
    AudioInjector::setLocalAudioInterface(client.get());
    const std::vector<SharedSoundPointer> sounds{readySound(500), readySound(2400, 2), readySound(4800),
                                                 readySound(240)};

    QMutex madeMutex;
    QVector<QWeakPointer<AudioInjector>> made;
    {
        AudioInjectorManager manager;
        std::atomic<int> running{THREADS};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(1234u + unsigned(t));
                std::vector<AudioInjectorPointer> held;
                for (int step = 0; step < STEPS; ++step) {
                    const int action = int(random() % 8);
                    if (held.empty() || action < 3) {
                        const AudioInjectorOptions options = randomOptions(random);
                        AudioInjectorPointer injector = manager.playSound(sounds[random() % sounds.size()], options);
                        if (injector) {
                            QMutexLocker lock(&madeMutex);
                            made << injector.toWeakRef();
                            held.push_back(std::move(injector));
                        }
                        continue;
                    }
                    const size_t pick = random() % held.size();
                    const AudioInjectorPointer& injector = held[pick];
                    switch (action) {
                    case 3:
                        manager.restart(injector);
                        break;
                    case 4:
                        manager.setOptionsAndRestart(injector, randomOptions(random));
                        break;
                    case 5:
                        manager.stop(injector);
                        break;
                    case 6:
                        manager.setOptions(injector, randomOptions(random));
                        (void)manager.getLoudness(injector);
                        (void)manager.isPlaying(injector);
                        break;
                    default:
                        held.erase(held.begin() + long(pick));
                        break;
                    }
                    if (step % 8 == 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                --running;
            });
        }

        // The client's thread reads the speakers' share meanwhile, as its device does.
        AudioClient::AudioOutputIODevice device(*client);
        std::vector<int16_t> out(static_cast<size_t>(periodSamples));
        int loudReads = 0;
        while (running > 0) {
            const qint64 got = device.readData(reinterpret_cast<char*>(out.data()), qint64(out.size()) * 2);
            QCOMPARE(got, qint64(out.size()) * 2);
            loudReads += std::any_of(out.begin(), out.end(), [](int16_t sample) { return sample != 0; });
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QVERIFY(loudReads > 0);

        // Whatever still plays is stopped; every stream leaves the schedule.
        {
            QMutexLocker lock(&madeMutex);
            for (const QWeakPointer<AudioInjector>& weak : made) {
                if (const AudioInjectorPointer injector = weak.toStrongRef()) {
                    manager.stop(injector);
                }
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(manager.injectorCount(), 0, 5000);
        for (int i = 0; i < 20 && client->localInjectorCount() > 0; ++i) {
            device.readData(reinterpret_cast<char*>(out.data()), qint64(out.size()) * 2);
            QTest::qWait(5);
        }
        QCOMPARE(client->localInjectorCount(), 0);

        // Each stream's frames are numbered without gaps or repeats and its last packet is a stop.
        QHash<QUuid, QVector<SentPacket>> streams;
        for (const SentPacket& packet : mixer.sent()) {
            streams[packet.stream()] << packet;
        }
        QVERIFY(!streams.isEmpty());
        for (auto it = streams.cbegin(); it != streams.cend(); ++it) {
            int last = -1;
            for (const SentPacket& packet : it.value()) {
                if (packet.type != PacketType::InjectAudio) {
                    continue;
                }
                const int sequence = qFromLittleEndian<uint16_t>(packet.payload.constData());
                QVERIFY2(last < 0 || sequence == ((last + 1) & 0xFFFF),
                         qPrintable(QString("%1: %2 after %3").arg(it.key().toString()).arg(sequence).arg(last)));
                last = sequence;
            }
            QCOMPARE(it.value().last().type, PacketType::StopInjector);
        }
    }
    AudioInjector::setLocalAudioInterface(nullptr);
    client.reset();
    // The manager's thread is gone and so is the client: nothing holds an injector any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMutexLocker lock(&madeMutex);
    QVERIFY(!made.isEmpty());
    for (const QWeakPointer<AudioInjector>& weak : made) {
        QVERIFY(weak.isNull());
    }
}

ZORB_TEST_MAIN(AudioInjectorChurnTests)
#include "AudioInjectorChurnTests.moc"
