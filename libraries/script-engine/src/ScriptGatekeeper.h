#pragma once

// Owns the settings of the entity-script allow-list; the decision is taken where entity scripts load.

#include <QtCore/QObject>
#include <QtCore/QString>

class ScriptGatekeeper : public QObject {
    Q_OBJECT
public:
    const QString ALLOWLIST_ENABLED{QStringLiteral("private/allowlistEnabled")};
    const QString SCRIPT_ALLOWLIST_ENTRIES{QStringLiteral("private/settingsSafeURLS")};

    void initialize();
    bool isInitialized() const { return _initialized; }

private:
    bool _initialized{false};
};
