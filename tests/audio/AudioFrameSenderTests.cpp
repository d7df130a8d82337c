#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <cstring>

#include <Node.h>
#include <Transform.h>

#include "AudioFrameSender.h"
#include "TestHome.h"

namespace {

float floatAt(const QByteArray& bytes, int offset) {
    const uint32_t bits = qFromLittleEndian<uint32_t>(bytes.constData() + offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

QByteArray payloadOf(NLPacket& packet) {
    return QByteArray(packet.getPayload(), int(packet.getPayloadSize()));
}

} // namespace

class AudioFrameSenderTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void sequenceNumbers();
};

void AudioFrameSenderTests::layout_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("stereo");
    QTest::addColumn<QByteArray>("flagField"); // the bytes after the codec name
    QTest::addColumn<int>("audioBytes");
    QTest::newRow("no echo, stereo") << int(PacketType::MicrophoneAudioNoEcho) << true << QByteArray("\x01", 1) << 960;
    QTest::newRow("with echo, mono") << int(PacketType::MicrophoneAudioWithEcho) << false << QByteArray("\x00", 1)
                                     << 480;
    QTest::newRow("silent, stereo") << int(PacketType::SilentAudioFrame) << true << QByteArray("\xe0\x01", 2) << 0;
    QTest::newRow("silent, mono") << int(PacketType::SilentAudioFrame) << false << QByteArray("\xf0\x00", 2) << 0;
}

void AudioFrameSenderTests::layout() {
    QFETCH(int, type);
    QFETCH(bool, stereo);
    QFETCH(QByteArray, flagField);
    QFETCH(int, audioBytes);
    const QByteArray samples(960, '\x5a');
    auto packet = makeAudioFramePacket(PacketType(type), 0x1234, "pcmu", stereo, {1.0f, 2.0f, 3.0f},
                                       glm::quat(0.5f, 0.1f, 0.2f, 0.3f), {-1.0f, -2.0f, -3.0f}, {4.0f, 5.0f, 6.0f},
                                       samples.constData(), stereo ? 960 : 480);
    const QByteArray payload = payloadOf(*packet);
    QCOMPARE(payload.left(2), QByteArray("\x34\x12", 2));
    QCOMPARE(payload.mid(2, 8), QByteArray("\x04\x00\x00\x00pcmu", 8));
    QCOMPARE(payload.mid(10, flagField.size()), flagField);
    const int at = 10 + flagField.size();
    // Position, orientation as x, y, z, w, box corner, box scale.
    const float expected[] = {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.5f, -1, -2, -3, 4, 5, 6};
    for (int i = 0; i < 13; ++i) {
        QCOMPARE(floatAt(payload, at + 4 * i), expected[i]);
    }
    QCOMPARE(payload.size(), at + 52 + audioBytes);
    QCOMPARE(payload.mid(at + 52), samples.left(audioBytes));
}

void AudioFrameSenderTests::sequenceNumbers() {
    const SharedNodePointer mixer(new Node(QUuid::createUuid(), 'M', SockAddr(), SockAddr()));
    SharedNodePointer known;
    QVector<QByteArray> sent;
    AudioFrameRoute route{[&] { return known; },
                          [&](NLPacket& packet, const SharedNodePointer& node) {
                              QCOMPARE(node, mixer);
                              sent << payloadOf(packet).left(2);
                          }};
    const QByteArray samples(960, '\0');
    uint16_t sequence = 65535;
    auto send = [&] {
        sendAudioFrame(samples.constData(), samples.size(), sequence, true, Transform(), {}, {},
                       PacketType::MicrophoneAudioNoEcho, "pcm", route);
    };
    // No mixer known: nothing leaves and the counter stays.
    send();
    send();
    QCOMPARE(sequence, uint16_t(65535));
    QVERIFY(sent.isEmpty());
    known = mixer;
    send();
    send();
    QCOMPARE(sent, QVector<QByteArray>({QByteArray("\xff\xff", 2), QByteArray("\x00\x00", 2)}));
    QCOMPARE(sequence, uint16_t(1));
}

ZORB_TEST_MAIN(AudioFrameSenderTests)
#include "AudioFrameSenderTests.moc"
