#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "Clock.h"

// Events per second over fixed windows; a window closes lazily, on the first call after its end.
// Calls on one counter must not overlap; the published rate may be read from anywhere.
template <std::uint32_t INTERVAL_MS = 1000, std::uint8_t PRECISION = 2>
class RateCounter {
public:
    RateCounter() : _expiry(microsecondsSinceEpoch() + INTERVAL_MS * 1000ull) {}

    void increment(std::uint64_t amount = 1) { increment(amount, microsecondsSinceEpoch()); }
    // For callers counting many things at one moment: the clock is read once, not per count.
    void increment(std::uint64_t amount, std::uint64_t now) {
        checkRate(now);
        _count += amount;
    }
    float rate() {
        checkRate();
        return _rate.load();
    }
    void checkRate() { checkRate(microsecondsSinceEpoch()); }
    void checkRate(std::uint64_t now) {
        if (now <= _expiry) {
            return;
        }
        const float interval = (float(INTERVAL_MS) + float(now - _expiry) * 0.001f) * 0.001f;
        _rate.store(std::round(float(_count) / interval * _scale) / _scale);
        _expiry = now + INTERVAL_MS * 1000ull;
        _count = 0;
    }
    static constexpr std::uint32_t interval() { return INTERVAL_MS; }

private:
    std::uint64_t _expiry;
    std::uint64_t _count{0};
    const float _scale{std::pow(10.0f, float(PRECISION))};
    std::atomic<float> _rate{0.0f};
};
