#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>

#include <zlib.h>

#include "Gzip.h"
#include "TestHome.h"

namespace {

QByteArray sampleText(int size) {
    QByteArray text;
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i) {
        text += "{\"id\":\"" + QByteArray::number(i * 7919) + "\",\"name\":\"box" + QByteArray::number(i % 37) +
                "\",\"position\":[" + QByteArray::number(i * 0.25) + ",1.5,-3]},";
    }
    text.truncate(size);
    return text;
}

QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(1234);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(generator.bounded(256));
    }
    return bytes;
}

// Runs the system gzip tool over input; empty when it is not installed.
QByteArray runSystemGzip(const QStringList& arguments, const QByteArray& input) {
    const QString program = QStandardPaths::findExecutable("gzip");
    if (program.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

class GzipTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void emptyInput();
    void levelsAreClamped();
    void rejectsNonGzip_data();
    void rejectsNonGzip();
    void truncatedKeepsDecodedPrefix();
    void readsOnlyFirstMember();
    void outputLimit_data();
    void outputLimit();
    void interoperatesWithSystemGzip();
};

void GzipTests::roundTrip_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("level");
    QTest::newRow("one byte") << QByteArray("x") << -1;
    QTest::newRow("exactly one window") << sampleText(4096) << 6;
    QTest::newRow("several windows") << sampleText(100000) << 1;
    QTest::newRow("incompressible, several windows") << randomBytes(50000) << 9;
    QTest::newRow("level 0 stores") << sampleText(20000) << 0;
    QTest::newRow("large") << sampleText(3 * 1024 * 1024) << -1;
}

void GzipTests::roundTrip() {
    QFETCH(QByteArray, input);
    QFETCH(int, level);
    QByteArray compressed;
    QVERIFY(gzip(input, compressed, level));
    QVERIFY(compressed.size() > 18);
    QCOMPARE(uchar(compressed[0]), uchar(0x1f));
    QCOMPARE(uchar(compressed[1]), uchar(0x8b));
    QByteArray restored("stale");
    QVERIFY(gunzip(compressed, restored));
    QCOMPARE(restored.size(), input.size());
    QVERIFY(restored == input);

    // A destination whose block another array shares, big enough to be reused: the other array
    // keeps its bytes.
    QByteArray destination(input.size() + 1024, 'z');
    const QByteArray sharer = destination;
    QVERIFY(gzip(input, destination, level));
    QCOMPARE(destination, compressed);
    QVERIFY(gunzip(compressed, destination));
    QVERIFY(destination == input);
    QCOMPARE(sharer, QByteArray(input.size() + 1024, 'z'));

    // The same array as source and destination.
    QByteArray inPlace = input;
    QVERIFY(gzip(inPlace, inPlace, level));
    QCOMPARE(inPlace, compressed);
    QVERIFY(gunzip(inPlace, inPlace));
    QVERIFY(inPlace == input);
}

void GzipTests::emptyInput() {
    QByteArray compressed("stale");
    QVERIFY(gzip(QByteArray(), compressed, 6));
    QVERIFY(compressed.isEmpty());
    QByteArray restored("stale");
    QVERIFY(gunzip(compressed, restored));
    QVERIFY(restored.isEmpty());
}

void GzipTests::levelsAreClamped() {
    const QByteArray input = sampleText(200000);
    QByteArray at9, at42, atDefault, atMinus7, at1;
    QVERIFY(gzip(input, at9, 9));
    QVERIFY(gzip(input, at42, 42));
    QVERIFY(gzip(input, atDefault, 6));
    QVERIFY(gzip(input, atMinus7, -7));
    QVERIFY(gzip(input, at1, 1));
    QCOMPARE(at42, at9);
    QCOMPARE(atMinus7, atDefault);
    QVERIFY(at1 != at9);
}

