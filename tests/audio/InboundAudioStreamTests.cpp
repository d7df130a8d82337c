#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <cmath>
#include <vector>

#include <Node.h>
#include <ReceivedMessage.h>

#include "AudioPacketFixtures.h"
#include "InboundAudioStream.h"
#include "TestHome.h"

namespace {

struct Clock {
    uint64_t time{1000000};
    std::function<uint64_t()> function() {
        return [this] { return time; };
    }
};

// A decoder that doubles every byte's sample count marker and conceals with a known value; it can be
// made to wait inside `decode` so that a test catches the stream mid-parse.
class TestDecoder : public AudioDecoder {
public:
    QSemaphore* entered{nullptr};
    QSemaphore* release{nullptr};
    void decode(const QByteArray& encoded, QByteArray& decoded) override {
        if (entered) {
            entered->release();
            release->acquire();
        }
        decoded = encoded;
    }
    void lostFrame(QByteArray& decoded) override { decoded = audio(480, 77); }
};

class TestCodec : public CodecPlugin {
public:
    TestDecoder decoder;
    int released{0};
    QString getName() const override { return "test"; }
    AudioEncoder* createEncoder(int, int) override { return nullptr; }
    void releaseEncoder(AudioEncoder*) override {}
    AudioDecoder* createDecoder(int, int) override { return &decoder; }
    void releaseDecoder(AudioDecoder*) override { ++released; }
};

} // namespace

class InboundAudioStreamTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void construction_data();
    void construction();
    void startsStarvedThenPlays();
    void gapsCountAfterTheFirstThousandPackets();
    void surplusFramesAreDropped();
    void silentFrames_data();
    void silentFrames();
    void codecMatching_data();
    void codecMatching();
    void mismatchSignalOnTheEleventh();
    void earlyPacketConcealsTheGap();
    void thirdStarveRaisesDesiredFrames();
    void reductionWaitsForTenSecondsOfGaps_data();
    void reductionWaitsForTenSecondsOfGaps();
    void fadeGain_data();
    void fadeGain();
    void statsRecordLayout();
    void malformedPackets_data();
    void malformedPackets();
    void popDuringParseTakesNothing();
    void poppedBlocksFollowTheRingAcrossItsEnd();
};

void InboundAudioStreamTests::construction_data() {
    QTest::addColumn<int>("staticFrames");
    QTest::addColumn<bool>("dynamic");
    QTest::addColumn<int>("desired");
    QTest::newRow("-1: dynamic") << -1 << true << 1;
    QTest::newRow("0: static, one frame") << 0 << false << 1;
    QTest::newRow("5: static") << 5 << false << 5;
}

void InboundAudioStreamTests::construction() {
    QFETCH(int, staticFrames);
    QFETCH(bool, dynamic);
    QFETCH(int, desired);
    InboundAudioStream stream(2, 240, 100, staticFrames);
    QCOMPARE(stream.dynamicJitterEnabled(), dynamic);
    QCOMPARE(stream.getDesiredJitterBufferFrames(), desired);
    QVERIFY(stream.isStarved());
    const AudioStreamStats stats = stream.collectStreamStats();
    QCOMPARE(stats.streamType, -1);
    QVERIFY(stats.streamIdentifier.isNull());
}

void InboundAudioStreamTests::startsStarvedThenPlays() {
    InboundAudioStream stream(2, 240, 100, 1);
    QCOMPARE(stream.dequeueSamples(480, false), 0);
    QCOMPARE(stream.getConsecutiveNotMixedCount(), 1);
    stream.parseMessage(*mixed(0, 480));
    QVERIFY(!stream.isStarved());
    QCOMPARE(stream.dequeueSamples(480, false), 480);
    QVERIFY(stream.hasStarted());
    QVERIFY(stream.lastPopSucceeded());
    QCOMPARE(*stream.getLastPopCursor().current, int16_t(1000));
}

void InboundAudioStreamTests::gapsCountAfterTheFirstThousandPackets() {
    Clock clock;
    InboundAudioStream stream(2, 240, 100, -1);
    stream.setClock(clock.function());
    for (int i = 0; i < 1000; ++i) {
        clock.time += 10000;
        stream.parseMessage(*mixed(uint16_t(i), 480));
        stream.dequeueSamples(480, false);
    }
    QCOMPARE(stream.collectStreamStats().timeGapMax, uint64_t(0));
    clock.time += 12345;
    stream.parseMessage(*mixed(1000, 480));
    QCOMPARE(stream.collectStreamStats().timeGapMax, uint64_t(12345));
    QCOMPARE(stream.collectStreamStats().timeGapMin, uint64_t(12345));
}

