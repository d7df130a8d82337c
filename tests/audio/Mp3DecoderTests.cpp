#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <mpg123.h>

#include "Mp3Decoder.h"
#include "SoundProcessor.h"
#include "TestHome.h"

namespace {

struct Framing {
    int frames{0};
    int sampleRate{0};
    int channels{0};
    int layer{0};
    int lastStatus{0};
    int firstStatus{0};
};

// Walks a stream the way sound decoding does, counting the frames the framing accepts.
Framing walk(const QByteArray& bytes) {
    Framing result;
    Mp3BitStream* stream = mp3BitStreamCreate();
    Mp3Decoder* decoder = mp3DecoderCreate(stream, 0);
    if (!mp3BitStreamSetData(stream, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()))) {
        result.lastStatus = -1;
    } else {
        static int16_t frame[1152 * 2];
        bool first = true;
        int status = result.firstStatus = mp3SkipId3v2Tag(decoder);
        while (status != MP3_NO_SYNC && status != MP3_NEED_DATA) {
            mp3Sync(decoder);
            const Mp3FrameHeader* header = nullptr;
            status = mp3DecodeHeader(decoder, &header);
            if (status != MP3_OK) {
                continue;
            }
            if (first) {
                first = false;
                result.sampleRate = header->sampleRate;
                result.channels = header->channels;
                result.layer = header->layer;
                status = mp3SkipVbrTag(decoder, header);
                if (status != MP3_OK) {
                    continue;
                }
            }
            status = mp3DecodeFrame(decoder, frame, sizeof(frame));
            if (status == MP3_UNSUPPORTED || status == MP3_OK) {
                ++result.frames;
            }
        }
        result.lastStatus = status;
    }
    mp3DecoderDestroy(decoder);
    mp3BitStreamDestroy(stream);
    return result;
}

// libmpg123's view of the same file: frames, rate and channels.
Framing reference(const QString& path) {
    Framing result;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    if (mpg123_open(handle, QFile::encodeName(path).constData()) == MPG123_OK) {
        mpg123_scan(handle);
        result.frames = int(mpg123_framelength(handle));
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle, &rate, &channels, &encoding);
        result.sampleRate = int(rate);
        result.channels = channels;
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return result;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class Mp3DecoderTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void framingMatchesLibmpg123_data();
    void framingMatchesLibmpg123();
    void id3TagIsSkipped();
    void shortAndSingleFrameInputs();
    void junkBetweenFramesIsSkipped();
    void layerChangeStopsTheStream();
    void badParameters();
    void soundDecodingRefusesUndecodableFrames();
    void randomMutations();

private:
    QString encode(const QString& name, const QString& program, const QStringList& arguments);
    QTemporaryDir _dir;
    QString _tone44, _tone48, _tone32mono;
    QHash<QString, QString> _files;
};

QString Mp3DecoderTests::encode(const QString& name, const QString& program, const QStringList& arguments) {
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty()) {
        return {};
    }
    const QString path = _dir.filePath(name);
    QProcess process;
    process.start(tool, QStringList(arguments) << path);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << program << process.readAllStandardError();
        return {};
    }
    return path;
}

void Mp3DecoderTests::initTestCase() {
    mpg123_init();
    const QString sox = QStandardPaths::findExecutable("sox");
    if (sox.isEmpty()) {
        return;
    }
    auto tone = [&](const QString& name, const QStringList& options) {
        const QString path = _dir.filePath(name);
        QProcess::execute(sox,
                          QStringList{"-n"} + options + QStringList{path, "synth", "1.5", "sine", "440", "gain", "-3"});
        return path;
    };
    _tone44 = tone("tone44.wav", {"-r", "44100", "-c", "2", "-b", "16"});
    _tone48 = tone("tone48.wav", {"-r", "48000", "-c", "2", "-b", "16"});
    _tone32mono = tone("tone32.wav", {"-r", "32000", "-c", "1", "-b", "16"});
    _files["cbr"] = encode("cbr.mp3", "lame", {"--quiet", "-b", "128", _tone44});
    _files["vbr"] = encode("vbr.mp3", "lame", {"--quiet", "-V", "4", _tone48});
    _files["abr mono"] = encode("abr.mp3", "lame", {"--quiet", "--abr", "64", _tone32mono});
    _files["mpeg-2 22.05k"] = encode("m2a.mp3", "lame", {"--quiet", "--resample", "22.05", "-b", "64", _tone44});
    _files["mpeg-2 24k"] = encode("m2b.mp3", "lame", {"--quiet", "--resample", "24", "-b", "48", _tone48});
    _files["mpeg-2 16k"] = encode("m2c.mp3", "lame", {"--quiet", "--resample", "16", "-b", "32", _tone32mono});
    _files["mpeg-2.5 11.025k"] = encode("m25a.mp3", "lame", {"--quiet", "--resample", "11.025", "-b", "32", _tone44});
    _files["mpeg-2.5 12k"] = encode("m25b.mp3", "lame", {"--quiet", "--resample", "12", "-b", "24", _tone48});
    _files["mpeg-2.5 8k mono"] = encode("m25c.mp3", "lame", {"--quiet", "--resample", "8", "-b", "16", _tone32mono});
    _files["free format"] = encode("free.mp3", "lame", {"--quiet", "--freeformat", "-b", "200", _tone44});
    _files["layer II twolame"] = encode("two.mp2", "twolame", {"--quiet", "-b", "192", _tone48});
    _files["layer II ffmpeg"] =
        encode("ff.mp2", "ffmpeg", {"-loglevel", "error", "-y", "-i", _tone44, "-c:a", "mp2", "-b:a", "160k"});
}

