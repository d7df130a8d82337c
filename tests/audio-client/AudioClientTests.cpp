#include <QtCore/QBuffer>
#include <QtTest/QtTest>

#include <cstring>

#include <AmbisonicRenderer.h>
#include <AudioClient.h>
#include <AudioClientDsp.h>
#include <AudioInjector.h>
#include <AudioLocalInjector.h>
#include <HrtfRenderer.h>
#include <MixerPacketGuard.h>
#include <RegisteredMetaTypes.h>

#include "../shared/SettingsSandbox.h"
#include "DeviceFormat.h"
#include "FakeCodec.h"
#include "MixerFixtures.h"
#include "TestHome.h"

namespace {

QByteArray le32(uint32_t v) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(v, bytes.data());
    return bytes;
}

QByteArray f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return le32(bits);
}

QByteArray tone(int frames, int channels, int16_t amplitude) {
    QByteArray bytes(frames * channels * 2, '\0');
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[i * channels + c] = int16_t(amplitude * std::sin(i * 0.2));
        }
    }
    return bytes;
}

// An injector with a fixed number of local frames.
class LocalSource : public AudioLocalInjector {
public:
    explicit LocalSource(int frames, LocalInjectorMixOptions options = {}) : _left(frames), _options(options) {}
    bool hasLocalBuffer() const override { return true; }
    LocalInjectorMixOptions localMixOptions() const override { return _options; }
    qint64 readLocalSamples(char* data, qint64 maxBytes) override {
        if (_left == 0) {
            return 0;
        }
        --_left;
        auto* samples = reinterpret_cast<int16_t*>(data);
        for (qint64 i = 0; i < maxBytes / 2; ++i) {
            samples[i] = 8000;
        }
        return maxBytes;
    }
    void finishLocalInjection() override { finished = true; }
    HrtfRenderer& pointRenderer() override { return _hrtf; }
    AmbisonicRenderer& ambisonicRenderer() override { return _ambisonic; }
    bool finished{false};

private:
    int _left;
    LocalInjectorMixOptions _options;
    HrtfRenderer _hrtf;
    AmbisonicRenderer _ambisonic;
};

struct Fixture {
    Fixture() {
        client.setMixerRoute(mixer.route());
        client.setCodecPlugins({a, b});
        client.setClock([this] { return nowMs; });
    }
    void receive(void (AudioClient::*handler)(QSharedPointer<ReceivedMessage>, SharedNodePointer), PacketType type,
                 const QByteArray& payload) {
        (client.*handler)(shared(message(type, payload)), mixer.node);
    }
    QVector<PacketType> sentTypes() const {
        QVector<PacketType> types;
        for (const SentPacket& packet : mixer.sent) {
            types << packet.type;
        }
        return types;
    }

    FakeMixer mixer;
    std::shared_ptr<FakeCodec> a{std::make_shared<FakeCodec>("A")};
    std::shared_ptr<FakeCodec> b{std::make_shared<FakeCodec>("pcmu")};
    uint64_t nowMs{1'000'000};
    AudioClient client;
};

QVector<int16_t> read(AudioClient& client, int bytes) {
    QVector<int16_t> out(bytes / 2);
    AudioClient::AudioOutputIODevice device(client);
    const qint64 got = device.readData(reinterpret_cast<char*>(out.data()), bytes);
    out.resize(int(got / 2));
    return out;
}

} // namespace

class AudioClientTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { sandbox.begin(), sandbox.startStore(); }
    void cleanup() { sandbox.end(); }

    void settersSignalOnlyChanges();
    void outputBufferSize_data();
    void outputBufferSize();
    void retiredSettings();
    void negotiationAndSelection();
    void mixerPackets();
    void mixerReverbReachesTheOutput();
    void malformedPackets_data();
    void malformedPackets();
    void closingGateSendsOneAudioFrame();
    void capturedAudioIsCutIntoFrames();
    void clippingHolds();
    void outputBeforeAndAfterInitialization();
    void outputGainFades();
    void localInjectorsMixAndLeave();
    void injectorsRenderWithTheirOwnState_data();
    void injectorsRenderWithTheirOwnState();
    void loopbackWhen_data();
    void loopbackWhen();
    void loopbackFormats_data();
    void loopbackFormats();
    void starveDetection();
    void recordingNames_data();
    void recordingNames();