void GzipTests::rejectsNonGzip_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("plain text") << sampleText(10000);
    QTest::newRow("one byte") << QByteArray("\x1f", 1);
    QByteArray zlibWrapped(compressBound(10000), Qt::Uninitialized);
    uLongf length = uLongf(zlibWrapped.size());
    const QByteArray source = sampleText(10000);
    compress2(reinterpret_cast<Bytef*>(zlibWrapped.data()), &length, reinterpret_cast<const Bytef*>(source.constData()),
              uLong(source.size()), 6);
    zlibWrapped.resize(int(length));
    QTest::newRow("zlib wrapper") << zlibWrapped;

    QByteArray corrupted;
    gzip(sampleText(10000), corrupted, 6);
    for (int i = 20; i < corrupted.size() - 8; i += 7) {
        corrupted[i] = char(corrupted[i] ^ 0x5a);
    }
    QTest::newRow("corrupted body") << corrupted;

    QByteArray badCrc;
    gzip(sampleText(10000), badCrc, 6);
    badCrc[badCrc.size() - 6] = char(badCrc[badCrc.size() - 6] ^ 1);
    QTest::newRow("bad checksum") << badCrc;
}

void GzipTests::rejectsNonGzip() {
    QFETCH(QByteArray, input);
    QByteArray output;
    QVERIFY(!gunzip(input, output));
}

void GzipTests::truncatedKeepsDecodedPrefix() {
    const QByteArray input = sampleText(300000);
    QByteArray compressed;
    QVERIFY(gzip(input, compressed, 6));
    for (int cut : {5, compressed.size() / 2, compressed.size() - 1}) {
        QByteArray output;
        QVERIFY2(!gunzip(compressed.left(cut), output), qPrintable(QString::number(cut)));
        QVERIFY(input.startsWith(output));
        if (cut > 100) {
            QVERIFY(output.size() > 0);
        }
    }
}

void GzipTests::readsOnlyFirstMember() {
    QByteArray first, second;
    QVERIFY(gzip(QByteArray("first member"), first, 6));
    QVERIFY(gzip(sampleText(5000), second, 6));
    QByteArray output;
    QVERIFY(gunzip(first + second, output));
    QCOMPARE(output, QByteArray("first member"));
    QVERIFY(gunzip(first + QByteArray("trailing garbage"), output));
    QCOMPARE(output, QByteArray("first member"));
}

void GzipTests::outputLimit_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("well under") << 100000 << qint64(1000000) << true;
    QTest::newRow("exactly at") << 100000 << qint64(100000) << true;
    QTest::newRow("one over") << 100001 << qint64(100000) << false;
    QTest::newRow("bomb") << 64 * 1024 * 1024 << qint64(1024 * 1024) << false;
    QTest::newRow("zero limit") << 1 << qint64(0) << false;
}

void GzipTests::outputLimit() {
    QFETCH(int, size);
    QFETCH(qint64, limit);
    QFETCH(bool, accepted);
    // Zeros compress about a thousandfold: a small download that would expand far past the limit.
    const QByteArray input(size, '\0');
    QByteArray compressed;
    QVERIFY(gzip(input, compressed, 9));
    QByteArray output;
    QCOMPARE(gunzip(compressed, output, limit), accepted);
    QVERIFY(output.size() <= limit);
    if (accepted) {
        QCOMPARE(output.size(), size);
    }
}

void GzipTests::interoperatesWithSystemGzip() {
    if (QStandardPaths::findExecutable("gzip").isEmpty()) {
        QSKIP("no gzip tool on this machine");
    }
    const QByteArray input = sampleText(500000);
    const QByteArray theirs = runSystemGzip({"-c", "-6"}, input);
    QVERIFY(!theirs.isEmpty());
    QByteArray output;
    QVERIFY(gunzip(theirs, output));
    QVERIFY(output == input);

    QByteArray ours;
    QVERIFY(gzip(input, ours, 6));
    QVERIFY(runSystemGzip({"-d", "-c"}, ours) == input);
}

ZORB_TEST_MAIN(GzipTests)
#include "GzipTests.moc"
