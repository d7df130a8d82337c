#pragma once

// The script forms of the avatar types every script engine knows: the result of a ray test
// against avatars and the map of an avatar's entities.

#include <QtCore/QMetaType>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>

#include <glm/vec3.hpp>

#include <BoxBase.h>

#include "AvatarData.h"

class ScriptEngine;
class ScriptValue;

class RayToAvatarIntersectionResult {
public:
    bool intersects{false};
    QUuid avatarID;
    float distance{3.4028235e38f};
    BoxFace face{UNKNOWN_FACE};
    glm::vec3 intersection{0.0f};
    glm::vec3 surfaceNormal{0.0f, 1.0f, 0.0f};
    int jointIndex{-1};
    QVariantMap extraInfo;
};
Q_DECLARE_METATYPE(RayToAvatarIntersectionResult)
Q_DECLARE_METATYPE(AvatarEntityMap)

ScriptValue RayToAvatarIntersectionResultToScriptValue(ScriptEngine* engine,
                                                       const RayToAvatarIntersectionResult& result);
// Reads each property by name; missing ones read as the script's empty values (distance 0,
// joint 0), except the two vectors, which keep their defaults unless given.
bool RayToAvatarIntersectionResultFromScriptValue(const ScriptValue& object, RayToAvatarIntersectionResult& result);

// Each payload is a binary JSON object; a payload that is not one still gives a (empty) property.
ScriptValue AvatarEntityMapToScriptValue(ScriptEngine* engine, const AvatarEntityMap& map);
bool AvatarEntityMapFromScriptValue(const ScriptValue& object, AvatarEntityMap& map);

// What every script engine runs for avatars.
void registerAvatarTypes(ScriptEngine* engine);