private:
    zorb::test::SettingsSandbox sandbox;
};

void AudioClientTests::initTestCase() {
    zorb::test::SettingsSandbox::setApplicationNames();
}

void AudioClientTests::settersSignalOnlyChanges() {
    Fixture f;
    AudioClient& c = f.client;
    QVERIFY(!c.isWarnWhenMutedEnabled());
    QSignalSpy mute(&c, &AudioClient::muteToggled);
    QSignalSpy threshold(&c, &AudioClient::noiseReductionThresholdChanged);
    QSignalSpy aec(&c, &AudioClient::acousticEchoCancellationChanged);
    c.setMuted(false);
    c.setMuted(true);
    c.setMuted(true);
    c.setMuted(false, false);
    QCOMPARE(mute.count(), 1);
    QVERIFY(!c.isMuted());
    c.setNoiseReductionThreshold(0.1f);
    c.setNoiseReductionThreshold(0.0f);
    c.setNoiseReductionThreshold(0.3f);
    QCOMPARE(threshold.count(), 2);
    QCOMPARE(threshold[0][0].toBool(), false);
    QCOMPARE(threshold[1][0].toBool(), true);
    c.setAcousticEchoCancellation(false);
    QCOMPARE(aec.count(), 1);
}

void AudioClientTests::outputBufferSize_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("persist");
    QTest::addColumn<int>("session");
    QTest::addColumn<int>("stored");
    QTest::newRow("0 is 1") << 0 << true << 1 << 1;
    QTest::newRow("25 is 20") << 25 << true << 20 << 20;
    QTest::newRow("7 kept for the session only") << 7 << false << 7 << 1;
}

void AudioClientTests::outputBufferSize() {
    QFETCH(int, asked);
    QFETCH(bool, persist);
    QFETCH(int, session);
    QFETCH(int, stored);
    {
        Fixture f;
        QCOMPARE(f.client.setOutputBufferSize(asked, persist), session);
        QCOMPARE(f.client.getSessionOutputBufferSizeFrames(), session);
    }
    QCOMPARE(Setting::Handle<int>("audioOutputBufferFrames", 1).get(), stored);
}

void AudioClientTests::retiredSettings() {
    Setting::Handle<int>("windowStarveThreshold", 0).set(3); // the old default: removed
    Setting::Handle<int>("maxFramesOverDesired", 0).set(12); // another value: kept, reported
    QTest::ignoreMessage(QtInfoMsg,
                         "[DEPRECATION NOTICE] maxFramesOverDesired(12) has been deprecated, and has no effect");
    { Fixture f; }
    QVERIFY(!sandbox.store()->value("windowStarveThreshold").isValid());
    QCOMPARE(sandbox.store()->value("maxFramesOverDesired").toInt(), 12);
    QVERIFY(!sandbox.store()->value("repetitionWithFade").isValid());
}

