#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "AudioData.h"
#include "SoundProcessor.h"
#include "SoundSource.h"
#include "TestHome.h"

namespace {

QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray le16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(value, bytes.data());
    return bytes;
}

QByteArray chunk(const QByteArray& id, const QByteArray& body, bool pad = true) {
    QByteArray bytes = id + le32(quint32(body.size())) + body;
    if (pad && (body.size() & 1)) {
        bytes += '\0';
    }
    return bytes;
}

QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(channels * bits / 8) +
           le16(bits);
}

QByteArray samplesOf(int count, int seed = 1) {
    QByteArray bytes(count * 2, '\0');
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i) {
        qToLittleEndian<qint16>(qint16(random.bounded(-20000, 20000)), bytes.data() + 2 * i);
    }
    return bytes;
}

QByteArray wav(const QByteArray& chunks) {
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

QByteArray simpleWav(int channels, int rate, const QByteArray& samples) {
    return wav(chunk("fmt ", fmtBody(1, quint16(channels), quint32(rate), 16)) + chunk("data", samples));
}

struct Outcome {
    QList<QVariant> success;
    int error{0};
    QString message;
};

Outcome process(const QString& url, const QByteArray& data) {
    auto sound = QSharedPointer<SoundSource>::create(QUrl(url));
    SoundProcessor processor(sound, data);
    processor.setAutoDelete(false);
    QSignalSpy success(&processor, &SoundProcessor::onSuccess);
    QSignalSpy failure(&processor, &SoundProcessor::onError);
    processor.run();
    Outcome outcome;
    if (!success.isEmpty()) {
        outcome.success = success.first();
    }
    if (!failure.isEmpty()) {
        outcome.error = failure.first().at(0).toInt();
        outcome.message = failure.first().at(1).toString();
    }
    return outcome;
}

AudioDataPointer audioOf(const Outcome& outcome) {
    return outcome.success.isEmpty() ? AudioDataPointer() : outcome.success.first().value<AudioDataPointer>();
}

} // namespace

class SoundProcessorTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void audioDataBlock();
    void badWav_data();
    void badWav();
    void wavChunkLayouts_data();
    void wavChunkLayouts();
    void soxFixtures_data();
    void soxFixtures();
    void typeFromName_data();
    void typeFromName();
    void soundGone();
    void passThroughAt24k();
    void convertsTo24k();
    void rawLosesPartialFrame();
    void randomMutations();

private:
    QString runSox(const QStringList& arguments);
    QTemporaryDir _dir;
    QString _sox;
};

void SoundProcessorTests::initTestCase() {
    _sox = QStandardPaths::findExecutable("sox");
}

QString SoundProcessorTests::runSox(const QStringList& arguments) {
    QProcess process;
    process.start(_sox, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        return process.readAllStandardError();
    }
    return {};
}

void SoundProcessorTests::audioDataBlock() {
    const qint16 samples[6] = {1, -2, 3, -4, 5, -6};
    AudioDataPointer block = AudioData::create(6, 2, samples);
    QCOMPARE(block->getNumSamples(), 6u);
    QCOMPARE(block->getNumChannels(), 2u);
    QCOMPARE(block->getNumFrames(), 3u);
    QCOMPARE(reinterpret_cast<const char*>(block->data()), reinterpret_cast<const char*>(block.data()) + 16);
    QCOMPARE(block->data()[5], qint16(-6));
    QCOMPARE(block->getDuration(), 3.0f / 24000.0f);
    QVERIFY(QMetaType::type("AudioDataPointer") != QMetaType::UnknownType);
    QCOMPARE(AudioData::create(0, 1, nullptr)->getNumSamples(), 0u);
}

