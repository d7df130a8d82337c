// The audio client on real devices of a private sound server: listing, defaults, switching and a
// device going away while in use.

#include <QtTest/QtTest>

#include <cmath>
#include <memory>

#include <QtMultimedia/QAudioInput>

#include <AudioClient.h>
#include <AudioDevicesPlatform.h>
#include <AudioInjectorManager.h>
#include <ZorbAudioDeviceInfo.h>

#include "DeviceFormat.h"
#include "MixerFixtures.h"
#include "PrivateSoundServer.h"
#include "TestHome.h"

using zorb::test::PrivateSoundServer;

namespace {

QStringList names(const QList<ZorbAudioDeviceInfo>& devices) {
    QStringList result;
    for (const ZorbAudioDeviceInfo& device : devices) {
        result << device.deviceName();
    }
    return result;
}

// Sign changes in a frame: about 8.8 for 440 Hz over 10 ms, whatever the device's own rate.
int zeroCrossings(const QByteArray& frame) {
    const auto* samples = reinterpret_cast<const int16_t*>(frame.constData());
    int crossings = 0;
    for (int i = 1; i < frame.size() / 2; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return crossings;
}

// Power of one frequency in 16-bit mono samples, relative to a full-scale sine (Goertzel).
double tonePower(const int16_t* samples, int count, double frequency, int rate) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double previous = 0.0, beforePrevious = 0.0;
    for (int i = 0; i < count; ++i) {
        const double current = samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return power / (double(count) * count / 4.0);
}

// Records what a sink plays from its monitor, at 48 kHz mono, as a listener in the room would.
class MonitorRecorder {
public:
    static constexpr int RATE = 48000;
    explicit MonitorRecorder(const QString& source) {
        for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
            if (device.deviceName() == source) {
                _input = std::make_unique<QAudioInput>(device, deviceFormat(RATE, 1));
                _input->setBufferSize(RATE / 50 * 2);
                QIODevice* stream = _input->start();
                if (stream) {
                    QObject::connect(stream, &QIODevice::readyRead, [this, stream] { _recorded += stream->readAll(); });
                }
            }
        }
    }
    bool isRecording() const { return _input && _input->state() != QAudio::StoppedState; }
    // The tone's power over the last `ms` recorded, 0 before that much is there.
    double lastPower(double frequency, int ms = 200) const {
        const int count = RATE * ms / 1000;
        if (_recorded.size() / 2 < count) {
            return 0.0;
        }
        const auto* samples = reinterpret_cast<const int16_t*>(_recorded.constData()) + _recorded.size() / 2 - count;
        return tonePower(samples, count, frequency, RATE);
    }
    // Whether at least three in four 20 ms blocks of the last `ms` carry the tone: a loaded machine
    // may starve the device now and then, a dropped sound leaves every block empty.
    bool heardThroughout(double frequency, double minimum, int ms) const {
        const int block = RATE / 50;
        const int blocks = ms / 20;
        if (_recorded.size() / 2 < block * blocks) {
            return false;
        }
        const auto* end = reinterpret_cast<const int16_t*>(_recorded.constData()) + _recorded.size() / 2;
        int heard = 0;
        for (int i = 1; i <= blocks; ++i) {
            heard += tonePower(end - i * block, block, frequency, RATE) >= minimum;
        }
        return heard * 4 >= blocks * 3;
    }
    void clear() { _recorded.clear(); }

private:
    std::unique_ptr<QAudioInput> _input;
    QByteArray _recorded;
};

// A looping tone as a mono block at the network rate.
AudioDataPointer toneBlock(double frequency, int frames, int16_t amplitude) {
    std::vector<int16_t> samples(size_t(frames), 0);
    for (int i = 0; i < frames; ++i) {
        samples[size_t(i)] = int16_t(amplitude * std::sin(2.0 * M_PI * frequency * i / 24000.0));
    }
    return AudioData::create(uint32_t(frames), 1, samples.data());
}

// The microphone packet's audio: after the sequence, the codec name, the stereo flag and 13 floats.
QByteArray micAudio(const QByteArray& payload) {
    const uint32_t nameLength = qFromLittleEndian<uint32_t>(payload.constData() + 2);
    return payload.mid(int(2 + 4 + nameLength + 1 + 13 * 4));
}

} // namespace

class AudioDeviceTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void listsDevicesWithDefaultFirst_data();
    void listsDevicesWithDefaultFirst();
    void switchesOutputBetweenSinks();
    void capturesTheRoomTone();
    void unknownInputFallsBackToDummy();
    void deviceVanishingInUse_data();
    void deviceVanishingInUse();
    void outputSwitchedWhilePlaying();
    void inputSwitchedWhileSending();

