// Opening a live 440 Hz microphone of a private sound server until the first voiced packet leaves for
// a stand-in mixer, beside the server's own recording tool (10 ms latency asked) opening the same
// source until its first bytes. Each iteration is one cold open; times are wall clock.

#include <algorithm>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtMultimedia/QAudioDeviceInfo>
#include <QtMultimedia/QAudioInput>

#include <benchmark/benchmark.h>

#include <AudioClient.h>
#include <AudioFrameSender.h>
#include <NLPacket.h>
#include <Node.h>

#include "../../tests/audio-client/PrivateSoundServer.h"

namespace {

constexpr int TIMEOUT_MS = 5000;
zorb::test::PrivateSoundServer* server = nullptr;

bool serverReady(benchmark::State& state) {
    if (!server || !server->isRunning()) {
        state.SkipWithError(server ? qPrintable(server->error()) : "no sound server");
        return false;
    }
    return true;
}

void clientOpenToFirstVoicedPacket(benchmark::State& state) {
    if (!serverReady(state)) {
        return;
    }
    SharedNodePointer mixer{new Node(QUuid::createUuid(), 'M', SockAddr(), SockAddr())};
    // Where the time goes: opening the device, then the first frame, then the gate opening.
    double switchNs = 0.0;
    double firstFrameNs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        AudioClient client;
        bool voiced = false;
        QElapsedTimer clock;
        qint64 firstPacketNs = -1;
        client.setMixerRoute({[mixer] { return mixer; },
                              [&](NLPacket& packet, const SharedNodePointer&) {
                                  if (firstPacketNs < 0) {
                                      firstPacketNs = clock.nsecsElapsed();
                                  }
                                  voiced = voiced || packet.getType() == PacketType::MicrophoneAudioNoEcho ||
                                           packet.getType() == PacketType::MicrophoneAudioWithEcho;
                              }});
        state.ResumeTiming();
        clock.start();
        const bool opened = client.switchAudioDevice(QAudio::AudioInput, "room.monitor", false);
        switchNs += clock.nsecsElapsed();
        while (opened && !voiced && clock.elapsed() < TIMEOUT_MS) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        if (!opened || !voiced) {
            state.SkipWithError("no voiced packet");
            break;
        }
        state.SetIterationTime(seconds);
        firstFrameNs += firstPacketNs;
        state.PauseTiming();
        client.stop();
        state.ResumeTiming();
    }
    const double iterations = std::max<double>(1.0, double(state.iterations()));
    state.counters["open ms"] = switchNs / iterations * 1e-6;
    state.counters["first packet ms"] = firstFrameNs / iterations * 1e-6;
}

// Qt's capture alone, with the client's format and buffer: what the client's open builds on.
void qtCaptureOpenToFirstBytes(benchmark::State& state) {
    if (!serverReady(state)) {
        return;
    }
    QAudioDeviceInfo device;
    for (const QAudioDeviceInfo& candidate : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
        if (candidate.deviceName() == "room.monitor") {
            device = candidate;
        }
    }
    QAudioFormat format = device.preferredFormat();
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setCodec("audio/pcm");
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QAudioInput input(device, format);
        input.setBufferSize(format.sampleRate() / 100 * format.channelCount() * 2);
        QIODevice* io = input.start();
        // Its readyRead ticks with its timer, data or not: only bytes read count.
        bool ready = false;
        if (io) {
            QObject::connect(io, &QIODevice::readyRead, [&ready, io] { ready = ready || !io->readAll().isEmpty(); });
        }
        while (io && !ready && clock.elapsed() < TIMEOUT_MS) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        input.stop();
        if (!io || clock.elapsed() >= TIMEOUT_MS) {
            state.SkipWithError("Qt's capture gave no bytes");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void recorderOpenToFirstBytes(benchmark::State& state) {
    if (!serverReady(state)) {
        return;
    }
    for (auto _ : state) {
        QProcess recorder;
        QElapsedTimer clock;
        clock.start();
        recorder.start("parec", {"--latency-msec=10", "--device=room.monitor", "--format=s16le", "--rate=48000",
                                 "--channels=1", "--raw"});
        while (recorder.bytesAvailable() == 0 && clock.elapsed() < TIMEOUT_MS &&
               recorder.state() != QProcess::NotRunning) {
            recorder.waitForReadyRead(TIMEOUT_MS);
        }
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        const bool gotBytes = recorder.bytesAvailable() > 0;
        recorder.kill();
        recorder.waitForFinished(2000);
        if (!gotBytes) {
            state.SkipWithError("parec gave no bytes");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(clientOpenToFirstVoicedPacket)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(qtCaptureOpenToFirstBytes)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(recorderOpenToFirstBytes)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto sounds = std::make_unique<zorb::test::PrivateSoundServer>();
    server = sounds.get();
    // The first open after the server starts waits for its room to settle (over a second): measure
    // steady opens.
    if (server->isRunning()) {
        QProcess recorder;
        recorder.start("parec", {"--latency-msec=10", "--device=room.monitor", "--raw"});
        recorder.waitForReadyRead(TIMEOUT_MS);
        recorder.kill();
        recorder.waitForFinished(2000);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
