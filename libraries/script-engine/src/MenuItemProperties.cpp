// What a script says about a menu item it adds.

#include "MenuItemProperties.h"

#include "ScriptEngine.h"
#include "ScriptEngineCast.h"

MenuItemProperties::MenuItemProperties(const QString& menuName, const QString& menuItemName, const QString& shortcutKey,
                                       bool checkable, bool checked, bool separator)
    : menuName(menuName), menuItemName(menuItemName), shortcutKey(shortcutKey),
      shortcutKeySequence(shortcutKey, QKeySequence::NativeText), isCheckable(checkable), isChecked(checked),
      isSeparator(separator) {}

ScriptValue MenuItemProperties::toScriptValue(ScriptEngine* engine, const MenuItemProperties&) {
    return engine->newObject();
}

bool MenuItemProperties::fromScriptValue(const ScriptValue& object, MenuItemProperties& properties) {
    if (!object.hasProperty("menuName") || !object.hasProperty("menuItemName") ||
        object.property("menuName").isUndefined() || object.property("menuItemName").isUndefined()) {
        return false;
    }
    properties.menuName = object.property("menuName").toString();
    properties.menuItemName = object.property("menuItemName").toString();
    properties.isCheckable = object.property("isCheckable").toVariant().toBool();
    properties.isChecked = object.property("isChecked").toVariant().toBool();
    properties.isSeparator = object.property("isSeparator").toVariant().toBool();
    ScriptValue shortcutKey = object.property("shortcutKey");
    ScriptValue shortcutKeyEvent = object.property("shortcutKeyEvent");
    if (shortcutKey.isValid()) {
        properties.shortcutKey = shortcutKey.toString();
        properties.shortcutKeySequence = QKeySequence(properties.shortcutKey, QKeySequence::NativeText);
    } else if (shortcutKeyEvent.isValid()) {
        KeyEvent::fromScriptValue(shortcutKeyEvent, properties.shortcutKeyEvent);
        properties.shortcutKeySequence = properties.shortcutKeyEvent;
    }
    ScriptValue position = object.property("position");
    if (position.isValid()) {
        properties.position = position.toInt32();
    }
    properties.beforeItem = object.property("beforeItem").toString();
    properties.afterItem = object.property("afterItem").toString();
    properties.grouping = object.property("grouping").toString();
    return true;
}

void registerMenuItemProperties(ScriptEngine* engine) {
    scriptRegisterMetaType<MenuItemProperties, MenuItemProperties::toScriptValue, MenuItemProperties::fromScriptValue>(
        engine, "MenuItemProperties");
}
