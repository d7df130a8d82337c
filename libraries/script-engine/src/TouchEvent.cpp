// A touch begin, update or end as scripts see it.

#include "TouchEvent.h"

#include <cmath>

#include <QtGui/QTouchEvent>

#include "ScriptEngine.h"
#include "ScriptValueUtils.h"

TouchEvent::TouchEvent(const QTouchEvent& event) {
    calculateMetaAttributes(event);
}

TouchEvent::TouchEvent(const QTouchEvent& event, const TouchEvent& previous) {
    calculateMetaAttributes(event);
    if (previous.radius > radius) {
        isPinching = true;
        isPinchOpening = false;
    } else if (previous.radius < radius) {
        isPinching = false;
        isPinchOpening = true;
    } else {
        isPinching = previous.isPinching;
        isPinchOpening = previous.isPinchOpening;
    }
    if (previous.touchPoints == touchPoints) {
        deltaAngle = angle - previous.angle;
        if (angle > previous.angle) {
            isRotating = true;
            rotating = QStringLiteral("clockwise");
        } else if (angle < previous.angle) {
            isRotating = true;
            rotating = QStringLiteral("counterClockwise");
        } else {
            isRotating = false;
            rotating = QStringLiteral("none");
        }
    } else {
        deltaAngle = 0.0f;
        isRotating = false;
        rotating = QStringLiteral("none");
    }
}

void TouchEvent::calculateMetaAttributes(const QTouchEvent& event) {
    const QList<QTouchEvent::TouchPoint>& touches = event.touchPoints();
    touchPoints = touches.size();
    if (touches.isEmpty()) {
        return;
    }
    if (touchPoints >= 2) {
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (const QTouchEvent::TouchPoint& point : touches) {
            const glm::vec2 position(static_cast<float>(point.pos().x()), static_cast<float>(point.pos().y()));
            points.append(position);
            sumX += position.x;
            sumY += position.y;
        }
        x = sumX / touchPoints;
        y = sumY / touchPoints;
    } else {
        x = static_cast<float>(touches.first().pos().x());
        y = static_cast<float>(touches.first().pos().y());
    }
    float sum = 0.0f;
    for (const QTouchEvent::TouchPoint& point : touches) {
        const float dx = static_cast<float>(point.pos().x()) - x;
        const float dy = static_cast<float>(point.pos().y()) - y;
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy));
        float degrees = std::atan2(dy, dx) * 57.295776f;
        if (degrees < 0.0f) {
            degrees += 360.0f;
        }
        angles.append(degrees);
        sum += degrees;
    }
    angle = sum / touchPoints;
    const Qt::TouchPointStates states = event.touchPointStates();
    isPressed = states.testFlag(Qt::TouchPointPressed);
    isMoved = states.testFlag(Qt::TouchPointMoved);
    isStationary = states.testFlag(Qt::TouchPointStationary);
    isReleased = states.testFlag(Qt::TouchPointReleased);
    isShifted = event.modifiers().testFlag(Qt::ShiftModifier);
    isControl = event.modifiers().testFlag(Qt::ControlModifier);
    isMeta = event.modifiers().testFlag(Qt::MetaModifier);
    isAlt = event.modifiers().testFlag(Qt::AltModifier);
}

ScriptValue TouchEvent::toScriptValue(ScriptEngine* engine, const TouchEvent& event) {
    ScriptValue object = engine->newObject();
    object.setProperty("x", engine->newValue(double(event.x)));
    object.setProperty("y", engine->newValue(double(event.y)));
    object.setProperty("isPressed", engine->newValue(event.isPressed));
    object.setProperty("isMoved", engine->newValue(event.isMoved));
    object.setProperty("isStationary", engine->newValue(event.isStationary));
    object.setProperty("isReleased", engine->newValue(event.isReleased));
    object.setProperty("isShifted", engine->newValue(event.isShifted));
    object.setProperty("isMeta", engine->newValue(event.isMeta));
    object.setProperty("isControl", engine->newValue(event.isControl));
    object.setProperty("isAlt", engine->newValue(event.isAlt));
    object.setProperty("touchPoints", engine->newValue(event.touchPoints));
    ScriptValue points = engine->newArray();
    for (int i = 0; i < event.points.size(); ++i) {
        points.setProperty(quint32(i), vec2ToScriptValue(engine, event.points[i]));
    }
    object.setProperty("points", points);
    object.setProperty("radius", engine->newValue(double(event.radius)));
    object.setProperty("isPinching", engine->newValue(event.isPinching));
    object.setProperty("isPinchOpening", engine->newValue(event.isPinchOpening));
    object.setProperty("angle", engine->newValue(double(event.angle)));
    object.setProperty("deltaAngle", engine->newValue(double(event.deltaAngle)));
    ScriptValue angles = engine->newArray();
    for (int i = 0; i < event.angles.size(); ++i) {
        angles.setProperty(quint32(i), engine->newValue(double(event.angles[i])));
    }
    object.setProperty("angles", angles);
    object.setProperty("isRotating", engine->newValue(event.isRotating));
    object.setProperty("rotating", engine->newValue(event.rotating));
    return object;
}

bool TouchEvent::fromScriptValue(const ScriptValue&, TouchEvent&) {
    return false;
}