private:
    std::unique_ptr<PrivateSoundServer> _server;
};

void AudioDeviceTests::initTestCase() {
    _server = std::make_unique<PrivateSoundServer>();
    if (!_server->isRunning()) {
        QSKIP(qPrintable("no private sound server: " + _server->error()));
    }
}

void AudioDeviceTests::listsDevicesWithDefaultFirst_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("setDefault");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("other");

    QTest::newRow("output") << int(QAudio::AudioOutput) << "set-default-sink"
                            << "speakers_a"
                            << "speakers_b";
    QTest::newRow("output, default changed") << int(QAudio::AudioOutput) << "set-default-sink"
                                             << "speakers_b"
                                             << "speakers_a";
    QTest::newRow("input") << int(QAudio::AudioInput) << "set-default-source"
                           << "room.monitor"
                           << "speakers_a.monitor";
    QTest::newRow("input, default changed") << int(QAudio::AudioInput) << "set-default-source"
                                            << "speakers_b.monitor"
                                            << "room.monitor";
}

void AudioDeviceTests::listsDevicesWithDefaultFirst() {
    QFETCH(int, mode);
    QFETCH(QString, setDefault);
    QFETCH(QString, device);
    QFETCH(QString, other);
    const auto audioMode = QAudio::Mode(mode);
    QVERIFY(_server->pactl({setDefault, device}).has_value());

    QTRY_COMPARE_WITH_TIMEOUT(defaultDeviceName(audioMode), device, 5000);
    const QList<ZorbAudioDeviceInfo> devices = getAvailableDevices(audioMode, QString());
    QVERIFY(!devices.isEmpty());
    QVERIFY(devices.front().isDefault());
    QCOMPARE(devices.front().deviceName(), device);
    QCOMPARE(devices.front().getDeviceType(), ZorbAudioDeviceInfo::DeviceType::Desktop);
    const QStringList listed = names(devices.mid(1));
    QCOMPARE(listed.count(device), 1);
    QCOMPARE(listed.count(other), 1);
    for (const ZorbAudioDeviceInfo& record : devices.mid(1)) {
        QVERIFY(!record.isDefault());
        QVERIFY(!record.deviceName().trimmed().isEmpty());
    }

    // "default" and a device's own name pick different records of the same device.
    const ZorbAudioDeviceInfo byDefault = ZorbAudioDeviceInfo::findDevice(audioMode, "default", QString(), false);
    const ZorbAudioDeviceInfo byName = ZorbAudioDeviceInfo::findDevice(audioMode, device, QString(), false);
    QVERIFY(byDefault.isDefault());
    QVERIFY(!byName.isDefault());
    QCOMPARE(byDefault.getDevice(), byName.getDevice());

    _server->pactl({"set-default-sink", "speakers_a"});
    _server->pactl({"set-default-source", "room.monitor"});
}

void AudioDeviceTests::switchesOutputBetweenSinks() {
    AudioClient client;
    QSignalSpy changed(&client, &AudioClient::deviceChanged);

    for (const QString sink : {"speakers_b", "speakers_a"}) {
        changed.clear();
        QVERIFY(client.switchAudioDevice(QAudio::AudioOutput, sink, false));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.front().at(1).value<ZorbAudioDeviceInfo>().deviceName(), sink);
        // One playing stream, on that sink only: the earlier one is gone.
        QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("sink-inputs"), QStringList{sink}, 5000);
        QVERIFY(client.getOutputFormat().sampleRate() > 0);
    }

    // An empty record closes the output.
    QVERIFY(!client.switchAudioDevice(QAudio::AudioOutput));
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("sink-inputs"), QStringList{}, 5000);
    client.stop();
}

void AudioDeviceTests::capturesTheRoomTone() {
    AudioClient client;
    QSignalSpy frames(&client, &AudioClient::inputReceived);
    QVERIFY(client.switchAudioDevice(QAudio::AudioInput, "room.monitor", false));
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("source-outputs"), QStringList{"room.monitor"}, 5000);
    // The capture asks for frame-sized blocks: left alone the server batches two seconds.
    const qint64 latencyUs = _server->configuredSourceLatencyUs("room.monitor");
    QVERIFY2(latencyUs > 0 && latencyUs <= 20000, qPrintable(QString::number(latencyUs)));

    // Half a second of paced capture arrives as network frames of 240 samples carrying the tone.
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 50, 5000);
    const QByteArray last = frames.back().front().toByteArray();
    QCOMPARE(last.size(), AudioClient::NETWORK_FRAME_BYTES_MONO);
    QVERIFY2(qAbs(zeroCrossings(last) - 9) <= 2, qPrintable(QString::number(zeroCrossings(last))));
    QVERIFY(client.getLastInputLoudness() > 100.0f);

    client.stop();
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("source-outputs"), QStringList{}, 5000);
}

