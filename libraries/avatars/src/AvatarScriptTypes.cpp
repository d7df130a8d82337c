#include "AvatarScriptTypes.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptValue.h>
#include <ScriptValueUtils.h>

#include "AvatarLogging.h"
#include "ScriptAvatarData.h"

namespace {

// Recording frames and avatar entities keep Qt's binary JSON form, which later Qt marks deprecated.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QJsonDocument fromBinaryJson(const QByteArray& data) {
    return QJsonDocument::fromBinaryData(data);
}
QByteArray toBinaryJson(const QJsonDocument& document) {
    return document.toBinaryData();
}
QT_WARNING_POP

} // namespace

ScriptValue RayToAvatarIntersectionResultToScriptValue(ScriptEngine* engine,
                                                       const RayToAvatarIntersectionResult& result) {
    ScriptValue object = engine->newObject();
    object.setProperty("intersects", engine->newValue(result.intersects));
    object.setProperty("avatarID", quuidToScriptValue(engine, result.avatarID));
    object.setProperty("distance", engine->newValue(double(result.distance)));
    object.setProperty("face", engine->newValue(boxFaceToString(result.face)));
    object.setProperty("intersection", vec3ToScriptValue(engine, result.intersection));
    object.setProperty("surfaceNormal", vec3ToScriptValue(engine, result.surfaceNormal));
    object.setProperty("jointIndex", engine->newValue(result.jointIndex));
    object.setProperty("extraInfo", scriptValueFromValue<QVariantMap>(engine, result.extraInfo));
    return object;
}

bool RayToAvatarIntersectionResultFromScriptValue(const ScriptValue& object, RayToAvatarIntersectionResult& result) {
    result.intersects = object.property("intersects").toVariant().toBool();
    quuidFromScriptValue(object.property("avatarID"), result.avatarID);
    result.distance = object.property("distance").toVariant().toFloat();
    result.face = boxFaceFromString(object.property("face").toVariant().toString());
    const ScriptValue intersection = object.property("intersection");
    if (intersection.isValid()) {
        glm::vec3 value = result.intersection;
        if (vec3FromScriptValue(intersection, value)) {
            result.intersection = value;
        }
    }
    const ScriptValue surfaceNormal = object.property("surfaceNormal");
    if (surfaceNormal.isValid()) {
        glm::vec3 value = result.surfaceNormal;
        if (vec3FromScriptValue(surfaceNormal, value)) {
            result.surfaceNormal = value;
        }
    }
    result.jointIndex = object.property("jointIndex").toInt32();
    result.extraInfo = object.property("extraInfo").toVariant().toMap();
    return true;
}

ScriptValue AvatarEntityMapToScriptValue(ScriptEngine* engine, const AvatarEntityMap& map) {
    ScriptValue object = engine->newObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QJsonDocument document = fromBinaryJson(it.value());
        if (!document.isObject() && avatars().isDebugEnabled()) {
            qCDebug(avatars) << "bad AvatarEntityData in AvatarEntityMap" << it.value().toHex();
        }
        const QVariantMap properties = document.object().toVariantMap();
        object.setProperty(it.key().toString(), scriptValueFromValue<QVariantMap>(engine, properties));
    }
    return object;
}

bool AvatarEntityMapFromScriptValue(const ScriptValue& object, AvatarEntityMap& map) {
    for (const QString& name : object.getPropertyNames()) {
        const QUuid id(name);
        if (id.isNull()) {
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromVariant(object.property(name).toVariant());
        map[id] = toBinaryJson(document);
    }
    return true;
}

void registerAvatarTypes(ScriptEngine* engine) {
    scriptRegisterMetaType<RayToAvatarIntersectionResult, RayToAvatarIntersectionResultToScriptValue,
                           RayToAvatarIntersectionResultFromScriptValue>(engine, "RayToAvatarIntersectionResult");
    scriptRegisterMetaType<AvatarEntityMap, AvatarEntityMapToScriptValue, AvatarEntityMapFromScriptValue>(
        engine, "AvatarEntityMap");
    registerScriptAvatarDataType(engine);
}
