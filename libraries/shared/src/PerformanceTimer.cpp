#include "PerformanceTimer.h"

#include <atomic>

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QThread>

#include "Clock.h"
#include "SharedLogging.h"

namespace performanceTimerState {
// A path unused this long after its last tally with work disappears.
constexpr std::uint64_t RECORD_EXPIRY_MICROS = 4000000;

std::atomic<bool> active{false};
QMutex timerMutex;
QHash<QThread*, QString> threadPaths;
QMap<QString, TimerRecord> records;
// Counts switch-offs: a timer whose path was wiped by one must neither record nor cut the path
// of a later timer, even when timing was switched back on before it ended.
std::uint64_t generation = 0;

void addToRecord(const QString& path, std::uint64_t elapsed) {
    TimerRecord& record = records[path];
    record.accumulatedMicros += elapsed;
    ++record.pendingCount;
}
} // namespace performanceTimerState

PerformanceTimer::PerformanceTimer(const QString& name) {
    using namespace performanceTimerState;
    if (!active.load()) {
        return;
    }
    {
        QMutexLocker lock(&timerMutex);
        // A switch-off may have wiped the paths since the check above.
        if (!active.load()) {
            return;
        }
        threadPaths[QThread::currentThread()] += "/" + name;
        _generation = generation;
    }
    _name = name;
    _start = microsecondsSinceEpoch();
}

PerformanceTimer::~PerformanceTimer() {
    using namespace performanceTimerState;
    if (!active.load() || _start == 0) {
        return;
    }
    const std::uint64_t elapsed = microsecondsSinceEpoch() - _start;
    QMutexLocker lock(&timerMutex);
    if (_generation != generation) {
        return;
    }
    QString& path = threadPaths[QThread::currentThread()];
    addToRecord(path, elapsed);
    const QString tail = "/" + _name;
    if (path.endsWith(tail)) {
        path.chop(tail.size());
    }
}

bool PerformanceTimer::isActive() {
    return performanceTimerState::active.load();
}

void PerformanceTimer::setActive(bool active) {
    using namespace performanceTimerState;
    if (performanceTimerState::active.exchange(active) == active) {
        return;
    }
    if (!active) {
        QMutexLocker lock(&timerMutex);
        threadPaths.clear();
        records.clear();
        ++generation;
    }
    qCDebug(sharedLog) << "PerformanceTimer has been turned" << (active ? "on" : "off");
}

void PerformanceTimer::addTimerRecord(const QString& path, std::uint64_t elapsedMicros) {
    using namespace performanceTimerState;
    QMutexLocker lock(&timerMutex);
    addToRecord(path, elapsedMicros);
}

void PerformanceTimer::tallyRecords() {
    using namespace performanceTimerState;
    QMutexLocker lock(&timerMutex);
    const std::uint64_t now = microsecondsSinceEpoch();
    for (TimerRecord& record : records) {
        if (record.pendingCount == 0) {
            continue;
        }
        ++record.tallyCount;
        record.average.addSample(float(record.accumulatedMicros - record.lastTallyTotal));
        record.lastTallyTotal = record.accumulatedMicros;
        record.pendingCount = 0;
        record.expiry = now + RECORD_EXPIRY_MICROS;
    }
    for (auto it = records.begin(); it != records.end();) {
        it = it->expiry < now ? records.erase(it) : std::next(it);
    }
}

QMap<QString, TimerRecord> PerformanceTimer::getTimerRecords() {
    using namespace performanceTimerState;
    QMutexLocker lock(&timerMutex);
    return records;
}