void AudioDeviceTests::unknownInputFallsBackToDummy() {
    AudioClient client;
    QSignalSpy changed(&client, &AudioClient::deviceChanged);
    QSignalSpy frames(&client, &AudioClient::inputReceived);
    QVERIFY(!client.switchAudioDevice(QAudio::AudioInput, "no_such_mic", false));
    QCOMPARE(changed.size(), 1);
    QVERIFY(changed.front().at(1).value<ZorbAudioDeviceInfo>().getDevice().isNull());
    // The dummy input keeps the client sending silent frames every 10 ms.
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 5, 5000);
    QCOMPARE(frames.back().front().toByteArray(), QByteArray(AudioClient::NETWORK_FRAME_BYTES_MONO, '\0'));
    QCOMPARE(_server->streamDevices("source-outputs"), QStringList{});
    client.stop();
}

void AudioDeviceTests::deviceVanishingInUse_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("streams");

    QTest::newRow("output") << int(QAudio::AudioOutput) << "module-null-sink"
                            << "sink_name=speakers_usb rate=44100"
                            << "speakers_usb"
                            << "sink-inputs";
    QTest::newRow("input") << int(QAudio::AudioInput) << "module-null-sink"
                           << "sink_name=usb_headset rate=44100"
                           << "usb_headset.monitor"
                           << "source-outputs";
}

void AudioDeviceTests::deviceVanishingInUse() {
    QFETCH(int, mode);
    QFETCH(QString, module);
    QFETCH(QString, arguments);
    QFETCH(QString, device);
    QFETCH(QString, streams);
    const auto audioMode = QAudio::Mode(mode);

    const int index = _server->loadModule(module, arguments);
    QVERIFY(index >= 0);
    AudioClient client;
    // The check runs on a pool thread: its lists are taken on this one.
    QList<QAudio::Mode> modes;
    QList<QStringList> published;
    connect(
        &client, &AudioClient::devicesChanged, this,
        [&](QAudio::Mode listMode, const QList<ZorbAudioDeviceInfo>& devices) {
            modes << listMode;
            published << names(devices);
        },
        Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(names(getAvailableDevices(audioMode, QString())).contains(device), 5000);
    QVERIFY(client.switchAudioDevice(audioMode, device, false));
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices(streams), QStringList{device}, 5000);

    modes.clear();
    published.clear();
    QVERIFY(_server->unloadModule(index));
    auto publishedWithout = [&] {
        for (int i = 0; i < modes.size(); ++i) {
            if (modes[i] == audioMode && !published[i].contains(device)) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(publishedWithout(), 10000);

    // The name selects nothing now; the default still opens and the client keeps working.
    QVERIFY(ZorbAudioDeviceInfo::findDevice(audioMode, device, QString(), false).getDevice().isNull());
    QVERIFY(client.switchAudioDevice(audioMode, "default", false));
    const QString fallback = audioMode == QAudio::AudioOutput ? "speakers_a" : "room.monitor";
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices(streams), QStringList{fallback}, 5000);
    client.stop();
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices(streams), QStringList{}, 5000);
}

