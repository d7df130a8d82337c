#pragma once

// What the property table says about each property, without its C++ type: the form later code
// dispatches on (wire writer and reader, script conversions, debug dump), and look-ups of a
// number, which from 85 up need the entity type.

#include <cstdint>

#include "EntityTypes.h"

class QString;

enum class PropertyGroupId : uint8_t {
    NoGroup,
    grab,
    pulse,
    animation,
    keyLight,
    ambientLight,
    skybox,
    haze,
    bloom,
    audio,
    tonemapping,
    ambientOcclusion,
    ring,
};

// Value forms of edit messages and entity records; None for properties no message carries.
enum class WireForm : uint8_t {
    None,
    U8,
    U16,
    U32,
    U64,
    Float,
    Vec2,
    Vec3,
    Color,
    Quat,
    String,
    Bytes,
    Uuid,
    UuidList,
    FloatList,
    Vec3List,
    QuatList,
    BoolList,
    StringSet,
    Cube,
    Rect,
    Owner,
};

// How a script value is read into the property.
enum class ScriptReader : uint8_t {
    None,
    Bool,
    U8,
    U16,
    I32,
    U32Text,
    U64,
    Float,
    Vec2,
    Vec3,
    Quat,
    Color,
    Text,
    Bytes,
    Uuid,
    UuidList,
    TextList,
    FloatList,
    Vec3List,
    QuatList,
    BoolList,
    Cube,
    Rect,
    Enum,
};

// The type in which a property's range is reported to scripts.
enum class PropertyRangeKind : uint8_t { None, Bool, Int, UInt, UInt64, Float };

namespace EntityPropertyFlagBits {
constexpr uint8_t NoFlags = 0;
constexpr uint8_t GuardedUrl = 1; // shown to scripts only with the right to see asset URLs
constexpr uint8_t ReadOnly = 2;   // set from scripts only when read-only properties are honoured
constexpr uint8_t NotInEdit = 4;  // no edit message carries it
} // namespace EntityPropertyFlagBits

enum class PropertyDumpKind : uint8_t { NotDumped, Plain, Name, EntityId, Meters, MetersPerSecond, Seconds };

struct EntityPropertyDescription {
    uint16_t number;
    const char* constant;
    const char* scriptName;
    PropertyGroupId group;
    uint32_t carriers;
    WireForm wire;
    ScriptReader reader;
    PropertyRangeKind rangeKind;
    uint8_t flags;
    PropertyDumpKind dump;

    bool isCarriedBy(EntityTypes::EntityType type) const {
        return type > 0 && type <= EntityTypes::LAST_TYPE && (carriers & (1u << type));
    }
    bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
};

namespace EntityPropertyDescriptions {

// Every property in table order (the record's order); there are count() of them.
const EntityPropertyDescription* begin();
const EntityPropertyDescription* end();
int count();

// The property that a number means for an entity type; null when the type carries none. Numbers
// from 85 up mean a different property for each type.
const EntityPropertyDescription* find(EntityTypes::EntityType type, int number);
// By the property's first script name (aliases and group words are not properties); null when
// there is none.
const EntityPropertyDescription* find(const QString& scriptName);

const char* groupWord(PropertyGroupId group);

} // namespace EntityPropertyDescriptions