void SoundProcessorTests::badWav_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    const QByteArray data = chunk("data", samplesOf(8));
    const QString invalid = "Not a valid WAVE file.";
    QTest::newRow("shorter than 12 bytes") << QByteArray("RIFF\x10\0\0\0WAV", 11) << invalid;
    QTest::newRow("big-endian") << QByteArray("RIFX" + le32(100) + "WAVE" + fmt + data)
                                << "Currently not supporting big-endian audio files.";
    QTest::newRow("not WAVE") << QByteArray("RIFF" + le32(100) + "AVI " + fmt + data) << invalid;
    QTest::newRow("no fmt chunk") << wav(data) << invalid;
    QTest::newRow("truncated chunk header") << wav(QByteArray("fmt \x10\0", 6)) << invalid;
    QTest::newRow("fmt under 16 bytes") << wav(chunk("fmt ", fmtBody(1, 2, 44100, 16).left(14)) + data) << invalid;
    QTest::newRow("fmt cut short") << wav(QByteArray("fmt ") + le32(16) + fmtBody(1, 2, 44100, 16).left(10)) << invalid;
    QTest::newRow("skipped chunk past the end") << wav(chunk("LIST", "abcd").left(8) + le32(0xFFFFFFF0u)) << invalid;
    QTest::newRow("non PCM") << wav(chunk("fmt ", fmtBody(3, 2, 44100, 32)) + data)
                             << "Currently not supporting non PCM audio files.";
    QTest::newRow("a-law") << wav(chunk("fmt ", fmtBody(6, 1, 8000, 8)) + data)
                           << "Currently not supporting non PCM audio files.";
    QTest::newRow("three channels") << wav(chunk("fmt ", fmtBody(1, 3, 44100, 16)) + data)
                                    << "Currently not supporting audio files with other than 1/2/4 channels.";
    QTest::newRow("zero channels") << wav(chunk("fmt ", fmtBody(1, 0, 44100, 16)) + data)
                                   << "Currently not supporting audio files with other than 1/2/4 channels.";
    QTest::newRow("8 bit") << wav(chunk("fmt ", fmtBody(1, 1, 44100, 8)) + data)
                           << "Currently not supporting non 16bit audio files.";
    QTest::newRow("24 bit") << wav(chunk("fmt ", fmtBody(1, 2, 44100, 24)) + data)
                            << "Currently not supporting non 16bit audio files.";
    const QString rate = "Currently not supporting audio files with a sample rate of";
    QTest::newRow("zero rate") << wav(chunk("fmt ", fmtBody(1, 2, 0, 16)) + data) << rate;
    QTest::newRow("1 Hz") << wav(chunk("fmt ", fmtBody(1, 2, 1, 16)) + data) << rate;
    QTest::newRow("999 Hz") << wav(chunk("fmt ", fmtBody(1, 2, 999, 16)) + data) << rate;
    QTest::newRow("384001 Hz") << wav(chunk("fmt ", fmtBody(1, 2, 384001, 16)) + data) << rate;
    QTest::newRow("2^31 Hz") << wav(chunk("fmt ", fmtBody(1, 2, 0x80000000u, 16)) + data) << rate;
    QTest::newRow("fmt tail past the end")
        << wav(QByteArray("fmt ") + le32(0xFFFFFFFFu) + fmtBody(1, 2, 44100, 16)) << invalid;
    QTest::newRow("no data chunk") << wav(fmt + chunk("LIST", "info")) << invalid;
    QTest::newRow("data size near 2^32") << wav(fmt + "data" + le32(0xFFFFFFFEu) + samplesOf(8))
                                         << "Error reading WAV file";
    QTest::newRow("data cut short") << wav(fmt + "data" + le32(100) + samplesOf(8)) << "Error reading WAV file";
}

void SoundProcessorTests::badWav() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(message)));
    QByteArray output("untouched");
    const SoundFormat format = readWavData(bytes, output);
    QCOMPARE(format.sampleRate, 0);
    QCOMPARE(output, QByteArray("untouched"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(message)));
    QTest::ignoreMessage(QtWarningMsg, "Unsupported \"WAV\" file type");
    const Outcome outcome = process("http://example.invalid/sounds/bad.wav", bytes);
    QCOMPARE(outcome.error, 300);
    QCOMPARE(outcome.message, QString("Failed to load sound file, reason: unsupported WAV file type"));
    QVERIFY(outcome.success.isEmpty());
}

void SoundProcessorTests::wavChunkLayouts_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("channels");
    const QByteArray samples = samplesOf(24);
    QTest::newRow("LIST first") << wav(chunk("LIST", "INFOabcd") + chunk("fmt ", fmtBody(1, 2, 24000, 16)) +
                                       chunk("data", samples))
                                << 2;
    QTest::newRow("odd LIST with pad byte") << wav(chunk("LIST", "INFOabc") + chunk("fmt ", fmtBody(1, 1, 24000, 16)) +
                                                   chunk("fact", "xyzzy") + chunk("data", samples))
                                            << 1;
    QTest::newRow("18-byte fmt") << wav(chunk("fmt ", fmtBody(1, 4, 24000, 16) + le16(0)) + chunk("data", samples))
                                 << 4;
    QTest::newRow("extensible") << wav(chunk("fmt ", fmtBody(0xFFFE, 2, 24000, 16) + QByteArray(24, 'x')) +
                                       chunk("data", samples))
                                << 2;
    QTest::newRow("chunk after data") << wav(chunk("fmt ", fmtBody(1, 2, 24000, 16)) + chunk("data", samples) +
                                             chunk("LIST", QByteArray(7, 'z')))
                                      << 2;
}