void AudioDeviceTests::outputSwitchedWhilePlaying() {
    MonitorRecorder onA("speakers_a.monitor");
    MonitorRecorder onB("speakers_b.monitor");
    QVERIFY(onA.isRecording() && onB.isRecording());

    FakeMixer mixer;
    AudioClient client;
    client.setMixerRoute(mixer.route());
    QVERIFY(client.switchAudioDevice(QAudio::AudioOutput, "speakers_a", false));
    AudioInjector::setLocalAudioInterface(&client);
    AudioInjectorManager manager;
    AudioInjectorOptions options;
    options.loop = true;
    options.localOnly = true;
    options.volume = 0.25f;
    const AudioInjectorPointer injector = manager.playSound(toneBlock(1000.0, 2400, 32000), options);
    QVERIFY(injector);

    // The mixer's stream: a 440 Hz stereo tone, one frame each 10 ms.
    uint16_t sequence = 0;
    double phase = 0.0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        QByteArray frame(AudioClient::NETWORK_FRAME_BYTES_STEREO, '\0');
        auto* samples = reinterpret_cast<int16_t*>(frame.data());
        for (int i = 0; i < AudioClient::NETWORK_FRAME_SAMPLES_PER_CHANNEL; ++i, phase += 1.0) {
            samples[2 * i] = samples[2 * i + 1] = int16_t(8000 * std::sin(2.0 * M_PI * 440.0 * phase / 24000.0));
        }
        client.handleAudioDataPacket(
            shared(message(PacketType::MixedAudio, le16(sequence++) + codecName("pcm") + frame)), mixer.node);
    });
    feed.start(10);

    constexpr double HEARD = 1e-3;
    QTRY_VERIFY_WITH_TIMEOUT(onA.lastPower(440.0) > HEARD && onA.lastPower(1000.0) > HEARD, 10000);
    QVERIFY(onB.lastPower(440.0) < HEARD / 100);

    // Switched while both play: the new sink hears both without a gap once it runs, the old one
    // falls silent, and neither the injector nor the stream is dropped.
    QVERIFY(client.switchAudioDevice(QAudio::AudioOutput, "speakers_b", false));
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("sink-inputs"), QStringList{"speakers_b"}, 5000);
    onB.clear();
    QTRY_VERIFY_WITH_TIMEOUT(onB.heardThroughout(440.0, HEARD / 4, 300) && onB.heardThroughout(1000.0, HEARD / 4, 300),
                             10000);
    onA.clear();
    QTRY_VERIFY_WITH_TIMEOUT(onA.lastPower(440.0) < HEARD / 100 && onA.lastPower(1000.0) < HEARD / 100, 5000);
    QVERIFY(injector->isPlaying());
    QCOMPARE(client.localInjectorCount(), 1);
    const auto& received = client.getReceivedAudioStream().getSequenceStats();
    QCOMPARE(received.getLastReceivedSequence(), uint16_t(sequence - 1));
    QVERIFY(received.getMissingSet().empty());

    feed.stop();
    manager.stop(injector);
    QTRY_COMPARE_WITH_TIMEOUT(client.localInjectorCount(), 0, 5000);
    client.stop();
    AudioInjector::setLocalAudioInterface(nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("sink-inputs"), QStringList{}, 5000);
}

void AudioDeviceTests::inputSwitchedWhileSending() {
    // A second microphone: a 1000 Hz tone, kept running in small blocks as the room is.
    QVector<int> modules{_server->loadModule("module-null-sink", "sink_name=desk rate=48000")};
    modules << _server->loadModule("module-sine", "sink=desk frequency=1000")
            << _server->loadModule("module-loopback", "source=speakers_a.monitor sink=desk latency_msec=10");
    QVERIFY(!modules.contains(-1));

    FakeMixer mixer;
    AudioClient client;
    client.setMixerRoute(mixer.route());
    client.setNoiseReduction(false);
    auto crossingsOfLast = [&] {
        return mixer.sent.isEmpty() ? -1 : zeroCrossings(micAudio(mixer.sent.back().payload));
    };
    QVERIFY(client.switchAudioDevice(QAudio::AudioInput, "room.monitor", false));
    QTRY_VERIFY_WITH_TIMEOUT(mixer.sent.size() >= 20 && qAbs(crossingsOfLast() - 9) <= 2, 10000);

    // Switched while sending: the frames carry the new tone and keep their numbering.
    QTRY_VERIFY_WITH_TIMEOUT(names(getAvailableDevices(QAudio::AudioInput, QString())).contains("desk.monitor"), 5000);
    QVERIFY(client.switchAudioDevice(QAudio::AudioInput, "desk.monitor", false));
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("source-outputs"), QStringList{"desk.monitor"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(crossingsOfLast() - 20) <= 2, 10000);
    const int afterSwitch = mixer.sent.size();
    QTRY_VERIFY_WITH_TIMEOUT(mixer.sent.size() >= afterSwitch + 20, 5000);
    for (int i = 0; i < mixer.sent.size(); ++i) {
        const SentPacket& packet = mixer.sent[i];
        QCOMPARE(packet.type, PacketType::MicrophoneAudioNoEcho);
        QCOMPARE(qFromLittleEndian<uint16_t>(packet.payload.constData()), uint16_t(i));
        QCOMPARE(micAudio(packet.payload).size(), AudioClient::NETWORK_FRAME_BYTES_MONO);
    }
    QVERIFY(qAbs(crossingsOfLast() - 20) <= 2);

    client.stop();
    QTRY_COMPARE_WITH_TIMEOUT(_server->streamDevices("source-outputs"), QStringList{}, 5000);
    for (auto it = modules.crbegin(); it != modules.crend(); ++it) {
        QVERIFY(_server->unloadModule(*it));
    }
}

ZORB_TEST_MAIN(AudioDeviceTests)
#include "AudioDeviceTests.moc"
