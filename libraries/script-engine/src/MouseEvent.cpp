// A mouse press, release or move as scripts see it.

#include "MouseEvent.h"

#include <QtGui/QMouseEvent>

#include "ScriptEngine.h"

MouseEvent::MouseEvent(const QMouseEvent& event) {
    x = event.x();
    y = event.y();
    isLeftButton = event.buttons().testFlag(Qt::LeftButton);
    isRightButton = event.buttons().testFlag(Qt::RightButton);
    isMiddleButton = event.buttons().testFlag(Qt::MiddleButton);
    isShifted = event.modifiers().testFlag(Qt::ShiftModifier);
    isControl = event.modifiers().testFlag(Qt::ControlModifier);
    isMeta = event.modifiers().testFlag(Qt::MetaModifier);
    isAlt = event.modifiers().testFlag(Qt::AltModifier);
    switch (event.button()) {
    case Qt::LeftButton:
        button = "LEFT";
        isLeftButton = true;
        break;
    case Qt::RightButton:
        button = "RIGHT";
        isRightButton = true;
        break;
    case Qt::MiddleButton:
        button = "MIDDLE";
        isMiddleButton = true;
        break;
    default:
        button = "NONE";
        break;
    }
}

ScriptValue MouseEvent::toScriptValue(ScriptEngine* engine, const MouseEvent& event) {
    ScriptValue object = engine->newObject();
    object.setProperty("x", engine->newValue(event.x));
    object.setProperty("y", engine->newValue(event.y));
    object.setProperty("button", engine->newValue(event.button));
    object.setProperty("isLeftButton", engine->newValue(event.isLeftButton));
    object.setProperty("isRightButton", engine->newValue(event.isRightButton));
    object.setProperty("isMiddleButton", engine->newValue(event.isMiddleButton));
    object.setProperty("isShifted", engine->newValue(event.isShifted));
    object.setProperty("isMeta", engine->newValue(event.isMeta));
    object.setProperty("isControl", engine->newValue(event.isControl));
    object.setProperty("isAlt", engine->newValue(event.isAlt));
    return object;
}

bool MouseEvent::fromScriptValue(const ScriptValue&, MouseEvent&) {
    return false;
}
