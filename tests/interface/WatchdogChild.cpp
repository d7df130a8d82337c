// Starts the crash handler and the watchdog with a 2 s limit, then hangs its main thread.

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <CrashHandler.h>

#include "DeadlockWatchdog.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!CrashHandler::getInstance().start()) {
        return 2;
    }
    DeadlockWatchdogState::instance().updateHeartbeat();
    auto* watchdog = new DeadlockWatchdogThread();
    watchdog->setMainThreadId(QThread::currentThreadId());
    watchdog->setLimits(2'000'000, 100);
    watchdog->start();
    for (;;) {
        QThread::sleep(1);
    }
}
