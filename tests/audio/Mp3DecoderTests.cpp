#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <cmath>

#include <mpg123.h>

#include "Mp3Decoder.h"
#include "SoundProcessor.h"
#include "TestHome.h"

namespace {

struct Decoded {
    int frames{0};         // decoded with status 0
    QVector<int> statuses; // of every mp3DecodeFrame call that reached a frame
    QVector<qint16> samples;
    int sampleRate{0};
    int channels{0};
    int layer{0};
    int lastStatus{0};
    int firstStatus{0};
};

// Drives the decoder over a whole buffer the way sound decoding does.
Decoded decode(const QByteArray& bytes) {
    Decoded result;
    Mp3BitStream* stream = mp3BitStreamCreate();
    Mp3Decoder* decoder = mp3DecoderCreate(stream, 0);
    if (!mp3BitStreamSetData(stream, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()))) {
        result.lastStatus = -1;
    } else {
        int16_t frame[1152 * 2];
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
            const int count = header->samplesPerFrame * header->channels;
            status = mp3DecodeFrame(decoder, frame, sizeof(frame));
            if (status == MP3_OK) {
                ++result.frames;
                for (int i = 0; i < count; ++i) {
                    result.samples << frame[i];
                }
            }
            if (status == MP3_OK || status == MP3_BAD_FRAME) {
                result.statuses << status;
            }
        }
        result.lastStatus = status;
    }
    mp3DecoderDestroy(decoder);
    mp3BitStreamDestroy(stream);
    return result;
}

// libmpg123's decoding of the same file: 16-bit, gapless off, so its output lines up with ours.
Decoded reference(const QString& path) {
    Decoded result;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    for (long rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open(handle, QFile::encodeName(path).constData()) == MPG123_OK) {
        unsigned char buffer[16384];
        for (;;) {
            size_t done = 0;
            const int status = mpg123_read(handle, buffer, sizeof(buffer), &done);
            const auto* samples = reinterpret_cast<const qint16*>(buffer);
            for (size_t i = 0; i < done / 2; ++i) {
                result.samples << samples[i];
            }
            if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
                break;
            }
        }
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

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// Every sample within 2 LSB of the reference and the error's RMS under 1 LSB.
void compareSamples(const QVector<qint16>& ours, const QVector<qint16>& theirs) {
    QCOMPARE(ours.size(), theirs.size());
    int largest = 0;
    double squares = 0.0;
    for (int i = 0; i < ours.size(); ++i) {
        const int difference = std::abs(int(ours[i]) - int(theirs[i]));
        largest = std::max(largest, difference);
        squares += double(difference) * difference;
    }
    QVERIFY2(largest <= 2, qPrintable(QString("largest difference %1").arg(largest)));
    QVERIFY(std::sqrt(squares / std::max(1, int(ours.size()))) < 1.0);
}

// Test audio: different tones left and right, with noise bursts whose attacks make encoders switch to
// short blocks.
QByteArray testWav(int rate, int channels, double seconds) {
    const int frames = int(rate * seconds);
    QByteArray pcm(frames * channels * 2, '\0');
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    QRandomGenerator random(7);
    double burst = 0.0;
    for (int i = 0; i < frames; ++i) {
        if (i % (rate / 4) == rate / 8) {
            burst = 0.4;
        }
        burst *= 0.995;
        for (int ch = 0; ch < channels; ++ch) {
            const double tone = 0.3 * std::sin(2 * M_PI * (440 + 220 * ch) * i / rate);
            const double noise = burst * (random.generateDouble() * 2 - 1);
            out[i * channels + ch] = qToLittleEndian(qint16(std::lround((tone + noise) * 32000)));
        }
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2); };
    QByteArray fmt = le16(1) + le16(quint16(channels)) + le32(quint32(rate)) + le32(quint32(rate * channels * 2)) +
                     le16(quint16(channels * 2)) + le16(16);
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVE" + "fmt " + le32(16) + fmt + "data" +
           le32(quint32(pcm.size())) + pcm;
}

