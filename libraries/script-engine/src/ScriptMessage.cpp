// One log line of an entity script running on the entity-script server.

#include "ScriptMessage.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonObject>

bool ScriptMessage::fromJson(const QJsonObject& object) {
    if (object.isEmpty()) {
        qDebug() << "ScriptMessage::fromJson object is empty";
        return false;
    }
    if (!object["message"].isString() || !object["lineNumber"].isDouble() || !object["fileName"].isString() ||
        !object["entityID"].isString() || !object["type"].isDouble() || !object["severity"].isDouble()) {
        qDebug() << "ScriptMessage::fromJson failed to find required fields in JSON file";
        return false;
    }
    message = object["message"].toString();
    lineNumber = object["lineNumber"].toInt();
    fileName = object["fileName"].toString();
    entityID = QUuid::fromString(object["entityID"].toString());
    type = object["type"].toInt();
    severity = object["severity"].toInt();
    return true;
}
