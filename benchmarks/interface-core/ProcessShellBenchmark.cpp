// The process shell's costs beside their floors, in one run: the protocol hash printed by the
// client against the GL probe tool plus a bare Qt start; the single-instance hand-off against a
// bare local-socket round trip, each beyond its own process start; the byte buffer's debug dump
// against xxd on the same bytes. The ratios are printed after the table.
//
// The client and the GL probe need a display: run under `xvfb-run -a`, as the GL tests do.

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <SerialBuffer.h>

#include "InstanceHandOff.h"

namespace {

constexpr int CHILD_TIMEOUT_MSECS = 30000;
const QString HANDED_URL = QStringLiteral("zorb://place/1,2,3/0,0,0,1");

// Mean real time per iteration of each benchmark that ran, in milliseconds, for the summary.
std::map<std::string, double>& means() {
    static std::map<std::string, double> values;
    return values;
}

// Children get a home and runtime folder of their own: no settings, marker or socket of the user
// is touched, and no other run's single-instance lock is met.
struct ChildHome {
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ChildHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = folder.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QString::fromLatin1(name), path);
        }
        environment.remove("ZORB_ALLOW_MULTIPLE_INSTANCES");
    }
    QString runtime() const { return environment.value("XDG_RUNTIME_DIR"); }
};

ChildHome& childHome() {
    static ChildHome home;
    return home;
}