// Big-endian bit writer for hand-made frames.
struct BitWriter {
    QByteArray bytes;
    int bit{0};
    void put(quint32 value, int count) {
        for (int i = count - 1; i >= 0; --i, ++bit) {
            if (bit / 8 >= bytes.size()) {
                bytes.append('\0');
            }
            if ((value >> i) & 1) {
                bytes[bit / 8] = char(bytes[bit / 8] | (0x80 >> (bit % 8)));
            }
        }
    }
};

quint16 crc16(const QByteArray& bytes, int fromBit, int toBit, quint16 crc = 0xFFFF) {
    for (int at = fromBit; at < toBit; ++at) {
        const bool bit = (quint8(bytes[at / 8]) >> (7 - at % 8)) & 1;
        const bool top = crc & 0x8000;
        crc = quint16(crc << 1);
        if (top != bit) {
            crc ^= 0x8005;
        }
    }
    return crc;
}

// A small Layer I encoder: random allocations, scale factors and samples in well-formed frames (48 kHz,
// 448 kbit/s), which no Debian encoder writes. `loud` picks the largest scale factors, so the output
// clips.
QByteArray layer1Stream(int frames, int mode, int modeExtension, bool crc, bool loud, quint32 seed) {
    QRandomGenerator random(seed);
    const int channels = mode == 3 ? 1 : 2;
    const int bound = mode == 1 ? 4 * (modeExtension + 1) : 32;
    const int frameBits = 448 * 8;
    QByteArray stream;
    for (int f = 0; f < frames; ++f) {
        BitWriter w;
        w.put(0x7FF, 11);
        w.put(3, 2); // MPEG-1
        w.put(3, 2); // Layer I
        w.put(crc ? 0 : 1, 1);
        w.put(14, 4); // 448 kbit/s
        w.put(1, 2);  // 48000 Hz
        w.put(0, 2);
        w.put(quint32(mode), 2);
        w.put(quint32(modeExtension), 2);
        w.put(0, 4);
        if (crc) {
            w.put(0, 16);
        }
        int allocation[2][32] = {};
        int budget = frameBits - w.bit;
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                allocation[ch][sb] = sb < 24 ? random.bounded(15) : 0;
            }
            if (sb >= bound) {
                allocation[1][sb] = allocation[0][sb];
            }
        }
        auto cost = [&] {
            int bits = 0;
            for (int sb = 0; sb < 32; ++sb) {
                bits += 4 * (sb < bound ? channels : 1);
                for (int ch = 0; ch < channels; ++ch) {
                    if (allocation[ch][sb]) {
                        bits += 6 + ((ch == 0 || sb < bound) ? 12 * (allocation[ch][sb] + 1) : 0);
                    }
                }
            }
            return bits;
        };
        while (cost() > budget) {
            const int sb = random.bounded(32), ch = random.bounded(channels);
            if (allocation[ch][sb]) {
                --allocation[ch][sb];
                if (sb >= bound) {
                    allocation[1 - ch][sb] = allocation[ch][sb];
                }
            }
        }
        const int protectedFrom = w.bit;
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                w.put(quint32(allocation[ch][sb]), 4);
            }
        }
        if (crc) {
            const quint16 sum = crc16(w.bytes, protectedFrom, w.bit, crc16(w.bytes, 16, 32));
            for (int i = 0; i < 2; ++i) {
                w.bytes[4 + i] = char(sum >> (8 - 8 * i));
            }
        }
        for (int sb = 0; sb < 32; ++sb) {
            for (int ch = 0; ch < channels; ++ch) {
                if (allocation[ch][sb]) {
                    w.put(quint32(loud ? random.bounded(5, 8) : random.bounded(8, 63)), 6);
                }
            }
        }
        for (int slot = 0; slot < 12; ++slot) {
            for (int sb = 0; sb < 32; ++sb) {
                for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                    const int bits = allocation[ch][sb] + 1;
                    if (bits > 1) {
                        w.put(quint32(random.bounded((1 << bits) - 1)), bits);
                    }
                }
            }
        }
        w.bytes.resize(frameBits / 8);
        stream += w.bytes;
    }
    return stream;
}

void setBits(QByteArray& bytes, int fromBit, int count, quint32 value) {
    for (int i = 0; i < count; ++i) {
        const int at = fromBit + i;
        const char mask = char(0x80 >> (at % 8));
        bytes[at / 8] = char(((value >> (count - 1 - i)) & 1) ? (bytes[at / 8] | mask) : (bytes[at / 8] & ~mask));
    }
}

