#pragma once

// What the script benchmarks share: a running script whose thread the benchmark borrows, timing on
// that thread, the process's resident memory, and peer programs run to completion.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <ScriptEngine.h>
#include <ScriptException.h>
#include <ScriptManager.h>

namespace zorb::bench {

// Waits on the main thread while other threads work; events keep flowing for queued deletions and
// for the pipes of fakes that print as they go.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(50);
    }
    return true;
}

// Caches the services make go to a folder of the run's own, not the user's; debug lines are off,
// as in a normal session.
inline void useTemporaryDataFolder() {
    static QTemporaryDir folder;
    qApp->setProperty("com.corvalen.appLocalDataPath", folder.path());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}

// Resident memory of this process, from the kernel's own accounting.
inline qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

// A script running on its own thread. Lines it prints are counted (and the last kept) so that a
// benchmark can wait for asynchronous work to report back.
class RunningScript {
public:
    RunningScript(const QString& text, ScriptManager::Context context, const QString& name) : _name(name) {
        manager = newScriptManager(context, text, name);
        QObject::connect(
            manager.get(), &ScriptManager::printedMessage, manager.get(),
            [this](const QString& message, const QString&) {
                {
                    std::lock_guard<std::mutex> lock(_mutex);
                    _last = message;
                }
                ++_printed;
            },
            Qt::DirectConnection);
        QObject::connect(
            manager.get(), &ScriptManager::errorMessage, manager.get(),
            [this](const QString& message, const QString&) {
                std::lock_guard<std::mutex> lock(_mutex);
                _error = message;
            },
            Qt::DirectConnection);
        manager->runInThread();
        _thread = manager->thread();
        waitFor([this] { return manager->isRunning(); });
    }
    ~RunningScript() {
        manager->stop(true);
        manager->waitTillDoneRunning();
        manager->removeFromScriptEngines();
        manager.reset();
        // The manager is deleted on its own thread, which then ends: the engine must be gone
        // before the process tears down.
        waitFor([this] { return _thread.isNull(); }, 10000);
    }

    // Runs on the script's thread and returns when done. The main thread keeps handling events
    // meanwhile: fetches the script waits for are answered there.
    void onScriptThread(const std::function<void()>& work) const {
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(manager.get(), [work, done] {
            work();
            *done = true;
        });
        waitFor([done] { return done->load(); }, 600000);
    }
    // Nanoseconds the code took on the script's thread, queueing excluded; its value in `result`.
    qint64 timedEvaluate(const QString& code, QString* result = nullptr) const {
        qint64 elapsedNs = 0;
        onScriptThread([&] {
            QElapsedTimer timer;
            timer.start();
            const ScriptValue value = manager->evaluate(code, _name);
            elapsedNs = timer.nsecsElapsed();
            if (result) {
                *result = manager->engine()->hasUncaughtException()
                              ? "exception: " + manager->engine()->cloneUncaughtException()->errorMessage
                              : value.toString();
            }
            manager->engine()->clearExceptions();
        });
        return elapsedNs;
    }
    int printed() const { return _printed.load(); }
    // Waits until the script has printed `count` lines in all.
    bool waitForPrinted(int count, int timeoutMs = 60000) const {
        return waitFor([this, count] { return _printed.load() >= count; }, timeoutMs);
    }
    QString lastPrinted() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _last;
    }
    QString lastError() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _error;
    }

    ScriptManagerPointer manager;

private:
    QString _name;
    QPointer<QThread> _thread;
    std::atomic<int> _printed{0};
    mutable std::mutex _mutex;
    QString _last;
    QString _error;
};

// Runs a peer program to its end (events flowing meanwhile) and returns what it printed, or an
// empty array when it could not run or failed.
inline QByteArray runPeer(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray(),
                          int timeoutMs = 120000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return QByteArray();
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    process.closeWriteChannel();
    QByteArray output;
    const bool finished = waitFor(
        [&] {
            output += process.readAllStandardOutput();
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(3000);
        return QByteArray();
    }
    output += process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? output : QByteArray();
}

// Figures kept from every repetition, so that the end of the run can set each beside its peer.
inline std::map<std::string, std::vector<double>>& figures() {
    static std::map<std::string, std::vector<double>> table;
    return table;
}

inline void recordFigure(const std::string& key, double value) {
    figures()[key].push_back(value);
}

// The median over repetitions: one repetition slowed by a neighbour on the machine doesn't decide a verdict.
inline double medianFigure(const std::string& key) {
    const auto found = figures().find(key);
    if (found == figures().end() || found->second.empty()) {
        return -1;
    }
    std::vector<double> values = found->second;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) {
        return *middle;
    }
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

struct Ratio {
    std::string what;
    std::string ours;
    std::string peer;
    double target;
};

// Prints ours / peer (medians over repetitions) for each pair measured in this run, with whether it is within the
// target.
inline void printRatios(const std::vector<Ratio>& ratios) {
    std::printf("\n%-44s %14s %14s %8s %8s\n", "ratio (median time per operation)", "ours", "peer", "ratio", "target");
    for (const Ratio& ratio : ratios) {
        const double ours = medianFigure(ratio.ours);
        const double peer = medianFigure(ratio.peer);
        if (ours < 0 || peer <= 0) {
            std::printf("%-44s %14s %14s %8s %8.2f  not measured\n", ratio.what.c_str(), "-", "-", "-", ratio.target);
            continue;
        }
        const double value = ours / peer;
        const char* verdict = ratio.target <= 0 ? "no target" : (value <= ratio.target ? "met" : "NOT met");
        std::printf("%-44s %14.1f %14.1f %8.2f %8.2f  %s\n", ratio.what.c_str(), ours, peer, value, ratio.target,
                    verdict);
    }
}

} // namespace zorb::bench