void prepare(QProcess& process) {
    process.setProcessEnvironment(childHome().environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

bool runChild(const QString& program, const QStringList& arguments, int expectedExit = 0) {
    QProcess process;
    prepare(process);
    process.start(program, arguments);
    if (!process.waitForFinished(CHILD_TIMEOUT_MSECS)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == expectedExit;
}

// Process starts vary with the machine's load, so the runs compared with each other take turns
// within each iteration, and each one's mean wall time (children's work is not this process's
// CPU time) is kept under its name for the summary.
class Rounds {
public:
    explicit Rounds(benchmark::State& state) : _state(state) {}
    template <typename Once>
    bool run(const std::string& name, Once&& once) {
        QElapsedTimer timer;
        timer.start();
        if (!once()) {
            _state.SkipWithError(("a run of " + name + " failed").c_str());
            return false;
        }
        add(name, double(timer.nsecsElapsed()) / 1e6);
        return true;
    }
    void add(const std::string& name, double msecs) {
        Sum& sum = _sums[name];
        sum.msecs += msecs;
        ++sum.count;
    }
    ~Rounds() {
        for (const auto& entry : _sums) {
            const double mean = entry.second.msecs / double(entry.second.count);
            means()[entry.first] = mean;
            _state.counters[entry.first] = mean;
        }
    }

private:
    struct Sum {
        double msecs{0.0};
        int count{0};
    };
    benchmark::State& _state;
    std::map<std::string, Sum> _sums;
};

// The client and glxinfo refuse to start without a display that offers GL.
bool displayWithGL(benchmark::State& state) {
    static const int usable = [] {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            return 0;
        }
        return runChild(QStringLiteral("glxinfo"), {"-B"}) ? 1 : 2;
    }();
    if (usable == 0) {
        state.SkipWithError("no display: run under xvfb-run -a");
    } else if (usable == 2) {
        state.SkipWithError("glxinfo -B fails: no GL on this display");
    }
    return usable == 1;
}

// Waits in the event loop until `done` holds or the bound passes. The loop sleeps between checks:
// spinning here would take a core from the children being timed.
template <typename Done>
bool waitUntil(Done&& done, int timeoutMsecs = CHILD_TIMEOUT_MSECS) {
    if (done()) {
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (done() || timer.elapsed() > timeoutMsecs) {
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    return done();
}

// ---- Start of the client against the GL probe and a bare Qt start

void BM_ProtocolVersionHash(benchmark::State& state) {
    if (!displayWithGL(state)) {
        return;
    }
    Rounds rounds(state);
    for (auto _ : state) {
        if (!rounds.run("bare start", [] { return runChild(ZORB_BARE_START_CHILD, {}); }) ||
            !rounds.run("glxinfo -B", [] { return runChild(QStringLiteral("glxinfo"), {"-B"}); }) ||
            !rounds.run("--getProtocolVersionHash",
                        [] { return runChild(ZORB_INTERFACE_PROGRAM, {"--getProtocolVersionHash"}); })) {
            return;
        }
    }
}
BENCHMARK(BM_ProtocolVersionHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// ---- The hand-off against a bare local-socket round trip, each beyond its own process start

// A child's own measure of its work after its start, printed in microseconds.
double childMsecs(QProcess& child) {
    bool ok = false;
    const double usecs = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? usecs / 1000.0 : -1.0;
}

bool localSocketRoundTrip(QLocalServer& server, Rounds& rounds) {
    QProcess child;
    prepare(child);
    child.setStandardOutputFile(QString());
    child.start(ZORB_BARE_START_CHILD, {"roundtrip", server.fullServerName()});
    if (!server.waitForNewConnection(CHILD_TIMEOUT_MSECS)) {
        return false;
    }
    QLocalSocket* socket = server.nextPendingConnection();
    bool answered = socket->waitForReadyRead(CHILD_TIMEOUT_MSECS) && !socket->readAll().isEmpty() &&
                    socket->write("k") == 1 && socket->waitForBytesWritten(CHILD_TIMEOUT_MSECS);
    answered = child.waitForFinished(CHILD_TIMEOUT_MSECS) && child.exitCode() == 0 && answered;
    delete socket;
    const double inChild = childMsecs(child);
    if (inChild >= 0.0) {
        rounds.add("round trip in the child", inChild);
    }
    return answered && inChild >= 0.0;
}

// The client's listener here, the client's hand-off in the child: started, connected, the URL
// checked on both sides and received.
void BM_HandOff(benchmark::State& state) {
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    instance::Listener listener;
    const QString roundTripPath = childHome().runtime() + "/roundtrip.sock";
    const QString handOffPath = childHome().runtime() + "/handoff.sock";
    QLocalServer::removeServer(roundTripPath);
    if (!server.listen(roundTripPath) || !listener.listen(handOffPath)) {
        state.SkipWithError("cannot listen on a local socket");
        return;
    }
    int received = 0;
    QObject::connect(&listener, &instance::Listener::urlReceived,
                     [&](const QString& url) { received += url == HANDED_URL ? 1 : 0; });
    Rounds rounds(state);
    auto handOff = [&] {
        const int before = received;
        QProcess child;
        prepare(child);
        child.setStandardOutputFile(QString());
        child.start(ZORB_HAND_OFF_CHILD, {handOffPath, HANDED_URL});
        const bool arrived = waitUntil([&] { return received > before; });
        const bool finished = child.waitForFinished(CHILD_TIMEOUT_MSECS) && child.exitCode() == 0;
        const double inChild = childMsecs(child);
        if (inChild >= 0.0) {
            rounds.add("hand-off in the child", inChild);
        }
        return arrived && finished && inChild >= 0.0;
    };
    for (auto _ : state) {
        if (!rounds.run("round-trip child start", [] { return runChild(ZORB_BARE_START_CHILD, {}); }) ||
            !rounds.run("local-socket round trip", [&] { return localSocketRoundTrip(server, rounds); }) ||
            !rounds.run("hand-off child start", [] { return runChild(ZORB_HAND_OFF_CHILD, {}); }) ||
            !rounds.run("hand-off", handOff)) {
            return;
        }
    }
}
BENCHMARK(BM_HandOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// The whole client on both sides: a running first instance, and second instances started with a
// URL until the first one has read it. Their floor is the client's start up to where it would
// claim the lock.
void BM_ClientHandOff(benchmark::State& state) {
    if (!displayWithGL(state)) {
        return;
    }
    QProcess first;
    first.setProcessEnvironment(childHome().environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(ZORB_INTERFACE_PROGRAM, QStringList());
    QByteArray output;
    auto readFirst = [&] {
        output += first.readAll();
        return true;
    };
    if (!waitUntil([&] { return readFirst() && output.contains("Created QT Application."); }, 60000)) {
        state.SkipWithError("the first client did not start");
        first.kill();
        first.waitForFinished();
        return;
    }
    static const QByteArray READ_LINE = "Read from connection:";
    auto handOff = [&] {
        const int before = output.count(READ_LINE);
        QProcess second;
        prepare(second);
        second.start(ZORB_INTERFACE_PROGRAM, {"--url", HANDED_URL});
        const bool arrived = waitUntil([&] { return readFirst() && output.count(READ_LINE) > before; });
        return second.waitForFinished(CHILD_TIMEOUT_MSECS) && second.exitCode() == 0 && arrived;
    };
    {
        Rounds rounds(state);
        for (auto _ : state) {
            if (!rounds.run("client start",
                            [] { return runChild(ZORB_INTERFACE_PROGRAM, {"--abortAfterStartup"}, 99); }) ||
                !rounds.run("client hand-off", handOff)) {
                break;
            }
        }
    }
    first.kill();
    first.waitForFinished();
}
BENCHMARK(BM_ClientHandOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// ---- The byte buffer's debug dump against xxd on the same bytes

QByteArray randomBytes(int size) {
    std::mt19937 random(5);
    QByteArray bytes(size, '\0');
    for (char& c : bytes) {
        c = char(random() & 0xff);
    }
    return bytes;
}

// Per size, the dump and xxd on the same bytes (a file for xxd, whose output is discarded).
void BM_SerialBufferDump(benchmark::State& state) {
    const QString xxd = QStandardPaths::findExecutable("xxd");
    if (xxd.isEmpty()) {
        state.SkipWithError("xxd is not installed");
        return;
    }
    const int size = int(state.range(0));
    QByteArray bytes = randomBytes(size);
    const QString path = childHome().folder.filePath("bytes-" + QString::number(size));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
        state.SkipWithError("cannot write the bytes for xxd");
        return;
    }
    file.close();
    SerialBuffer buffer;
    buffer.data = reinterpret_cast<uint8_t*>(bytes.data());
    buffer.fixedSize = true;
    buffer.length = uint64_t(size);
    Rounds rounds(state);
    for (auto _ : state) {
        if (!rounds.run("dump " + std::to_string(size),
                        [&] {
                            QString text;
                            QDebug(&text) << buffer;
                            benchmark::DoNotOptimize(text.constData());
                            return !text.isEmpty();
                        }) ||
            !rounds.run("xxd " + std::to_string(size), [&] { return runChild(xxd, {path}); })) {
            return;
        }
    }
}
BENCHMARK(BM_SerialBufferDump)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

// ---- Summary

bool have(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!means().count(name)) {
            return false;
        }
    }
    return true;
}

double mean(const char* name) {
    return means().at(name);
}

void summary() {
    std::printf("\nSummary (mean wall time per run, this run)\n");
    if (have({"--getProtocolVersionHash", "glxinfo -B", "bare start"})) {
        const double sum = mean("glxinfo -B") + mean("bare start");
        const double ratio = mean("--getProtocolVersionHash") / sum;
        std::printf("  --getProtocolVersionHash %.2f ms vs glxinfo -B %.2f + bare start %.2f = %.2f ms: %.2fx "
                    "(target <= 1.5x: %s)\n",
                    mean("--getProtocolVersionHash"), mean("glxinfo -B"), mean("bare start"), sum, ratio,
                    ratio <= 1.5 ? "met" : "missed");
    }
    if (have({"local-socket round trip", "round-trip child start", "hand-off", "hand-off child start"})) {
        std::printf("  local-socket round trip %.2f ms (its start %.2f ms); hand-off %.2f ms (its start %.2f ms)\n",
                    mean("local-socket round trip"), mean("round-trip child start"), mean("hand-off"),
                    mean("hand-off child start"));
        const double roundTrip = mean("local-socket round trip") - mean("round-trip child start");
        const double handOff = mean("hand-off") - mean("hand-off child start");
        std::printf("  beyond the start, by difference: hand-off %.2f ms vs round trip %.2f ms\n", handOff, roundTrip);
    }
    if (have({"round trip in the child", "hand-off in the child"})) {
        const double ratio = mean("hand-off in the child") / mean("round trip in the child");
        std::printf("  beyond the start, timed in the children: hand-off %.3f ms vs round trip %.3f ms: %.2fx (target "
                    "<= 2x: %s)\n",
                    mean("hand-off in the child"), mean("round trip in the child"), ratio,
                    ratio <= 2.0 ? "met" : "missed");
    }
    if (have({"client hand-off", "client start"})) {
        std::printf("  client to client hand-off %.2f ms; the client's start to the lock %.2f ms; difference %.2f ms\n",
                    mean("client hand-off"), mean("client start"), mean("client hand-off") - mean("client start"));
    }
    for (const int size : {4096, 65536, 1 << 20}) {
        const std::string dump = "dump " + std::to_string(size), xxd = "xxd " + std::to_string(size);
        if (means().count(dump) && means().count(xxd)) {
            std::printf("  dump of %d bytes %.3f ms vs xxd %.3f ms: %.2fx (target ahead: %s)\n", size, means()[dump],
                        means()[xxd], means()[dump] / means()[xxd], means()[dump] < means()[xxd] ? "met" : "missed");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The listener here logs every connection; the table is enough.
    QLoggingCategory::setFilterRules(QStringLiteral("zorb.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