void SoundProcessorTests::wavChunkLayouts() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, channels);
    QByteArray output;
    const SoundFormat format = readWavData(bytes, output);
    QCOMPARE(format.sampleRate, 24000);
    QCOMPARE(int(format.channelCount), channels);
    QCOMPARE(output, samplesOf(24));
}

void SoundProcessorTests::soxFixtures_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("44.1k stereo") << QStringList{"-r", "44100", "-c", "2", "-b", "16"} << QString();
    QTest::newRow("48k quad") << QStringList{"-r", "48000", "-c", "4", "-b", "16"} << QString();
    QTest::newRow("22.05k mono") << QStringList{"-r", "22050", "-c", "1", "-b", "16"} << QString();
    QTest::newRow("8 bit") << QStringList{"-r", "44100", "-c", "2", "-b", "8"}
                           << "Currently not supporting non 16bit audio files.";
    QTest::newRow("24 bit") << QStringList{"-r", "44100", "-c", "2", "-b", "24"}
                            << "Currently not supporting non 16bit audio files.";
    QTest::newRow("float") << QStringList{"-r", "44100", "-c", "2", "-e", "floating-point"}
                           << "Currently not supporting non PCM audio files.";
    QTest::newRow("a-law") << QStringList{"-r", "8000", "-c", "1", "-e", "a-law"}
                           << "Currently not supporting non PCM audio files.";
    QTest::newRow("big-endian") << QStringList{"-r", "44100", "-c", "2", "-b", "16", "-B"}
                                << "Currently not supporting big-endian audio files.";
    QTest::newRow("3 channels") << QStringList{"-r", "44100", "-c", "3", "-b", "16"}
                                << "Currently not supporting audio files with other than 1/2/4 channels.";
}

// Sox writes the files and its own raw output of them is the reference.
void SoundProcessorTests::soxFixtures() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    if (_sox.isEmpty()) {
        QSKIP("sox is not installed");
    }
    const QString path = _dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".wav");
    const QString rawPath = path + ".raw";
    QCOMPARE(runSox(QStringList{"-n"} + options + QStringList{path, "synth", "0.25", "sine", "440"}), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QByteArray output;
    if (!message.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        QCOMPARE(readWavData(bytes, output).sampleRate, 0);
        return;
    }
    const SoundFormat format = readWavData(bytes, output);
    QCOMPARE(format.sampleRate, options.at(1).toInt());
    QCOMPARE(int(format.channelCount), options.at(3).toInt());
    QCOMPARE(runSox({path, "-t", "raw", "-e", "signed", "-b", "16", "-L", rawPath}), QString());
    QFile raw(rawPath);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(output, raw.readAll());
}

void SoundProcessorTests::typeFromName_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("channels");
    const QByteArray raw = samplesOf(480);
    QTest::newRow("capital WAV") << "file:///sounds/Ding.WAV" << simpleWav(1, 24000, raw) << 1;
    QTest::newRow("WAV with query") << "https://example.invalid/a/b.wav?version=3" << simpleWav(2, 24000, raw) << 2;
    QTest::newRow("stereo raw") << "file:///x/voice.stereo.raw" << raw << 2;
    QTest::newRow("mono raw") << "file:///x/voice.RAW" << raw << 1;
    QTest::newRow("encoded name") << "https://example.invalid/my%20sound.wav" << simpleWav(1, 24000, raw) << 1;
    QTest::newRow("unknown") << "file:///x/voice.ogg" << raw << 0;
    QTest::newRow("wav only in the query") << "https://example.invalid/get?file=a.wav" << simpleWav(1, 24000, raw) << 0;
}

void SoundProcessorTests::typeFromName() {
    QFETCH(QString, url);
    QFETCH(QByteArray, bytes);
    QFETCH(int, channels);
    if (channels == 0) {
        QTest::ignoreMessage(QtWarningMsg, "Unknown sound file type");
    }
    const Outcome outcome = process(url, bytes);
    if (channels == 0) {
        QCOMPARE(outcome.error, 300);
        QCOMPARE(outcome.message, QString("Failed to load sound file, reason: unknown sound file type"));
        return;
    }
    const AudioDataPointer audio = audioOf(outcome);
    QVERIFY(audio);
    QCOMPARE(int(audio->getNumChannels()), channels);
}

