#include <limits>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include "SerialBuffer.h"
#include "TestHome.h"

namespace {
// A growable buffer holding a copy of bytes, written up to position.
SerialBuffer growable(const QByteArray& bytes, uint64_t position) {
    SerialBuffer buffer;
    buffer.data = new uint8_t[bytes.size()];
    memcpy(buffer.data, bytes.constData(), bytes.size());
    buffer.length = bytes.size();
    buffer.position = position;
    return buffer;
}

QString dump(const SerialBuffer& buffer) {
    QString text;
    QDebug(&text) << buffer;
    return text;
}
} // namespace

class SerialBufferTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grow_data() {
        QTest::addColumn<uint64_t>("length");
        QTest::addColumn<uint64_t>("required");
        QTest::addColumn<uint64_t>("grownLength");
        QTest::newRow("doubles until it fits") << uint64_t(8) << uint64_t(20) << uint64_t(32);
        QTest::newRow("exact double") << uint64_t(8) << uint64_t(16) << uint64_t(16);
        QTest::newRow("already large enough") << uint64_t(8) << uint64_t(5) << uint64_t(8);
        QTest::newRow("one byte") << uint64_t(1) << uint64_t(1000) << uint64_t(1024);
    }
    void grow() {
        QFETCH(uint64_t, length);
        QFETCH(uint64_t, required);
        QFETCH(uint64_t, grownLength);
        SerialBuffer buffer = growable(QByteArray("abcdefgh").left(int(length)), qMin<uint64_t>(4, length));
        buffer.grow(required);
        QVERIFY(!buffer.failed);
        QCOMPARE(buffer.length, grownLength);
        QCOMPARE(QByteArray((const char*)buffer.data, int(buffer.position)),
                 QByteArray("abcd").left(int(buffer.position)));
        delete[] buffer.data;
    }

    void growthThatCannotHappenFails_data() {
        QTest::addColumn<uint64_t>("length");
        QTest::addColumn<uint64_t>("required");
        QTest::newRow("zero length") << uint64_t(0) << uint64_t(1);
        QTest::newRow("doubling would wrap") << uint64_t(8) << std::numeric_limits<uint64_t>::max();
        QTest::newRow("allocation fails") << uint64_t(8) << (uint64_t(1) << 62);
    }
    void growthThatCannotHappenFails() {
        QFETCH(uint64_t, length);
        QFETCH(uint64_t, required);
        SerialBuffer buffer = growable(QByteArray(int(length), 'x'), 0);
        uint8_t* before = buffer.data;
        buffer.grow(required);
        QVERIFY(buffer.failed);
        QCOMPARE(buffer.length, length);
        QCOMPARE(buffer.data, before);
        delete[] buffer.data;
    }

    void debugText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one full line") << QByteArray("0123456789abcdef");
        QTest::newRow("a full line and one byte") << QByteArray("Hi, there!\n\x80\x00zZ9Q", 17);
        QByteArray everyByte(256 + 3, 'q');
        for (int i = 0; i < 256; ++i) {
            everyByte[i] = char(i);
        }
        QTest::newRow("every byte value over 17 lines") << everyByte;
        QTest::newRow("257 lines") << everyByte.repeated(16).left(16 * 256 + 5);
    }
    void debugText() {
        QFETCH(QByteArray, bytes);
        SerialBuffer buffer = growable(bytes, 2);
        const QStringList lines = dump(buffer).split('\n');
        QCOMPARE(lines.first(), QString("{ length =  %1 ; pos =  2 } ").arg(bytes.size()));

        // Every line after the header carries the character column, two blanks and the hex column.
        QStringList hexColumns;
        const int lineCount = (bytes.size() + 15) / 16;
        for (int i = 0; i < lineCount; ++i) {
            // QDebug puts a blank after the line break item, and between the four items of a line.
            const QString line = lines[1 + i].mid(1);
            const QByteArray chunk = bytes.mid(16 * i, 16);
            QString characters;
            for (char c : chunk) {
                characters += QChar::fromLatin1(c).isLetterOrNumber() && uchar(c) < 0x80 ? QChar::fromLatin1(c) : '.';
            }
            QCOMPARE(line.left(16), characters.leftJustified(16));
            QCOMPARE(line.mid(16, 4), QString("    "));
            QCOMPARE(line.mid(20).size(), 16 * 3 + 1);
            hexColumns << line.mid(20).simplified().remove(' ');
        }
        QCOMPARE(lines.size(), 2 + lineCount);

        const QString xxd = QStandardPaths::findExecutable("xxd");
        if (xxd.isEmpty()) {
            QCOMPARE(hexColumns.join(""), QString(bytes.toHex()));
        } else {
            QProcess process;
            process.start(xxd, {"-p", "-c", "16"});
            process.write(bytes);
            process.closeWriteChannel();
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(hexColumns, QString(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts));
        }
        delete[] buffer.data;
    }

    // A stream without blanks gets the columns without them, and stays without them afterwards.
    void debugTextWithoutBlanks() {
        const QByteArray bytes("0123456789abcdefXYZ");
        SerialBuffer buffer = growable(bytes, 2);
        QString text;
        QDebug(&text).nospace() << buffer << "a"
                                << "b";
        QCOMPARE(text, QString("{ length = 19; pos = 2}\n"
                               "0123456789abcdef  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \n"
                               "XYZ               58 59 5a                                        \n"
                               "ab"));
        delete[] buffer.data;
    }
};

ZORB_TEST_MAIN(SerialBufferTests)
#include "SerialBufferTests.moc"
