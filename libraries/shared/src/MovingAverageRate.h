#pragma once

// A moving average of sample values that also tracks how often samples arrive. Each field is
// updated atomically, so readers on other threads never see a torn value; two threads adding at
// once may blend their samples in either order.

#include <atomic>
#include <cstdint>

class MovingAverageRate {
public:
    explicit MovingAverageRate(int numSamples);
    MovingAverageRate(const MovingAverageRate& other);
    MovingAverageRate& operator=(const MovingAverageRate& other);

    // Returns the sample count including this one.
    int addSample(float value);
    // The average interval, in seconds, as it would be if a sample arrived now: it grows while
    // samples stop coming.
    float getEstimatedInterval() const;

    float getAverage() const { return _average.load(); }
    float getAverageInterval() const { return _averageInterval.load(); }
    int getSampleCount() const { return _sampleCount.load(); }
    std::uint64_t getLastSampleTime() const { return _lastSampleTime.load(); }

private:
    std::atomic<std::int32_t> _sampleCount{0};
    std::atomic<std::uint64_t> _lastSampleTime{0};
    std::atomic<float> _average{0.0f};
    std::atomic<float> _averageInterval{0.0f};
    float _weight;
    float _keepWeight;
};