void Mp3DecoderTests::framingMatchesLibmpg123_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("layer");
    for (const char* name : {"cbr", "vbr", "abr mono", "mpeg-2 22.05k", "mpeg-2 24k", "mpeg-2 16k", "mpeg-2.5 11.025k",
                             "mpeg-2.5 12k", "mpeg-2.5 8k mono", "free format"}) {
        QTest::newRow(name) << QString(name) << 3;
    }
    QTest::newRow("layer II twolame") << QString("layer II twolame") << 2;
    QTest::newRow("layer II ffmpeg") << QString("layer II ffmpeg") << 2;
}

void Mp3DecoderTests::framingMatchesLibmpg123() {
    QFETCH(QString, name);
    QFETCH(int, layer);
    const QString path = _files.value(name);
    if (path.isEmpty()) {
        QSKIP("the encoder for this file is not installed");
    }
    const Framing ours = walk(readFile(path));
    const Framing theirs = reference(path);
    QVERIFY(theirs.frames > 10);
    QCOMPARE(ours.layer, layer);
    QCOMPARE(ours.sampleRate, theirs.sampleRate);
    QCOMPARE(ours.channels, theirs.channels);
    QCOMPARE(ours.frames, theirs.frames);
    QCOMPARE(ours.lastStatus, int(MP3_NO_SYNC));
}

