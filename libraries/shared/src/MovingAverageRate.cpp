#include "MovingAverageRate.h"

#include "Clock.h"

namespace moving_average {
const float USECS_PER_SECOND_F = 1000000.0f;

// Signed: when the clock is stepped back the interval is a small negative number, not a wrapped
// one that would swamp the average for thousands of samples.
float secondsBetween(std::uint64_t earlier, std::uint64_t later) {
    return float(std::int64_t(later - earlier)) / USECS_PER_SECOND_F;
}
} // namespace moving_average

MovingAverageRate::MovingAverageRate(int numSamples)
    : _weight(1.0f / float(numSamples)), _keepWeight(1.0f - 1.0f / float(numSamples)) {}

MovingAverageRate::MovingAverageRate(const MovingAverageRate& other)
    : _sampleCount(other._sampleCount.load()), _lastSampleTime(other._lastSampleTime.load()),
      _average(other._average.load()), _averageInterval(other._averageInterval.load()), _weight(other._weight),
      _keepWeight(other._keepWeight) {}

MovingAverageRate& MovingAverageRate::operator=(const MovingAverageRate& other) {
    _sampleCount = other._sampleCount.load();
    _lastSampleTime = other._lastSampleTime.load();
    _average = other._average.load();
    _averageInterval = other._averageInterval.load();
    _weight = other._weight;
    _keepWeight = other._keepWeight;
    return *this;
}

int MovingAverageRate::addSample(float value) {
    const std::uint64_t now = microsecondsSinceEpoch();
    const int count = _sampleCount.load();
    if (count <= 0) {
        _average = value;
        _averageInterval = 0.0f;
    } else {
        _average = _average.load() * _keepWeight + value * _weight;
        const float interval = moving_average::secondsBetween(_lastSampleTime.load(), now);
        if (count < 2) {
            _averageInterval = interval;
        } else {
            _averageInterval = _averageInterval.load() * _keepWeight + interval * _weight;
        }
    }
    _lastSampleTime = now;
    return ++_sampleCount;
}

float MovingAverageRate::getEstimatedInterval() const {
    const float sinceLast = moving_average::secondsBetween(_lastSampleTime.load(), microsecondsSinceEpoch());
    return sinceLast * _weight + _averageInterval.load() * _keepWeight;
}
