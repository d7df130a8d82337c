#pragma once

// A wheel turn as scripts see it.

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include "ScriptValue.h"

class QWheelEvent;
class ScriptEngine;

class WheelEvent {
public:
    WheelEvent() = default;
    explicit WheelEvent(const QWheelEvent& event);

    static ScriptValue toScriptValue(ScriptEngine* engine, const WheelEvent& event);
    static bool fromScriptValue(const ScriptValue& object, WheelEvent& event);

    int x{0};
    int y{0};
    int delta{0};
    QString orientation{QStringLiteral("UNKNOwN")};
    bool isLeftButton{false};
    bool isRightButton{false};
    bool isMiddleButton{false};
    bool isShifted{false};
    bool isControl{false};
    bool isMeta{false};
    bool isAlt{false};
};
Q_DECLARE_METATYPE(WheelEvent)
