#pragma once

// A touch begin, update or end as scripts see it, with its pinch and rotation.

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <glm/vec2.hpp>

#include "ScriptValue.h"

class QTouchEvent;
class ScriptEngine;

class TouchEvent {
public:
    TouchEvent() = default;
    explicit TouchEvent(const QTouchEvent& event);
    TouchEvent(const QTouchEvent& event, const TouchEvent& previous);

    static ScriptValue toScriptValue(ScriptEngine* engine, const TouchEvent& event);
    static bool fromScriptValue(const ScriptValue& object, TouchEvent& event);

    float x{0.0f};
    float y{0.0f};
    bool isPressed{false};
    bool isMoved{false};
    bool isStationary{false};
    bool isReleased{false};
    bool isShifted{false};
    bool isControl{false};
    bool isMeta{false};
    bool isAlt{false};
    int touchPoints{0};
    QVector<glm::vec2> points;
    float radius{0.0f};
    bool isPinching{false};
    bool isPinchOpening{false};
    QVector<float> angles;
    float angle{0.0f};
    float deltaAngle{0.0f};
    bool isRotating{false};
    QString rotating{QStringLiteral("none")};

private:
    void calculateMetaAttributes(const QTouchEvent& event);
};
Q_DECLARE_METATYPE(TouchEvent)
