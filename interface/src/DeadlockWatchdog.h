#pragma once

// The main thread's heartbeat and the watchdog thread that ends a client whose main thread hangs.

#include <atomic>
#include <cstdint>
#include <functional>

#include <QtCore/QMutex>
#include <QtCore/QThread>

// Heartbeat statistics, written by the main thread and the watchdog and read by the statistics
// report. Ages are measured on the monotonic clock, which stands still while the machine sleeps,
// so neither a clock step nor a suspend looks like a hang.
class DeadlockWatchdogState {
public:
    using Clock = std::function<uint64_t()>;

    static constexpr uint64_t MAX_HEARTBEAT_AGE_USECS = 120'000'000;

    // The process-wide state on the monotonic clock.
    static DeadlockWatchdogState& instance();
    explicit DeadlockWatchdogState(Clock clock);

    uint64_t now() const { return _clock(); }
    void updateHeartbeat();
    // Runs work with the watchdog paused, then stamps a heartbeat.
    void runPaused(const std::function<void()>& work);
    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }

    uint64_t lastHeartbeat() const { return _lastHeartbeat; }
    void setLastHeartbeat(uint64_t time) { _lastHeartbeat = time; }
    uint64_t maxElapsed() const { return _maxElapsed; }
    int maxElapsedAverage() const { return _maxElapsedAverage; }
    int elapsedMovingAverage() const;
    uint64_t sampleCount() const;

    // One check of the watchdog: false while paused or within the limit, true for a deadlock.
    // Updates the maxima on the way.
    bool check(uint64_t maxAge = MAX_HEARTBEAT_AGE_USECS);

private:
    Clock _clock;
    std::atomic<bool> _paused{false};
    std::atomic<uint64_t> _lastHeartbeat{0};
    std::atomic<uint64_t> _maxElapsed{0};
    std::atomic<int> _maxElapsedAverage{0};
    mutable QMutex _averageMutex;
    int _movingAverage{0};
    uint64_t _samples{0};
};

class DeadlockWatchdogThread : public QThread {
    Q_OBJECT
public:
    // Ends the process after the annotations are set; replaceable so tests can watch it.
    using CrashFunction = std::function<void()>;

    explicit DeadlockWatchdogThread(DeadlockWatchdogState& state = DeadlockWatchdogState::instance());

    void setMainThreadId(Qt::HANDLE id) { _mainThreadId = id; }
    // Tests shorten the limit and the period; the client keeps 120 s and 1 s.
    void setLimits(uint64_t maxAgeUsecs, unsigned long checkPeriodMsecs);
    void setCrashFunction(CrashFunction crash) { _crash = std::move(crash); }
    void requestQuit() { _quit = true; }

protected:
    void run() override;

private:
    void crashForDeadlock(uint64_t age, uint64_t last, uint64_t now);

    DeadlockWatchdogState& _state;
    std::atomic<bool> _quit{false};
    Qt::HANDLE _mainThreadId{nullptr};
    uint64_t _maxAge{DeadlockWatchdogState::MAX_HEARTBEAT_AGE_USECS};
    unsigned long _checkPeriodMsecs{1000};
    CrashFunction _crash;
};