void AudioClientTests::negotiationAndSelection() {
    Fixture f;
    f.client.negotiateCodec();
    QCOMPARE(f.mixer.sent.size(), 1);
    QCOMPARE(f.mixer.sent[0].type, PacketType::NegotiateAudioFormat);
    QCOMPARE(f.mixer.sent[0].payload, QByteArray(1, 2) + codecName("A") + codecName("pcmu"));

    f.receive(&AudioClient::handleSelectedAudioFormat, PacketType::SelectedAudioFormat, codecName("pcmu"));
    QCOMPARE(f.client.getSelectedAudioFormat(), QString("pcmu"));
    QCOMPARE(f.b->encoders, 1);
    QCOMPARE(f.b->lastEncoderChannels, 1);
    QCOMPARE(f.client.getReceivedAudioStream().getCodecName(), QString("pcmu"));

    // The mixer switching codecs releases the old encoder; an unknown name leaves none.
    f.client.handleMismatchAudioFormat(f.mixer.node, "pcmu", "A");
    QCOMPARE(f.b->encoders, 0);
    QCOMPARE(f.a->encoders, 1);
    f.receive(&AudioClient::handleSelectedAudioFormat, PacketType::SelectedAudioFormat, codecName(""));
    QCOMPARE(f.a->encoders, 0);
    QVERIFY(!f.client.hasCodecEncoder());

    // A paused client negotiates again when the pause ends.
    f.client.setPaused(true);
    f.client.setPaused(false);
    QCOMPARE(f.sentTypes().count(PacketType::NegotiateAudioFormat), 2);
    f.mixer.present = false;
    f.client.negotiateCodec();
    QCOMPARE(f.mixer.sent.size(), 2);
}

void AudioClientTests::mixerPackets() {
    Fixture f;
    AudioClient& c = f.client;
    QSignalSpy muted(&c, &AudioClient::mutedByMixer);
    QSignalSpy toggled(&c, &AudioClient::muteToggled);
    f.receive(&AudioClient::handleNoisyMutePacket, PacketType::NoisyMute, {});
    f.receive(&AudioClient::handleNoisyMutePacket, PacketType::NoisyMute, {});
    QCOMPARE(muted.count(), 1);
    QCOMPARE(toggled.count(), 1);
    QVERIFY(c.isMuted());

    QSignalSpy environment(&c, &AudioClient::muteEnvironmentRequested);
    f.receive(&AudioClient::handleMuteEnvironmentPacket, PacketType::MuteEnvironment,
              f32(1) + f32(2) + f32(3) + f32(9));
    QCOMPARE(environment.count(), 1);
    QCOMPARE(environment[0][0].value<glm::vec3>(), glm::vec3(1, 2, 3));
    QCOMPARE(environment[0][1].toFloat(), 9.0f);

    f.receive(&AudioClient::handleAudioEnvironmentDataPacket, PacketType::AudioEnvironment,
              QByteArray(1, char(0x80)) + f32(1.5f) + f32(40));
    QVERIFY(c.getReceivedAudioStream().hasReverb());
    QCOMPARE(c.getReceivedAudioStream().getRevebTime(), 1.5f);
    f.receive(&AudioClient::handleAudioEnvironmentDataPacket, PacketType::AudioEnvironment, QByteArray(1, 1));
    QVERIFY(!c.getReceivedAudioStream().hasReverb());

    c.setPositionGetter([] { return glm::vec3(4, 5, 6); });
    c.sendMuteEnvironmentPacket();
    QCOMPARE(f.mixer.sent.back().type, PacketType::MuteEnvironment);
    QCOMPARE(f.mixer.sent.back().payload, f32(4) + f32(5) + f32(6) + f32(50));

    // Audio before an output exists is counted and dropped; the first one after it is announced.
    QSignalSpy first(&c, &AudioClient::receivedFirstPacket);
    f.receive(&AudioClient::handleAudioDataPacket, PacketType::MixedAudio,
              le16(0) + codecName("pcm") + tone(240, 2, 100));
    QCOMPARE(first.count(), 0);
    c.initializeOutput(deviceFormat(24000, 2), 960);
    f.receive(&AudioClient::handleAudioDataPacket, PacketType::MixedAudio,
              le16(1) + codecName("pcm") + tone(240, 2, 100));
    f.receive(&AudioClient::handleAudioDataPacket, PacketType::MixedAudio,
              le16(2) + codecName("pcm") + tone(240, 2, 100));
    QCOMPARE(first.count(), 1);
    QCOMPARE(c.getReceivedAudioStream().getSequenceStats().getLastReceivedSequence(), uint16_t(2));
    c.audioMixerKilled();
    f.receive(&AudioClient::handleAudioDataPacket, PacketType::SilentAudioFrame,
              le16(3) + codecName("pcm") + le16(240));
    QCOMPARE(first.count(), 2);
}

