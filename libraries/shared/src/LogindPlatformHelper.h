#pragma once

// Sleep and wake from the login manager: its PrepareForSleep(true) comes before the system
// suspends, PrepareForSleep(false) after it resumes.

#include "PlatformHelper.h"

class QDBusConnection;

class LogindPlatformHelper : public PlatformHelper {
    Q_OBJECT

public:
    // Listens on the system bus.
    LogindPlatformHelper();
    explicit LogindPlatformHelper(const QDBusConnection& bus);
    ~LogindPlatformHelper() override;

    // Whether the system bus is reachable and the login manager is on it.
    static bool isAvailable();
    static bool isAvailable(const QDBusConnection& bus);

    bool isListening() const { return _listening; }

public Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    QString _busName;
    bool _listening{false};
};