quint32 getBits(const QByteArray& bytes, int fromBit, int count) {
    quint32 value = 0;
    for (int i = 0; i < count; ++i) {
        const int at = fromBit + i;
        value = (value << 1) | ((quint8(bytes[at / 8]) >> (7 - at % 8)) & 1);
    }
    return value;
}

// Offsets of the frames a constant-bit-rate MPEG-1 Layer III file holds (padding followed).
QVector<int> frameStarts(const QByteArray& bytes) {
    QVector<int> starts;
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[] = {44100, 48000, 32000};
    int at = bytes.indexOf(QByteArray("\xff\xfb", 2));
    while (at >= 0 && at + 4 <= bytes.size() && quint8(bytes[at]) == 0xff) {
        starts << at;
        const int header = int(getBits(bytes, at * 8 + 16, 16));
        const int length = 144 * kbps[(header >> 12) & 15] * 1000 / rates[(header >> 10) & 3] + ((header >> 9) & 1);
        at += length;
    }
    return starts;
}

} // namespace

class Mp3DecoderTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void decodesLikeLibmpg123_data();
    void decodesLikeLibmpg123();
    void layer1LikeLibmpg123_data();
    void layer1LikeLibmpg123();
    void crcMismatchCostsOneFrame_data();
    void crcMismatchCostsOneFrame();
    void corruptSideInfoIsABadFrame_data();
    void corruptSideInfoIsABadFrame();
    void cutStreamStartsAfterTheReservoir();
    void freeFormatBeyondTheReservoir();
    void layoutChangesAreDropped();
    void id3TagIsSkipped();
    void shortAndSingleFrameInputs();
    void junkBetweenFramesIsSkipped();
    void layerChangeStopsTheStream();
    void badParameters();
    void soundDecoding();
    void randomMutations();

private:
    QString encode(const QString& name, const QString& program, const QStringList& arguments);
    QTemporaryDir _dir;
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
    const QString wav44 = writeFile(_dir.filePath("t44.wav"), testWav(44100, 2, 1.5));
    const QString wav48 = writeFile(_dir.filePath("t48.wav"), testWav(48000, 2, 1.5));
    const QString wav32 = writeFile(_dir.filePath("t32.wav"), testWav(32000, 1, 1.5));
    const QString lame = "lame";
    _files["cbr 44.1k joint"] = encode("cbr.mp3", lame, {"--quiet", "-b", "128", wav44});
    _files["cbr 44.1k simple stereo"] = encode("simple.mp3", lame, {"--quiet", "-m", "s", "-b", "192", wav44});
    _files["cbr with crc"] = encode("crc.mp3", lame, {"--quiet", "-p", "-b", "96", wav44});
    _files["vbr 48k"] = encode("vbr.mp3", lame, {"--quiet", "-V", "2", wav48});
    _files["abr 32k mono"] = encode("abr.mp3", lame, {"--quiet", "--abr", "64", wav32});
    _files["cbr 320k"] = encode("c320.mp3", lame, {"--quiet", "-b", "320", wav48});
    _files["mpeg-2 22.05k"] = encode("m2a.mp3", lame, {"--quiet", "--resample", "22.05", "-b", "64", wav44});
    _files["mpeg-2 24k vbr"] = encode("m2b.mp3", lame, {"--quiet", "--resample", "24", "-V", "4", wav48});
    _files["mpeg-2 16k mono"] = encode("m2c.mp3", lame, {"--quiet", "--resample", "16", "-b", "32", wav32});
    _files["mpeg-2.5 11.025k"] = encode("m25a.mp3", lame, {"--quiet", "--resample", "11.025", "-b", "32", wav44});
    _files["mpeg-2.5 12k"] = encode("m25b.mp3", lame, {"--quiet", "--resample", "12", "-b", "24", wav48});
    _files["mpeg-2.5 8k mono"] = encode("m25c.mp3", lame, {"--quiet", "--resample", "8", "-b", "16", wav32});
    _files["free format"] = encode("free.mp3", lame, {"--quiet", "--freeformat", "-b", "200", wav44});
    _files["layer II twolame"] = encode("two.mp2", "twolame", {"--quiet", "-b", "192", wav48});
    _files["layer II twolame crc"] = encode("twocrc.mp2", "twolame", {"--quiet", "-p", "-b", "256", wav48});
    _files["layer II twolame joint"] = encode("twoj.mp2", "twolame", {"--quiet", "-m", "j", "-b", "112", wav48});
    _files["layer II twolame 32k"] = encode("two32.mp2", "twolame", {"--quiet", "-b", "48", wav32});
    _files["layer II ffmpeg 44.1k"] =
        encode("ff.mp2", "ffmpeg", {"-loglevel", "error", "-y", "-i", wav44, "-c:a", "mp2", "-b:a", "160k"});
    _files["layer II ffmpeg 24k"] = encode(
        "ff24.mp2", "ffmpeg", {"-loglevel", "error", "-y", "-i", wav48, "-ar", "24000", "-c:a", "mp2", "-b:a", "64k"});
}

