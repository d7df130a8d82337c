#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtMultimedia/QAudioFormat>
#include <QtTest/QtTest>

#include "AudioFileWav.h"
#include "TestHome.h"

namespace {

QAudioFormat pcmFormat(int rate, int channels, int bits = 16) {
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(bits);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec("audio/pcm");
    return format;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 word32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 word16(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

class AudioFileWavTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void header_data();
    void header();
    void emptyRecording();
    void appendOutsideRecording();
    void soxReadsRecording();
    void failedWritesAreReported();
    void stopsBeforeSizesOverflow();

private:
    QTemporaryDir _dir;
};

void AudioFileWavTests::header_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("byteRate");
    QTest::addColumn<int>("blockAlign");
    QTest::newRow("48k stereo 16") << 48000 << 2 << 16 << 192000 << 4;
    QTest::newRow("24k mono 16") << 24000 << 1 << 16 << 48000 << 2;
    QTest::newRow("44.1k quad 32") << 44100 << 4 << 32 << 705600 << 16;
}

void AudioFileWavTests::header() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, byteRate);
    QFETCH(int, blockAlign);
    const QString path = _dir.filePath("header.wav");
    AudioFileWav wav;
    QVERIFY(wav.open(pcmFormat(rate, channels, bits), path));
    const QByteArray samples(blockAlign * 10, '\x11');
    QVERIFY(wav.appendSamples(samples.constData(), samples.size()));
    wav.finish();
    const QByteArray bytes = readAll(path);
    QCOMPARE(bytes.size(), 44 + samples.size());
    QCOMPARE(bytes.left(4), QByteArray("RIFF"));
    QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
    QCOMPARE(word32(bytes, 4), quint32(bytes.size() - 8));
    QCOMPARE(word32(bytes, 16), 16u);
    QCOMPARE(word16(bytes, 20), quint16(1));
    QCOMPARE(int(word16(bytes, 22)), channels);
    QCOMPARE(int(word32(bytes, 24)), rate);
    QCOMPARE(int(word32(bytes, 28)), byteRate);
    QCOMPARE(int(word16(bytes, 32)), blockAlign);
    QCOMPARE(int(word16(bytes, 34)), bits);
    QCOMPARE(word32(bytes, 40), quint32(samples.size()));
    QCOMPARE(bytes.mid(44), samples);
}

void AudioFileWavTests::emptyRecording() {
    const QString path = _dir.filePath("empty.wav");
    AudioFileWav wav;
    QVERIFY(wav.open(pcmFormat(48000, 2), path));
    wav.finish();
    const QByteArray bytes = readAll(path);
    QCOMPARE(bytes.size(), 44);
    QCOMPARE(word32(bytes, 4), 36u);
    QCOMPARE(word32(bytes, 40), 0u);
}

void AudioFileWavTests::appendOutsideRecording() {
    const QString path = _dir.filePath("outside.wav");
    AudioFileWav wav;
    QVERIFY(!wav.appendSamples("abcd", 4));
    QVERIFY(wav.open(pcmFormat(24000, 1), path));
    QVERIFY(wav.appendSamples("abcd", 4));
    wav.finish();
    QVERIFY(!wav.appendSamples("efgh", 4));
    QCOMPARE(readAll(path).size(), 48);
    // Opening a second time replaces the earlier file.
    QVERIFY(wav.open(pcmFormat(24000, 1), path));
    wav.finish();
    QCOMPARE(readAll(path).size(), 44);
    QVERIFY(!wav.open(pcmFormat(24000, 1), _dir.filePath("missing/folder/x.wav")));
}

void AudioFileWavTests::soxReadsRecording() {
    const QString soxi = QStandardPaths::findExecutable("soxi");
    if (soxi.isEmpty()) {
        QSKIP("soxi (sox) is not installed");
    }
    const QString path = _dir.filePath("sox.wav");
    AudioFileWav wav;
    QVERIFY(wav.open(pcmFormat(48000, 2), path));
    QVector<int16_t> samples(2 * 4800);
    for (int i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t((i * 37) % 20000 - 10000);
    }
    for (int block = 0; block < 10; ++block) {
        QVERIFY(wav.appendSamples(reinterpret_cast<const char*>(samples.data()) + block * 1920, 1920));
    }
    wav.finish();
    QProcess process;
    process.start(soxi, {"-r", path});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("48000"));
    process.start(soxi, {"-s", path});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("4800"));
    process.start(soxi, {"-c", path});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("2"));
}

void AudioFileWavTests::failedWritesAreReported() {
    if (!QFile::exists("/dev/full")) {
        QSKIP("no /dev/full to make writes fail");
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not write WAV header"));
    AudioFileWav wav;
    QVERIFY(!wav.open(pcmFormat(24000, 1), "/dev/full"));
    QVERIFY(!wav.appendSamples("abcd", 4));
}

void AudioFileWavTests::stopsBeforeSizesOverflow() {
    const QString path = _dir.filePath("capped.wav");
    AudioFileWav wav(1000);
    QVERIFY(wav.open(pcmFormat(24000, 1), path));
    const QByteArray block(400, '\x01');
    QVERIFY(wav.appendSamples(block.constData(), block.size()));
    QVERIFY(wav.appendSamples(block.constData(), block.size()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("largest size"));
    QVERIFY(!wav.appendSamples(block.constData(), block.size()));
    QVERIFY(!wav.appendSamples(block.constData(), block.size())); // warned once
    wav.finish();
    const QByteArray bytes = readAll(path);
    QCOMPARE(bytes.size(), 844);
    QCOMPARE(word32(bytes, 40), 800u);
}

ZORB_TEST_MAIN(AudioFileWavTests)
#include "AudioFileWavTests.moc"
