#include <memory>

#include <QtCore/QByteArray>

#include "OctalCode.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"

namespace {
// Owns a code made by the functions under test.
QByteArray take(unsigned char* code, int length) {
    std::unique_ptr<unsigned char[]> owner(code);
    return code ? QByteArray((const char*)code, length) : QByteArray();
}
const unsigned char* bytes(const QByteArray& array) {
    return (const unsigned char*)array.constData();
}
} // namespace

class OctalCodeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void byteLengths() {
        const int expected[] = {1, 2, 2, 3, 3, 3, 4, 4, 4};
        for (int n = 0; n < 9; ++n) {
            QCOMPARE(int(octalCodeByteLength(uint8_t(n))), expected[n]);
        }
        QCOMPARE(int(octalCodeByteLength(254)), 97);
    }

    void childCodes() {
        QByteArray first = take(childOctalCode(nullptr, 5), 2);
        QCOMPARE(first, QByteArray::fromHex("01a0"));
        QByteArray second = take(childOctalCode(bytes(first), 7), 2);
        QCOMPARE(second, QByteArray::fromHex("02bc"));
        // The third section straddles bytes 1 and 2.
        QByteArray third = take(childOctalCode(bytes(second), 1), 3);
        QCOMPARE(third, QByteArray::fromHex("03bc80"));
        QByteArray fourth = take(childOctalCode(bytes(third), 6), 3);
        QCOMPARE(fourth, QByteArray::fromHex("04bce0"));
    }

    void branchIndexAndCorner() {
        const QByteArray root = QByteArray::fromHex("00");
        const QByteArray one = QByteArray::fromHex("01a0");
        const QByteArray two = QByteArray::fromHex("02bc");
        QCOMPARE(octalCodeBranchIndex(bytes(root), bytes(two)), 5);
        QCOMPARE(octalCodeBranchIndex(bytes(one), bytes(two)), 7);
        QCOMPARE(octalCodeBranchIndex(bytes(two), bytes(QByteArray::fromHex("03bc80"))), 1);
        glm::vec3 corner;
        octalCodeCorner(bytes(two), corner);
        QCOMPARE(corner, glm::vec3(0.75f, 0.25f, 0.75f));
        octalCodeCorner(bytes(root), corner);
        QCOMPARE(corner, glm::vec3(0.0f));
    }

    void codesForPoints_data() {
        QTest::addColumn<glm::vec3>("point");
        QTest::addColumn<float>("size");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("origin, half") << glm::vec3(0.0f) << 0.5f << QByteArray::fromHex("0100000000");
        QTest::newRow("two levels") << glm::vec3(0.75f, 0.25f, 0.75f) << 0.25f << QByteArray::fromHex("02bc000000");
        QTest::newRow("root") << glm::vec3(0.3f) << 1.0f << QByteArray::fromHex("00");
        QTest::newRow("outside the cube") << glm::vec3(-1.0f, 2.0f, 0.0f) << 0.5f << QByteArray::fromHex("0140000000");
    }
    void codesForPoints() {
        QFETCH(glm::vec3, point);
        QFETCH(float, size);
        QFETCH(QByteArray, expected);
        QCOMPARE(take(octalCodeForPoint(point.x, point.y, point.z, size), expected.size()), expected);
    }

    void codeForPointWithColourRoundTrips() {
        unsigned char* raw = octalCodeForPoint(0.3f, 0.6f, 0.9f, 0.01f, 10, 20, 30);
        QByteArray code = take(raw, 1 + 3 + 3); // 7 levels: 21 bits in 3 bytes
        QCOMPARE(int(code[0]), 7);
        QCOMPARE(code.right(3), QByteArray::fromHex("0a141e"));
        glm::vec3 corner;
        octalCodeCorner(bytes(code), corner);
        QVERIFY(corner.x <= 0.3f && corner.x + 1.0f / 128 > 0.3f);
        QVERIFY(corner.z <= 0.9f && corner.z + 1.0f / 128 > 0.9f);
    }

    void sizeZeroOrLessEnds() {
        for (float size : {0.0f, -1.0f}) {
            unsigned char* code = octalCodeForPoint(0.5f, 0.5f, 0.5f, size);
            QVERIFY(code[0] >= 1 && code[0] <= MAX_OCTAL_CODE_SECTIONS);
            delete[] code;
        }
    }

    void sectionCountBudget() {
        const QByteArray continued = QByteArray::fromHex("ff03");
        QCOMPARE(octalCodeSectionCount(bytes(continued), 1), OVERFLOWED_OCTCODE_BUFFER);
        QCOMPARE(octalCodeSectionCount(bytes(continued), UNKNOWN_OCTCODE_LENGTH), 258);
        QCOMPARE(octalCodeSectionCount(bytes(continued), 2), 258);
        QCOMPARE(octalCodeSectionCount(bytes(continued), 0), OVERFLOWED_OCTCODE_BUFFER);
        QCOMPARE(octalCodeSectionCount(bytes(continued), OVERFLOWED_OCTCODE_BUFFER), OVERFLOWED_OCTCODE_BUFFER);
        QCOMPARE(octalCodeSectionCount(bytes(QByteArray::fromHex("07"))), 7);
    }

    // Codes from other clients: a truncated or out-of-format code is refused without reading past it.
    void untrustedCodes() {
        const QByteArray two = QByteArray::fromHex("02bc");
        const QByteArray truncated = QByteArray::fromHex("05bc");
        const QByteArray continued = QByteArray::fromHex("ff03");
        QCOMPARE(octalCodeLength(bytes(two), 2), 2);
        QCOMPARE(octalCodeLength(bytes(truncated), 2), -1);
        QCOMPARE(octalCodeLength(bytes(continued), 2), -1);
        QCOMPARE(octalCodeLength(bytes(two), 0), -1);
        QCOMPARE(octalCodeLength(nullptr, 4), -1);

        glm::vec3 corner(9.0f);
        QVERIFY(!octalCodeCorner(bytes(truncated), 2, corner));
        QCOMPARE(corner, glm::vec3(9.0f));
        QVERIFY(octalCodeCorner(bytes(two), 2, corner));
        QCOMPARE(corner, glm::vec3(0.75f, 0.25f, 0.75f));

        const QByteArray root = QByteArray::fromHex("00");
        QCOMPARE(octalCodeBranchIndex(bytes(root), 1, bytes(two), 2), 5);
        QCOMPARE(octalCodeBranchIndex(bytes(root), 1, bytes(truncated), 2), -1);
        QCOMPARE(octalCodeBranchIndex(bytes(two), 2, bytes(two), 2), -1); // not deeper
        QCOMPARE(octalCodeBranchIndex(bytes(two), 1, bytes(two), 2), -1);

        QCOMPARE(take(childOctalCode(bytes(two), 2, 1), 3), QByteArray::fromHex("03bc80"));
        QVERIFY(!childOctalCode(bytes(truncated), 2, 1));
        QVERIFY(!childOctalCode(bytes(continued), 2, 1));
    }

    void deepestChildRefused() {
        QByteArray deepest(int(octalCodeByteLength(MAX_OCTAL_CODE_SECTIONS)), '\0');
        deepest[0] = char(MAX_OCTAL_CODE_SECTIONS);
        QVERIFY(!childOctalCode(bytes(deepest), 3));
        QByteArray below(int(octalCodeByteLength(MAX_OCTAL_CODE_SECTIONS - 1)), '\0');
        below[0] = char(MAX_OCTAL_CODE_SECTIONS - 1);
        QByteArray child = take(childOctalCode(bytes(below), 3), int(octalCodeByteLength(MAX_OCTAL_CODE_SECTIONS)));
        QCOMPARE(int(uint8_t(child[0])), MAX_OCTAL_CODE_SECTIONS);
        QCOMPARE(octalCodeBranchIndex(bytes(below), bytes(child)), 3);
    }
};

ZORB_TEST_MAIN(OctalCodeTests)
#include "OctalCodeTests.moc"