void Mp3DecoderTests::decodesLikeLibmpg123_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("layer");
    for (const char* name : {"cbr 44.1k joint", "cbr 44.1k simple stereo", "cbr with crc", "vbr 48k", "abr 32k mono",
                             "cbr 320k", "mpeg-2 22.05k", "mpeg-2 24k vbr", "mpeg-2 16k mono", "mpeg-2.5 11.025k",
                             "mpeg-2.5 12k", "mpeg-2.5 8k mono", "free format"}) {
        QTest::newRow(name) << QString(name) << 3;
    }
    for (const char* name : {"layer II twolame", "layer II twolame crc", "layer II twolame joint",
                             "layer II twolame 32k", "layer II ffmpeg 44.1k", "layer II ffmpeg 24k"}) {
        QTest::newRow(name) << QString(name) << 2;
    }
}

void Mp3DecoderTests::decodesLikeLibmpg123() {
    QFETCH(QString, name);
    QFETCH(int, layer);
    const QString path = _files.value(name);
    if (path.isEmpty()) {
        QSKIP("the encoder for this file is not installed");
    }
    const Decoded ours = decode(readFile(path));
    const Decoded theirs = reference(path);
    QVERIFY(theirs.samples.size() > 10000);
    QCOMPARE(ours.layer, layer);
    QCOMPARE(ours.sampleRate, theirs.sampleRate);
    QCOMPARE(ours.channels, theirs.channels);
    QCOMPARE(ours.lastStatus, int(MP3_NO_SYNC));
    QVERIFY(!ours.statuses.contains(MP3_BAD_FRAME));
    compareSamples(ours.samples, theirs.samples);
}

void Mp3DecoderTests::layer1LikeLibmpg123_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("extension");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<bool>("loud");
    QTest::newRow("stereo") << 0 << 0 << false << false;
    QTest::newRow("stereo with crc") << 0 << 0 << true << false;
    QTest::newRow("joint stereo, bound 4") << 1 << 0 << false << false;
    QTest::newRow("joint stereo, bound 16, crc") << 1 << 3 << true << false;
    QTest::newRow("mono") << 3 << 0 << false << false;
    QTest::newRow("clipping") << 0 << 0 << false << true;
}

void Mp3DecoderTests::layer1LikeLibmpg123() {
    QFETCH(int, mode);
    QFETCH(int, extension);
    QFETCH(bool, crc);
    QFETCH(bool, loud);
    const QByteArray stream = layer1Stream(40, mode, extension, crc, loud, quint32(mode * 16 + extension));
    const Decoded ours = decode(stream);
    const Decoded theirs = reference(writeFile(_dir.filePath("layer1.mp1"), stream));
    QCOMPARE(ours.layer, 1);
    QCOMPARE(ours.frames, 40);
    QCOMPARE(ours.samples.size(), 40 * 384 * (mode == 3 ? 1 : 2));
    compareSamples(ours.samples, theirs.samples);
    if (loud) {
        // Full scale saturates in both directions, never wrapping.
        QVERIFY(ours.samples.contains(32767) && ours.samples.contains(-32768));
    }
}

void Mp3DecoderTests::crcMismatchCostsOneFrame_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("frameBytes");
    QTest::newRow("layer I") << QString() << 448;
    QTest::newRow("layer II") << QString("layer II twolame crc") << 144 * 256 / 48;
}

