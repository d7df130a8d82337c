// The audio client on real devices of a private sound server: listing, defaults, switching and a
// device going away while in use.

#include <QtTest/QtTest>

#include <memory>

#include <AudioClient.h>
#include <AudioDevicesPlatform.h>
#include <ZorbAudioDeviceInfo.h>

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

ZORB_TEST_MAIN(AudioDeviceTests)
#include "AudioDeviceTests.moc"
