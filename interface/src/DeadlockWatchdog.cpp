// The main thread's heartbeat and the watchdog thread that ends a client whose main thread hangs.

#include "DeadlockWatchdog.h"

#include <csignal>
#include <ctime>

#include <Clock.h>
#include <ThreadHelpers.h>

#include "CrashHandler.h"
#include "InterfaceLogging.h"

DeadlockWatchdogState& DeadlockWatchdogState::instance() {
    static DeadlockWatchdogState state(monotonicMicroseconds);
    return state;
}

DeadlockWatchdogState::DeadlockWatchdogState(Clock clock) : _clock(std::move(clock)) {}

void DeadlockWatchdogState::updateHeartbeat() {
    const uint64_t now = _clock();
    const auto interval = int32_t(now - _lastHeartbeat);
    {
        QMutexLocker lock(&_averageMutex);
        if (_samples == 0) {
            _movingAverage = interval;
        } else {
            _movingAverage = int(float(interval) * 0.00001f + float(_movingAverage) * 0.99999f);
        }
        ++_samples;
    }
    _lastHeartbeat.exchange(now);
}

void DeadlockWatchdogState::runPaused(const std::function<void()>& work) {
    _paused = true;
    work();
    updateHeartbeat();
    _paused = false;
}

int DeadlockWatchdogState::elapsedMovingAverage() const {
    QMutexLocker lock(&_averageMutex);
    return _movingAverage;
}

uint64_t DeadlockWatchdogState::sampleCount() const {
    QMutexLocker lock(&_averageMutex);
    return _samples;
}

bool DeadlockWatchdogState::check(uint64_t maxAge) {
    if (_paused) {
        return false;
    }
    const uint64_t last = _lastHeartbeat;
    const uint64_t now = _clock();
    const uint64_t age = now > last ? now - last : 0;
    const int average = elapsedMovingAverage();
    if (float(average) > float(_maxElapsedAverage) * 1.1f) {
        _maxElapsedAverage = average;
    }
    if (age > _maxElapsed) {
        _maxElapsed = age;
    }
    return age > maxAge;
}

DeadlockWatchdogThread::DeadlockWatchdogThread(DeadlockWatchdogState& state) : _state(state) {
    setObjectName("Deadlock Watchdog");
    connect(
        this, &QThread::started, this, [] { setThreadNameForDebugger("DeadlockWatchdogThread"); },
        Qt::DirectConnection);
}

void DeadlockWatchdogThread::setLimits(uint64_t maxAgeUsecs, unsigned long checkPeriodMsecs) {
    _maxAge = maxAgeUsecs;
    _checkPeriodMsecs = checkPeriodMsecs;
}

void DeadlockWatchdogThread::run() {
    while (!_quit) {
        QThread::msleep(_checkPeriodMsecs);
        if (_quit || _state.isPaused()) {
            continue;
        }
        const uint64_t last = _state.lastHeartbeat();
        if (_state.check(_maxAge)) {
            const uint64_t now = _state.now();
            crashForDeadlock(now > last ? now - last : 0, last, now);
            return;
        }
    }
}

void DeadlockWatchdogThread::crashForDeadlock(uint64_t age, uint64_t last, uint64_t now) {
    qCDebug(interfaceDeadlock) << "DEADLOCK DETECTED -- "
                               << "lastHeartbeatAge:" << age << "[ lastHeartbeat :" << last << "now:" << now << " ]"
                               << "elapsedMovingAverage:" << _state.elapsedMovingAverage()
                               << "maxElapsed:" << _state.maxElapsed()
                               << "maxElapsedAverage:" << _state.maxElapsedAverage()
                               << "samples:" << _state.sampleCount();
    CrashHandler& crashHandler = CrashHandler::getInstance();
    crashHandler.setAnnotation("_mod_faulting_tid", QString::number(quintptr(_mainThreadId)));
    crashHandler.setAnnotation("deadlock", "1");
    if (_crash) {
        _crash();
        return;
    }
    // Linux has no exception code to raise: the report carries the deadlock marker as an
    // annotation and the abort's signal handler writes it.
    crashHandler.setAnnotation("exception_code", "0xDEAD10CC");
    std::abort();
}