void InboundAudioStreamTests::surplusFramesAreDropped() {
    InboundAudioStream stream(2, 240, 100, 3);
    for (uint16_t i = 0; i < 13; ++i) {
        stream.parseMessage(*mixed(i, 480));
    }
    QCOMPARE(stream.getFramesAvailable(), 13);
    stream.parseMessage(*mixed(13, 480)); // 14 held: 10 go
    QCOMPARE(stream.getFramesAvailable(), 4);
    QCOMPARE(stream.getOldFramesDropped(), 10);
    QCOMPARE(stream.collectStreamStats().framesDropped, 10u);
}

void InboundAudioStreamTests::silentFrames_data() {
    QTest::addColumn<int>("held"); // frames held for 10 s, so they become the current jitter frames
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("written");
    QTest::newRow("current 5, desired 2: one frame dropped") << 5 << 1 << 0;
    QTest::newRow("current 3, desired 2: written") << 3 << 0 << 480;
}

void InboundAudioStreamTests::silentFrames() {
    QFETCH(int, held);
    QFETCH(int, dropped);
    QFETCH(int, written);
    Clock clock;
    InboundAudioStream stream(2, 240, 100, 2);
    stream.setClock(clock.function());
    for (int i = 0; i < held; ++i) {
        stream.parseMessage(*mixed(uint16_t(i), 480));
    }
    clock.time += 10000000;
    stream.dequeueSamples(0, false); // closes the 10-second mean
    QCOMPARE(stream.getCurrentJitterBufferFrames(), held);
    const int before = stream.getSamplesAvailable();
    stream.parseMessage(*silent(uint16_t(held), 240));
    QCOMPARE(stream.getSilentFramesDropped(), dropped);
    QCOMPARE(stream.getSamplesAvailable() - before, written);
}

void InboundAudioStreamTests::codecMatching_data() {
    QTest::addColumn<QString>("selected"); // empty: no codec attached
    QTest::addColumn<QString>("inPacket");
    QTest::addColumn<int>("expected"); // value of the first sample held
    QTest::newRow("empty name on a pcm stream") << "pcm"
                                                << "" << 1000;
    QTest::newRow("pcm on a stream without codec") << ""
                                                   << "pcm" << 1000;
    QTest::newRow("selected codec") << "test"
                                    << "test" << 1000;
    QTest::newRow("other codec: concealed") << "test"
                                            << "opus" << 77;
    QTest::newRow("pcm during a mismatch: taken undecoded") << "test"
                                                            << "pcm" << 1000;
}

void InboundAudioStreamTests::codecMatching() {
    QFETCH(QString, selected);
    QFETCH(QString, inPacket);
    QFETCH(int, expected);
    auto codec = std::make_shared<TestCodec>();
    InboundAudioStream stream(2, 240, 100, 1);
    if (!selected.isEmpty()) {
        stream.attachCodec(selected == "pcm" ? nullptr : codec, selected, 2);
    }
    stream.parseMessage(*mixed(0, 480, inPacket));
    QCOMPARE(stream.getSamplesAvailable(), 480);
    QCOMPARE(int(*stream.getRingBuffer().readPosition()), expected);
    stream.detachCodec();
    QCOMPARE(codec->released, selected == "test" ? 1 : 0);
}

void InboundAudioStreamTests::mismatchSignalOnTheEleventh() {
    auto codec = std::make_shared<TestCodec>();
    InboundAudioStream stream(2, 240, 1000, 1);
    stream.attachCodec(codec, "test", 2);
    const SharedNodePointer mixer(new Node(QUuid::createUuid(), 'M', SockAddr(), SockAddr()));
    stream.setSenderLookup([&](uint16_t id) { return id == 7 ? mixer : SharedNodePointer(); });
    QSignalSpy spy(&stream, &InboundAudioStream::mismatchedAudioCodec);
    uint16_t sequence = 0;
    for (int i = 0; i < 10; ++i) {
        stream.parseMessage(*mixed(sequence++, 480, "opus"));
    }
    QCOMPARE(spy.count(), 0);
    stream.parseMessage(*mixed(sequence++, 480, "opus"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), QString("test"));
    QCOMPARE(spy.at(0).at(2).toString(), QString("opus"));
    // A packet with the selected codec starts the count again.
    for (int i = 0; i < 10; ++i) {
        stream.parseMessage(*mixed(sequence++, 480, "opus"));
    }
    stream.parseMessage(*mixed(sequence++, 480, "test"));
    for (int i = 0; i < 10; ++i) {
        stream.parseMessage(*mixed(sequence++, 480, "opus"));
    }
    QCOMPARE(spy.count(), 1);
}

void InboundAudioStreamTests::earlyPacketConcealsTheGap() {
    InboundAudioStream stream(2, 240, 100, 1);
    stream.parseMessage(*mixed(0, 480));
    stream.dequeueSamples(480, false);
    stream.parseMessage(*mixed(4, 480, "pcm", 555)); // 1, 2 and 3 never came
    QCOMPARE(stream.getSamplesAvailable(), 4 * 480);
    const int16_t* read = stream.getRingBuffer().readPosition();
    QCOMPARE(int(read[0]), 0);         // concealed silence first
    QCOMPARE(int(read[3 * 480]), 555); // then the packet's own audio
}