void AudioClientTests::mixerReverbReachesTheOutput() {
    Fixture f;
    f.client.initializeOutput(deviceFormat(24000, 2), 960);
    const QByteArray frame = tone(240, 2, 4000);
    auto process = [&] {
        QByteArray out;
        f.client.processReceivedSamples(frame, out);
        return out;
    };
    QCOMPARE(process(), frame);
    f.receive(&AudioClient::handleAudioEnvironmentDataPacket, PacketType::AudioEnvironment,
              QByteArray(1, char(0x80)) + f32(2.0f) + f32(100.0f));
    QByteArray wet;
    for (int i = 0; i < 10; ++i) {
        wet = process();
    }
    QCOMPARE(wet.size(), frame.size());
    QVERIFY(wet != frame);
    f.receive(&AudioClient::handleAudioEnvironmentDataPacket, PacketType::AudioEnvironment, QByteArray(1, 0));
    QCOMPARE(process(), frame);
    QCOMPARE(process().size(), 960);
    // A short frame never reads past its end.
    QByteArray out;
    f.client.processReceivedSamples(frame.left(100), out);
    QCOMPARE(out, QByteArray(960, '\0'));
}

void AudioClientTests::malformedPackets_data() {
    QTest::addColumn<int>("handler");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("fromMixer");
    QTest::newRow("environment: empty") << 0 << QByteArray() << true;
    QTest::newRow("environment: reverb cut short") << 0 << QByteArray(1, char(0x80)) + f32(1.0f) << true;
    QTest::newRow("environment: NaN wet level")
        << 0 << QByteArray(1, char(0x80)) + f32(1.0f) + f32(std::nanf("")) << true;
    QTest::newRow("environment: infinite time") << 0 << QByteArray(1, char(0x80)) + f32(INFINITY) + f32(1.0f) << true;
    QTest::newRow("environment: from another node") << 0 << QByteArray(1, char(0x80)) + f32(1) + f32(1) << false;
    QTest::newRow("mute environment: 12 bytes") << 1 << f32(1) + f32(2) + f32(3) << true;
    QTest::newRow("mute environment: NaN radius") << 1 << f32(1) + f32(2) + f32(3) + f32(std::nanf("")) << true;
    QTest::newRow("mute environment: from another node") << 1 << f32(1) + f32(2) + f32(3) + f32(4) << false;
    QTest::newRow("noisy mute: from another node") << 2 << QByteArray() << false;
    QTest::newRow("selected format: from another node") << 3 << codecName("pcmu") << false;
    QTest::newRow("selected format: length past the end") << 3 << le32(50) + "pcmu" << true;
}

void AudioClientTests::malformedPackets() {
    QFETCH(int, handler);
    QFETCH(QByteArray, payload);
    QFETCH(bool, fromMixer);
    Fixture f;
    const SharedNodePointer sender =
        fromMixer ? f.mixer.node : SharedNodePointer(new Node(QUuid::createUuid(), 'W', {}, {}));
    QSignalSpy environment(&f.client, &AudioClient::muteEnvironmentRequested);
    QSignalSpy muted(&f.client, &AudioClient::mutedByMixer);
    auto msg = [&](PacketType type) { return shared(message(type, payload)); };
    switch (handler) {
    case 0:
        f.client.handleAudioEnvironmentDataPacket(msg(PacketType::AudioEnvironment), sender);
        break;
    case 1:
        f.client.handleMuteEnvironmentPacket(msg(PacketType::MuteEnvironment), sender);
        break;
    case 2:
        f.client.handleNoisyMutePacket(msg(PacketType::NoisyMute), sender);
        break;
    default:
        f.client.handleSelectedAudioFormat(msg(PacketType::SelectedAudioFormat), sender);
    }
    QVERIFY(!f.client.getReceivedAudioStream().hasReverb());
    QCOMPARE(environment.count(), 0);
    QCOMPARE(muted.count(), 0);
    QVERIFY(!f.client.hasCodecEncoder());
}

