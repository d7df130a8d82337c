#pragma once

// What a script says about a menu item it adds.

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

#include "KeyEvent.h"

class ScriptEngine;

class MenuItemProperties {
public:
    MenuItemProperties() = default;
    MenuItemProperties(const QString& menuName, const QString& menuItemName, const QString& shortcutKey = QString(),
                       bool checkable = false, bool checked = false, bool separator = false);

    static ScriptValue toScriptValue(ScriptEngine* engine, const MenuItemProperties& properties);
    static bool fromScriptValue(const ScriptValue& object, MenuItemProperties& properties);

    QString menuName;
    QString menuItemName;
    QString shortcutKey;
    KeyEvent shortcutKeyEvent;
    QKeySequence shortcutKeySequence;
    int position{-1};
    QString beforeItem;
    QString afterItem;
    bool isCheckable{false};
    bool isChecked{false};
    bool isSeparator{false};
    QString grouping;
};
Q_DECLARE_METATYPE(MenuItemProperties)

void registerMenuItemProperties(ScriptEngine* engine);
