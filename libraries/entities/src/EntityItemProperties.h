#pragma once

// The property record of one entity. For now it offers the static look-up of what a script name
// stands for; the record's members are expanded from the property table.

class EntityPropertyInfo;
class QString;

class EntityItemProperties {
public:
    // True and the info filled when the name is a property name, an alias or a group word.
    static bool getPropertyInfo(const QString& propertyName, EntityPropertyInfo& propertyInfo);
};