void AudioClientTests::closingGateSendsOneAudioFrame() {
    Fixture f;
    AudioClient& c = f.client;
    f.receive(&AudioClient::handleSelectedAudioFormat, PacketType::SelectedAudioFormat, codecName("pcmu"));
    c.setNoiseReduction(false); // the gate then only removes DC: any sound keeps it open
    const QByteArray loud = tone(240, 1, 3000);
    c.processInputFrame(loud);
    c.processInputFrame(loud);
    c.setMuted(true);
    c.processInputFrame(loud); // closes the gate: still audio, flushing the codec
    c.processInputFrame(loud);
    c.processInputFrame(loud);
    QCOMPARE(f.sentTypes(), (QVector<PacketType>{PacketType::MicrophoneAudioNoEcho, PacketType::MicrophoneAudioNoEcho,
                                                 PacketType::MicrophoneAudioNoEcho, PacketType::SilentAudioFrame,
                                                 PacketType::SilentAudioFrame}));
    // Sequence numbers run on; audio frames carry the encoder's output (half the bytes here).
    for (int i = 0; i < f.mixer.sent.size(); ++i) {
        QCOMPARE(qFromLittleEndian<uint16_t>(f.mixer.sent[i].payload.constData()), uint16_t(i));
    }
    const int header = 2 + 4 + 4 + 1 + 13 * 4;
    QCOMPARE(f.mixer.sent[0].payload.size(), header + 240);
    QCOMPARE(f.mixer.sent[0].payload.mid(2, 8), codecName("pcmu"));

    // Echo to the server changes the type; a paused client sends nothing.
    c.setMuted(false);
    c.setServerEcho(true);
    c.processInputFrame(loud);
    QCOMPARE(f.mixer.sent.back().type, PacketType::MicrophoneAudioWithEcho);
    c.setPaused(true);
    const int before = f.mixer.sent.size();
    c.processInputFrame(loud);
    QCOMPARE(f.mixer.sent.size(), before);
}

void AudioClientTests::capturedAudioIsCutIntoFrames() {
    Fixture f;
    QSignalSpy loudness(&f.client, &AudioClient::inputLoudnessChanged);
    QSignalSpy received(&f.client, &AudioClient::inputReceived);
    // 2.5 network frames of 24 kHz mono arrive in one read; two frames go out, half a frame waits.
    f.client.processCapturedAudio(tone(600, 1, 2000));
    QCOMPARE(loudness.count(), 2);
    QCOMPARE(received.count(), 2);
    QCOMPARE(received[0][0].toByteArray().size(), 480);
    f.client.processCapturedAudio(tone(120, 1, 2000));
    QCOMPARE(loudness.count(), 3);
    QVERIFY(loudness[2][0].toFloat() > 0.0f);
    QCOMPARE(f.mixer.sent.size(), 3);
}

void AudioClientTests::clippingHolds() {
    Fixture f;
    QSignalSpy loudness(&f.client, &AudioClient::inputLoudnessChanged);
    QByteArray clipped(480, '\0');
    auto* samples = reinterpret_cast<int16_t*>(clipped.data());
    samples[10] = samples[11] = samples[12] = -32393;
    f.client.processCapturedAudio(clipped);
    QVERIFY(loudness.last()[1].toBool());
    for (int i = 0; i < 198; ++i) {
        f.client.processCapturedAudio(QByteArray(480, '\0'));
    }
    QVERIFY(loudness.last()[1].toBool());
    for (int i = 0; i < 4; ++i) {
        f.client.processCapturedAudio(QByteArray(480, '\0'));
    }
    QVERIFY(!loudness.last()[1].toBool());
}

