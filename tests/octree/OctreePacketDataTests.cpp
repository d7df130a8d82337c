#include <functional>

#include <QtCore/QtEndian>

#include "OctreePacketData.h"
#include "TestHome.h"

namespace {

// One typed wire form: how to append a value, and how to read it back from the first `available`
// bytes, telling whether the value read is the one written or the destination was left untouched.
struct WireCase {
    std::function<bool(OctreePacketData&)> write;
    std::function<int(const QByteArray& bytes, int available, bool& same, bool& untouched)> read;
};

template <typename T>
WireCase wireCase(T value, std::function<bool(OctreePacketData&, const T&)> append,
                  std::function<bool(const T&, const T&)> equal = std::equal_to<T>()) {
    WireCase result;
    result.write = [value, append](OctreePacketData& packet) { return append(packet, value); };
    result.read = [value, equal](const QByteArray& bytes, int available, bool& same, bool& untouched) {
        T read{};
        const int consumed = OctreePacketData::readValue((const unsigned char*)bytes.constData(), available, read);
        same = equal(read, value);
        untouched = equal(read, T{});
        return consumed;
    };
    return result;
}

bool closeQuat(const glm::quat& a, const glm::quat& b) {
    const float tolerance = 1.0f / 32767.0f;
    return glm::all(glm::lessThanEqual(glm::abs(glm::vec4(a.x, a.y, a.z, a.w) - glm::vec4(b.x, b.y, b.z, b.w)),
                                       glm::vec4(tolerance)));
}

const QUuid SAMPLE_ID("{01020304-0506-0708-090a-0b0c0d0e0f10}");

QByteArray written(OctreePacketData& packet) {
    return QByteArray((const char*)packet.getUncompressedData(), packet.getUncompressedSize());
}

} // namespace
Q_DECLARE_METATYPE(WireCase)

class OctreePacketDataTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wireForms_data() {
        QTest::addColumn<WireCase>("form");
        QTest::addColumn<QByteArray>("expected");
        using P = OctreePacketData;
        QTest::newRow("uint8") << wireCase<uint8_t>(0xab, [](P& p, const uint8_t& v) { return p.appendUInt8(v); })
                               << QByteArray::fromHex("ab");
        QTest::newRow("uint16") << wireCase<uint16_t>(0x1234, [](P& p, const uint16_t& v) { return p.appendUInt16(v); })
                                << QByteArray::fromHex("3412");
        QTest::newRow("uint32") << wireCase<uint32_t>(0x12345678u, [](P& p, const uint32_t& v) {
            return p.appendUInt32(v);
        }) << QByteArray::fromHex("78563412");
        QTest::newRow("uint64") << wireCase<uint64_t>(0x0102030405060708ull, [](P& p, const uint64_t& v) {
            return p.appendUInt64(v);
        }) << QByteArray::fromHex("0807060504030201");
        QTest::newRow("float") << wireCase<float>(1.0f, [](P& p, const float& v) { return p.appendFloat(v); })
                               << QByteArray::fromHex("0000803f");
        QTest::newRow("vec2") << wireCase<glm::vec2>({1.0f, -2.0f}, [](P& p, const glm::vec2& v) {
            return p.appendVec2(v);
        }) << QByteArray::fromHex("0000803f000000c0");
        QTest::newRow("vec3") << wireCase<glm::vec3>({1.0f, 2.0f, 3.0f}, [](P& p, const glm::vec3& v) {
            return p.appendVec3(v);
        }) << QByteArray::fromHex("0000803f0000004000004040");
        QTest::newRow("colour") << wireCase<glm::u8vec3>({1, 2, 3}, [](P& p, const glm::u8vec3& v) {
            return p.appendColor(v);
        }) << QByteArray::fromHex("010203");
        // Each component c as floor((c + 1) * 32767.5), the identity as x = y = z = 0 and w = 1.
        QTest::newRow("quat") << wireCase<glm::quat>(
                                     glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                                     [](P& p, const glm::quat& v) { return p.appendQuat(v); }, closeQuat)
                              << QByteArray::fromHex("ff7fff7fff7fffff");
        QTest::newRow("quat of length 0")
            << wireCase<glm::quat>(
                   glm::quat(0.0f, 0.0f, 0.0f, 0.0f), [](P& p, const glm::quat& v) { return p.appendQuat(v); },
                   [](const glm::quat& read, const glm::quat&) { return closeQuat(read, glm::quat()); })
            << QByteArray::fromHex("ff7fff7fff7fffff");
        QTest::newRow("cube") << wireCase<AACube>(AACube({1.0f, 2.0f, 3.0f}, 4.0f),
                                                  [](P& p, const AACube& v) { return p.appendAACube(v); })
                              << QByteArray::fromHex("0000803f"
                                                     "00000040"
                                                     "00004040"
                                                     "00008040");
        QTest::newRow("rect") << wireCase<QRect>(QRect(1, 2, 3, 4), [](P& p, const QRect& v) {
            return p.appendRect(v);
        }) << QByteArray::fromHex("01000000020000000300000005000000");
        QTest::newRow("string") << wireCase<QString>(QString::fromUtf8("h\xc3\xa9"), [](P& p, const QString& v) {
            return p.appendString(v);
        }) << QByteArray::fromHex("030068c3a9");
        QTest::newRow("string of 3-byte and 4-byte characters")
            << wireCase<QString>(QString::fromUtf8("\xe2\x82\xac\xf0\x9f\x98\x80"),
                                 [](P& p, const QString& v) { return p.appendString(v); })
            << QByteArray::fromHex("0700e282acf09f9880");
        QTest::newRow("empty string") << wireCase<QString>(QString(), [](P& p, const QString& v) {
            return p.appendString(v);
        }) << QByteArray::fromHex("0000");
        QTest::newRow("byte array") << wireCase<QByteArray>(QByteArray::fromHex("00ff"), [](P& p, const QByteArray& v) {
            return p.appendByteArray(v);
        }) << QByteArray::fromHex("020000ff");
        QTest::newRow("null uuid") << wireCase<QUuid>(QUuid(), [](P& p, const QUuid& v) { return p.appendUuid(v); })
                                   << QByteArray::fromHex("0000");
        // A single id in RFC 4122 order...
        QTest::newRow("uuid") << wireCase<QUuid>(SAMPLE_ID, [](P& p, const QUuid& v) { return p.appendUuid(v); })
                              << QByteArray::fromHex("1000"
                                                     "0102030405060708090a0b0c0d0e0f10");
        // ...ids of a list in memory layout, the first three fields little-endian.
        QTest::newRow("uuid list") << wireCase<QVector<QUuid>>(
                                          {SAMPLE_ID},
                                          [](P& p, const QVector<QUuid>& v) { return p.appendUuidVector(v); })
                                   << QByteArray::fromHex("0100"
                                                          "04030201"
                                                          "0605"
                                                          "0807"
                                                          "090a0b0c0d0e0f10");
        QTest::newRow("float list") << wireCase<QVector<float>>({1.0f, 2.0f}, [](P& p, const QVector<float>& v) {
            return p.appendFloatVector(v);
        }) << QByteArray::fromHex("02000000803f00000040");
        QTest::newRow("vec3 list") << wireCase<QVector<glm::vec3>>(
                                          {{1.0f, 2.0f, 3.0f}},
                                          [](P& p, const QVector<glm::vec3>& v) { return p.appendVec3Vector(v); })
                                   << QByteArray::fromHex("01000000803f0000004000004040");
        QTest::newRow("quat list") << wireCase<QVector<glm::quat>>(
                                          {glm::quat()},
                                          [](P& p, const QVector<glm::quat>& v) { return p.appendQuatVector(v); },
                                          [](const QVector<glm::quat>& a, const QVector<glm::quat>& b) {
                                              return a.size() == b.size() && (a.isEmpty() || closeQuat(a[0], b[0]));
                                          })
                                   << QByteArray::fromHex("0100ff7fff7fff7fffff");
        // Seventeen booleans: count 11 00, then three bytes, element 0 in bit 0 of the first.
        QVector<bool> bools(17, false);
        bools[0] = bools[9] = bools[16] = true;
        QTest::newRow("bool list") << wireCase<QVector<bool>>(bools, [](P& p, const QVector<bool>& v) {
            return p.appendBoolVector(v);
        }) << QByteArray::fromHex("1100010201");
        QTest::newRow("string set") << wireCase<QSet<QString>>({"a"}, [](P& p, const QSet<QString>& v) {
            return p.appendStringSet(v);
        }) << QByteArray::fromHex("0100010061");
    }
    // Written as expected, read back whole, with trailing bytes ignored, and every truncation refused
    // with the destination untouched.
    void wireForms() {
        QFETCH(WireCase, form);
        QFETCH(QByteArray, expected);
        OctreePacketData packet(false, 64);
        QVERIFY(form.write(packet));
        QCOMPARE(written(packet), expected);
        QCOMPARE(packet.getBytesAvailable(), 64 - expected.size());

        bool same = false;
        bool untouched = false;
        QCOMPARE(form.read(expected + QByteArray::fromHex("eeee"), expected.size() + 2, same, untouched),
                 expected.size());
        QVERIFY(same);
        for (int length = 0; length < expected.size(); ++length) {
            QCOMPARE(form.read(expected, length, same, untouched), -1);
            QVERIFY2(untouched, qPrintable(QString("truncated to %1").arg(length)));
        }
        // A buffer one byte too small refuses the value; a counted form may leave its counts behind.
        OctreePacketData small(false, expected.size() - 1);
        QVERIFY(!form.write(small));
        QVERIFY(written(small) == expected.left(small.getUncompressedSize()));
    }

    void singleAndListIdsDiffer() {
        OctreePacketData single(false, 64), list(false, 64);
        single.appendUuid(SAMPLE_ID);
        list.appendUuidVector({SAMPLE_ID});
        QVERIFY(written(single).mid(2, 8) != written(list).mid(2, 8));
        QCOMPARE(written(single).mid(10), written(list).mid(10));
    }

    void oddUuidLengthsGiveNull() {
        QUuid id = SAMPLE_ID;
        QCOMPARE(OctreePacketData::readUuid((const unsigned char*)"\x03\x00xyz", 5, id), 5);
        QVERIFY(id.isNull());
    }

    void colourNeedsMoreThanThreeBytes() {
        OctreePacketData packet(false, 10);
        QVERIFY(packet.appendColor(1, 2, 3));
        QVERIFY(packet.appendUInt32(0));
        QCOMPARE(packet.getBytesAvailable(), 3);
        QVERIFY(!packet.appendColor(1, 2, 3));
        QCOMPARE(packet.getUncompressedSize(), 7);
    }

    void levelsKeepOrDrop() {
        OctreePacketData packet(false, 32);
        packet.appendUInt8(1);
        const LevelDetails level = packet.startLevel();
        packet.appendUInt32(2);
        packet.appendFloat(3.0f);
        packet.discardLevel(level);
        QCOMPARE(packet.getUncompressedSize(), 1);
        QCOMPARE(packet.getBytesAvailable(), 31);

        // A counted value that does not fit leaves its count, which the level's discard removes.
        const LevelDetails counted = packet.startLevel();
        QVERIFY(!packet.appendString(QString(40, 'x')));
        QCOMPARE(packet.getUncompressedSize(), 3);
        packet.discardLevel(counted);
        QCOMPARE(packet.getUncompressedSize(), 1);

        const LevelDetails kept = packet.startLevel();
        packet.appendUInt16(7);
        QVERIFY(packet.endLevel(kept));
        QCOMPARE(written(packet), QByteArray::fromHex("010700"));
    }

    void subTrees() {
        OctreePacketData packet(false, 4);
        QVERIFY(packet.startSubTree());
        QCOMPARE(written(packet), QByteArray::fromHex("00"));
        packet.endSubTree();
        const unsigned char code[] = {0x03, 0xaf, 0x00};
        QVERIFY(packet.startSubTree(code));
        QCOMPARE(written(packet), QByteArray::fromHex("0003af00"));
        packet.discardSubTree();
        QCOMPARE(written(packet), QByteArray::fromHex("00"));
        // A code that does not fit writes nothing.
        packet.appendUInt8(9);
        QVERIFY(!packet.startSubTree(code));
        QCOMPARE(written(packet), QByteArray::fromHex("0009"));
    }

    void updatePriorBytes() {
        OctreePacketData packet(false, 16);
        packet.appendUInt32(0);
        const unsigned char replacement[] = {1, 2, 3, 4, 5};
        QVERIFY(packet.updatePriorBytes(2, replacement, 2));
        QCOMPARE(written(packet), QByteArray::fromHex("00000102"));
        QVERIFY(!packet.updatePriorBytes(3, replacement, 2));
        QVERIFY(!packet.updatePriorBytes(-1, replacement, 1));
        QVERIFY(!packet.updatePriorBytes(0, replacement, -1));
        QVERIFY(!packet.updatePriorBytes(0, replacement, 5));
        // Overlapping source and destination.
        QVERIFY(packet.updatePriorBytes(0, packet.getUncompressedData() + 2, 2));
        QCOMPARE(written(packet), QByteArray::fromHex("01020102"));
    }

    void listCountsAreCutTo16Bits() {
        OctreePacketData packet(false, 64);
        QVERIFY(packet.appendFloatVector(QVector<float>(65537, 1.0f)));
        QCOMPARE(written(packet), QByteArray::fromHex("01000000803f"));
    }

    void compression() {
        OctreePacketData packet(true, 256);
        for (int i = 0; i < 40; ++i) {
            packet.appendUInt32(7);
        }
        const int size = packet.getFinalizedSize();
        QVERIFY(size > 4 && size < 160);
        QCOMPARE(packet.getFinalizedSize(), size);
        const QByteArray finalized((const char*)packet.getFinalizedData(), size);
        QCOMPARE(qUncompress(finalized), written(packet));

        OctreePacketData reader(true, 256);
        reader.loadCompressedContent((const unsigned char*)finalized.constData(), finalized.size());
        QCOMPARE(written(reader), written(packet));
    }

    void incompressibleContentKeepsThePreviousForm() {
        OctreePacketData packet(true, 16);
        for (uint8_t i = 0; i < 16; ++i) {
            packet.appendUInt8(uint8_t(i * 37 + 11));
        }
        QVERIFY(!packet.compressContent());
        QCOMPARE(packet.getFinalizedSize(), 0);
    }

    void loadingRefusesWhatItCannotHold() {
        OctreePacketData packet(true, 64);
        packet.loadCompressedContent(nullptr, 0);
        QCOMPARE(packet.getUncompressedSize(), 0);
        const QByteArray valid = qCompress(QByteArray(1000, 'a'), 9);
        packet.loadCompressedContent((const unsigned char*)valid.constData(), 0);
        QCOMPARE(packet.getUncompressedSize(), 0);

        // More than the target size grows the storage.
        packet.loadCompressedContent((const unsigned char*)valid.constData(), valid.size());
        QCOMPARE(packet.getUncompressedSize(), 1000);

        // A size header beyond the cap is refused before anything is inflated.
        QByteArray huge = valid;
        qToBigEndian<quint32>(quint32(OctreePacketData::MAX_UNCOMPRESSED_CONTENT_SIZE + 1), huge.data());
        packet.loadCompressedContent((const unsigned char*)huge.constData(), huge.size());
        QCOMPARE(packet.getUncompressedSize(), 0);

        const QByteArray corrupt = QByteArray::fromHex("00000010") + QByteArray(12, '\x5a');
        packet.loadCompressedContent((const unsigned char*)corrupt.constData(), corrupt.size());
        QCOMPARE(packet.getUncompressedSize(), 0);

        OctreePacketData plain(false, 4);
        plain.loadCompressedContent((const unsigned char*)"abcdef", 6);
        QCOMPARE(written(plain), QByteArray("abcdef"));
    }

    void quatListPrecision() {
        QVector<glm::quat> rotations;
        for (int i = 0; i < 20; ++i) {
            rotations.append(glm::normalize(glm::quat(0.3f * i - 2.0f, 0.1f * i, -0.7f, 1.0f - 0.05f * i)));
        }
        OctreePacketData packet(false, 512);
        QVERIFY(packet.appendQuatVector(rotations));
        QVector<glm::quat> read;
        QCOMPARE(OctreePacketData::readQuatVector(packet.getUncompressedData(), packet.getUncompressedSize(), read),
                 2 + 8 * 20);
        for (int i = 0; i < rotations.size(); ++i) {
            QVERIFY(closeQuat(read[i], rotations[i]));
        }
    }

    void deserializerFailsOnce() {
        const QByteArray bytes = QByteArray::fromHex("0100ff");
        DataDeserializer reader(bytes);
        uint16_t count = 0;
        QVERIFY(reader.read(count));
        QCOMPARE(count, uint16_t(1));
        float value = 5.0f;
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("Deserializer trying to read past end of input buffer "
                                                "of 3 bytes, reading 4 bytes for float from position  2"));
        QVERIFY(!reader.read(value));
        QCOMPARE(value, 5.0f);
        QVERIFY(reader.failed());
        QCOMPARE(reader.position(), 2);
        uint8_t byte = 0;
        QVERIFY(!reader.read(byte));
    }
};

ZORB_TEST_MAIN(OctreePacketDataTests)
#include "OctreePacketDataTests.moc"
