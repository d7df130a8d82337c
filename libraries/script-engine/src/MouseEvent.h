#pragma once

// A mouse press, release or move as scripts see it.

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include "ScriptValue.h"

class QMouseEvent;
class ScriptEngine;

class MouseEvent {
public:
    MouseEvent() = default;
    explicit MouseEvent(const QMouseEvent& event);

    static ScriptValue toScriptValue(ScriptEngine* engine, const MouseEvent& event);
    static bool fromScriptValue(const ScriptValue& object, MouseEvent& event);

    int x{0};
    int y{0};
    QString button;
    bool isLeftButton{false};
    bool isRightButton{false};
    bool isMiddleButton{false};
    bool isShifted{false};
    bool isControl{false};
    bool isMeta{false};
    bool isAlt{false};
};
Q_DECLARE_METATYPE(MouseEvent)
