#pragma once

// Tells the program when the computer is about to sleep and when it has woken up, so work that
// depends on devices and connections can pause and resume. The registered object may be a form fed
// by the platform's power notifications or, where there are none, one that never signals.

#include <atomic>

#include <QtCore/QObject>

#include "DependencyManager.h"

class PlatformHelper : public QObject, public Dependency {
    Q_OBJECT

public:
    PlatformHelper() = default;

    // Registers the platform's form under PlatformHelper; listeners then connect to its signals.
    static void setup();
    static void shutdown();
    // The registered object, not kept alive by the caller; null, with the registry's warning, when none.
    static PlatformHelper* instance();

    bool isAwake() const { return _awake.load(); }

    // Each transition happens once however often the platform repeats it.
    void onSleep();
    void onWake();

Q_SIGNALS:
    void systemWillSleep();
    void systemWillWake();

private:
    std::atomic<bool> _awake{true};
};
