#pragma once

// The mean of a value over time, each value weighted by how long it held.

#include <cstdint>

class TimeWeightedMean {
public:
    void set(int32_t value, uint64_t now) {
        if (_first == 0) {
            _first = now;
        } else {
            _total += double(now - _lastChange) * _value;
        }
        _value = value;
        _lastChange = now;
    }
    double mean(uint64_t now) const {
        if (_first == 0 || now <= _first) {
            return _first == 0 ? 0.0 : _value;
        }
        return (double(now - _lastChange) * _value + _total) / double(now - _first);
    }
    void clear() { *this = TimeWeightedMean(); }
    uint64_t firstTime() const { return _first; }

private:
    uint64_t _first{0};
    int32_t _value{0};
    uint64_t _lastChange{0};
    double _total{0.0};
};
