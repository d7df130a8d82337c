// The "Uuid" global: parsing, printing, comparing and making identifiers for scripts.

#include "ScriptUUID.h"

#include "MathPrinting.h"

void ScriptUUID::print(const QString& label, const QUuid& id) const {
    MathPrinting::print(label, id.toString());
}
