#include <QtTest/QtTest>

#include "AudioLogging.h"
#include "AudioSoloList.h"
#include "TestHome.h"

namespace {

// What the mixers received: each packet's flag and identifiers.
struct Sent {
    bool add;
    QList<QUuid> ids;
};

struct Mixer {
    QVector<Sent> packets;
    AudioSoloList::Broadcast broadcast() {
        return [this](std::unique_ptr<NLPacket> packet) {
            const QByteArray payload(packet->getPayload(), int(packet->getPayloadSize()));
            Sent sent{payload.at(0) == 1, {}};
            for (int at = 1; at + 16 <= payload.size(); at += 16) {
                sent.ids << QUuid::fromRfc4122(payload.mid(at, 16));
            }
            QCOMPARE(payload.size() % 16, 1);
            QVERIFY(packet->isReliable());
            packets << sent;
        };
    }
};

} // namespace

class AudioSoloListTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addTwice();
    void removeUnknown();
    void resetAndResend();
    void longListIsSplit();
};

void AudioSoloListTests::addTwice() {
    Mixer mixer;
    AudioSoloList list(mixer.broadcast());
    QVERIFY(!list.isSoloing());
    const QUuid id = QUuid::createUuid();
    list.addUuids({id});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Uuid already in solo list: "));
    list.addUuids({id});
    QCOMPARE(mixer.packets.size(), 2);
    QVERIFY(mixer.packets[0].add && mixer.packets[1].add);
    QCOMPARE(mixer.packets[0].ids, QList<QUuid>({id}));
    QVERIFY(mixer.packets[1].ids.isEmpty());
    QVERIFY(list.isSoloing());
}

void AudioSoloListTests::removeUnknown() {
    Mixer mixer;
    AudioSoloList list(mixer.broadcast());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Uuid not in solo list: "));
    list.removeUuids({QUuid::createUuid()});
    QCOMPARE(mixer.packets.size(), 1);
    QVERIFY(!mixer.packets[0].add);
    QVERIFY(mixer.packets[0].ids.isEmpty());
}

void AudioSoloListTests::resetAndResend() {
    Mixer mixer;
    AudioSoloList list(mixer.broadcast());
    list.reset(); // empty: one remove packet, no identifiers
    QCOMPARE(mixer.packets.size(), 1);
    QVERIFY(!mixer.packets[0].add && mixer.packets[0].ids.isEmpty());
    const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    list.addUuids(ids);
    list.resend();
    QCOMPARE(mixer.packets.size(), 3);
    QVERIFY(mixer.packets[2].add);
    QCOMPARE(QSet<QUuid>(mixer.packets[2].ids.begin(), mixer.packets[2].ids.end()),
             QSet<QUuid>(ids.begin(), ids.end()));
    QCOMPARE(list.uuids().size(), 3);
    list.reset();
    QCOMPARE(mixer.packets.size(), 4);
    QVERIFY(!mixer.packets[3].add);
    QCOMPARE(mixer.packets[3].ids.size(), 3);
    QVERIFY(!list.isSoloing());
}

void AudioSoloListTests::longListIsSplit() {
    Mixer mixer;
    AudioSoloList list(mixer.broadcast());
    QList<QUuid> ids;
    for (int i = 0; i < 300; ++i) {
        ids << QUuid::createUuid();
    }
    list.addUuids(ids);
    QVERIFY(mixer.packets.size() > 1);
    QList<QUuid> received;
    for (const Sent& sent : mixer.packets) {
        QVERIFY(sent.add);
        received += sent.ids;
    }
    QCOMPARE(received, ids);
}

ZORB_TEST_MAIN(AudioSoloListTests)
#include "AudioSoloListTests.moc"
