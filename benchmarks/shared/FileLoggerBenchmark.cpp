// Log lines per second from many threads through the log file writer, across rolls of the file,
// with a check that every line reached one of the files.

#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <FileLogger.h>

namespace {
constexpr int THREADS = 8;
constexpr int LINES_PER_THREAD = 30000;

QString logsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/Logs";
}

QString lineOf(int thread, int index) {
    return QStringLiteral("[12/16 20:00:00] [DEBUG] [zorb.bench] thread %1 line %2 of an ordinary log message\n")
        .arg(thread)
        .arg(index, 6, 10, QLatin1Char('0'));
}

qint64 bytesOnDisk() {
    qint64 total = 0;
    for (const QFileInfo& info : QDir(logsFolder()).entryInfoList(QDir::Files)) {
        if (info.fileName().startsWith(QLatin1String("vantre-log"))) {
            total += info.size();
        }
    }
    return total;
}

// Every line of every thread must be in the current or a rolled file, once and in its thread's order.
long lostLines(int& rolledFiles) {
    std::vector<int> next(THREADS, 0);
    long misplaced = 0;
    rolledFiles = 0;
    QFileInfoList files = QDir(logsFolder()).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : files) {
        if (!info.fileName().startsWith(QLatin1String("vantre-log"))) {
            continue;
        }
        rolledFiles += info.fileName() != QLatin1String("vantre-log.txt");
        QFile file(info.absoluteFilePath());
        file.open(QIODevice::ReadOnly);
        while (!file.atEnd()) {
            const QList<QByteArray> words = file.readLine().split(' ');
            const int thread = words.value(5).toInt();
            const int index = words.value(7).toInt();
            if (thread < 0 || thread >= THREADS || index != next[thread]) {
                ++misplaced;
                continue;
            }
            ++next[thread];
        }
    }
    long lost = misplaced;
    for (int count : next) {
        lost += LINES_PER_THREAD - count;
    }
    return lost;
}

void writeFromThreads(benchmark::State& state) {
    qint64 expectedBytes = 0;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < LINES_PER_THREAD; ++i) {
            expectedBytes += lineOf(t, i).size();
        }
    }
    long lost = 0;
    int rolled = 0;
    for (auto _ : state) {
        // The folder itself is made once per process, with the log file's name: only its files go.
        for (const QFileInfo& info : QDir(logsFolder()).entryInfoList(QDir::Files)) {
            QFile::remove(info.absoluteFilePath());
        }
        auto* logger = new FileLogger();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> producers;
        for (int t = 0; t < THREADS; ++t) {
            producers.emplace_back([logger, t] {
                for (int i = 0; i < LINES_PER_THREAD; ++i) {
                    logger->addMessage(lineOf(t, i));
                }
            });
        }
        for (auto& producer : producers) {
            producer.join();
        }
        const auto deadline = start + std::chrono::seconds(60);
        while (bytesOnDisk() != expectedBytes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        delete logger;
        lost += lostLines(rolled);
    }
    state.SetItemsProcessed(state.iterations() * THREADS * LINES_PER_THREAD);
    state.counters["lost lines"] = double(lost);
    state.counters["rolled files"] = double(rolled);
    if (lost != 0) {
        state.SkipWithError("log lines were lost");
    }
}
} // namespace

BENCHMARK(writeFromThreads)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Never the real user's log folder.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
