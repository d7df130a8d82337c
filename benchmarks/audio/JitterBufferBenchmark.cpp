// The inbound jitter buffer on arrival traces: one minute of 10 ms mixer frames with network
// jitter, delay spikes and loss, popped by a device every 10 ms. Dynamic sizing beside every static
// size, counting starves and the mean buffered latency. Then one frame's parse and pop beside a
// bare ring write and read of the same samples, and beside that ring behind the locks and clock
// reads a parse and pop need.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QtEndian>

#include <benchmark/benchmark.h>

#include <AudioRingBuffer.h>
#include <InboundAudioStream.h>
#include <NLPacket.h>
#include <ReceivedMessage.h>

namespace {

constexpr int FRAME_SAMPLES = 480; // 240 stereo frames, 10 ms at 24000 Hz
constexpr uint64_t FRAME_USECS = 10000;
constexpr int TRACE_FRAMES = 6000;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_LOGGING_RULES", "*=false");
        new QCoreApplication(argc, argv);
    }
}

std::unique_ptr<ReceivedMessage> mixedAudio(uint16_t sequence) {
    static const QByteArray samples(FRAME_SAMPLES * 2, '\x10');
    auto packet = NLPacket::create(PacketType::MixedAudio);
    packet->writeSourceID(1);
    char header[9] = {};
    qToLittleEndian(sequence, header);
    qToLittleEndian(uint32_t(3), header + 2);
    std::memcpy(header + 6, "pcm", 3);
    packet->write(header, sizeof(header));
    packet->write(samples);
    const qint64 size = packet->getDataSize();
    std::unique_ptr<char[]> data(new char[size_t(size)]);
    std::memcpy(data.get(), packet->getData(), size_t(size));
    auto received = NLPacket::fromReceivedPacket(std::move(data), size, SockAddr());
    return std::make_unique<ReceivedMessage>(*received);
}

struct Arrival {
    uint64_t time;
    uint16_t sequence;
};

// Sent every 10 ms; delays of 20 ms plus a normal jitter, spikes of 40 to 120 ms in bursts, and loss.
std::vector<Arrival> trace(unsigned seed, double jitterMs, double spikeChance, double lossChance) {
    std::mt19937 random(seed);
    std::normal_distribution<double> jitter(0.0, jitterMs);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Arrival> arrivals;
    int spikeLeft = 0;
    double spike = 0.0;
    for (int i = 0; i < TRACE_FRAMES; ++i) {
        if (unit(random) < lossChance) {
            continue;
        }
        if (spikeLeft == 0 && unit(random) < spikeChance) {
            spikeLeft = 1 + int(unit(random) * 8);
            spike = 40.0 + unit(random) * 80.0;
        }
        double delayMs = 20.0 + std::abs(jitter(random));
        if (spikeLeft > 0) {
            delayMs += spike;
            --spikeLeft;
        }
        arrivals.push_back({uint64_t(i) * FRAME_USECS + uint64_t(delayMs * 1000.0), uint16_t(i)});
    }
    std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.time < b.time; });
    return arrivals;
}

const std::vector<Arrival>& traceFor(int index) {
    static const std::vector<Arrival> traces[] = {
        trace(1, 2.0, 0.0, 0.0),    // wired
        trace(2, 6.0, 0.005, 0.01), // busy wireless
        trace(3, 12.0, 0.02, 0.03), // congested
    };
    return traces[index];
}

// Plays a trace through the stream: parse on arrival, one device pop every 10 ms.
void play(benchmark::State& state) {
    ensureApplication();
    const std::vector<Arrival>& arrivals = traceFor(int(state.range(0)));
    const int staticFrames = int(state.range(1));
    std::vector<std::unique_ptr<ReceivedMessage>> messages;
    for (const Arrival& arrival : arrivals) {
        messages.push_back(mixedAudio(arrival.sequence));
    }
    int starves = 0;
    int desiredMax = 0;
    double bufferedFrames = 0.0;
    for (auto _ : state) {
        uint64_t now = 1000000;
        InboundAudioStream stream(2, 240, 100, staticFrames);
        stream.setClock([&now] { return now; });
        std::vector<int16_t> out(FRAME_SAMPLES);
        size_t next = 0;
        const uint64_t start = now;
        const uint64_t end = start + arrivals.back().time + FRAME_USECS;
        double buffered = 0.0;
        int pops = 0;
        for (uint64_t pop = start + FRAME_USECS; pop <= end; pop += FRAME_USECS) {
            while (next < arrivals.size() && start + arrivals[next].time <= pop) {
                now = start + arrivals[next].time;
                messages[next]->seek(0);
                stream.parseMessage(*messages[next]);
                ++next;
            }
            now = pop;
            buffered += stream.getFramesAvailable();
            stream.tryPopSamples(out.data(), FRAME_SAMPLES, true);
            desiredMax = std::max(desiredMax, stream.getDesiredJitterBufferFrames());
            // The stream's one-second statistics timer, on the trace's clock.
            if (++pops % 100 == 0) {
                stream.perSecondCallbackForUpdatingStats();
            }
        }
        starves = stream.getStarveCount();
        bufferedFrames = buffered / pops;
    }
    state.counters["starves"] = starves;
    state.counters["latency_ms"] = bufferedFrames * 10.0;
    state.counters["desired_max"] = desiredMax;
}