void Mp3DecoderTests::crcMismatchCostsOneFrame() {
    QFETCH(QString, name);
    QFETCH(int, frameBytes);
    QByteArray stream = name.isEmpty() ? layer1Stream(30, 0, 0, true, false, 5) : readFile(_files.value(name));
    if (stream.isEmpty()) {
        QSKIP("twolame is not installed");
    }
    const Decoded whole = decode(stream);
    // Flip a bit of one frame's first allocation field, which the check covers.
    const int frame = 10 * frameBytes;
    QCOMPARE(quint8(stream[frame]), quint8(0xff));
    stream[frame + 6] = char(stream[frame + 6] ^ 0x80);
    const Decoded damaged = decode(stream);
    QCOMPARE(damaged.statuses.count(MP3_BAD_FRAME), 1);
    // Sound decoding fills the bad frame with silence: the length stays, the other frames are intact.
    QByteArray output;
    QCOMPARE(decodeMp3Data(stream, output).sampleRate, whole.sampleRate);
    QCOMPARE(output.size(), whole.samples.size() * 2);
    const int perFrame = whole.samples.size() / whole.frames;
    const auto* samples = reinterpret_cast<const qint16*>(output.constData());
    const int badFrame = damaged.statuses.indexOf(MP3_BAD_FRAME);
    for (int i = 0; i < whole.samples.size(); ++i) {
        if (i / perFrame == badFrame) {
            QCOMPARE(samples[i], qint16(0));
        } else if (i / perFrame < badFrame) {
            QCOMPARE(samples[i], whole.samples[i]);
        }
    }
}

void Mp3DecoderTests::corruptSideInfoIsABadFrame_data() {
    QTest::addColumn<int>("field"); // bit offset in the side information of MPEG-1 stereo
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("granules"); // set in this many granule-channels (59 bits each)
    // main_data_begin 9, private 3, scfsi 8; then granule 0, channel 0: part2_3_length 12, big_values 9,
    // global_gain 8, scalefac_compress 4, window switching 1, then (long blocks) the table selections.
    QTest::newRow("big values above 288") << 32 << 9 << quint32(400) << 1;
    QTest::newRow("window switching with block type 0") << 53 << 3 << quint32(4) << 1; // flag 1, type 00
    QTest::newRow("unused Huffman table 4") << 54 << 5 << quint32(4) << 1;
    QTest::newRow("unused Huffman table 14") << 54 << 5 << quint32(14) << 1;
    QTest::newRow("granule data beyond the reservoir") << 20 << 12 << quint32(4095) << 4;
}

void Mp3DecoderTests::corruptSideInfoIsABadFrame() {
    QFETCH(int, field);
    QFETCH(int, width);
    QFETCH(quint32, value);
    QFETCH(int, granules);
    QByteArray stream = readFile(_files.value("cbr 44.1k simple stereo"));
    if (stream.isEmpty()) {
        QSKIP("lame is not installed");
    }
    const Decoded whole = decode(stream);
    const QVector<int> starts = frameStarts(stream);
    QVERIFY(starts.size() > 40);
    // A long-block frame (window switching off), so the table fields sit where the row says.
    int frame = 20;
    while (getBits(stream, (starts[frame] + 4) * 8 + 20 + 12 + 9 + 8 + 4, 1)) {
        ++frame;
    }
    for (int g = 0; g < granules; ++g) {
        setBits(stream, (starts[frame] + 4) * 8 + field + 59 * g, width, value);
    }
    const Decoded damaged = decode(stream);
    QCOMPARE(damaged.statuses.size(), whole.statuses.size());
    QVERIFY(damaged.statuses.count(MP3_BAD_FRAME) >= 1);
    QCOMPARE(damaged.statuses[frame - 1], int(MP3_BAD_FRAME)); // the Info frame isn't counted
    QCOMPARE(damaged.statuses.last(), int(MP3_OK));
}