void Mp3DecoderTests::id3TagIsSkipped() {
    const QString path = _files.value("cbr");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    const QByteArray audio = readFile(path);
    // A 257-byte tag whose body looks like frames: it must be passed over, not searched.
    QByteArray tag = QByteArray("ID3\x03\x00\x00\x00\x00\x02\x01", 10) + audio.left(257);
    QCOMPARE(walk(tag + audio).frames, walk(audio).frames);

    Mp3BitStream* stream = mp3BitStreamCreate();
    Mp3Decoder* decoder = mp3DecoderCreate(stream, 0);
    const QByteArray bytes = tag + audio;
    mp3BitStreamSetData(stream, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    QCOMPARE(mp3SkipId3v2Tag(decoder), int(MP3_OK));
    const Mp3FrameHeader* header = nullptr;
    QCOMPARE(mp3DecodeHeader(decoder, &header), int(MP3_OK));
    QCOMPARE(header->sampleRate, 44100);
    mp3DecoderDestroy(decoder);
    mp3BitStreamDestroy(stream);

    // A tag claiming more than the file holds needs data and decodes nothing.
    const QByteArray huge = QByteArray("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10) + audio;
    const Framing framing = walk(huge);
    QCOMPARE(framing.firstStatus, int(MP3_NEED_DATA));
    QCOMPARE(framing.frames, 0);
}

void Mp3DecoderTests::shortAndSingleFrameInputs() {
    QCOMPARE(walk(QByteArray("ID3\x03", 4)).firstStatus, int(MP3_NEED_DATA));
    QCOMPARE(walk(QByteArray(9, '\xff')).frames, 0);
    const QString path = _files.value("cbr");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    const QByteArray audio = readFile(path);
    // The first frame after creation needs the next one to confirm it: one frame alone is not taken.
    const int frameBytes = 144 * 128000 / 44100;                      // padding aside
    const QByteArray one = audio.mid(frameBytes + 1 + 1, frameBytes); // the Info frame is first
    QCOMPARE(walk(one).frames, 0);
}

void Mp3DecoderTests::junkBetweenFramesIsSkipped() {
    const QString path = _files.value("cbr");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    const QByteArray audio = readFile(path);
    const int whole = walk(audio).frames;
    // Foreign bytes in the middle are passed over; the frames around them all survive.
    QByteArray junk;
    for (int i = 0; i < 300; ++i) {
        junk += char((i * 37) % 251);
    }
    const int middle = audio.indexOf(QByteArray("\xff\xfb", 2), audio.size() / 2);
    QVERIFY(middle > 0);
    QCOMPARE(walk(audio.left(middle) + junk + audio.mid(middle)).frames, whole);
    // Junk full of false sync words may cost the frame it hides in, but the stream recovers.
    QByteArray syncs;
    for (int i = 0; i < 300; ++i) {
        syncs += char(i % 7 == 0 ? 0xff : (i % 7 == 1 ? 0xfb : i));
    }
    const int recovered = walk(audio.left(middle) + syncs + audio.mid(middle)).frames;
    QVERIFY(recovered >= whole - 2 && recovered <= whole + 1);
}

void Mp3DecoderTests::layerChangeStopsTheStream() {
    const QString layer3 = _files.value("cbr"), layer2 = _files.value("layer II ffmpeg");
    if (layer3.isEmpty() || layer2.isEmpty()) {
        QSKIP("lame or ffmpeg is not installed");
    }
    const Framing first = walk(readFile(layer3));
    const Framing joined = walk(readFile(layer3) + readFile(layer2));
    QCOMPARE(joined.layer, 3);
    QCOMPARE(joined.frames, first.frames);
}

void Mp3DecoderTests::badParameters() {
    QVERIFY(mp3DecoderCreate(nullptr, 0) == nullptr);
    Mp3BitStream* stream = mp3BitStreamCreate();
    QVERIFY(mp3DecoderCreate(stream, 1) == nullptr);
    QCOMPARE(mp3BitStreamSetData(stream, nullptr, 10), 0);
    const uint8_t byte = 0;
    QCOMPARE(mp3BitStreamSetData(stream, &byte, 0), 0);
    QCOMPARE(mp3DecodeFrame(nullptr, nullptr, 0), int(MP3_BAD_PARAMETER));
    const QString path = _files.value("cbr");
    if (!path.isEmpty()) {
        const QByteArray audio = readFile(path);
        mp3BitStreamSetData(stream, reinterpret_cast<const uint8_t*>(audio.constData()), size_t(audio.size()));
        Mp3Decoder* decoder = mp3DecoderCreate(stream, 0);
        int16_t small[16];
        QCOMPARE(mp3DecodeFrame(decoder, small, sizeof(small)), int(MP3_BAD_PARAMETER));
        mp3DecoderDestroy(decoder);
    }
    mp3BitStreamDestroy(stream);
}

void Mp3DecoderTests::soundDecodingRefusesUndecodableFrames() {
    const QString path = _files.value("cbr");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    QByteArray output("untouched");
    QTest::ignoreMessage(QtWarningMsg, "MP3 frame decoding is not available in this build");
    QCOMPARE(decodeMp3Data(readFile(path), output).sampleRate, 0);
    QCOMPARE(output, QByteArray("untouched"));
    QTest::ignoreMessage(QtWarningMsg, "Error decoding MP3 file");
    QCOMPARE(decodeMp3Data(QByteArray(4000, '\x11'), output).sampleRate, 0);
}

// Seeded random damage to real streams: the framing finds frames or gives up, never reading past the buffer.
void Mp3DecoderTests::randomMutations() {
    QVector<QByteArray> sources;
    for (const char* name : {"cbr", "free format", "layer II twolame", "mpeg-2.5 8k mono"}) {
        if (!_files.value(name).isEmpty()) {
            sources << readFile(_files.value(name)).left(6000);
        }
    }
    if (sources.isEmpty()) {
        QSKIP("no encoder is installed");
    }
    QRandomGenerator random(1994);
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes = sources[round % sources.size()];
        const int edits = 1 + random.bounded(6);
        for (int e = 0; e < edits; ++e) {
            const int at = random.bounded(bytes.size());
            switch (random.bounded(3)) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break;
            case 1:
                bytes.truncate(at);
                break;
            default:
                bytes.insert(at, QByteArray(random.bounded(1, 40), char(random.bounded(2) ? 0xff : 0x00)));
            }
            if (bytes.isEmpty()) {
                bytes = "x";
            }
        }
        const Framing framing = walk(bytes);
        QVERIFY(framing.frames <= bytes.size() / 5 + 1); // every frame is longer than 32 bits
    }
}

ZORB_TEST_MAIN(Mp3DecoderTests)
#include "Mp3DecoderTests.moc"