void parseAndPop(benchmark::State& state) {
    ensureApplication();
    // A few messages, each given the next sequence number before it is parsed again, so that the
    // numbers run on and wrap as on the wire while the bytes stay in cache like a packet just
    // received (and like the bare ring's samples).
    constexpr int MESSAGES = 16;
    std::vector<std::unique_ptr<ReceivedMessage>> messages;
    for (int i = 0; i < MESSAGES; ++i) {
        messages.push_back(mixedAudio(0));
    }
    InboundAudioStream stream(2, 240, 100, 1);
    std::vector<int16_t> out(FRAME_SAMPLES);
    uint16_t sequence = 0;
    for (auto _ : state) {
        ReceivedMessage& message = *messages[sequence % MESSAGES];
        // The message owns its bytes alone: writing the number in place touches nothing else.
        qToLittleEndian(sequence, const_cast<char*>(message.getMessage().constData()));
        message.seek(0);
        stream.parseMessage(message);
        benchmark::DoNotOptimize(stream.tryPopSamples(out.data(), FRAME_SAMPLES, true));
        ++sequence;
    }
    // Every frame on time: anything else would be measuring concealment.
    const SequenceCounters& counters = stream.getSequenceStats().getStats();
    state.counters["not_on_time"] = double(counters.unreasonable + counters.early + counters.late);
}

void bareRing(benchmark::State& state) {
    AudioRingBuffer<int16_t> ring(FRAME_SAMPLES, 100);
    const std::vector<int16_t> in(FRAME_SAMPLES, 0x1010);
    std::vector<int16_t> out(FRAME_SAMPLES);
    for (auto _ : state) {
        ring.writeData(reinterpret_cast<const char*>(in.data()), FRAME_SAMPLES * 2);
        benchmark::DoNotOptimize(ring.readSampleArray(out.data(), FRAME_SAMPLES));
    }
}

// What a parse and pop cannot do without beside the ring: the stream's lock taken twice and the
// decoder's once, and the clock read on arrival and on the pop.
void bareRingLockedAndTimed(benchmark::State& state) {
    AudioRingBuffer<int16_t> ring(FRAME_SAMPLES, 100);
    QMutex streamMutex;
    QMutex decoderMutex;
    const std::vector<int16_t> in(FRAME_SAMPLES, 0x1010);
    std::vector<int16_t> out(FRAME_SAMPLES);
    auto now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
    for (auto _ : state) {
        {
            QMutexLocker parse(&streamMutex);
            benchmark::DoNotOptimize(now());
            QMutexLocker decode(&decoderMutex);
            ring.writeData(reinterpret_cast<const char*>(in.data()), FRAME_SAMPLES * 2);
        }
        if (streamMutex.tryLock()) {
            benchmark::DoNotOptimize(now());
            benchmark::DoNotOptimize(ring.readSampleArray(out.data(), FRAME_SAMPLES));
            streamMutex.unlock();
        }
    }
}

} // namespace

// Trace 0 wired, 1 busy wireless, 2 congested; -1 is dynamic sizing, 0 to 10 static frames.
BENCHMARK(play)
    ->ArgsProduct({{0, 1, 2}, {-1, 0, 1, 2, 3, 4, 5, 6, 8, 10}})
    ->ArgNames({"trace", "static"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(parseAndPop);
BENCHMARK(bareRing);
BENCHMARK(bareRingLockedAndTimed);
BENCHMARK_MAIN();
