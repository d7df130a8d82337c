// A pointer's press, release or move on a surface or entity, as scripts see it.

#include "PointerEvent.h"

#include <cmath>

#include "ScriptEngine.h"
#include "ScriptValueUtils.h"

PointerEvent::PointerEvent(EventType type, uint32_t id) : _type(type), _id(id) {}

PointerEvent::PointerEvent(EventType type, uint32_t id, const glm::vec2& pos2D, const glm::vec3& pos3D,
                           const glm::vec3& normal, const glm::vec3& direction, Button button, uint32_t buttons,
                           Qt::KeyboardModifiers keyboardModifiers)
    : _type(type), _id(id), _pos2D(pos2D), _pos3D(pos3D), _normal(normal), _direction(direction), _button(button),
      _buttons(buttons), _keyboardModifiers(keyboardModifiers) {}

// The type is left to the pointer framework; it starts as a move.
PointerEvent::PointerEvent(const glm::vec2& pos2D, const glm::vec3& pos3D, const glm::vec3& normal,
                           const glm::vec3& direction)
    : _type(Move), _pos2D(pos2D), _pos3D(pos3D), _normal(normal), _direction(direction) {}

namespace {

ScriptValue plainVector(ScriptEngine* engine, const glm::vec3& vector) {
    ScriptValue object = engine->newObject();
    object.setProperty("x", engine->newValue(double(vector.x)));
    object.setProperty("y", engine->newValue(double(vector.y)));
    object.setProperty("z", engine->newValue(double(vector.z)));
    return object;
}

} // namespace

ScriptValue PointerEvent::toScriptValue(ScriptEngine* engine, const PointerEvent& event) {
    ScriptValue object = engine->newObject();
    static const char* const typeNames[] = {"Press", "DoublePress", "Release", "Move"};
    object.setProperty("type",
                       engine->newValue(QString::fromLatin1(typeNames[event._type <= Release ? event._type : Move])));
    object.setProperty("id", engine->newValue(uint(event._id)));
    ScriptValue pos2D = engine->newObject();
    pos2D.setProperty("x", engine->newValue(double(event._pos2D.x)));
    pos2D.setProperty("y", engine->newValue(double(event._pos2D.y)));
    object.setProperty("pos2D", pos2D);
    object.setProperty("pos3D", plainVector(engine, event._pos3D));
    object.setProperty("normal", plainVector(engine, event._normal));
    object.setProperty("direction", plainVector(engine, event._direction));
    switch (event._button) {
    case NoButtons:
        object.setProperty("button", engine->newValue(QStringLiteral("None")));
        break;
    case PrimaryButton:
        object.setProperty("button", engine->newValue(QStringLiteral("Primary")));
        object.setProperty("isPrimaryButton", engine->newValue(true));
        object.setProperty("isLeftButton", engine->newValue(true));
        break;
    case SecondaryButton:
        object.setProperty("button", engine->newValue(QStringLiteral("Secondary")));
        object.setProperty("isSecondaryButton", engine->newValue(true));
        object.setProperty("isRightButton", engine->newValue(true));
        break;
    case TertiaryButton:
        object.setProperty("button", engine->newValue(QStringLiteral("Tertiary")));
        object.setProperty("isTertiaryButton", engine->newValue(true));
        object.setProperty("isMiddleButton", engine->newValue(true));
        break;
    }
    object.setProperty("isPrimaryHeld", engine->newValue(bool(event._buttons & PrimaryButton)));
    object.setProperty("isSecondaryHeld", engine->newValue(bool(event._buttons & SecondaryButton)));
    object.setProperty("isTertiaryHeld", engine->newValue(bool(event._buttons & TertiaryButton)));
    object.setProperty("keyboardModifiers", engine->newValue(uint(event._keyboardModifiers)));
    return object;
}

bool PointerEvent::fromScriptValue(const ScriptValue& object, PointerEvent& event) {
    if (!object.isObject()) {
        return true;
    }
    ScriptValue type = object.property("type");
    const QString typeText = type.isString() ? type.toString() : QStringLiteral("Move");
    event._type = typeText == "Press"         ? Press
                  : typeText == "DoublePress" ? DoublePress
                  : typeText == "Release"     ? Release
                                              : Move;
    ScriptValue id = object.property("id");
    event._id = id.isNumber()
                    ? static_cast<uint32_t>(static_cast<qint64>(std::trunc(std::fmod(id.toNumber(), 4294967296.0))))
                    : 0;
    vec2FromScriptValue(object.property("pos2D"), event._pos2D);
    vec3FromScriptValue(object.property("pos3D"), event._pos3D);
    vec3FromScriptValue(object.property("normal"), event._normal);
    vec3FromScriptValue(object.property("direction"), event._direction);
    ScriptValue button = object.property("button");
    const QString buttonText = button.isString() ? button.toString() : QStringLiteral("NoButtons");
    event._button = buttonText == "Primary"     ? PrimaryButton
                    : buttonText == "Secondary" ? SecondaryButton
                    : buttonText == "Tertiary"  ? TertiaryButton
                                                : NoButtons;
    event._buttons = (object.property("isPrimaryHeld").toBool() ? PrimaryButton : 0) |
                     (object.property("isSecondaryHeld").toBool() ? SecondaryButton : 0) |
                     (object.property("isTertiaryHeld").toBool() ? TertiaryButton : 0);
    event._keyboardModifiers = Qt::KeyboardModifiers(object.property("keyboardModifiers").toUInt32());
    return true;
}
