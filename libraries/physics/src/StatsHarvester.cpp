// Copies the step's timing zones into the performance timer records.
#include "StatsHarvester.h"

#include "PerformanceTimer.h"

void StatsHarvester::process(ProfileZoneTree::Iterator& iterator, const QString& context) {
    const QString name = context + iterator.getCurrentParentName();
    const auto micros = static_cast<std::uint64_t>(iterator.getCurrentParentTotalTime() * 1000.0);
    PerformanceTimer::addTimerRecord(name, micros);
}