void Mp3DecoderTests::cutStreamStartsAfterTheReservoir() {
    const QByteArray stream = readFile(_files.value("vbr 48k"));
    if (stream.isEmpty()) {
        QSKIP("lame is not installed");
    }
    // Cut where a frame's main data begins in earlier frames: that frame can't be decoded, later ones can.
    const QVector<int> starts = frameStarts(stream);
    int cut = 5;
    while (cut < starts.size() && getBits(stream, (starts[cut] + 4) * 8, 9) == 0) {
        ++cut;
    }
    QVERIFY(cut < starts.size() - 10);
    const Decoded decoded = decode(stream.mid(starts[cut]));
    QCOMPARE(decoded.statuses.first(), int(MP3_BAD_FRAME));
    QVERIFY(decoded.statuses.count(MP3_OK) >= decoded.statuses.size() - 2);
    QCOMPARE(decoded.statuses.last(), int(MP3_OK));
}

void Mp3DecoderTests::freeFormatBeyondTheReservoir() {
    // Free-format frames of 4897 bytes (1500 kbit/s at 44.1 kHz): their main data alone overfills the
    // reservoir. Each is refused; nothing is written past the reservoir or the output.
    QByteArray stream;
    for (int f = 0; f < 6; ++f) {
        QByteArray frame(4897, char(0x55));
        frame[0] = char(0xff);
        frame[1] = char(0xfb);
        frame[2] = char(0x00); // bit rate 0 (free), 44100 Hz, no padding
        frame[3] = char(0x00); // stereo
        for (int i = 4; i < 36; ++i) {
            frame[i] = 0; // main_data_begin 0, empty granules
        }
        stream += frame;
    }
    const Decoded decoded = decode(stream);
    QVERIFY(!decoded.statuses.isEmpty());
    QVERIFY(!decoded.statuses.contains(MP3_OK));
    QCOMPARE(decoded.sampleRate, 44100);
}

void Mp3DecoderTests::layoutChangesAreDropped() {
    const QByteArray stereo = readFile(_files.value("cbr 44.1k joint"));
    const QByteArray mono = readFile(_files.value("abr 32k mono"));
    const QByteArray rate = readFile(_files.value("cbr 320k"));
    if (stereo.isEmpty() || mono.isEmpty() || rate.isEmpty()) {
        QSKIP("lame is not installed");
    }
    QByteArray alone;
    QCOMPARE(decodeMp3Data(stereo, alone).sampleRate, 44100);
    for (const QByteArray& tail : {mono, rate}) {
        QByteArray output;
        QTest::ignoreMessage(QtWarningMsg,
                             "MP3 frames whose sample rate or channel count differ from the first were dropped");
        const SoundFormat format = decodeMp3Data(stereo + tail, output);
        QCOMPARE(format.sampleRate, 44100);
        QCOMPARE(int(format.channelCount), 2);
        // The last frame before the change needs the next one to confirm nothing.
        QVERIFY(output.size() >= alone.size() - 1152 * 4 && output.size() <= alone.size());
        QCOMPARE(output.size() % 4, 0);
    }
}

