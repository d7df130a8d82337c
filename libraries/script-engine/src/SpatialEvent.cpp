// Local and absolute translation and rotation of a six-degrees-of-freedom input.

#include "SpatialEvent.h"

#include "ScriptEngine.h"
#include "ScriptValueUtils.h"

ScriptValue SpatialEvent::toScriptValue(ScriptEngine* engine, const SpatialEvent& event) {
    ScriptValue object = engine->newObject();
    object.setProperty("locTranslation", vec3ToScriptValue(engine, event.locTranslation));
    object.setProperty("locRotation", quatToScriptValue(engine, event.locRotation));
    object.setProperty("absTranslation", vec3ToScriptValue(engine, event.absTranslation));
    object.setProperty("absRotation", quatToScriptValue(engine, event.absRotation));
    return object;
}

bool SpatialEvent::fromScriptValue(const ScriptValue&, SpatialEvent&) {
    return false;
}
