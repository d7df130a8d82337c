#pragma once

// One log line of an entity script running on the entity-script server.

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QUuid>

class QJsonObject;

class ScriptMessage {
public:
    ScriptMessage() = default;
    // Fills the record from one message object; leaves it unchanged and answers false when a field is missing.
    bool fromJson(const QJsonObject& object);

    QString message;
    QString fileName;
    int lineNumber{-1};
    QUuid entityID;
    int type{0};
    int severity{0};
};
Q_DECLARE_METATYPE(ScriptMessage)