void AudioClientTests::outputBeforeAndAfterInitialization() {
    Fixture f;
    QVector<int16_t> silence = read(f.client, 64);
    QCOMPARE(silence, QVector<int16_t>(32, 0));

    // A mono 48 kHz device: the mixer's stereo frame is resampled and averaged into one channel.
    f.client.initializeOutput(deviceFormat(48000, 1), 1920);
    f.receive(&AudioClient::handleAudioDataPacket, PacketType::MixedAudio,
              le16(0) + codecName("pcm") + tone(240, 2, 8000));
    f.client.getReceivedAudioStream().setStaticJitterFrames(0);
    const QVector<int16_t> out = read(f.client, 960);
    QCOMPARE(out.size(), 480);
    int peak = 0;
    for (int16_t s : out) {
        peak = std::max(peak, std::abs(int(s)));
    }
    QVERIFY2(peak > 4000, qPrintable(QString::number(peak)));
}

void AudioClientTests::outputGainFades() {
    auto source = QSharedPointer<LocalSource>::create(100);
    Fixture f;
    f.client.initializeOutput(deviceFormat(24000, 2), 960);
    QVERIFY(f.client.addLocalInjector(source));
    const QVector<int16_t> full = read(f.client, 960);
    f.client.setOutputGain(0.0f);
    const QVector<int16_t> fading = read(f.client, 960);
    const QVector<int16_t> silent = read(f.client, 960);
    QCOMPARE(full.size(), 480);
    QVERIFY(std::abs(fading[0]) > 0);
    QVERIFY(std::abs(fading[200]) > std::abs(fading[400]));
    // What the limiter still holds plays out; then silence (its dither aside).
    const int held = AudioLimiter(24000, 2).latency() * 2;
    QVERIFY(held < 480);
    for (int i = held; i < silent.size(); ++i) {
        QVERIFY2(std::abs(silent[i]) <= 1, qPrintable(QString("%1: %2").arg(i).arg(silent[i])));
    }
}

void AudioClientTests::localInjectorsMixAndLeave() {
    auto twoFrames = QSharedPointer<LocalSource>::create(2);
    auto positioned = QSharedPointer<LocalSource>::create(
        50, LocalInjectorMixOptions{glm::vec3(0, 0, -4), glm::quat(1, 0, 0, 0), 1.0f, false, false, true});
    Fixture f;
    f.client.initializeOutput(deviceFormat(24000, 6), 960);
    QVERIFY(f.client.addLocalInjector(twoFrames));
    QVERIFY(f.client.addLocalInjector(twoFrames));
    QVERIFY(f.client.addLocalInjector(positioned));
    QCOMPARE(f.client.localInjectorCount(), 2);
    const QVector<int16_t> out = read(f.client, 480 * 6);
    QCOMPARE(out.size(), 240 * 6);
    QVERIFY(out[0] != 0 || out[6 * 100] != 0);
    QCOMPARE(out[2], int16_t(0)); // channels past the second are silent
    QCOMPARE(out[5], int16_t(0));
    for (int i = 0; i < 4; ++i) {
        read(f.client, 480 * 6);
    }
    QTRY_VERIFY(twoFrames->finished);
    QCOMPARE(f.client.localInjectorCount(), 1);
}

void AudioClientTests::injectorsRenderWithTheirOwnState_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("hasPosition");
    QTest::newRow("point source") << 1 << true;
    QTest::newRow("ambisonic") << 4 << true;
}

