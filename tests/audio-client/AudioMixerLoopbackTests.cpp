// The audio client against the fake domain's audio mixer over loopback, through the node list.

#include <QtTest/QtTest>

#include <cmath>

#include <AudioClient.h>
#include <AudioInjectorManager.h>
#include <NodeList.h>
#include <NodeListAudioRoute.h>
#include <RegisteredMetaTypes.h>

#include "DeviceFormat.h"
#include "FakeServer.h"
#include "MuLawCodec.h"
#include "TestHome.h"

using zorb::test::FakeServer;

namespace {

QString field(const QString& line, const QString& key) {
    for (const QString& word : line.split(' ')) {
        if (word.startsWith(key + "=")) {
            return word.mid(key.size() + 1);
        }
    }
    return QString();
}

QByteArray tone(int frames, int16_t amplitude, int& phase) {
    QByteArray bytes(frames * 2, '\0');
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    for (int i = 0; i < frames; ++i, ++phase) {
        samples[i] = int16_t(amplitude * std::sin(2.0 * M_PI * 440.0 * phase / 24000.0));
    }
    return bytes;
}

// A fake domain whose mixer 'M' plays the audio mixer, joined by this process's node list.
struct JoinedDomain {
    explicit JoinedDomain(const QStringList& mixerArguments = {})
        : domain("domain_server.py", QStringList{"--mixers", "M"} + mixerArguments) {
        QVERIFY(stun.isRunning() && domain.isRunning());
        qputenv("ZORB_STUN_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(stun.port()));
        auto nodeList = DependencyManager::set<NodeList>(NodeType::Agent);
        nodeList->addNodeTypesOfInterest({NodeType::AudioMixer});
        nodeList->setDomainPortAutoDiscovery(false);
        QTRY_VERIFY_WITH_TIMEOUT(!nodeList->getPublicSockAddr().isNull(), 10000);
        nodeList->getDomainHandler().setURLAndID(QUrl(QString("zorb://127.0.0.1:%1").arg(domain.port())), QUuid());
        QVERIFY(!domain.waitForLine("ping M").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(nodeList->soloNodeOfType(NodeType::AudioMixer) &&
                                     nodeList->soloNodeOfType(NodeType::AudioMixer)->getActiveSocket(),
                                 10000);
        joined = true;
    }
    ~JoinedDomain() { DependencyManager::destroy<NodeList>(); }

    FakeServer stun{"stun_server.py"};
    FakeServer domain;
    bool joined{false};
};

} // namespace

class AudioMixerLoopbackTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void negotiatesSendsAndHears();
    void injectorStoppedMidSound();
};

void AudioMixerLoopbackTests::initTestCase() {
    LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
    qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
}

void AudioMixerLoopbackTests::negotiatesSendsAndHears() {
    // The first five mixed frames go out as they are, then one is lost, two swap and one repeats.
    JoinedDomain joined({"--audio-trace", "send,send,send,send,send,drop,send,swap,send,dup"});
    QVERIFY(joined.joined);
    FakeServer& domain = joined.domain;

    {
        // The client's own route: the node list's mixer and sends.
        AudioClient client;
        client.setCodecPlugins({std::make_shared<MuLawCodec>()});
        client.setNoiseReduction(false);
        client.negotiateCodec();
        QCOMPARE(field(domain.waitForLine("negotiate"), "selected"), QString("pcmu"));
        QTRY_COMPARE_WITH_TIMEOUT(client.getSelectedAudioFormat(), QString("pcmu"), 5000);
        QVERIFY(client.hasCodecEncoder());

        client.initializeOutput(deviceFormat(24000, 2), 960);
        QSignalSpy first(&client, &AudioClient::receivedFirstPacket);

        int phase = 0;
        for (int i = 0; i < 5; ++i) {
            client.processInputFrame(tone(240, 6000, phase));
        }
        // Frames arrive in order, mu-law coded, and carry the tone.
        for (int i = 0; i < 5; ++i) {
            const QString line = domain.waitForLine("mic ");
            QCOMPARE(field(line, "seq"), QString::number(i));
            QCOMPARE(field(line, "codec"), QString("pcmu"));
            QCOMPARE(field(line, "bytes"), QString("240"));
            QVERIFY2(field(line, "peak").toInt() > 5000, qPrintable(line));
        }
        // The mixer's answers are parsed into the received stream.
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(client.getReceivedAudioStream().getSequenceStats().getLastReceivedSequence() == 4,
                                 5000);

        // Statistics both ways: one 155-byte report up, the mixer's two packets back.
        client.sendDownstreamAudioStatsPacket();
        const QString stats = domain.waitForLine("stats ");
        QCOMPARE(field(stats, "flags"), QString("3"));
        QCOMPARE(field(stats, "size"), QString("155"));
        QTRY_VERIFY_WITH_TIMEOUT(client.getStats()
                                     .data()
                                     ->getInjectorStreams()
                                     ->property("{12345678-9abc-def0-1234-56789abcdef0}")
                                     .isValid(),
                                 5000);

        // Mute environment: the request goes up field by field, the mixer's answer comes back.
        client.setPositionGetter([] { return glm::vec3(1.5f, -2.0f, 3.0f); });
        QSignalSpy mute(&client, &AudioClient::muteEnvironmentRequested);
        client.sendMuteEnvironmentPacket();
        const QString muteLine = domain.waitForLine("mute-environment ");
        QCOMPARE(field(muteLine, "position"), QString("1.5,-2,3"));
        QCOMPARE(field(muteLine, "radius"), QString("50"));
        QTRY_COMPARE_WITH_TIMEOUT(mute.count(), 1, 5000);
        QCOMPARE(mute.front().at(0).value<glm::vec3>(), glm::vec3(1.5f, -2.0f, 3.0f));
        QCOMPARE(mute.front().at(1).toFloat(), 50.0f);

        // Solo requests name the avatars in RFC 4122 order; a removal carries the clear flag.
        const QUuid soloed("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
        client.soloList().addUuids({soloed});
        QCOMPARE(domain.waitForLine("solo "), QString("solo add=1 ids=") + soloed.toString(QUuid::WithoutBraces));
        client.soloList().removeUuids({soloed});
        QCOMPARE(domain.waitForLine("solo "), QString("solo add=0 ids=") + soloed.toString(QUuid::WithoutBraces));
        QVERIFY(domain.takeLines("malformed").isEmpty());

        // Mixed frames 5 to 9 arrive as 6, 8, 7, 9, 9: only 5 stays missing, 7 is recovered late.
        const auto& sequence = client.getReceivedAudioStream().getSequenceStats();
        const uint32_t recoveredBefore = sequence.getStats().recovered;
        for (int i = 0; i < 5; ++i) {
            client.processInputFrame(tone(240, 6000, phase));
        }
        QTRY_COMPARE_WITH_TIMEOUT(sequence.getStats().recovered, recoveredBefore + 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sequence.getLastReceivedSequence(), uint16_t(9), 5000);
        QCOMPARE(sequence.getMissingSet(), (std::set<uint16_t>{5}));
    }
}

void AudioMixerLoopbackTests::injectorStoppedMidSound() {
    JoinedDomain joined;
    QVERIFY(joined.joined);
    FakeServer& domain = joined.domain;
    AudioInjector::setFrameRoute(nodeListAudioRoute());
    {
        AudioInjectorManager manager;
        // Two seconds of a stereo tone, played from a script thread's point of view: stopped early.
        std::vector<int16_t> samples(2 * 48000);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = int16_t(7000 * std::sin(2.0 * M_PI * 440.0 * double(i / 2) / 24000.0));
        }
        AudioInjectorOptions options;
        options.stereo = true;
        options.position = glm::vec3(2.0f, 0.5f, -1.0f);
        options.volume = 0.5f;
        const AudioInjectorPointer injector =
            manager.playSound(AudioData::create(uint32_t(samples.size()), 2, samples.data()), options);
        QVERIFY(injector);
        const QString stream = injector->getStreamID().toString(QUuid::WithoutBraces);

        for (int i = 0; i < 3; ++i) {
            const QString line = domain.waitForLine("inject ");
            QCOMPARE(field(line, "stream"), stream);
            QCOMPARE(field(line, "seq"), QString::number(i));
            QCOMPARE(field(line, "stereo"), QString("1"));
            QCOMPARE(field(line, "position"), QString("2,0.5,-1"));
            QCOMPARE(field(line, "bytes"), QString("960"));
            QVERIFY2(field(line, "peak").toInt() > 6000, qPrintable(line));
        }
        QThread* script = QThread::create([&] { manager.stop(injector); });
        script->start();
        QVERIFY(script->wait(5000));
        delete script;

        // One stop naming the stream, after its last frame and long before the sound's end.
        const QString stop = domain.waitForLine("stop-injector ");
        QCOMPARE(field(stop, "stream"), stream);
        const int frames = field(stop, "frames").toInt();
        QVERIFY2(frames >= 3 && frames < 150, qPrintable(stop));
        QCOMPARE(field(stop, "last-seq"), QString::number(frames - 1));
        QCOMPARE(domain.takeLines("inject ").size(), frames - 3);
        QTRY_COMPARE_WITH_TIMEOUT(manager.injectorCount(), 0, 2000);
        QVERIFY(!injector->isPlaying());
    }
    AudioInjector::setFrameRoute({});
    // Nothing follows the stop, no frame and no second stop, up to a packet sent after it.
    AudioSoloList marker(nodeListMixerBroadcast());
    marker.addUuids({QUuid::createUuid()});
    QVERIFY(!domain.waitForLine("solo ").isEmpty());
    QVERIFY(domain.takeLines("inject").isEmpty());
    QVERIFY(domain.takeLines("stop-injector").isEmpty());
    QVERIFY(domain.takeLines("malformed").isEmpty());
}

ZORB_TEST_MAIN(AudioMixerLoopbackTests)
#include "AudioMixerLoopbackTests.moc"
