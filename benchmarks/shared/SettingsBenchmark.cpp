// Reads of the settings store: throughput from many threads, and proof that they never reach
// the file (the format below counts every parse and write of it, and its time stamp is checked).

#include <atomic>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include "DependencyManager.h"
#include "SettingHandle.h"
#include "SettingHelpers.h"
#include "SettingManager.h"

namespace {

constexpr int KEY_COUNT = 1000;

std::atomic<int> fileReads{0};
std::atomic<int> fileWrites{0};

bool countingRead(QIODevice& device, QSettings::SettingsMap& map) {
    ++fileReads;
    return readJsonSettingsFormat(device, map);
}

bool countingWrite(QIODevice& device, const QSettings::SettingsMap& map) {
    ++fileWrites;
    return writeJsonSettingsFormat(device, map);
}

QSharedPointer<Setting::Manager> store;
QStringList keys;
QString filePath;
const QDateTime agedTime(QDate(2001, 2, 3), QTime(4, 5, 6));

void reportFileAccess(benchmark::State& state, int readsBefore, int writesBefore) {
    if (state.thread_index() == 0) {
        state.counters["fileReads"] = fileReads.load() - readsBefore;
        state.counters["fileWrites"] = fileWrites.load() - writesBefore;
        state.counters["fileTimeUnchanged"] = QFileInfo(filePath).lastModified() == agedTime ? 1 : 0;
    }
}

void BM_ManagerValue(benchmark::State& state) {
    const int readsBefore = fileReads.load();
    const int writesBefore = fileWrites.load();
    int index = state.thread_index() * 97;
    const QVariant fallback(-1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->value(keys[index], fallback));
        index = (index + 1) % KEY_COUNT;
    }
    state.SetItemsProcessed(state.iterations());
    reportFileAccess(state, readsBefore, writesBefore);
}
BENCHMARK(BM_ManagerValue)->Threads(1)->Threads(8)->UseRealTime();

void BM_BoundHandleGet(benchmark::State& state) {
    const int readsBefore = fileReads.load();
    const int writesBefore = fileWrites.load();
    Setting::Handle<int> handle(keys[7], 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle.get());
    }
    state.SetItemsProcessed(state.iterations());
    reportFileAccess(state, readsBefore, writesBefore);
}
BENCHMARK(BM_BoundHandleGet);

// What a writing caller pays: the map and a queued signal, never the disk.
void BM_ManagerSetValue(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state) {
        store->setValue(QStringLiteral("bench/written"), ++counter);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManagerSetValue);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    QCoreApplication::setOrganizationName(QStringLiteral("Vantre"));
    QCoreApplication::setApplicationName(QStringLiteral("Interface"));
    const QSettings::Format counting =
        QSettings::registerFormat(QStringLiteral("json"), countingRead, countingWrite, Qt::CaseSensitive);
    QSettings::setPath(counting, QSettings::UserScope, dir.path());
    QSettings::setDefaultFormat(counting);
    filePath = dir.path() + QStringLiteral("/Vantre/Interface.json");
    {
        QSettings seed;
        for (int i = 0; i < KEY_COUNT; ++i) {
            keys << QStringLiteral("group%1/key%2").arg(i % 10).arg(i);
            seed.setValue(keys.back(), i);
        }
    }
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(agedTime, QFileDevice::FileModificationTime)) {
            qFatal("cannot prepare the settings file %s", qPrintable(filePath));
        }
    }

    store = DependencyManager::set<Setting::Manager>();
    benchmark::RunSpecifiedBenchmarks();
    store->terminateWriter();
    benchmark::Shutdown();
    return 0;
}
