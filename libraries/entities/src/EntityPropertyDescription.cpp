// The property table expanded into descriptions, and the look-ups over them.
#include "EntityPropertyDescription.h"

#include <array>

#include <QtCore/QHash>
#include <QtCore/QString>

#include "EntityPropertyList.h"

namespace {

using namespace EntityPropertyFlagBits;

// clang-format off
constexpr EntityPropertyDescription DESCRIPTIONS[] = {
#define ENTITY_PROPERTY(carriers, number, constant, scriptName, group, type, defaultValue, wire, reader, rangeKind,   \
                        minimum, maximum, flags, dump)                                                                \
    { number, #constant, scriptName, PropertyGroupId::group, EntityTypeSets::carriers, WireForm::wire,               \
      ScriptReader::reader, PropertyRangeKind::rangeKind, uint8_t(flags), PropertyDumpKind::dump },
#include "EntityPropertyTable.h"
};
// clang-format on
constexpr int DESCRIPTION_COUNT = int(sizeof(DESCRIPTIONS) / sizeof(DESCRIPTIONS[0]));

constexpr int TYPE_SLOTS = EntityTypes::LAST_TYPE + 1;
constexpr int NUMBER_SLOTS = PROP_AFTER_LAST_ITEM;

struct Index {
    std::array<std::array<const EntityPropertyDescription*, NUMBER_SLOTS>, TYPE_SLOTS> byTypeAndNumber{};
    QHash<QString, const EntityPropertyDescription*> byName;

    Index() {
        for (const auto& description : DESCRIPTIONS) {
            for (int type = EntityTypes::FIRST_TYPE; type <= EntityTypes::LAST_TYPE; ++type) {
                if (description.isCarriedBy(EntityTypes::EntityType(type))) {
                    byTypeAndNumber[type][description.number] = &description;
                }
            }
            byName.insert(QString::fromLatin1(description.scriptName), &description);
        }
    }
};

// Built on first use; read-only afterwards.
const Index& index() {
    static const Index instance;
    return instance;
}

} // namespace

namespace EntityPropertyDescriptions {

const EntityPropertyDescription* begin() {
    return DESCRIPTIONS;
}

const EntityPropertyDescription* end() {
    return DESCRIPTIONS + DESCRIPTION_COUNT;
}

int count() {
    return DESCRIPTION_COUNT;
}

const EntityPropertyDescription* find(EntityTypes::EntityType type, int number) {
    if (type < EntityTypes::FIRST_TYPE || type > EntityTypes::LAST_TYPE || number < 0 || number >= NUMBER_SLOTS) {
        return nullptr;
    }
    return index().byTypeAndNumber[type][number];
}

const EntityPropertyDescription* find(const QString& scriptName) {
    return index().byName.value(scriptName, nullptr);
}

const char* groupWord(PropertyGroupId group) {
    switch (group) {
#define ENTITY_PROPERTY_GROUP(group, groupClass)                                                                       \
    case PropertyGroupId::group:                                                                                       \
        return #group;
#include "EntityPropertyTable.h"
    case PropertyGroupId::NoGroup:
        break;
    }
    return "";
}

} // namespace EntityPropertyDescriptions
