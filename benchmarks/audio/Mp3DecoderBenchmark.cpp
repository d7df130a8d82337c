// Whole-file MPEG audio decoding to 16-bit PCM, ours beside libmpg123, as multiples of real time.
// The files are made at start-up with lame and twolame from a synthetic tone-and-noise signal.

#include <cmath>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include "Mp3Decoder.h"

namespace {

QByteArray wavOf(int rate, double seconds) {
    const int frames = int(rate * seconds);
    QByteArray pcm(frames * 4, '\0');
    auto* out = reinterpret_cast<int16_t*>(pcm.data());
    uint32_t noise = 1;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double n = ((noise >> 8) / double(1 << 24) - 0.5) * 0.2;
        out[2 * i] = int16_t(std::lround((0.3 * std::sin(2 * M_PI * 440 * i / rate) + n) * 32000));
        out[2 * i + 1] = int16_t(std::lround((0.3 * std::sin(2 * M_PI * 660 * i / rate) - n) * 32000));
    }
    auto le = [](uint32_t v, int bytes) { return QByteArray(reinterpret_cast<const char*>(&v), bytes); };
    return "RIFF" + le(36 + pcm.size(), 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(rate, 4) +
           le(rate * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(pcm.size(), 4) + pcm;
}

struct Files {
    QTemporaryDir dir;
    QByteArray files[4];
    const char* names[4] = {"lame CBR 128k 44.1kHz", "lame VBR V2 48kHz", "lame 64k 22.05kHz", "twolame 192k 48kHz"};

    Files() {
        for (int rate : {44100, 48000}) {
            QFile file(dir.filePath(QString("in%1.wav").arg(rate)));
            file.open(QIODevice::WriteOnly);
            file.write(wavOf(rate, 10.0));
        }
        const QString in44 = dir.filePath("in44100.wav"), in48 = dir.filePath("in48000.wav");
        run("lame", {"--quiet", "-b", "128", in44}, 0);
        run("lame", {"--quiet", "-V", "2", in48}, 1);
        run("lame", {"--quiet", "--resample", "22.05", "-b", "64", in44}, 2);
        run("twolame", {"--quiet", "-b", "192", in48}, 3);
    }
    void run(const QString& program, QStringList arguments, int index) {
        const QString out = dir.filePath(QString("out%1.mp3").arg(index));
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            return;
        }
        QProcess::execute(program, arguments << out);
        QFile file(out);
        if (file.open(QIODevice::ReadOnly)) {
            files[index] = file.readAll();
        }
    }
};

Files& files() {
    static Files f;
    return f;
}

// Decodes a whole file; returns the samples per channel produced.
int64_t decodeOurs(const QByteArray& bytes, int& rate) {
    Mp3BitStream* stream = mp3BitStreamCreate();
    mp3BitStreamSetData(stream, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    Mp3Decoder* decoder = mp3DecoderCreate(stream, 0);
    static int16_t frame[1152 * 2];
    int64_t samples = 0;
    bool first = true;
    int status = mp3SkipId3v2Tag(decoder);
    while (status != MP3_NO_SYNC && status != MP3_NEED_DATA) {
        mp3Sync(decoder);
        const Mp3FrameHeader* header = nullptr;
        status = mp3DecodeHeader(decoder, &header);
        if (status != MP3_OK) {
            continue;
        }
        if (first) {
            first = false;
            rate = header->sampleRate;
            status = mp3SkipVbrTag(decoder, header);
            if (status != MP3_OK) {
                continue;
            }
        }
        status = mp3DecodeFrame(decoder, frame, sizeof(frame));
        if (status == MP3_OK) {
            samples += header->samplesPerFrame;
        }
    }
    mp3DecoderDestroy(decoder);
    mp3BitStreamDestroy(stream);
    return samples;
}

int64_t decodeLibmpg123(const QByteArray& bytes, int& rate) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    for (long r : {22050, 44100, 48000}) {
        mpg123_format(handle, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    mpg123_open_feed(handle);
    mpg123_feed(handle, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    static unsigned char buffer[1 << 16];
    int64_t bytesOut = 0;
    for (;;) {
        size_t done = 0;
        const int status = mpg123_read(handle, buffer, sizeof(buffer), &done);
        bytesOut += int64_t(done);
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            break;
        }
    }
    long r = 0;
    int channels = 1, encoding = 0;
    mpg123_getformat(handle, &r, &channels, &encoding);
    rate = int(r);
    mpg123_delete(handle);
    return bytesOut / (2 * channels);
}

void decodeFile(benchmark::State& state, bool ours) {
    const QByteArray& bytes = files().files[state.range(0)];
    if (bytes.isEmpty()) {
        state.SkipWithError("encoder not installed");
        return;
    }
    state.SetLabel(files().names[state.range(0)]);
    int64_t samples = 0;
    int rate = 1;
    for (auto _ : state) {
        samples += ours ? decodeOurs(bytes, rate) : decodeLibmpg123(bytes, rate);
    }
    // Seconds of audio decoded per second of CPU time.
    state.counters["xRealTime"] = benchmark::Counter(double(samples) / rate, benchmark::Counter::kIsRate);
}

void ours(benchmark::State& state) {
    decodeFile(state, true);
}
void libmpg123(benchmark::State& state) {
    decodeFile(state, false);
}

} // namespace

BENCHMARK(ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(libmpg123)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    mpg123_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
