#include <QtTest/QtTest>

#include "AudioPacketFixtures.h"
#include "MixedProcessedAudioStream.h"
#include "TestHome.h"

namespace {

class PassThroughCodec : public CodecPlugin {
public:
    class Decoder : public AudioDecoder {
    public:
        void decode(const QByteArray& encoded, QByteArray& decoded) override { decoded = encoded; }
        void lostFrame(QByteArray& decoded) override { decoded = audio(480, 77); }
    } decoder;
    QString getName() const override { return "test"; }
    AudioEncoder* createEncoder(int, int) override { return nullptr; }
    void releaseEncoder(AudioEncoder*) override {}
    AudioDecoder* createDecoder(int, int) override { return &decoder; }
    void releaseDecoder(AudioDecoder*) override {}
};

// Stands in for the output processing: network stereo to the device's format by repeating samples.
struct Processor {
    int calls{0};
    int factor{1};
    void connect(MixedProcessedAudioStream& stream) {
        QObject::connect(
            &stream, &MixedProcessedAudioStream::processSamples, &stream,
            [this](const QByteArray& in, QByteArray& out) {
                ++calls;
                for (int i = 0; i + 1 < in.size(); i += 2) {
                    for (int k = 0; k < factor; ++k) {
                        out += in.mid(i, 2);
                    }
                }
            },
            Qt::DirectConnection);
    }
};

} // namespace

class MixedProcessedAudioStreamTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deviceFormat_data();
    void deviceFormat();
    void audioBeforeAnyDeviceFormat();
    void payloadsGoThroughTheProcessor();
    void emptyProcessorOutputWritesNothing();
    void pcmDuringMismatchIsProcessed();
    void concealmentIsProcessed();
};

void MixedProcessedAudioStreamTests::deviceFormat_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("frameSamples");
    QTest::addColumn<int>("silenceSamples"); // written for one network frame of silence
    QTest::addColumn<int>("reported");       // per channel, in network samples
    QTest::newRow("48 kHz stereo") << 48000 << 2 << 960 << 960 << 480;
    QTest::newRow("44.1 kHz stereo") << 44100 << 2 << 882 << 882 << 480;
    QTest::newRow("48 kHz mono") << 48000 << 1 << 480 << 480 << 480;
}

void MixedProcessedAudioStreamTests::deviceFormat() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, frameSamples);
    QFETCH(int, silenceSamples);
    QFETCH(int, reported);
    MixedProcessedAudioStream stream(100, 1);
    QCOMPARE(stream.getRingBuffer().frameSamples(), 480);
    stream.setDeviceFormat(rate, channels);
    QCOMPARE(stream.getRingBuffer().frameSamples(), frameSamples);
    QSignalSpy silence(&stream, &MixedProcessedAudioStream::addedSilence);
    stream.parseMessage(*silent(0, 240));
    QCOMPARE(stream.getSamplesAvailable(), silenceSamples);
    QCOMPARE(silence.count(), 1);
    QVERIFY(std::abs(silence.at(0).at(0).toInt() - reported) <= 1);
}

void MixedProcessedAudioStreamTests::audioBeforeAnyDeviceFormat() {
    // Until a device is open the stream works in the network's format instead of dividing by zero.
    MixedProcessedAudioStream stream(100, 1);
    Processor processor;
    processor.connect(stream);
    QSignalSpy silence(&stream, &MixedProcessedAudioStream::addedSilence);
    stream.parseMessage(*silent(0, 240));
    stream.parseMessage(*mixed(1, 480));
    QCOMPARE(silence.at(0).at(0).toInt(), 480);
    QCOMPARE(stream.getSamplesAvailable(), 960);
    QCOMPARE(processor.calls, 1);
}

void MixedProcessedAudioStreamTests::payloadsGoThroughTheProcessor() {
    MixedProcessedAudioStream stream(100, 1);
    stream.setDeviceFormat(48000, 2);
    Processor processor;
    processor.factor = 2;
    processor.connect(stream);
    QSignalSpy stereo(&stream, &MixedProcessedAudioStream::addedStereoSamples);
    stream.parseMessage(*mixed(0, 480, "pcm", 1234));
    QCOMPARE(stereo.count(), 1);
    QCOMPARE(stereo.at(0).at(0).toByteArray(), audio(480, 1234));
    QCOMPARE(stream.getSamplesAvailable(), 960); // device samples
    QCOMPARE(int(*stream.getRingBuffer().readPosition()), 1234);
    QCOMPARE(stream.dequeueSamples(960, false), 960);
    // What a listener kept outlives the message it came in and is not overwritten by the next.
    stream.parseMessage(*mixed(1, 480, "pcm", 4321));
    QCOMPARE(stereo.at(0).at(0).toByteArray(), audio(480, 1234));
    QCOMPARE(stereo.at(1).at(0).toByteArray(), audio(480, 4321));
}

void MixedProcessedAudioStreamTests::emptyProcessorOutputWritesNothing() {
    MixedProcessedAudioStream stream(100, 1);
    auto received = mixed(0, 480);
    const int size = int(received->getSize());
    QCOMPARE(stream.parseMessage(*received), size);
    QCOMPARE(stream.getSamplesAvailable(), 0);
}

void MixedProcessedAudioStreamTests::pcmDuringMismatchIsProcessed() {
    auto codec = std::make_shared<PassThroughCodec>();
    MixedProcessedAudioStream stream(100, 1);
    stream.setDeviceFormat(48000, 2);
    stream.attachCodec(codec, "test", 2);
    Processor processor;
    processor.factor = 2;
    processor.connect(stream);
    stream.parseMessage(*mixed(0, 480, "pcm", 99));
    QCOMPARE(processor.calls, 1);
    QCOMPARE(stream.getSamplesAvailable(), 960);
}

void MixedProcessedAudioStreamTests::concealmentIsProcessed() {
    MixedProcessedAudioStream stream(100, 1);
    Processor processor;
    processor.connect(stream);
    stream.parseMessage(*mixed(0, 480));
    stream.parseMessage(*mixed(3, 480)); // two lost
    QCOMPARE(processor.calls, 4);
    QCOMPARE(stream.getSamplesAvailable(), 4 * 480);
}

ZORB_TEST_MAIN(MixedProcessedAudioStreamTests)
#include "MixedProcessedAudioStreamTests.moc"
