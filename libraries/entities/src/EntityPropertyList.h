#pragma once

// Property numbers. Numbers 2 to 84 mean one property for every entity type; from 85 up each type
// gives a number its own meaning, so several constants share a value and a number names a property
// only together with an entity type.

#include <cstdint>

enum EntityPropertyList : uint16_t {
#define ENTITY_PROPERTY(carriers, number, constant, ...) constant = number,
#include "EntityPropertyTable.h"
    // One above the highest number; no property. Writers hold it as a placeholder flag.
    PROP_AFTER_LAST_ITEM = 139,
};

constexpr int FIRST_ENTITY_PROPERTY = 2;
constexpr int LAST_ENTITY_PROPERTY = PROP_AFTER_LAST_ITEM - 1;
