#pragma once

// Minimum, maximum, running average, count and last value of a series.

#include <cstdint>
#include <limits>
#include <type_traits>

template <typename T>
class RunningStats {
public:
    void update(T value) {
        if (value < _min) {
            _min = value;
        }
        if (value > _max) {
            _max = value;
        }
        _last = value;
        const double n = _count;
        _average = _average * n / (n + 1) + double(value) / (n + 1);
        ++_count;
    }
    void reset() { *this = RunningStats(); }

    T getMin() const { return _min; }
    T getMax() const { return _max; }
    double getAverage() const { return _average; }
    int32_t getCount() const { return _count; }
    T getLast() const { return _last; }

private:
    template <typename>
    friend class WindowedStats;

    T _min{std::numeric_limits<T>::max()};
    T _max{std::is_floating_point<T>::value ? std::numeric_limits<T>::min() : T(0)};
    double _average{0.0};
    int32_t _count{0};
    T _last{0};
};