void SoundProcessorTests::soundGone() {
    QWeakPointer<SoundSource> weak;
    {
        auto sound = QSharedPointer<SoundSource>::create(QUrl("file:///a.wav"));
        weak = sound;
    }
    SoundProcessor processor(weak, simpleWav(1, 24000, samplesOf(10)));
    processor.setAutoDelete(false);
    QSignalSpy failure(&processor, &SoundProcessor::onError);
    QSignalSpy success(&processor, &SoundProcessor::onSuccess);
    processor.run();
    QCOMPARE(failure.size(), 1);
    QCOMPARE(failure.first().at(0).toInt(), 301);
    QCOMPARE(failure.first().at(1).toString(), QString("Sound object has gone out of scope"));
    QCOMPARE(success.size(), 0);
}

void SoundProcessorTests::passThroughAt24k() {
    const QByteArray samples = samplesOf(2 * 1000);
    const AudioDataPointer audio = audioOf(process("file:///a.wav", simpleWav(2, 24000, samples)));
    QVERIFY(audio);
    QCOMPARE(audio->getNumSamples(), 2000u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(audio->data()), 4000), samples);
}

void SoundProcessorTests::convertsTo24k() {
    QByteArray samples(44100 * 2 * 2, '\0');
    for (int i = 0; i < 44100; ++i) {
        const qint16 s = qint16(10000 * std::sin(2 * M_PI * 1000.0 * i / 44100));
        qToLittleEndian<qint16>(s, samples.data() + 4 * i);
        qToLittleEndian<qint16>(qint16(-s), samples.data() + 4 * i + 2);
    }
    const AudioDataPointer audio = audioOf(process("file:///tone.wav", simpleWav(2, 44100, samples)));
    QVERIFY(audio);
    QCOMPARE(audio->getNumChannels(), 2u);
    QVERIFY(std::abs(int(audio->getNumFrames()) - 24000) <= 1);
    double energy = 0;
    for (uint32_t i = 4800; i < audio->getNumFrames(); ++i) {
        energy += double(audio->data()[2 * i]) * audio->data()[2 * i];
        QVERIFY(std::abs(audio->data()[2 * i] + audio->data()[2 * i + 1]) <= 2);
    }
    const double rms = std::sqrt(energy / (audio->getNumFrames() - 4800));
    QVERIFY(std::abs(rms - 10000 / std::sqrt(2.0)) < 20);
}

void SoundProcessorTests::rawLosesPartialFrame() {
    // 48000 Hz stereo raw: 4801 whole frames plus one odd sample and an odd byte.
    QByteArray bytes = samplesOf(2 * 4801 + 1) + QByteArray(1, '\x7f');
    const AudioDataPointer audio = audioOf(process("file:///a.stereo.raw", bytes));
    QVERIFY(audio);
    QCOMPARE(audio->getNumChannels(), 2u);
    QCOMPARE(audio->getNumSamples() % 2, 0u);
    QVERIFY(std::abs(int(audio->getNumFrames()) - 2400) <= 1);
    const AudioDataPointer mono = audioOf(process("file:///a.raw", QByteArray(1, '\x01')));
    QVERIFY(mono);
    QCOMPARE(mono->getNumSamples(), 0u);
}

// Seeded random mutations of a valid file: the reader answers or refuses, never reads or allocates past the input.
void SoundProcessorTests::randomMutations() {
    const QByteArray valid =
        wav(chunk("LIST", "INFOabc") + chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", samplesOf(64)));
    QRandomGenerator random(20261216);
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = valid;
        const int edits = 1 + random.bounded(4);
        for (int e = 0; e < edits; ++e) {
            switch (random.bounded(3)) {
            case 0:
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
                break;
            case 1:
                bytes.truncate(random.bounded(bytes.size() + 1));
                break;
            default:
                if (bytes.size() >= 8) {
                    const int at = random.bounded(bytes.size() - 3);
                    qToLittleEndian<quint32>(random.generate(), bytes.data() + at);
                }
            }
        }
        QByteArray output;
        const SoundFormat format = readWavData(bytes, output);
        if (format.sampleRate != 0) {
            ++accepted;
            QVERIFY(output.size() <= bytes.size());
            QVERIFY(format.sampleRate >= 1000 && format.sampleRate <= 384000);
        } else {
            QVERIFY(output.isEmpty());
        }
    }
    qInstallMessageHandler(previous);
    QVERIFY(accepted > 0);
}

ZORB_TEST_MAIN(SoundProcessorTests)
#include "SoundProcessorTests.moc"
