// Many local scripts through the registry: started, all reloaded, then shut down as at quit; the
// wall time of each phase, and of shutdown per script.

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <benchmark/benchmark.h>

#include <DependencyManager.h>
#include <PathUtils.h>
#include <ResourceManager.h>
#include <ScriptCache.h>
#include <ScriptEngines.h>

#include "SettingsSandbox.h"
#include "TestHome.h"

namespace {

QTemporaryDir* folder;
constexpr int WAIT_LIMIT_MS = 60000;

// A script that stays busy the way user scripts do: a timer and an update handler.
const QByteArray SCRIPT_TEXT = "var ticks = 0;\n"
                               "Script.setInterval(function () { ++ticks; }, 100);\n"
                               "Script.update.connect(function (dt) { ticks += dt > 0 ? 0 : 1; });\n"
                               "print('started');\n";

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > WAIT_LIMIT_MS) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(200);
    }
    return true;
}

QStringList writeScripts(int count) {
    QStringList urls;
    for (int i = 0; i < count; ++i) {
        const QString path = folder->filePath(QString("local/s%1.js").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(SCRIPT_TEXT);
        urls << QUrl::fromLocalFile(path).toString();
    }
    return urls;
}

// When each script finished, on the clock of the phase that stops them.
class StopTimes {
public:
    void start() {
        QMutexLocker lock(&_mutex);
        _times.clear();
        _clock.start();
    }
    void record() {
        QMutexLocker lock(&_mutex);
        _times.push_back(_clock.nsecsElapsed() / 1e6);
    }
    // The longest any one script took, counting from the previous one (they are stopped in turn).
    double longestGapMs() {
        QMutexLocker lock(&_mutex);
        std::sort(_times.begin(), _times.end());
        double previous = 0;
        double longest = 0;
        for (double time : _times) {
            longest = std::max(longest, time - previous);
            previous = time;
        }
        return longest;
    }

private:
    QMutex _mutex;
    QElapsedTimer _clock;
    std::vector<double> _times;
};

void BM_Ours_RegistryStartReloadShutdown(benchmark::State& state) {
    const int count = int(state.range(0));
    const QStringList urls = writeScripts(count);
    double startMs = 0, reloadMs = 0, shutdownMs = 0, worstShutdownMs = 0, releaseMs = 0;
    for (auto _ : state) {
        QSharedPointer<ScriptEngines> registry = DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
        std::atomic<int> started{0};
        StopTimes stopTimes;
        // Every script thread, so that the round ends only when they have all gone.
        QMutex threadsMutex;
        QList<QPointer<QThread>> threads;
        registry->registerScriptInitializer([&](ScriptManagerPointer manager) {
            QObject::connect(
                manager.get(), &ScriptManager::printedMessage, manager.get(), [&started] { ++started; },
                Qt::DirectConnection);
            QObject::connect(
                manager.get(), &ScriptManager::runningStateChanged, manager.get(),
                [&threadsMutex, &threads, raw = manager.get()] {
                    // Stops from other threads announce themselves here too.
                    QMutexLocker lock(&threadsMutex);
                    if (raw->thread() == QThread::currentThread() && !threads.contains(QThread::currentThread())) {
                        threads.append(QThread::currentThread());
                    }
                },
                Qt::DirectConnection);
            QObject::connect(
                manager.get(), &ScriptManager::doneRunning, manager.get(), [&stopTimes] { stopTimes.record(); },
                Qt::DirectConnection);
        });
        auto allRunning = [&] {
            int running = 0;
            for (const QString& url : urls) {
                ScriptManagerPointer manager = registry->getScriptEngine(QUrl(url));
                running += manager && manager->isRunning() && !manager->isStopping() ? 1 : 0;
            }
            return running == count;
        };

        QElapsedTimer elapsed;
        elapsed.start();
        for (const QString& url : urls) {
            registry->loadScript(QUrl(url));
        }
        const bool startedAll = waitFor([&] { return started >= count && allRunning(); });
        startMs += elapsed.nsecsElapsed() / 1e6;

        elapsed.restart();
        registry->reloadAllScripts();
        const bool reloadedAll = waitFor([&] { return started >= 2 * count && allRunning(); });
        reloadMs += elapsed.nsecsElapsed() / 1e6;

        stopTimes.start();
        elapsed.restart();
        registry->shutdownScripting();
        const double shutdown = elapsed.nsecsElapsed() / 1e6;
        shutdownMs += shutdown;
        worstShutdownMs = std::max(worstShutdownMs, stopTimes.longestGapMs());

        // The managers, their engines and threads going away, outside the phases above.
        elapsed.restart();
        registry.clear();
        DependencyManager::destroy<ScriptEngines>();
        const bool released = waitFor([&] {
            QMutexLocker lock(&threadsMutex);
            return std::all_of(threads.begin(), threads.end(), [](const QPointer<QThread>& thread) { return !thread; });
        });
        releaseMs += elapsed.nsecsElapsed() / 1e6;

        if (!startedAll || !reloadedAll || !released) {
            state.SkipWithError(!startedAll    ? "the scripts did not all start"
                                : !reloadedAll ? "the scripts did not all restart"
                                               : "the script threads did not all end");
            return;
        }
    }
    const double iterations = double(state.iterations());
    state.counters["start_ms"] = startMs / iterations;
    state.counters["reload_ms"] = reloadMs / iterations;
    state.counters["shutdown_ms"] = shutdownMs / iterations;
    state.counters["shutdown_ms_per_script"] = shutdownMs / iterations / count;
    state.counters["worst_shutdown_ms_one_script"] = worstShutdownMs;
    state.counters["release_ms"] = releaseMs / iterations;
}
BENCHMARK(BM_Ours_RegistryStartReloadShutdown)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    zorb::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    // Each script logs its start and stop; the benchmark measures the registry, not the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("vantre.*.debug=false\nvantre.*.info=false"));
    zorb::test::SettingsSandbox settings;
    zorb::test::SettingsSandbox::setApplicationNames();
    settings.begin();
    settings.startStore();

    QTemporaryDir dir;
    folder = &dir;
    QDir().mkpath(dir.filePath("scripts"));
    QDir().mkpath(dir.filePath("local"));
    PathUtils::defaultScriptsLocation(QFileInfo(dir.filePath("scripts")).canonicalFilePath());
    QSharedPointer<ResourceManager> resources = DependencyManager::set<ResourceManager>(false);
    ResourceManager::addTrustedLocalPath(dir.path());
    DependencyManager::set<ScriptCache>();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    DependencyManager::destroy<ScriptCache>();
    resources->cleanup();
    resources.clear();
    DependencyManager::destroy<ResourceManager>();
    settings.end();
    return 0;
}
