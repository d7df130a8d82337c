#pragma once

// The property record of one entity. For now it offers the static look-up of what a script name
// stands for and the script forms of a property info and of a property list; the record's members
// are expanded from the property table.

#include <QtCore/QMetaType>

#include "EntityPropertyFlags.h"
#include "EntityPropertyInfo.h"

class QString;
class ScriptEngine;
class ScriptValue;

class EntityItemProperties {
public:
    // True and the info filled when the name is a property name, an alias or a group word.
    static bool getPropertyInfo(const QString& propertyName, EntityPropertyInfo& propertyInfo);
};

Q_DECLARE_METATYPE(EntityPropertyInfo)
Q_DECLARE_METATYPE(EntityPropertyFlags)

// {"propertyEnum", "minimum", "maximum"}: the lowest number cut to 16 bits, the range as texts.
ScriptValue EntityPropertyInfoToScriptValue(ScriptEngine* engine, const EntityPropertyInfo& info);
// Takes whatever the script gives; nothing is checked against the table. Always true.
bool EntityPropertyInfoFromScriptValue(const ScriptValue& object, EntityPropertyInfo& info);
// Property lists only travel from scripts: the other way is an empty object.
ScriptValue EntityPropertyFlagsToScriptValue(ScriptEngine* engine, const EntityPropertyFlags& flags);
// Adds the numbers of a name or an array of names; anything else adds nothing. Always true.
bool EntityPropertyFlagsFromScriptValue(const ScriptValue& object, EntityPropertyFlags& flags);
