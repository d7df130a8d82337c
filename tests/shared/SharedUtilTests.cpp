#include <atomic>
#include <thread>

#include <QtCore/QDebug>
#include <QtTest/QtTest>

#include "LogCapture.h"
#include "SharedUtil.h"
#include "TestHome.h"
#include "ThreadSafeMat4.h"

class SharedUtilTests : public QObject {
    Q_OBJECT
private slots:
    void accessesBitsFromLeft();
    void countsAndFindsSetBits_data();
    void countsAndFindsSetBits();
    void packsTwoByteValues_data();
    void packsTwoByteValues();
    void drawsRandomNumbersInRange();
    void masksCollisionGroups_data();
    void masksCollisionGroups();
    void keepsSimulationSessionWhole();
    void dumpsBufferBits();
    void sharesMatrixBetweenThreads();
};

void SharedUtilTests::accessesBitsFromLeft() {
    QCOMPARE(isBitSetFromLeft(0x80, 0), 1);
    QCOMPARE(isBitSetFromLeft(0x80, 1), 0);
    QCOMPARE(isBitSetFromLeft(0x01, 7), 1);
    QCOMPARE(isBitSetFromLeft16(0x8000, 0), 1);
    QCOMPARE(isBitSetFromLeft16(0x0001, 15), 1);
    QCOMPARE(isBitSetFromLeft16(0x0001, 14), 0);

    unsigned char byte = 0;
    setBitFromLeft(byte, 0);
    setBitFromLeft(byte, 7);
    QCOMPARE(byte, static_cast<unsigned char>(0x81));
    clearBitFromLeft(byte, 0);
    clearBitFromLeft(byte, 3);
    QCOMPARE(byte, static_cast<unsigned char>(0x01));

    uint16_t word = 0;
    setBitFromLeft16(word, 1);
    setBitFromLeft16(word, 15);
    QCOMPARE(word, static_cast<uint16_t>(0x4001));

    QCOMPARE(twoBitsFromLeft16(0x4000, 0), 1);
    QCOMPARE(twoBitsFromLeft16(0xC000, 0), 3);
    QCOMPARE(twoBitsFromLeft16(0x0003, 14), 3);
    word = 0;
    setTwoBitsFromLeft16(word, 14, 3);
    QCOMPARE(word, static_cast<uint16_t>(3));
    // Bits already set stay set, and only the low two bits of the value count.
    word = 0x4000;
    setTwoBitsFromLeft16(word, 0, 0x6);
    QCOMPARE(word, static_cast<uint16_t>(0xC000));
}

void SharedUtilTests::countsAndFindsSetBits_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("position");

    QTest::newRow("second of 01010000") << 0x50 << 2 << 3;
    QTest::newRow("first of 01010000") << 0x50 << 1 << 1;
    QTest::newRow("third of two") << 0x50 << 3 << -1;
    QTest::newRow("k zero") << 0xFF << 0 << -1;
    QTest::newRow("k nine") << 0xFF << 9 << -1;
    QTest::newRow("eighth of all") << 0xFF << 8 << 7;
    QTest::newRow("none set") << 0x00 << 1 << -1;
}

void SharedUtilTests::countsAndFindsSetBits() {
    QFETCH(int, byte);
    QFETCH(int, k);
    QFETCH(int, position);
    QCOMPARE(nthSetBitPosition(static_cast<unsigned char>(byte), k), position);
    int count = 0;
    for (int bit = 0; bit < 8; ++bit) {
        count += (byte >> bit) & 1;
    }
    QCOMPARE(bitCountOfByte(static_cast<unsigned char>(byte)), count);
}

void SharedUtilTests::packsTwoByteValues_data() {
    QTest::addColumn<bool>("twoRange");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<float>("unpacked");

    QTest::newRow("clip zero") << false << 0.0f << 0 << 0.0f;
    QTest::newRow("clip small") << false << 5.0f << 16383 << 16383 / 32767.0f * 10.0f;
    QTest::newRow("clip whole units above 10") << false << 12.7f << -12 << 12.0f;
    QTest::newRow("clip ten") << false << 10.0f << -10 << 10.0f;
    QTest::newRow("clip beyond 16 bits") << false << 40000.0f << -32768 << 32768.0f;
    QTest::newRow("two-range ten") << true << 10.0f << 0 << 10.0f;
    QTest::newRow("two-range five") << true << 5.0f << 16383 << 16383 / 32767.0f * 10.0f;
    QTest::newRow("two-range hundred") << true << 100.0f << -2950 << 10.0f + 2950 / 32768.0f * 1000.0f;
    QTest::newRow("two-range thousand") << true << 1000.0f << -32441 << 10.0f + 32441 / 32768.0f * 1000.0f;
    QTest::newRow("two-range clamped above thousand")
        << true << 2000.0f << -32441 << 10.0f + 32441 / 32768.0f * 1000.0f;
}

