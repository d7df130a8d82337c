#include <QtTest/QtTest>

#include <AudioIOStats.h>
#include <MixedProcessedAudioStream.h>
#include <MixerPacketGuard.h>

#include "MixerFixtures.h"
#include "TestHome.h"

namespace {

AudioStreamStats record(int type, const QUuid& id, uint32_t starves = 0) {
    AudioStreamStats stats;
    stats.streamType = type;
    stats.streamIdentifier = id;
    stats.starveCount = starves;
    return stats;
}

QByteArray statsPayload(uint8_t flags, uint16_t count, const QVector<AudioStreamStats>& records) {
    QByteArray payload(1, char(flags));
    payload += le16(count);
    for (const AudioStreamStats& stats : records) {
        payload += stats.toBytes();
    }
    return payload;
}

struct Fixture {
    FakeMixer mixer;
    MixedProcessedAudioStream stream{100, -1};
    AudioIOStats stats{&stream, mixer.route()};

    void receive(uint8_t flags, uint16_t count, const QVector<AudioStreamStats>& records, int cut = 0) {
        QByteArray payload = statsPayload(flags, count, records);
        payload.chop(cut);
        stats.processStreamStatsPacket(shared(message(PacketType::AudioStreamStats, payload)), mixer.node);
    }
    QStringList injectorNames() const {
        QStringList names;
        for (const QByteArray& name : stats.data()->getInjectorStreams()->dynamicPropertyNames()) {
            names << QString::fromLatin1(name);
        }
        names.sort();
        return names;
    }
};

} // namespace

class AudioIOStatsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportGoesToTheMixerOnly();
    void injectorReportsPublishOnTheLastPacket();
    void shortPacketsReadWholeRecordsOnly_data();
    void shortPacketsReadWholeRecordsOnly();
    void foreignSenderIsDropped();
    void unchangedValuesEmitNothing();
    void sentGaps();
};

void AudioIOStatsTests::reportGoesToTheMixerOnly() {
    Fixture f;
    f.mixer.present = false;
    QSignalSpy client(f.stats.data(), &AudioStatsInterface::clientStreamChanged);
    f.stats.reportToMixer();
    QVERIFY(f.mixer.sent.isEmpty());
    QCOMPARE(client.count(), 0);

    f.mixer.present = true;
    f.mixer.node->setPingMs(42);
    f.stats.reportToMixer();
    QCOMPARE(f.mixer.sent.size(), 1);
    const SentPacket& packet = f.mixer.sent.front();
    QCOMPARE(packet.type, PacketType::AudioStreamStats);
    QCOMPARE(packet.payload.size(), 155);
    QCOMPARE(packet.payload.left(3), QByteArray("\x03\x01\x00", 3));
    QCOMPARE(packet.payload.mid(3), f.stream.collectStreamStats().toBytes());
    QCOMPARE(client.count(), 1);
    QCOMPARE(f.stats.data()->getPingMs(), 42.0f);
}

void AudioIOStatsTests::injectorReportsPublishOnTheLastPacket() {
    Fixture f;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    QSignalSpy mixerStream(f.stats.data(), &AudioStatsInterface::mixerStreamChanged);
    QSignalSpy injectors(f.stats.data(), &AudioStatsInterface::injectorStreamsChanged);

    // The microphone's record is published at once, injectors wait for the report's end.
    f.receive(AudioIOStats::FIRST_OF_REPORT, 2, {record(0, {}, 7), record(1, a, 3)});
    QCOMPARE(mixerStream.count(), 1);
    QCOMPARE(f.stats.data()->getMixerStream()->getStarveCount(), 7);
    QCOMPARE(injectors.count(), 0);
    QVERIFY(f.injectorNames().isEmpty());
    f.receive(AudioIOStats::LAST_OF_REPORT, 1, {record(2, b)});
    QCOMPARE(injectors.count(), 1);
    QStringList expected{a.toString(), b.toString()};
    expected.sort();
    QCOMPARE(f.injectorNames(), expected);
    auto* streamA = f.stats.data()->getInjectorStreams()->property(a.toByteArray()).value<QObject*>();
    QCOMPARE(qobject_cast<AudioStreamStatsInterface*>(streamA)->getStarveCount(), 3);

    // A new report without `a` removes it and deletes its object.
    QPointer<QObject> gone(streamA);
    f.receive(AudioIOStats::FIRST_OF_REPORT | AudioIOStats::LAST_OF_REPORT, 1, {record(2, b)});
    QCOMPARE(f.injectorNames(), QStringList({b.toString()}));
    QTRY_VERIFY(gone.isNull());
}

