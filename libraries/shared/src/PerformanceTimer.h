#pragma once

// Scoped timers that, while switched on, add the time spent in named scopes to per-path records.
// Nested timers on one thread form a path such as "/idle/update".

#include <cstdint>

#include <QtCore/QMap>
#include <QtCore/QString>

#include "MovingAverageRate.h"

struct TimerRecord {
    std::uint64_t accumulatedMicros{0};
    std::uint64_t lastTallyTotal{0};
    std::uint64_t pendingCount{0};
    std::uint64_t tallyCount{0};
    // When an idle record is dropped.
    std::uint64_t expiry{0};
    // Time per tally.
    MovingAverageRate average{100};
};

class PerformanceTimer {
public:
    explicit PerformanceTimer(const QString& name);
    ~PerformanceTimer();

    PerformanceTimer(const PerformanceTimer&) = delete;
    PerformanceTimer& operator=(const PerformanceTimer&) = delete;

    static bool isActive();
    // Switching off forgets every record.
    static void setActive(bool active);

    static void addTimerRecord(const QString& path, std::uint64_t elapsedMicros);
    // Folds the work since the last tally into the averages and drops records idle for a while.
    static void tallyRecords();
    static QMap<QString, TimerRecord> getTimerRecords();

private:
    QString _name;
    std::uint64_t _start{0};
    std::uint64_t _generation{0};
};
