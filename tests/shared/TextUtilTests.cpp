#include <QtTest/QtTest>

#include "TestHome.h"
#include "TextUtil.h"

class TextUtilTests : public QObject {
    Q_OBJECT
private slots:
    void wrapsText_data();
    void wrapsText();
    void readsUuidBytes();
};

void TextUtilTests::wrapsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short text on one line") << "a  short\t\ttext" << 90 << "a short text";
    QTest::newRow("empty") << "" << 90 << "";
    QTest::newRow("breaks before reaching the width") << "aaa bbb ccc" << 7 << "aaa bbb\nccc";
    // The separating blank isn't counted: 3 + 3 is below 7, so "aaa bbb" (7 characters) fits.
    QTest::newRow("line exactly as long as the width") << "aaa bbbb" << 7 << "aaa\nbbbb";
    QTest::newRow("long word stands alone unbroken") << "ab abcdefghijkl cd" << 5 << "ab\nabcdefghijkl\ncd";
    QTest::newRow("long first word") << "abcdefghijkl cd" << 5 << "abcdefghijkl\ncd";
    QTest::newRow("newlines and tabs collapse") << "one\n\n two\t\tthree" << 90 << "one two three";
    QTest::newRow("leading white space vanishes") << "   one two" << 90 << "one two";
    QTest::newRow("trailing white space leaves a blank") << "one two  " << 90 << "one two ";
}

void TextUtilTests::wrapsText() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(wrapText(text, width), expected);
}

void TextUtilTests::readsUuidBytes() {
    const unsigned char bytes[20] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x23,
                                     0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xff, 0xff, 0xff, 0xff};
    const QUuid expected(QStringLiteral("{12345678-9abc-def0-0123-456789abcdef}"));
    QCOMPARE(uuidFromBytes(bytes, 16), expected);
    QCOMPARE(uuidFromBytes(bytes, 20), expected);
    QVERIFY(uuidFromBytes(bytes, 15).isNull());
    QVERIFY(uuidFromBytes(bytes, 0).isNull());
    // The same byte order as Qt's own RFC 4122 form, so identifiers written by either read back.
    QCOMPARE(uuidFromBytes(reinterpret_cast<const unsigned char*>(expected.toRfc4122().constData()), 16), expected);
}

ZORB_TEST_MAIN(TextUtilTests)
#include "TextUtilTests.moc"
