// Registers the input event records' converters on an engine.

#include "EventTypes.h"

#include "KeyEvent.h"
#include "MouseEvent.h"
#include "PointerEvent.h"
#include "ScriptEngineCast.h"
#include "SpatialEvent.h"
#include "TouchEvent.h"
#include "WheelEvent.h"

namespace {

bool pointerEventDemarshal(const ScriptValue& value, QVariant& destination) {
    PointerEvent event(PointerEvent::Press, 0);
    const bool converted = PointerEvent::fromScriptValue(value, event);
    destination = QVariant::fromValue(event);
    return converted;
}

} // namespace

void registerEventTypes(ScriptEngine* engine) {
    scriptRegisterMetaType<KeyEvent, KeyEvent::toScriptValue, KeyEvent::fromScriptValue>(engine, "KeyEvent");
    scriptRegisterMetaType<MouseEvent, MouseEvent::toScriptValue, MouseEvent::fromScriptValue>(engine, "MouseEvent");
    scriptRegisterMetaTypeWithDemarshal<PointerEvent, PointerEvent::toScriptValue>(engine, "PointerEvent",
                                                                                   pointerEventDemarshal);
    scriptRegisterMetaType<TouchEvent, TouchEvent::toScriptValue, TouchEvent::fromScriptValue>(engine, "TouchEvent");
    scriptRegisterMetaType<WheelEvent, WheelEvent::toScriptValue, WheelEvent::fromScriptValue>(engine, "WheelEvent");
    scriptRegisterMetaType<SpatialEvent, SpatialEvent::toScriptValue, SpatialEvent::fromScriptValue>(engine,
                                                                                                     "SpatialEvent");
}
