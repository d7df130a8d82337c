// A key press or release as scripts see it.

#include "KeyEvent.h"

#include <QtGui/QKeyEvent>

#include "ScriptEngine.h"

namespace {

// One table for both directions: Qt key code and the name scripts use.
const QList<QPair<int, QString>>& keyNames() {
    static const QList<QPair<int, QString>> names = [] {
        QList<QPair<int, QString>> list{
            {Qt::Key_Space, "SPACE"},
            {Qt::Key_Escape, "ESC"},
            {Qt::Key_Tab, "TAB"},
            {Qt::Key_Backspace, "BACKSPACE"},
            {Qt::Key_Delete, "DELETE"},
            {Qt::Key_Home, "HOME"},
            {Qt::Key_End, "END"},
            {Qt::Key_Left, "LEFT"},
            {Qt::Key_Up, "UP"},
            {Qt::Key_Right, "RIGHT"},
            {Qt::Key_Down, "DOWN"},
            {Qt::Key_PageUp, "PAGE UP"},
            {Qt::Key_PageDown, "PAGE DOWN"},
            {Qt::Key_Shift, "SHIFT"},
            {Qt::Key_Control, "CONTROL"},
            {Qt::Key_Meta, "META"},
            {Qt::Key_Alt, "ALT"},
            {Qt::Key_CapsLock, "CAPS LOCK"},
            {Qt::Key_Help, "HELP"},
        };
        for (int i = 0; i < 12; ++i) {
            list.append({Qt::Key_F1 + i, QString("F%1").arg(i + 1)});
        }
        return list;
    }();
    return names;
}

} // namespace

KeyEvent::KeyEvent(const QKeyEvent& event) {
    key = event.key();
    text = event.text();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    isShifted = modifiers.testFlag(Qt::ShiftModifier);
    isMeta = modifiers.testFlag(Qt::MetaModifier);
    isControl = modifiers.testFlag(Qt::ControlModifier);
    isAlt = modifiers.testFlag(Qt::AltModifier);
    isKeypad = modifiers.testFlag(Qt::KeypadModifier);
    isValid = true;
    isAutoRepeat = event.isAutoRepeat();
    for (const auto& name : keyNames()) {
        if (name.first == key) {
            text = name.second;
            break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z && (isMeta || isControl || isAlt)) {
        text = QString(QChar(isShifted ? key : key + 32));
    }
}

bool KeyEvent::operator==(const KeyEvent& other) const {
    return key == other.key && isShifted == other.isShifted && isControl == other.isControl && isMeta == other.isMeta &&
           isAlt == other.isAlt && isKeypad == other.isKeypad;
}

KeyEvent::operator QKeySequence() const {
    int code = key;
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z') {
        code = text.toUpper()[0].unicode();
    }
    if (isMeta) {
        code |= Qt::META;
    }
    if (isAlt) {
        code |= Qt::ALT;
    }
    if (isControl) {
        code |= Qt::CTRL;
    }
    if (isShifted) {
        code |= Qt::SHIFT;
    }
    return QKeySequence(code);
}

ScriptValue KeyEvent::toScriptValue(ScriptEngine* engine, const KeyEvent& event) {
    ScriptValue object = engine->newObject();
    object.setProperty("key", engine->newValue(event.key));
    object.setProperty("text", engine->newValue(event.text));
    object.setProperty("isShifted", engine->newValue(event.isShifted));
    object.setProperty("isMeta", engine->newValue(event.isMeta));
    object.setProperty("isControl", engine->newValue(event.isControl));
    object.setProperty("isAlt", engine->newValue(event.isAlt));
    object.setProperty("isKeypad", engine->newValue(event.isKeypad));
    object.setProperty("isAutoRepeat", engine->newValue(event.isAutoRepeat));
    return object;
}

bool KeyEvent::fromScriptValue(const ScriptValue& object, KeyEvent& event) {
    event.isValid = false;
    event.isMeta = object.property("isMeta").toVariant().toBool();
    event.isControl = object.property("isControl").toVariant().toBool();
    event.isAlt = object.property("isAlt").toVariant().toBool();
    event.isKeypad = object.property("isKeypad").toVariant().toBool();
    event.isAutoRepeat = object.property("isAutoRepeat").toVariant().toBool();
    ScriptValue key = object.property("key");
    if (key.isValid()) {
        event.key = key.toVariant().toInt();
        event.text = QString(QChar(static_cast<ushort>(event.key & 0xffff)));
        event.isValid = true;
        ScriptValue shifted = object.property("isShifted");
        if (shifted.isValid()) {
            event.isShifted = shifted.toVariant().toBool();
        } else {
            static const QString shiftedSymbols = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
            const QChar first = event.text.isEmpty() ? QChar() : event.text[0];
            event.isShifted = (first.isLetter() && first.isUpper()) || shiftedSymbols.contains(first);
        }
        return true;
    }
    ScriptValue text = object.property("text");
    if (text.isValid()) {
        event.text = text.toString();
        const QString upper = event.text.toUpper();
        event.key = upper.isEmpty() ? 0 : upper[0].unicode();
        for (const auto& name : keyNames()) {
            if (name.second == upper) {
                event.key = name.first;
                if (upper == "UP" || upper == "DOWN" || upper == "LEFT" || upper == "RIGHT") {
                    event.isKeypad = true;
                }
                break;
            }
        }
        event.isValid = true;
    }
    return true;
}
