#include "PlatformHelper.h"

#include "LogindPlatformHelper.h"
#include "SharedLogging.h"

void PlatformHelper::setup() {
    if (LogindPlatformHelper::isAvailable()) {
        DependencyManager::set<PlatformHelper, LogindPlatformHelper>();
    } else {
        qCInfo(sharedLog) << "No sleep and wake notifications on this system.";
        DependencyManager::set<PlatformHelper>();
    }
}

void PlatformHelper::shutdown() {
    DependencyManager::destroy<PlatformHelper>();
}

PlatformHelper* PlatformHelper::instance() {
    return DependencyManager::get<PlatformHelper>().data();
}

void PlatformHelper::onSleep() {
    if (!_awake.exchange(false)) {
        return;
    }
    qCInfo(sharedLog) << "Entering sleep or hibernation.";
    Q_EMIT systemWillSleep();
}

void PlatformHelper::onWake() {
    if (_awake.exchange(true)) {
        return;
    }
    qCInfo(sharedLog) << "Waking up from sleep or hibernation.";
    Q_EMIT systemWillWake();
}