void AudioIOStatsTests::shortPacketsReadWholeRecordsOnly_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("published");
    QTest::newRow("count says more than arrived") << 3 << 2 << 0 << 2;
    QTest::newRow("half a record at the end") << 2 << 2 << 76 << 1;
    QTest::newRow("count says fewer") << 1 << 2 << 0 << 1;
    QTest::newRow("flags only") << 0 << 0 << 2 << 0;
}

void AudioIOStatsTests::shortPacketsReadWholeRecordsOnly() {
    QFETCH(int, count);
    QFETCH(int, records);
    QFETCH(int, cut);
    QFETCH(int, published);
    Fixture f;
    QVector<AudioStreamStats> list;
    for (int i = 0; i < records; ++i) {
        list << record(1, QUuid::createUuid(), 5);
    }
    f.receive(AudioIOStats::FIRST_OF_REPORT | AudioIOStats::LAST_OF_REPORT, uint16_t(count), list, cut);
    QCOMPARE(f.injectorNames().size(), published);
    for (int i = 0; i < published; ++i) {
        QCOMPARE(f.stats.injectorStats().value(list[i].streamIdentifier).starveCount, 5u);
    }
}

void AudioIOStatsTests::foreignSenderIsDropped() {
    Fixture f;
    const int before = droppedForeignMixerPackets();
    const SharedNodePointer avatarMixer(new Node(QUuid::createUuid(), 'W', SockAddr(), SockAddr()));
    const QByteArray payload = statsPayload(3, 1, {record(0, {}, 9)});
    f.stats.processStreamStatsPacket(shared(message(PacketType::AudioStreamStats, payload)), avatarMixer);
    f.stats.processStreamStatsPacket(shared(message(PacketType::AudioStreamStats, payload)), SharedNodePointer());
    QCOMPARE(f.stats.data()->getMixerStream()->getStarveCount(), 0);
    QCOMPARE(droppedForeignMixerPackets(), before + 2);
}

void AudioIOStatsTests::unchangedValuesEmitNothing() {
    Fixture f;
    AudioStreamStatsInterface* stream = f.stats.data()->getMixerStream();
    QSignalSpy starves(stream, &AudioStreamStatsInterface::starveCountChanged);
    QSignalSpy loss(stream, &AudioStreamStatsInterface::lossRateChanged);
    AudioStreamStats stats = record(0, {}, 4);
    stats.packetStats[4] = 10; // lost, with nothing expected: the rate stays 0
    stream->updateStream(stats);
    stream->updateStream(stats);
    QCOMPARE(starves.count(), 1);
    QCOMPARE(loss.count(), 0);
    QCOMPARE(stream->getLossCount(), 10.0f);
    stats.packetStats[6] = 40;
    stream->updateStream(stats);
    QCOMPARE(stream->getLossRate(), 0.25f);
}

void AudioIOStatsTests::sentGaps() {
    Fixture f;
    uint64_t now = 1'000'000;
    f.stats.setClock([&] { return now; });
    f.stats.recordSentPacket();
    now += 12'500;
    f.stats.recordSentPacket();
    now += 7'000;
    f.stats.recordSentPacket();
    f.stats.reportToMixer();
    // The first send records no gap: two gaps, 12.5 and 7 ms.
    QCOMPARE(f.stats.data()->getSentTimegapMsMax(), quint64(12));
    QCOMPARE(f.stats.data()->getSentTimegapMsAvg(), quint64(9));
    f.mixer.present = false;
    f.stats.clearAll(); // clears the gaps but keeps the last send time
    now += 30'000;
    f.stats.recordSentPacket();
    f.mixer.present = true;
    f.stats.reportToMixer();
    QCOMPARE(f.stats.data()->getSentTimegapMsMax(), quint64(30));
    QCOMPARE(f.stats.data()->getSentTimegapMsAvgWindow(), quint64(30));
}

ZORB_TEST_MAIN(AudioIOStatsTests)
#include "AudioIOStatsTests.moc"