// Renderers carry filter history from block to block: two identical injectors must each render
// as if alone, so together they sound exactly twice as loud as one.
void AudioClientTests::injectorsRenderWithTheirOwnState() {
    QFETCH(int, channels);
    QFETCH(bool, hasPosition);
    const QByteArray samples = tone(2400, channels, 1500);
    const AudioDataPointer audio = AudioData::create(uint32_t(samples.size() / 2), uint32_t(channels),
                                                     reinterpret_cast<const int16_t*>(samples.constData()));
    AudioInjectorOptions options;
    options.localOnly = true;
    options.hasPosition = hasPosition;
    options.position = glm::vec3(1, 0, -2);
    options.ambisonic = channels == 4;
    const auto mixed = [&](int injectors) {
        Fixture f;
        f.client.initializeOutput(deviceFormat(24000, 2), 960);
        AudioInjector::setLocalAudioInterface(&f.client);
        QVector<AudioInjectorPointer> held;
        for (int i = 0; i < injectors; ++i) {
            held << AudioInjectorPointer::create(audio, options);
            held.last()->inject({});
        }
        AudioInjector::setLocalAudioInterface(nullptr);
        QVector<int16_t> out;
        for (int block = 0; block < 4; ++block) {
            out += read(f.client, 960);
        }
        return out;
    };
    const QVector<int16_t> one = mixed(1);
    const QVector<int16_t> two = mixed(2);
    QCOMPARE(two.size(), one.size());
    int loudest = 0;
    for (int i = 0; i < one.size(); ++i) {
        loudest = std::max(loudest, std::abs(int(one[i])));
        // Dither aside.
        QVERIFY2(std::abs(int(two[i]) - 2 * int(one[i])) <= 4,
                 qPrintable(QString("%1: %2 against %3").arg(i).arg(two[i]).arg(one[i])));
    }
    QVERIFY(loudest > 100);
}

namespace {

// What the own voice plays to, in place of a second playback stream.
struct LoopbackFixture : Fixture {
    LoopbackFixture() {
        loopback.open(QIODevice::WriteOnly);
        client.setLoopbackDevice(&loopback);
    }
    ~LoopbackFixture() { client.setLoopbackDevice(nullptr); }
    QBuffer loopback;
};

} // namespace

void AudioClientTests::loopbackWhen_data() {
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<bool>("reverb");
    QTest::addColumn<bool>("heard");
    QTest::newRow("echo") << false << true << false << true;
    QTest::newRow("muted with echo") << true << true << false << true;
    QTest::newRow("nothing asked") << false << false << false << false;
    QTest::newRow("muted, reverb only") << true << false << true << false;
    QTest::newRow("reverb only") << false << false << true << true;
}

// Heard when echo or reverb asks for it, unless the microphone is muted without echo.
void AudioClientTests::loopbackWhen() {
    QFETCH(bool, muted);
    QFETCH(bool, echo);
    QFETCH(bool, reverb);
    QFETCH(bool, heard);
    LoopbackFixture f;
    QBuffer& loopback = f.loopback;
    const QByteArray voice = tone(480, 1, 4000);
    f.client.playLocalLoopback(voice);
    QVERIFY2(loopback.data().isEmpty(), "nothing plays before an output exists");
    f.client.initializeOutput(deviceFormat(24000, 2), 960);
    f.client.setMuted(muted, false);
    f.client.setLocalEcho(echo);
    f.client.setReverb(reverb);
    for (int i = 0; i < 10; ++i) {
        f.client.playLocalLoopback(voice);
    }
    QCOMPARE(!loopback.data().isEmpty(), heard);
    if (heard) {
        QCOMPARE(loopback.data().size(), 10 * voice.size() * 2);
        const auto* played = reinterpret_cast<const int16_t*>(loopback.data().constData());
        const auto* spoken = reinterpret_cast<const int16_t*>(voice.constData());
        int dryMatches = 0;
        for (int i = 0; i < 480; ++i) {
            dryMatches += played[2 * i] == spoken[i] && played[2 * i + 1] == spoken[i];
        }
        // Echo plays the voice itself; reverb alone only its wet tail.
        QCOMPARE(dryMatches == 480, echo);
    }
}