void InboundAudioStreamTests::thirdStarveRaisesDesiredFrames() {
    for (bool dynamic : {true, false}) {
        Clock clock;
        InboundAudioStream stream(2, 240, 100, dynamic ? -1 : 1);
        stream.setClock(clock.function());
        stream.parseMessage(*mixed(0, 480));
        for (int starve = 0; starve < 3; ++starve) {
            clock.time += 70000;              // 7 frames since the last packet
            stream.dequeueSamples(960, true); // too little: a starve
            stream.parseMessage(*mixed(uint16_t(starve + 1), 480 * stream.getDesiredJitterBufferFrames()));
            stream.dequeueSamples(480 * stream.getDesiredJitterBufferFrames(), false);
        }
        QCOMPARE(stream.getStarveCount(), 3);
        QCOMPARE(stream.getDesiredJitterBufferFrames(), dynamic ? 7 : 1);
    }
}

void InboundAudioStreamTests::reductionWaitsForTenSecondsOfGaps_data() {
    QTest::addColumn<int>("gapMs"); // one longer gap, 15 s in; 0 for none
    QTest::addColumn<int>("reduced");
    QTest::newRow("steady 10 ms") << 0 << 1;
    QTest::newRow("one gap of 35 ms") << 35 << 4;
}

// Three starves raise the desired frames to 7; then packets come every 10 ms, one pop each, and the
// one-second timer runs from the start, so ten seconds close before any gap is counted (gaps count
// from the 1001st packet). Those seconds hold no gaps and must not read as a largest gap of 0: the
// desired frames stay until ten seconds of gaps are in, then fall to what the largest one needs.
void InboundAudioStreamTests::reductionWaitsForTenSecondsOfGaps() {
    QFETCH(int, gapMs);
    QFETCH(int, reduced);
    Clock clock;
    InboundAudioStream stream(2, 240, 100, -1);
    stream.setClock(clock.function());
    stream.parseMessage(*mixed(0, 480));
    for (uint16_t starve = 1; starve <= 3; ++starve) {
        clock.time += 70000;
        stream.dequeueSamples(960, true);
        stream.parseMessage(*mixed(starve, 480 * stream.getDesiredJitterBufferFrames()));
        stream.dequeueSamples(480 * stream.getDesiredJitterBufferFrames(), false);
    }
    QCOMPARE(stream.getDesiredJitterBufferFrames(), 7);
    int lowest = 7;
    for (int i = 1; i <= 2100; ++i) {
        clock.time += uint64_t(i == 1500 && gapMs > 0 ? gapMs : 10) * 1000;
        stream.parseMessage(*mixed(uint16_t(3 + i), 480));
        stream.dequeueSamples(480, false);
        if (i % 100 == 50) {
            stream.perSecondCallbackForUpdatingStats();
        }
        lowest = std::min(lowest, stream.getDesiredJitterBufferFrames());
        if (i == 1950) {
            QCOMPARE(stream.getDesiredJitterBufferFrames(), 7);
        }
    }
    QCOMPARE(stream.getStarveCount(), 3);
    QCOMPARE(stream.getDesiredJitterBufferFrames(), reduced);
    QCOMPARE(lowest, reduced);
}

void InboundAudioStreamTests::fadeGain_data() {
    QTest::addColumn<int>("repeat");
    QTest::addColumn<double>("gain");
    QTest::newRow("0") << 0 << 1.0;
    QTest::newRow("2") << 2 << 1.0;
    QTest::newRow("3") << 3 << std::pow(32767.0, -1.0 / 32);
    QTest::newRow("34") << 34 << 1.0 / 32767;
    QTest::newRow("35") << 35 << 0.0;
}

void InboundAudioStreamTests::fadeGain() {
    QFETCH(int, repeat);
    QFETCH(double, gain);
    QVERIFY(std::abs(repeatFadeGain(repeat) - gain) <= 1e-6 * std::max(1.0, gain));
}

