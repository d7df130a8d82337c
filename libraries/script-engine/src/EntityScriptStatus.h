#pragma once

// The state of one entity's script, and the record a script manager keeps for it.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include "ScriptValue.h"

class EntityScriptStatus_ {
    Q_GADGET
public:
    enum EntityScriptStatus {
        PENDING = 0,
        LOADING = 1,
        ERROR_LOADING_SCRIPT = 2,
        ERROR_RUNNING_SCRIPT = 3,
        RUNNING = 4,
        UNLOADED = 5,
    };
    Q_ENUM(EntityScriptStatus)
};
using EntityScriptStatus = EntityScriptStatus_::EntityScriptStatus;

struct EntityScriptDetails {
    EntityScriptStatus status{EntityScriptStatus::PENDING};
    QString errorInfo;
    QString scriptText;
    ScriptValue scriptObject;
    qint64 lastModified{0};
    QUrl entityScriptURL{QStringLiteral("about:EntityScript")};
};

// The arguments of one content delivery, kept until the next update of the script loop.
struct PendingEntityContent {
    QUuid entityID;
    QString scriptOrURL;
    QString contents;
    bool isURL{false};
    bool success{false};
    QString status;
};
