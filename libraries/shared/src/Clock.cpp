#include "Clock.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include <QtCore/QDateTime>
#include <QtCore/QThread>
#include <QtCore/QTime>

namespace {
std::int64_t clockOffset = 0;

std::uint64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

QString formatDuration(std::uint64_t magnitude, std::int64_t signedValue, bool isSigned) {
    static const std::uint64_t PRECISION = 1000;
    struct Unit {
        std::uint64_t usecs;
        const char* suffix;
    };
    static const Unit UNITS[] = {
        {3600000000ull, " hrs"}, {60000000ull, " mins"}, {1000000ull, " secs"}, {1000ull, " msecs"}};
    for (const Unit& unit : UNITS) {
        if (magnitude > unit.usecs) {
            const QString whole = isSigned ? QString::number(signedValue / std::int64_t(unit.usecs))
                                           : QString::number(magnitude / unit.usecs);
            // From the remainder, which equals (magnitude * PRECISION / unit) % PRECISION without
            // overflowing for durations beyond a few centuries.
            const std::uint64_t fraction = (magnitude % unit.usecs) * PRECISION / unit.usecs;
            return whole + "." + QString("%1").arg(fraction, 3, 10, QChar('0')) + unit.suffix;
        }
    }
    return (isSigned ? QString::number(signedValue) : QString::number(magnitude)) + " usecs";
}
} // namespace

std::uint64_t microsecondsSinceEpoch() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t usecs = std::uint64_t(now.tv_sec) * 1000000ull + std::uint64_t(now.tv_nsec) / 1000ull;
    return usecs + std::uint64_t(clockOffset);
}

void setMicrosecondClockOffset(std::int64_t offset) {
    clockOffset = offset;
}

float secondsSinceStart() {
    static const std::uint64_t start = microsecondsSinceEpoch();
    const std::uint64_t now = microsecondsSinceEpoch();
    return float((now - start) / 1000) / 1000.0f;
}

void sleepMicroseconds(int microseconds) {
    // A 100 us margin keeps the millisecond sleep from overshooting the target.
    const std::uint64_t target = monotonicNanoseconds() + std::uint64_t(std::max(microseconds, 0)) * 1000ull;
    for (;;) {
        const std::uint64_t now = monotonicNanoseconds();
        if (now >= target) {
            return;
        }
        const std::int64_t remaining = std::int64_t((target - now) / 1000) - 100;
        if (remaining > 1000) {
            QThread::msleep(unsigned(remaining / 1000));
        } else {
            QThread::yieldCurrentThread();
        }
    }
}

QString formatUsecTime(std::uint64_t usecs) {
    return formatDuration(usecs, 0, false);
}

QString formatUsecTimeSigned(std::int64_t usecs) {
    const std::uint64_t magnitude = usecs < 0 ? std::uint64_t(0) - std::uint64_t(usecs) : std::uint64_t(usecs);
    return formatDuration(magnitude, usecs, true);
}

QString formatSecondsElapsed(float seconds) {
    QString result;
    double x = seconds;
    if (x >= 86400.0) {
        const std::int64_t days = std::int64_t(std::floor(x / 86400.0));
        result = QString::number(days) + (days > 1 ? " days " : " day ");
        x -= double(days) * 86400.0;
    }
    const QTime timeOfDay = QTime(0, 0).addSecs(int(x));
    return result + timeOfDay.toString("h 'hours' m 'minutes' s 'seconds'");
}

std::uint64_t monotonicMicroseconds() {
    return monotonicNanoseconds() / 1000u;
}
