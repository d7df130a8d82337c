#pragma once

// Running statistics overall, over the current interval and over a window of the last closed intervals.

#include "HistoryRing.h"
#include "RunningStats.h"

template <typename T>
class WindowedStats {
public:
    // `intervalLength` 0: intervals are closed only by `closeInterval`.
    WindowedStats(int intervalLength, int windowIntervals)
        : _intervalLength(intervalLength), _history(windowIntervals) {}

    void update(T value) {
        _overall.update(value);
        _interval.update(value);
        if (_intervalLength != 0 && _interval.getCount() >= _intervalLength) {
            closeInterval();
        }
    }

    void closeInterval() {
        addInterval(_interval);
        _interval.reset();
    }

    // Closes an interval counted elsewhere, so one series can feed windows of several lengths while
    // being counted once; the overall and current-interval statistics stay untouched.
    void addInterval(const RunningStats<T>& interval) {
        _history.add(interval);
        _window.reset();
        double total = 0.0;
        for (int i = 0; i < _history.count(); ++i) {
            const RunningStats<T>& stats = _history.at(i);
            if (stats._min < _window._min) {
                _window._min = stats._min;
            }
            if (stats._max > _window._max) {
                _window._max = stats._max;
            }
            const double count = stats._count;
            _window._average = total + count == 0.0 ? 0.0
                                                    : count / (total + count) * stats._average +
                                                          total / (total + count) * _window._average;
            total += count;
        }
        _window._count = int32_t(total);
        _newStats = true;
    }

    void reset() {
        _overall.reset();
        _window.reset();
        _interval.reset();
        _history.clear();
        _newStats = false;
    }

    const RunningStats<T>& getOverall() const { return _overall; }
    const RunningStats<T>& getWindow() const { return _window; }
    const RunningStats<T>& getCurrentInterval() const { return _interval; }
    bool isWindowFull() const { return _history.isFull(); }
    bool getNewStatsAvailable() const { return _newStats; }
    void clearNewStatsAvailable() { _newStats = false; }

private:
    int _intervalLength;
    RunningStats<T> _overall;
    RunningStats<T> _window;
    RunningStats<T> _interval;
    HistoryRing<RunningStats<T>> _history;
    bool _newStats{false};
};
