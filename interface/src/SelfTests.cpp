// Developer self-tests: results go to the log only.

#include "SelfTests.h"

#include <cmath>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <Clock.h>

#include "InterfaceLogging.h"

void runTimingTests() {
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(1);
    qCDebug(interfaceapp) << "QThread::msleep(1) ms=" << double(timer.nsecsElapsed()) / 1e6;

    constexpr int CALLS = 1000;
    timer.restart();
    quint64 last = 0;
    for (int i = 0; i < CALLS; ++i) {
        last = microsecondsSinceEpoch();
    }
    qCDebug(interfaceapp) << "microsecondsSinceEpoch() us=" << double(timer.nsecsElapsed()) / 1e3 / CALLS << "last"
                          << last;

    timer.restart();
    volatile double sum = 0.0;
    for (int i = 1; i <= CALLS; ++i) {
        sum = sum + std::sqrt(double(i));
    }
    qCDebug(interfaceapp) << "sqrt() us=" << double(timer.nsecsElapsed()) / 1e3 / CALLS;
}

void runUnitTests() {
    int failures = 0;
    auto check = [&failures](bool passed, const char* name) {
        if (!passed) {
            ++failures;
            qCWarning(interfaceapp) << "Unit test failed:" << name;
        }
    };
    check(std::fabs(std::sqrt(2.0) * std::sqrt(2.0) - 2.0) < 1e-12, "sqrt");
    const quint64 first = monotonicMicroseconds();
    check(monotonicMicroseconds() >= first, "monotonic clock never goes back");
    check(microsecondsSinceEpoch() > 0, "common clock runs");
    qCDebug(interfaceapp) << "Unit tests done," << failures << "failed";
}
