#include <initializer_list>

#include "ByteCountCoding.h"
#include "EntityPropertyFlags.h"
#include "TestHome.h"

namespace {
EntityPropertyFlags flagsOf(std::initializer_list<int> numbers) {
    EntityPropertyFlags flags;
    for (int n : numbers) {
        flags.setFlag(n);
    }
    return flags;
}

QList<int> numbersOf(const EntityPropertyFlags& flags) {
    QList<int> numbers;
    for (int n = 0; n <= flags.highest(); ++n) {
        if (flags.hasFlag(n)) {
            numbers.append(n);
        }
    }
    return numbers;
}

const unsigned char* bytes(const QByteArray& array) {
    return (const unsigned char*)array.constData();
}

QByteArray placeholderBytes() {
    return QByteArray::fromHex("ffffe0") + QByteArray(16, '\0') + QByteArray::fromHex("01");
}
} // namespace

class EntityPropertyFlagsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flagExamples_data() {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("{0}") << QList<int>{0} << QByteArray::fromHex("40");
        QTest::newRow("{2}") << QList<int>{2} << QByteArray::fromHex("10");
        QTest::newRow("{0, 3}") << QList<int>{0, 3} << QByteArray::fromHex("48");
        QTest::newRow("{6}") << QList<int>{6} << QByteArray::fromHex("01");
        QTest::newRow("{7}") << QList<int>{7} << QByteArray::fromHex("8040");
        QTest::newRow("{2, 3, 12, 13, 14}") << QList<int>{2, 3, 12, 13, 14} << QByteArray::fromHex("c601c0");
        QTest::newRow("{12}") << QList<int>{12} << QByteArray::fromHex("8002");
        QTest::newRow("{139}") << QList<int>{139} << placeholderBytes();
    }
    // Both ways, and decoding stops after the field even when more bytes follow.
    void flagExamples() {
        QFETCH(QList<int>, numbers);
        QFETCH(QByteArray, encoded);
        EntityPropertyFlags flags;
        for (int n : numbers) {
            flags += n;
        }
        QCOMPARE(flags.encode(), encoded);
        QCOMPARE(flags.encodedSize(), encoded.size());

        EntityPropertyFlags decoded;
        QVERIFY(decoded.decode(encoded + QByteArray::fromHex("ffff")));
        QCOMPARE(decoded.encodedSize(), encoded.size());
        QCOMPARE(numbersOf(decoded), numbers);
    }

    // Every truncation of a field is refused without reading past it.
    void truncatedFlags() {
        for (const QByteArray& encoded :
             {placeholderBytes(), QByteArray::fromHex("c601c0"), QByteArray::fromHex("8040")}) {
            for (int length = 0; length < encoded.size(); ++length) {
                const QByteArray truncated = encoded.left(length);
                EntityPropertyFlags decoded(5);
                QCOMPARE(decoded.decode(bytes(truncated), length), length == 0);
                QCOMPARE(decoded.encodedSize(), length);
                QCOMPARE(numbersOf(decoded), QList<int>());
            }
        }
        // Only one bits: the prefix never ends, and every byte counts as consumed.
        EntityPropertyFlags ones;
        QVERIFY(!ones.decode(QByteArray::fromHex("ffffff")));
        QCOMPARE(ones.encodedSize(), 3);
    }

    void paddingBitsAreProperties() {
        // One byte: prefix bit 0, properties 0 to 6 in the other seven bits.
        EntityPropertyFlags flags;
        QVERIFY(flags.decode(QByteArray::fromHex("7f")));
        QCOMPARE(numbersOf(flags), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
        // The last bit of an N-byte field is property 7N - 1.
        QVERIFY(flags.decode(QByteArray::fromHex("8001")));
        QCOMPARE(numbersOf(flags), QList<int>{13});
        QCOMPARE(flags.encode(), QByteArray::fromHex("8001"));
    }

    void emptyAndTheIsEmptyQuirk() {
        EntityPropertyFlags untouched;
        QVERIFY(untouched.isEmpty());
        QCOMPARE(untouched.encode(), QByteArray(1, '\0'));
        // Encoding the empty set leaves its encoded size alone.
        QCOMPARE(untouched.encodedSize(), 0);
        QVERIFY(untouched.isEmpty());

        EntityPropertyFlags decoded;
        QVERIFY(decoded.decode(QByteArray(1, '\0')));
        QCOMPARE(decoded.encodedSize(), 1);
        QVERIFY(!decoded.isEmpty());
        QCOMPARE(numbersOf(decoded), QList<int>());

        EntityPropertyFlags cleared(5);
        cleared.clearFlag(5);
        QCOMPARE(cleared.highest(), -1);
        QCOMPARE(cleared.lowest(), 5);
        QCOMPARE(cleared.encode(), QByteArray(1, '\0'));
        QVERIFY(!cleared.isEmpty());
    }

    void clearFlag() {
        EntityPropertyFlags flags = flagsOf({3, 5});
        flags.clearFlag(3);
        QCOMPARE(flags.highest(), 5);
        QCOMPARE(flags.lowest(), 3);
        QCOMPARE(flags.encode(), QByteArray::fromHex("02"));
        QCOMPARE(flags.encode(), EntityPropertyFlags(5).encode());

        EntityPropertyFlags unchanged = flagsOf({3, 5});
        unchanged.clearFlag(9);
        QCOMPARE(numbersOf(unchanged), (QList<int>{3, 5}));
        EntityPropertyFlags empty;
        empty.clearFlag(4);
        QVERIFY(empty.isEmpty());

        // Clearing the highest drops to the next number still set.
        EntityPropertyFlags top = flagsOf({2, 40});
        top.clearFlag(40);
        QCOMPARE(top.highest(), 2);
        QCOMPARE(top.encode(), QByteArray::fromHex("10"));
    }

    void numbersKeepTheirLow16Bits() {
        EntityPropertyFlags flags;
        flags.setFlag(65536 + 4);
        QCOMPARE(numbersOf(flags), QList<int>{4});
        QVERIFY(flags.hasFlag(65536 + 4));
    }

    void unionAndCopies() {
        EntityPropertyFlags flags = flagsOf({3, 9});
        flags |= EntityPropertyFlags();
        QCOMPARE(numbersOf(flags), (QList<int>{3, 9}));
        flags |= flagsOf({1, 200});
        QCOMPARE(numbersOf(flags), (QList<int>{1, 3, 9, 200}));
        QCOMPARE(flags.lowest(), 1);

        EntityPropertyFlags encoded = flagsOf({4});
        encoded.encode();
        const EntityPropertyFlags copy(encoded);
        QCOMPARE(copy.encodedSize(), 0);
        EntityPropertyFlags assigned;
        assigned.decode(QByteArray::fromHex("8040"));
        assigned = encoded;
        QCOMPARE(numbersOf(assigned), QList<int>{4});
        // Assignment keeps the target's own encoded size.
        QCOMPARE(assigned.encodedSize(), 2);
    }

    void sizesOfTheLastNumbers() {
        QCOMPARE(flagsOf({6}).encodedSize(), 0);
        EntityPropertyFlags six = flagsOf({6}), seven = flagsOf({7});
        QCOMPARE(six.encode().size(), 1);
        QCOMPARE(seven.encode().size(), 2);
        EntityPropertyFlags last = flagsOf({2, 138}), placeholder = flagsOf({139});
        QCOMPARE(last.encode().size(), 20);
        QCOMPARE(placeholder.encode().size(), 20);
    }

    void byteCountExamples_data() {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("0") << quint64(0) << QByteArray::fromHex("00");
        QTest::newRow("1") << quint64(1) << QByteArray::fromHex("40");
        QTest::newRow("4") << quint64(4) << QByteArray::fromHex("10");
        QTest::newRow("16") << quint64(16) << QByteArray::fromHex("04");
        QTest::newRow("18") << quint64(18) << QByteArray::fromHex("24");
        QTest::newRow("127") << quint64(127) << QByteArray::fromHex("bf80");
        QTest::newRow("128") << quint64(128) << QByteArray::fromHex("8040");
        QTest::newRow("300") << quint64(300) << QByteArray::fromHex("8d20");
        QTest::newRow("2^32 - 1") << quint64(4294967295u) << QByteArray::fromHex("f7fffffff8");
        QTest::newRow("2^64 - 1") << quint64(18446744073709551615ull) << QByteArray::fromHex("ffbfffffffffffffffc0");
    }
    void byteCountExamples() {
        QFETCH(quint64, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(ByteCountCoded<uint64_t>::encode(value), encoded);
        QCOMPARE(ByteCountCoded<uint64_t>::encodedLength(value), encoded.size());
        uint64_t decoded = 1;
        const QByteArray trailing = encoded + QByteArray::fromHex("ff00");
        QCOMPARE(ByteCountCoded<uint64_t>::decode(bytes(trailing), trailing.size(), decoded), encoded.size());
        QCOMPARE(quint64(decoded), value);
        if (value <= 0xffffffffu) {
            QCOMPARE(ByteCountCoded<uint32_t>::encode(uint32_t(value)), encoded);
            uint32_t narrow = 1;
            QCOMPARE(ByteCountCoded<uint32_t>::decode(bytes(encoded), encoded.size(), narrow), encoded.size());
            QCOMPARE(quint64(narrow), value);
        }
        // Every truncation is refused and leaves the value alone.
        for (int length = 0; length < encoded.size(); ++length) {
            uint64_t untouched = 7;
            QCOMPARE(ByteCountCoded<uint64_t>::decode(bytes(encoded), length, untouched), -1);
            QCOMPARE(quint64(untouched), quint64(7));
        }
    }

    void byteCountWiderThanTheTarget() {
        // The 64-bit all-ones field read into 32 bits keeps the low 32 bits and takes all ten bytes.
        const QByteArray encoded = QByteArray::fromHex("ffbfffffffffffffffc0");
        uint32_t value = 0;
        QCOMPARE(ByteCountCoded<uint32_t>::decode(bytes(encoded), encoded.size(), value), 10);
        QCOMPARE(value, 0xffffffffu);
        // A prefix of 64 one bits: 65 bytes, the value starting at bit 65.
        QByteArray longField(65, '\0');
        longField.replace(0, 8, QByteArray(8, '\xff'));
        longField[8] = '\x40';
        uint64_t one = 0;
        QCOMPARE(ByteCountCoded<uint64_t>::decode(bytes(longField), longField.size(), one), 65);
        QCOMPARE(one, uint64_t(1));
        QCOMPARE(ByteCountCoded<uint64_t>::decode(bytes(longField), 64, one), -1);
        uint64_t ones = 0;
        QCOMPARE(ByteCountCoded<uint64_t>::decode(bytes(QByteArray::fromHex("ffff")), 2, ones), -1);
    }

    void byteCountRoundTrips() {
        for (int bit = 0; bit < 64; ++bit) {
            for (uint64_t value : {uint64_t(1) << bit, (uint64_t(1) << bit) - 1, (uint64_t(1) << bit) | 1}) {
                const QByteArray encoded = ByteCountCoded<uint64_t>::encode(value);
                QCOMPARE(encoded.size(), ByteCountCoded<uint64_t>::encodedLength(value));
                uint64_t decoded = 0;
                QCOMPARE(ByteCountCoded<uint64_t>::decode(bytes(encoded), encoded.size(), decoded), encoded.size());
                QCOMPARE(decoded, value);
            }
        }
    }
};

ZORB_TEST_MAIN(EntityPropertyFlagsTests)
#include "EntityPropertyFlagsTests.moc"
