#pragma once

// A pointer's press, release or move on a surface or entity, as scripts see it.

#include <cmath>
#include <limits>

#include <QtCore/QMetaType>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ScriptValue.h"

class ScriptEngine;

class PointerEvent {
public:
    enum Button { NoButtons = 0x0, PrimaryButton = 0x1, SecondaryButton = 0x2, TertiaryButton = 0x4 };
    using Buttons = uint32_t;
    enum EventType { Press, DoublePress, Release, Move };

    PointerEvent() = default;
    PointerEvent(EventType type, uint32_t id);
    PointerEvent(EventType type, uint32_t id, const glm::vec2& pos2D, const glm::vec3& pos3D, const glm::vec3& normal,
                 const glm::vec3& direction, Button button = NoButtons, uint32_t buttons = NoButtons,
                 Qt::KeyboardModifiers keyboardModifiers = Qt::NoModifier);
    PointerEvent(const glm::vec2& pos2D, const glm::vec3& pos3D, const glm::vec3& normal, const glm::vec3& direction);

    static ScriptValue toScriptValue(ScriptEngine* engine, const PointerEvent& event);
    static bool fromScriptValue(const ScriptValue& object, PointerEvent& event);

    void setButton(Button button) {
        _button = button;
        _buttons |= button;
    }

    EventType getType() const { return _type; }
    uint32_t getID() const { return _id; }
    const glm::vec2& getPos2D() const { return _pos2D; }
    const glm::vec3& getPos3D() const { return _pos3D; }
    const glm::vec3& getNormal() const { return _normal; }
    const glm::vec3& getDirection() const { return _direction; }
    Button getButton() const { return _button; }
    uint32_t getButtons() const { return _buttons; }
    Qt::KeyboardModifiers getKeyboardModifiers() const { return _keyboardModifiers; }
    bool shouldFocus() const { return _shouldFocus; }
    bool sendMoveOnHoverLeave() const { return _moveOnHoverLeave; }

private:
    EventType _type{Press};
    uint32_t _id{0};
    glm::vec2 _pos2D{NAN};
    glm::vec3 _pos3D{NAN};
    glm::vec3 _normal{NAN};
    glm::vec3 _direction{NAN};
    Button _button{NoButtons};
    uint32_t _buttons{NoButtons};
    Qt::KeyboardModifiers _keyboardModifiers{Qt::NoModifier};
    bool _shouldFocus{true};
    bool _moveOnHoverLeave{true};
};
Q_DECLARE_METATYPE(PointerEvent)
