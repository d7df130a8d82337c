#pragma once

// A key press or release as scripts see it.

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

#include "ScriptValue.h"

class QKeyEvent;
class ScriptEngine;

class KeyEvent {
public:
    KeyEvent() = default;
    explicit KeyEvent(const QKeyEvent& event);
    bool operator==(const KeyEvent& other) const;
    operator QKeySequence() const;

    static ScriptValue toScriptValue(ScriptEngine* engine, const KeyEvent& event);
    static bool fromScriptValue(const ScriptValue& object, KeyEvent& event);

    int key{0};
    QString text;
    bool isShifted{false};
    bool isControl{false};
    bool isMeta{false};
    bool isAlt{false};
    bool isKeypad{false};
    bool isValid{false};
    bool isAutoRepeat{false};
};
Q_DECLARE_METATYPE(KeyEvent)
