// A wheel turn as scripts see it.

#include "WheelEvent.h"

#include <QtGui/QWheelEvent>

#include "ScriptEngine.h"

WheelEvent::WheelEvent(const QWheelEvent& event) {
    x = static_cast<int>(event.position().x());
    y = static_cast<int>(event.position().y());
    const QPoint angle = event.angleDelta();
    orientation = angle.x() != 0 ? QStringLiteral("HORIZONTAL") : QStringLiteral("VERTICAL");
    // The angle delta of the turn's direction, in eighths of a degree (120 for one notch).
    delta = angle.x() != 0 ? angle.x() : angle.y();
    isLeftButton = event.buttons().testFlag(Qt::LeftButton);
    isRightButton = event.buttons().testFlag(Qt::RightButton);
    isMiddleButton = event.buttons().testFlag(Qt::MiddleButton);
    isShifted = event.modifiers().testFlag(Qt::ShiftModifier);
    isControl = event.modifiers().testFlag(Qt::ControlModifier);
    isMeta = event.modifiers().testFlag(Qt::MetaModifier);
    isAlt = event.modifiers().testFlag(Qt::AltModifier);
}

ScriptValue WheelEvent::toScriptValue(ScriptEngine* engine, const WheelEvent& event) {
    ScriptValue object = engine->newObject();
    object.setProperty("x", engine->newValue(event.x));
    object.setProperty("y", engine->newValue(event.y));
    object.setProperty("delta", engine->newValue(event.delta));
    object.setProperty("orientation", engine->newValue(event.orientation));
    object.setProperty("isLeftButton", engine->newValue(event.isLeftButton));
    object.setProperty("isRightButton", engine->newValue(event.isRightButton));
    object.setProperty("isMiddleButton", engine->newValue(event.isMiddleButton));
    object.setProperty("isShifted", engine->newValue(event.isShifted));
    object.setProperty("isMeta", engine->newValue(event.isMeta));
    object.setProperty("isControl", engine->newValue(event.isControl));
    object.setProperty("isAlt", engine->newValue(event.isAlt));
    return object;
}

bool WheelEvent::fromScriptValue(const ScriptValue&, WheelEvent&) {
    return false;
}