void AudioClientTests::loopbackFormats_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("24 kHz mono") << 24000 << 1;
    QTest::newRow("48 kHz stereo") << 48000 << 2;
    QTest::newRow("48 kHz six channels") << 48000 << 6;
}

// The voice reaches the device at its rate and channel count: left and right carry it, further
// channels stay silent.
void AudioClientTests::loopbackFormats() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    LoopbackFixture f;
    QBuffer& loopback = f.loopback;
    f.client.initializeOutput(deviceFormat(rate, channels), 960);
    f.client.setLocalEcho(true);
    const int frames = 20;
    for (int i = 0; i < frames; ++i) {
        f.client.playLocalLoopback(tone(480, 1, 4000));
    }
    const int written = int(loopback.data().size() / 2 / channels);
    const int expected = frames * 480 * rate / 24000;
    QVERIFY2(std::abs(written - expected) <= 480, qPrintable(QString("%1 of %2").arg(written).arg(expected)));
    const auto* samples = reinterpret_cast<const int16_t*>(loopback.data().constData());
    int peak = 0;
    for (int i = written / 2; i < written; ++i) {
        peak = std::max(peak, std::abs(int(samples[i * channels])));
        if (channels > 1) {
            QCOMPARE(samples[i * channels + 1], samples[i * channels]);
        }
        for (int c = 2; c < channels; ++c) {
            QCOMPARE(samples[i * channels + c], int16_t(0));
        }
    }
    QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
}

void AudioClientTests::starveDetection() {
    Fixture f;
    AudioClient& c = f.client;
    auto starve = [&](int reads) {
        for (int i = 0; i < reads; ++i) {
            c.noteUnfulfilledRead();
        }
        c.outputNotify();
    };
    starve(2); // opens the window; its reads don't count
    QCOMPARE(c.getSessionOutputBufferSizeFrames(), 1);
    f.nowMs += 1000;
    starve(3);
    QCOMPARE(c.getSessionOutputBufferSizeFrames(), 1);
    f.nowMs += 1000;
    starve(1);
    QCOMPARE(c.getSessionOutputBufferSizeFrames(), 2);
    f.nowMs += 11000; // a new window
    starve(5);
    QCOMPARE(c.getSessionOutputBufferSizeFrames(), 2);
    QCOMPARE(Setting::Handle<int>("audioOutputBufferFrames", 1).get(), 1);
}

void AudioClientTests::recordingNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("bare name") << "take.wav" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("folder") << "sub/take.wav" << false;
    QTest::newRow("way out") << "../take.wav" << false;
    QTest::newRow("absolute") << "/tmp/take.wav" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("existing file is kept") << "old.wav" << false;
    QTest::newRow("link is not followed") << "link.wav" << false;
}

void AudioClientTests::recordingNames() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QTemporaryDir folder;
    QTemporaryDir outside;
    const QString target = outside.filePath("target");
    {
        QFile old(folder.filePath("old.wav"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("keep");
    }
    QVERIFY(QFile::link(target, folder.filePath("link.wav")));
    Fixture f;
    f.client.initializeOutput(deviceFormat(24000, 2), 960);
    f.client.setRecordingsFolder(folder.path());
    if (!accepted) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Error creating audio file: " + name));
    }
    QCOMPARE(f.client.startRecording(name), accepted);
    QCOMPARE(f.client.isRecording(), accepted);
    f.client.stopRecording();
    QVERIFY(!QFile::exists(target));
    QFile old(folder.filePath("old.wav"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("keep"));
    if (accepted) {
        QCOMPARE(QFileInfo(folder.filePath(name)).size(), 44);
    }
}

ZORB_TEST_MAIN(AudioClientTests)
#include "AudioClientTests.moc"
