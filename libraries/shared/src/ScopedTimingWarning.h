#pragma once

// Logs how long its scope took, marks slow scopes with "WARNING!", and can add its time and call
// count to counters of the caller (atomically, so threads may share them).

#include <atomic>
#include <cstdint>

class ScopedTimingWarning {
public:
    ScopedTimingWarning(const char* label, bool printEnabled, bool showAlways = false,
                        std::uint64_t* totalElapsed = nullptr, std::uint64_t* callCount = nullptr);
    ~ScopedTimingWarning();

    ScopedTimingWarning(const ScopedTimingWarning&) = delete;
    ScopedTimingWarning& operator=(const ScopedTimingWarning&) = delete;

    // When set, scopes of 1 to 10 ms print nothing.
    static void setHideShortTimings(bool hide) { _hideShortTimings.store(hide); }
    static bool hideShortTimings() { return _hideShortTimings.load(); }

private:
    std::uint64_t _startTime;
    const char* _label;
    bool _printEnabled;
    bool _showAlways;
    std::uint64_t* _totalElapsed;
    std::uint64_t* _callCount;

    static std::atomic<bool> _hideShortTimings;
};