void SharedUtilTests::packsTwoByteValues() {
    QFETCH(bool, twoRange);
    QFETCH(float, value);
    QFETCH(int, stored);
    QFETCH(float, unpacked);
    unsigned char buffer[2];
    QCOMPARE(twoRange ? packTwoRangeValueToTwoBytes(buffer, value) : packClipValueToTwoBytes(buffer, value), 2);
    int16_t raw;
    memcpy(&raw, buffer, 2);
    QCOMPARE(int(raw), stored);
    float result = -1.0f;
    QCOMPARE(twoRange ? unpackTwoRangeValueFromTwoBytes(buffer, result) : unpackClipValueFromTwoBytes(buffer, result),
             2);
    QCOMPARE(result, unpacked);
    if (twoRange) {
        QVERIFY(qAbs(result - qMin(value, 1000.0f)) < 0.04f);
    }
}

void SharedUtilTests::drawsRandomNumbersInRange() {
    bool sawLow = false;
    bool sawHigh = false;
    for (int i = 0; i < 2000; ++i) {
        QCOMPARE(randIntInRange(3, 3), 3);
        const int value = randIntInRange(-2, 2);
        QVERIFY(value >= -2 && value <= 2);
        sawLow = sawLow || value == -2;
        sawHigh = sawHigh || value == 2;
        const float unit = randFloat();
        QVERIFY(unit >= 0.0f && unit < 1.0f);
        const float ranged = randFloatInRange(5.0f, 6.0f);
        QVERIFY(ranged >= 5.0f && ranged < 6.0f);
        QVERIFY(randomChance(1.0f, 1.0f));
        QVERIFY(!randomChance(1.0f, 0.0f));
    }
    QVERIFY(sawLow && sawHigh);
}

void SharedUtilTests::masksCollisionGroups_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mask");

    QTest::newRow("static") << 1 << 0x7FFFFFFA;
    QTest::newRow("dynamic") << 2 << 0x7FFFFFFF;
    QTest::newRow("kinematic") << 4 << 0x7FFFFFFA;
    QTest::newRow("myAvatar") << 8 << 0x7FFFFFF7;
    QTest::newRow("otherAvatar") << 16 << 10;
    QTest::newRow("avatar joints") << 32 << 64;
    QTest::newRow("joint probes") << 64 << 32;
    QTest::newRow("unknown") << 3 << 0;
    QTest::newRow("none") << 0 << 0;
}

void SharedUtilTests::masksCollisionGroups() {
    QFETCH(int, group);
    QFETCH(int, mask);
    QCOMPARE(collisionMaskForGroup(group), mask);
}

void SharedUtilTests::keepsSimulationSessionWhole() {
    QCOMPARE(selfAvatarId, QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}")));
    setSimulationSessionId(QUuid());
    QCOMPARE(simulationSessionId(), selfAvatarId);

    const QUuid first(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
    const QUuid second(QStringLiteral("{22222222-2222-2222-2222-222222222222}"));
    setSimulationSessionId(first);
    QCOMPARE(simulationSessionId(), first);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const QUuid seen = simulationSessionId();
            if (seen != first && seen != second) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 100000; ++i) {
        setSimulationSessionId(i % 2 ? first : second);
    }
    stop = true;
    reader.join();
    QCOMPARE(torn.load(), 0);
}

void SharedUtilTests::dumpsBufferBits() {
    const unsigned char bytes[] = {65, 10, 200};
    {
        zorb::test::LogCapture capture;
        logBufferBits(bytes, 3);
        QCOMPARE(capture.texts(),
                 QStringList({"[  65 (A)   : 01000001 ]", "[  10 (0x0a): 00001010 ]", "[ 200 (0xc8): 11001000 ]"}));
    }
    QString text;
    {
        QDebug stream(&text);
        logBufferBits(bytes, 2, &stream);
    }
    QCOMPARE(text, QStringLiteral("[  65 (A)   : 01000001 ]\n[  10 (0x0a): 00001010 ]\n"));
}

void SharedUtilTests::sharesMatrixBetweenThreads() {
    ThreadSafeMat4 shared;
    QCOMPARE(shared.get(), glm::mat4());
    const glm::mat4 scaled(2.0f);
    std::thread writer([&] { shared.set(scaled); });
    writer.join();
    QCOMPARE(shared.get(), scaled);
    // Reset only marks the value stale; readers still get the last matrix.
    shared.reset();
    QCOMPARE(shared.get(), scaled);
}

ZORB_TEST_MAIN(SharedUtilTests)
#include "SharedUtilTests.moc"
