#pragma once

// What a script name stands for: the property numbers (one for a property, all of a group for a
// group word) and the range its value is meant to lie in, as reported to scripts.

#include <QtCore/QString>
#include <QtCore/QVariant>

#include "EntityPropertyFlags.h"

class EntityPropertyInfo {
public:
    EntityPropertyInfo() = default;
    explicit EntityPropertyInfo(int number) : propertyNumbers(number) {}
    EntityPropertyInfo(int number, const QVariant& min, const QVariant& max)
        : propertyNumbers(number), minimum(min), maximum(max) {}

    // The number scripts see as "propertyEnum": the lowest number, cut to 16 bits, so an empty set
    // gives 65535.
    int propertyEnum() const { return propertyNumbers.lowest() & 0xffff; }
    // "minimum" and "maximum" as scripts see them: a null range gives empty texts.
    QString minimumText() const { return minimum.toString(); }
    QString maximumText() const { return maximum.toString(); }

    EntityPropertyFlags propertyNumbers;
    QVariant minimum;
    QVariant maximum;
};

namespace EntityPropertyInfoTable {

// Looks the name up exactly (case-sensitive, untrimmed); true and the info filled when found,
// false with the info untouched otherwise. The table is built once, by the first look-up from any
// thread, and read without locks afterwards.
bool lookup(const QString& scriptName, EntityPropertyInfo& info);

// Adds the numbers a name stands for to the set; a name that is not in the table adds nothing.
void addNumbersOfName(const QString& scriptName, EntityPropertyFlags& flags);

// Names in the table: every property's names and the group words.
int size();

} // namespace EntityPropertyInfoTable
