#include "LogindPlatformHelper.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include "SharedLogging.h"

namespace logind {
const char* const LOGIN_SERVICE = "org.freedesktop.login1";
const char* const LOGIN_PATH = "/org/freedesktop/login1";
const char* const LOGIN_MANAGER = "org.freedesktop.login1.Manager";
const char* const PREPARE_FOR_SLEEP = "PrepareForSleep";
} // namespace logind

LogindPlatformHelper::LogindPlatformHelper() : LogindPlatformHelper(QDBusConnection::systemBus()) {}

LogindPlatformHelper::LogindPlatformHelper(const QDBusConnection& bus) : _busName(bus.name()) {
    if (!bus.isConnected()) {
        qCInfo(sharedLog) << "No system bus; sleep and wake will not be reported:" << bus.lastError().message();
        return;
    }
    QDBusConnection connection(bus);
    _listening = connection.connect(logind::LOGIN_SERVICE, logind::LOGIN_PATH, logind::LOGIN_MANAGER,
                                    logind::PREPARE_FOR_SLEEP, this, SLOT(onPrepareForSleep(bool)));
    if (!_listening) {
        qCWarning(sharedLog) << "Unable to listen for sleep and wake:" << connection.lastError().message();
    }
}

LogindPlatformHelper::~LogindPlatformHelper() {
    if (_listening) {
        QDBusConnection(_busName).disconnect(logind::LOGIN_SERVICE, logind::LOGIN_PATH, logind::LOGIN_MANAGER,
                                             logind::PREPARE_FOR_SLEEP, this, SLOT(onPrepareForSleep(bool)));
    }
}

bool LogindPlatformHelper::isAvailable() {
    return isAvailable(QDBusConnection::systemBus());
}

bool LogindPlatformHelper::isAvailable(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    const auto reply = bus.interface()->isServiceRegistered(logind::LOGIN_SERVICE);
    return reply.isValid() && reply.value();
}

void LogindPlatformHelper::onPrepareForSleep(bool start) {
    if (start) {
        onSleep();
    } else {
        onWake();
    }
}
