#pragma once

// Local and absolute translation and rotation of a six-degrees-of-freedom input.

#include <QtCore/QMetaType>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "ScriptValue.h"

class ScriptEngine;

class SpatialEvent {
public:
    SpatialEvent() = default;

    static ScriptValue toScriptValue(ScriptEngine* engine, const SpatialEvent& event);
    static bool fromScriptValue(const ScriptValue& object, SpatialEvent& event);

    glm::vec3 locTranslation{0.0f};
    glm::quat locRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 absTranslation{0.0f};
    glm::quat absRotation{1.0f, 0.0f, 0.0f, 0.0f};
};
Q_DECLARE_METATYPE(SpatialEvent)
