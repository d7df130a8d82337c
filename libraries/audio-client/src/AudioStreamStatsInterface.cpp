#include "AudioStreamStatsInterface.h"

#include <limits>

#include <AudioStreamStats.h>

#include "StatsProperty.h"

namespace {

constexpr int LOST = 4;
constexpr int EXPECTED = 6;

// The mixer's averages come from the network: NaN or a negative value reads as 0, a huge one as the
// largest count (converting either to an integer would be undefined).
quint64 millisecondsOf(float microseconds) {
    const float milliseconds = microseconds / 1000.0f;
    if (!(milliseconds > 0.0f)) {
        return 0;
    }
    if (milliseconds >= 18446744073709551616.0f) {
        return std::numeric_limits<quint64>::max();
    }
    return quint64(milliseconds);
}

float lossRate(const uint32_t* packetStats) {
    return packetStats[EXPECTED] == 0 ? 0.0f : float(packetStats[LOST]) / float(packetStats[EXPECTED]);
}

} // namespace

void AudioStreamStatsInterface::updateStream(const AudioStreamStats& stats) {
    using S = AudioStreamStatsInterface;
    updateStatsProperty(this, _lossRate, lossRate(stats.packetStats), &S::lossRateChanged);
    updateStatsProperty(this, _lossCount, float(stats.packetStats[LOST]), &S::lossCountChanged);
    updateStatsProperty(this, _lossRateWindow, lossRate(stats.packetStatsWindow), &S::lossRateWindowChanged);
    updateStatsProperty(this, _lossCountWindow, float(stats.packetStatsWindow[LOST]), &S::lossCountWindowChanged);
    updateStatsProperty(this, _framesDesired, int(stats.desiredJitterBufferFrames), &S::framesDesiredChanged);
    updateStatsProperty(this, _framesAvailable, int(stats.framesAvailable), &S::framesAvailableChanged);
    updateStatsProperty(this, _framesAvailableAvg, int(stats.framesAvailableAverage), &S::framesAvailableAvgChanged);
    updateStatsProperty(this, _unplayedMsMax, float(stats.unplayedMsMax), &S::unplayedMsMaxChanged);
    updateStatsProperty(this, _starveCount, int(stats.starveCount), &S::starveCountChanged);
    updateStatsProperty(this, _lastStarveDurationCount, int(stats.consecutiveNotMixedCount),
                        &S::lastStarveDurationCountChanged);
    updateStatsProperty(this, _dropCount, int(stats.framesDropped), &S::dropCountChanged);
    updateStatsProperty(this, _overflowCount, int(stats.overflowCount), &S::overflowCountChanged);
    updateStatsProperty(this, _timegapMsMax, quint64(stats.timeGapMax / 1000), &S::timegapMsMaxChanged);
    updateStatsProperty(this, _timegapMsAvg, millisecondsOf(stats.timeGapAverage), &S::timegapMsAvgChanged);
    updateStatsProperty(this, _timegapMsMaxWindow, quint64(stats.timeGapWindowMax / 1000),
                        &S::timegapMsMaxWindowChanged);
    updateStatsProperty(this, _timegapMsAvgWindow, millisecondsOf(stats.timeGapWindowAverage),
                        &S::timegapMsAvgWindowChanged);
}