void Mp3DecoderTests::id3TagIsSkipped() {
    const QString path = _files.value("cbr 44.1k joint");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    const QByteArray audio = readFile(path);
    // A 257-byte tag whose body looks like frames: it must be passed over, not searched.
    QByteArray tag = QByteArray("ID3\x03\x00\x00\x00\x00\x02\x01", 10) + audio.left(257);
    QCOMPARE(decode(tag + audio).samples, decode(audio).samples);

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
    const Decoded decoded = decode(QByteArray("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10) + audio);
    QCOMPARE(decoded.firstStatus, int(MP3_NEED_DATA));
    QCOMPARE(decoded.frames, 0);
}

void Mp3DecoderTests::shortAndSingleFrameInputs() {
    QCOMPARE(decode(QByteArray("ID3\x03", 4)).firstStatus, int(MP3_NEED_DATA));
    QCOMPARE(decode(QByteArray(9, '\xff')).frames, 0);
    const QString path = _files.value("cbr 44.1k joint");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    const QByteArray audio = readFile(path);
    const QVector<int> starts = frameStarts(audio);
    // The first frame after creation needs the next one to confirm it: one frame alone is not taken.
    QCOMPARE(decode(audio.mid(starts[3], starts[4] - starts[3])).frames, 0);
    // A CBR file starting with an Info frame plays one frame fewer than it holds.
    QCOMPARE(decode(audio).frames, starts.size() - 1);
}

void Mp3DecoderTests::junkBetweenFramesIsSkipped() {
    const QString path = _files.value("cbr 44.1k joint");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    const QByteArray audio = readFile(path);
    const int whole = decode(audio).frames;
    // Foreign bytes in the middle are passed over; the frames around them all survive.
    QByteArray junk;
    for (int i = 0; i < 300; ++i) {
        junk += char((i * 37) % 251);
    }
    const int middle = frameStarts(audio)[frameStarts(audio).size() / 2];
    QCOMPARE(decode(audio.left(middle) + junk + audio.mid(middle)).statuses.size(), whole);
    // Junk full of false sync words may cost the frame it hides in, but the stream recovers.
    QByteArray syncs;
    for (int i = 0; i < 300; ++i) {
        syncs += char(i % 7 == 0 ? 0xff : (i % 7 == 1 ? 0xfb : i));
    }
    const int recovered = decode(audio.left(middle) + syncs + audio.mid(middle)).statuses.size();
    QVERIFY(recovered >= whole - 2 && recovered <= whole + 1);
}

void Mp3DecoderTests::layerChangeStopsTheStream() {
    const QString layer3 = _files.value("cbr 44.1k joint"), layer2 = _files.value("layer II ffmpeg 44.1k");
    if (layer3.isEmpty() || layer2.isEmpty()) {
        QSKIP("lame or ffmpeg is not installed");
    }
    const Decoded first = decode(readFile(layer3));
    const Decoded joined = decode(readFile(layer3) + readFile(layer2));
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
    const QString path = _files.value("cbr 44.1k joint");
    if (!path.isEmpty()) {
        const QByteArray audio = readFile(path);
        mp3BitStreamSetData(stream, reinterpret_cast<const uint8_t*>(audio.constData()), size_t(audio.size()));
        Mp3Decoder* decoder = mp3DecoderCreate(stream, 0);
        int16_t small[1152 * 2 - 1];
        QCOMPARE(mp3DecodeFrame(decoder, small, sizeof(small)), int(MP3_BAD_PARAMETER));
        mp3DecoderDestroy(decoder);
    }
    mp3BitStreamDestroy(stream);
}

void Mp3DecoderTests::soundDecoding() {
    const QString path = _files.value("mpeg-2 22.05k");
    if (path.isEmpty()) {
        QSKIP("lame is not installed");
    }
    QByteArray output;
    const SoundFormat format = decodeMp3Data(readFile(path), output);
    QCOMPARE(format.sampleRate, 22050);
    QCOMPARE(int(format.channelCount), 2);
    const Decoded theirs = reference(path);
    QCOMPARE(output.size(), theirs.samples.size() * 2);
    // Nothing decodable: no output and the error.
    QByteArray untouched("untouched");
    QTest::ignoreMessage(QtWarningMsg, "Error decoding MP3 file");
    QCOMPARE(decodeMp3Data(QByteArray(4000, '\x11'), untouched).sampleRate, 0);
    QCOMPARE(untouched, QByteArray("untouched"));
}

// Seeded random damage to real streams: decoding finds frames or gives up, never reading or writing
// out of bounds (the sanitizer build checks that).
void Mp3DecoderTests::randomMutations() {
    QVector<QByteArray> sources;
    for (const char* name :
         {"cbr 44.1k joint", "free format", "layer II twolame crc", "mpeg-2.5 8k mono", "mpeg-2 24k vbr"}) {
        if (!_files.value(name).isEmpty()) {
            sources << readFile(_files.value(name)).left(6000);
        }
    }
    sources << layer1Stream(8, 1, 1, true, false, 3);
    QRandomGenerator random(1994);
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes = sources[round % sources.size()];
        const int edits = 1 + random.bounded(6);
        for (int e = 0; e < edits; ++e) {
            const int at = random.bounded(bytes.size());
            switch (random.bounded(4)) {
            case 0:
            case 3:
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
        const Decoded decoded = decode(bytes);
        QVERIFY(decoded.statuses.size() <= bytes.size() / 5 + 1); // every frame is longer than 32 bits
    }
}

ZORB_TEST_MAIN(Mp3DecoderTests)
#include "Mp3DecoderTests.moc"