void InboundAudioStreamTests::statsRecordLayout() {
    AudioStreamStats stats;
    stats.streamType = 0;
    stats.streamIdentifier = QUuid("{01020304-0506-0708-090a-0b0c0d0e0f10}");
    stats.timeGapMin = 0x1122334455667788ull;
    stats.timeGapAverage = 1.5f;
    stats.framesAvailableAverage = 0xABCD;
    stats.desiredJitterBufferFrames = 9;
    stats.framesDropped = 42;
    stats.packetStats[0] = 100;
    stats.packetStatsWindow[6] = 7;
    const QByteArray bytes = stats.toBytes();
    QCOMPARE(bytes.size(), 152);
    // Identifier in memory order; padding at 20, 44 and 78 zero.
    QCOMPARE(bytes.mid(4, 16).toHex(), QByteArray("0403020106050807090a0b0c0d0e0f10"));
    QCOMPARE(bytes.mid(20, 4), QByteArray(4, '\0'));
    QCOMPARE(bytes.mid(44, 4), QByteArray(4, '\0'));
    QCOMPARE(bytes.mid(78, 2), QByteArray(2, '\0'));
    QCOMPARE(bytes.mid(24, 8).toHex(), QByteArray("8877665544332211"));
    QCOMPARE(bytes.mid(72, 2).toHex(), QByteArray("cdab"));
    QCOMPARE(bytes.mid(76, 2).toHex(), QByteArray("0900"));
    QCOMPARE(bytes.mid(92, 4).toHex(), QByteArray("2a000000"));
    QCOMPARE(bytes.mid(96, 4).toHex(), QByteArray("64000000"));
    QCOMPARE(bytes.mid(148, 4).toHex(), QByteArray("07000000"));
    const AudioStreamStats back = AudioStreamStats::read(bytes.constData());
    QCOMPARE(back.toBytes(), bytes);
    QCOMPARE(back.streamIdentifier, stats.streamIdentifier);
    QCOMPARE(back.timeGapAverage, 1.5f);
}

void InboundAudioStreamTests::malformedPackets_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << int(PacketType::MixedAudio) << QByteArray();
    QTest::newRow("one byte") << int(PacketType::MixedAudio) << QByteArray(1, '\x01');
    QTest::newRow("sequence only") << int(PacketType::MixedAudio) << le16(0);
    QTest::newRow("codec length past the end")
        << int(PacketType::MixedAudio) << le16(0) + QByteArray("\xff\xff\xff\x7f", 4);
    QTest::newRow("odd audio byte") << int(PacketType::MixedAudio) << le16(0) + codecName("pcm") + QByteArray(3, 'x');
    QTest::newRow("silent count cut short") << int(PacketType::SilentAudioFrame) << le16(0) + codecName("pcm") + "\x01";
    QTest::newRow("huge silent count") << int(PacketType::SilentAudioFrame) << le16(0) + codecName("pcm") + le16(65535);
}

void InboundAudioStreamTests::malformedPackets() {
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    InboundAudioStream stream(2, 240, 10, 1);
    auto received = message(PacketType(type), payload);
    const int consumed = stream.parseMessage(*received);
    QVERIFY(consumed <= payload.size());
    QVERIFY(stream.getSamplesAvailable() <= stream.getRingBuffer().capacitySamples());
    if (QByteArray(QTest::currentDataTag()) == "odd audio byte") {
        QCOMPARE(stream.getSamplesAvailable(), 1); // whole samples only
    }
}

// A pop that finds a parse in progress takes nothing instead of racing it over the ring.
void InboundAudioStreamTests::popDuringParseTakesNothing() {
    auto codec = std::make_shared<TestCodec>();
    InboundAudioStream stream(2, 240, 100, 1);
    stream.attachCodec(codec, "test", 2);
    stream.parseMessage(*mixed(0, 960, "test"));
    QSemaphore entered, release;
    codec->decoder.entered = &entered;
    codec->decoder.release = &release;
    auto packet = mixed(1, 480, "test");
    QThread* parser = QThread::create([&] { stream.parseMessage(*packet); });
    parser->start();
    QVERIFY(entered.tryAcquire(1, 5000));
    int16_t out[480];
    QCOMPARE(stream.tryPopSamples(out, 480, false), 0);
    release.release();
    QVERIFY(parser->wait(5000));
    delete parser;
    codec->decoder.entered = nullptr;
    QCOMPARE(stream.tryPopSamples(out, 480, false), 480);
    QCOMPARE(int(out[0]), 1000);
}

// Pops of 300 and 180 samples out of 480-sample frames in a three-frame ring: blocks run past the
// storage's end and must go on at its start, in order.
void InboundAudioStreamTests::poppedBlocksFollowTheRingAcrossItsEnd() {
    InboundAudioStream stream(2, 240, 3, 1);
    std::vector<int16_t> played;
    for (uint16_t i = 0; i < 12; ++i) {
        stream.parseMessage(*mixed(i, 480, "pcm", int16_t(100 + i)));
        for (int size : {300, 180}) {
            int16_t out[300];
            QCOMPARE(stream.tryPopSamples(out, size, false), size);
            played.insert(played.end(), out, out + size);
        }
    }
    for (size_t k = 0; k < played.size(); ++k) {
        QCOMPARE(int(played[k]), 100 + int(k / 480));
    }
}

ZORB_TEST_MAIN(InboundAudioStreamTests)
#include "InboundAudioStreamTests.moc"
